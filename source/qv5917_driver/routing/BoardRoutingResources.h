// The board's routing resources: the run-time terminals and edges of its generated topography
// held inline, ahead of the routing resources that bind and use them.
#pragma once

#include <qv5917_driver_codegen/QuelvarTopography.h>
#include <qvark/routing-resources/RoutingResources.h>

namespace QuelvarTopography
{

// The run-time arrays, a base ahead of the resources so that they outlive them.
struct RunTimeGraph
{
   qvark::Terminal runTimeTerminals[kNumTerminals];
   qvark::Edge runTimeEdges[kNumEdges];
};

class RoutingResources : private RunTimeGraph, public qvark::RoutingResources
{
public:
   RoutingResources(qvark::RouteProgrammerInterface* programmer,
                    qvark::ReallocationFn reallocate, nQVBRALS100::tStatus& status)
       : qvark::RoutingResources(kTopographyInfo, runTimeTerminals, runTimeEdges, programmer,
                                 reallocate, status)
   {
   }
};

}  // namespace QuelvarTopography
