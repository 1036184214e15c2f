// The main loop of the shortest-path search over a graph whose nodes carry their search state.
//
// Graph supplies the node and edge types and, inline:
//   Edge* outgoingBegin(Node&), Edge* outgoingEnd(Node&)  the node's outgoing edges in table order
//   Node& target(Edge&)                                   the edge's destination node
//   uint32_t cost(const Edge&)
//   bool usable(const Edge&, const Node& from, const Node& to)
// Node carries listNode, distance, predecessorTerminal, predecessorEdge and destination (flag).
//
// The search takes the front node of the distance list until every marked destination is taken
// or no reached node is left; each taken node leaves the list, and its outgoing edges are relaxed
// in table order. Only a strictly smaller distance replaces a node's distance and predecessors,
// so among equal-cost paths the one found first stays.
#pragma once

#include <stdint.h>

#include <qvgta/algorithms/DistanceList.h>

namespace qvgta
{

// Runs the loop over a list already holding the seeds; returns the number of destinations taken.
template <typename Graph>
uint32_t runDijkstra(Graph& graph, DistanceList<typename Graph::Node>& list,
                     uint32_t destinationCount)
{
   using Node = typename Graph::Node;
   using Edge = typename Graph::Edge;
   uint32_t solved = 0;
   while (solved != destinationCount)
   {
      Node* const current = list.front();
      if (current == nullptr)
      {
         break;
      }
      list.detach(*current);
      if (current->destination != 0 && ++solved == destinationCount)
      {
         break;
      }
      Edge* const end = graph.outgoingEnd(*current);
      for (Edge* edge = graph.outgoingBegin(*current); edge != end; ++edge)
      {
         Node& next = graph.target(*edge);
         if (!graph.usable(*edge, *current, next))
         {
            continue;
         }
         const uint32_t distance = saturatingDistanceSum(current->distance, graph.cost(*edge));
         if (distance < next.distance)
         {
            next.distance = distance;
            list.placeSorted(next);
            next.predecessorTerminal = current;
            next.predecessorEdge = edge;
         }
      }
   }
   return solved;
}

}  // namespace qvgta
