// One step of a path through a graph: the edge taken and the node it reaches.
#pragma once

namespace qvgta
{

template <typename EdgeT, typename NodeT>
struct PathSegment
{
   EdgeT* edge;
   NodeT* terminal;
};

}  // namespace qvgta
