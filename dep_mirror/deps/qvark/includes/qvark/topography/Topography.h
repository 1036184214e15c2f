// The routing graph of one board at run time: the run-time terminals and edges bound to the
// constant definitions, the shortest-path search over them and the temporary routes it builds.
//
// Temporary routes and their arrays come from two callbacks (both growOnlyHeapResizeFn) whose
// contexts point at a scratch heap only while a calculation, a reservation or a reset-route
// calculation runs (ScratchHeapScope).
#pragma once

#include <stddef.h>
#include <stdint.h>

#include <qvbral/quarks/status/status.h>
#include <qvgta/algorithms/DistanceList.h>

#include <qvark/RouteCalculationSeedBase.h>
#include <qvark/topography/GrowOnlyHeap.h>
#include <qvark/topography/Route.h>
#include <qvark/topography/Terminal.h>
#include <qvark/topography/TopographyInfo.h>

namespace qvark
{

// The resize and allocation callbacks of the temporary routes: (old pointer, new size, context).
using ResizeFn = void* (*)(void* oldPointer, size_t newSize, void* context);

// Flags of a calculation: bit 0 lets the search use edges that reservations made unavailable.
constexpr uint32_t kCalculateIgnoreAvailability = 1u;

// calculateRoute's result codes.
constexpr uint32_t kRoutesFound = 0;
constexpr uint32_t kNoDestinationReachable = 1;

class Topography
{
public:
   // The node and edge types of the search loop (qvgta::runDijkstra).
   using Node = Terminal;
   using Edge = qvark::Edge;

   // Binds terminal i and edge i of the caller's arrays (numTerminals and numEdges of the
   // information) to definition i.
   Topography(const TopographyInfo& info, Terminal* terminals, Edge* edges);

   const TopographyInfo& getTopInfo() const { return *topInfo; }
   Terminal* getTerminals() const { return terminals; }
   Edge* getEdges() const { return edges; }
   uint64_t getNumTerminals() const { return numTerminals; }
   uint64_t getNumEdges() const { return numEdges; }

   // The terminal with the ID: index ID-1 when that definition carries the ID, else a scan; the
   // end position (terminalsEnd()) when no terminal has it.
   Terminal* getTerminalForID(uint32_t id) const;
   Terminal* terminalsEnd() const { return terminals + numTerminals; }
   const TieGroup& getTieGroup(uint32_t tieIndex) const;
   // The terminal's first incoming edge (its default edge on a well-formed topography).
   Edge* getIncomingEdges(const Terminal* terminal) const;
   // The index-th incoming edge of the terminal (sources ascending).
   Edge* getIncomingEdge(const Terminal* terminal, uint32_t index) const
   {
      return &edges[topInfo->incomingEdgeIndex[terminal->def->firstIncomingIndex + index]];
   }
   Edge* outgoingBegin(const Terminal& terminal) const
   {
      return edges + terminal.def->firstOutgoingEdge;
   }
   Edge* outgoingEnd(const Terminal& terminal) const
   {
      return edges + terminal.def->firstOutgoingEdge + terminal.def->numOutgoingEdges;
   }
   Terminal& destinationOf(const Edge& edge) const { return terminals[edge.def->destination]; }

   // The shortest-path search over the seeds the filter accepts. On return routeArray holds
   // routeCount routes (state 100, the owner), allocated through the allocation callback; free
   // them with destroyRouteArray. Returns kNoDestinationReachable when no destination could be
   // reached from a usable seed, else kRoutesFound (also on a fatal status).
   uint32_t calculateRoute(uint64_t owner, const RouteCalculationSeedBase* seeds,
                           uint32_t numSeeds, SeedFilter filter, const uint32_t* destinations,
                           uint32_t numDestinations, uint32_t flags, Route**& routeArray,
                           uint32_t& routeCount, nQVBRALS100::tStatus& status);

   // Frees the route's arrays and the route through the allocation callback; null is ignored.
   void destroyRoute(Route* route);
   // destroyRoute for every non-null entry, then frees the array.
   void destroyRouteArray(Route** routeArray, uint32_t count);

   // Points both callbacks' contexts at the heap (null clears them).
   void setScratchHeap(GrowOnlyHeap* heap);

   // Unlinks every terminal from the distance list and resets its search fields, from the last
   // terminal to the first.
   void resetSearchState();

   // Whether an incoming edge of the terminal, or of a member of its tie group, is reserved.
   bool hasReservedIncomingEdge(const Terminal& terminal) const;
   // Whether an outgoing edge of the terminal is reserved.
   bool hasReservedOutgoingEdge(const Terminal& terminal) const;

   // The search loop's view of the graph (qvgta::runDijkstra).
   Terminal& target(const Edge& edge) const { return destinationOf(edge); }
   uint32_t cost(const Edge& edge) const { return edge.def->cost; }
   // The edge may be relaxed: available (or availability ignored); the destination is not
   // endpoint-only or is a destination; the source is not endpoint-only or is a seed.
   bool usable(const Edge& edge, const Terminal& from, const Terminal& to) const
   {
      return (edge.available != 0 || ignoreAvailability) &&
             (!to.hasKind(kTerminalEndpointOnly) || to.destination != 0) &&
             (!from.hasKind(kTerminalEndpointOnly) || from.seed != 0);
   }

protected:
   void* allocateBytes(uint64_t size) { return allocate(nullptr, size, allocateContext); }
   void freeBytes(void* pointer);

   Terminal* terminals;
   Edge* edges;
   uint64_t numTerminals;
   uint64_t numEdges;
   // Search state.
   const void* edgeFilter;  // always null
   bool ignoreAvailability;
   qvgta::DistanceList<Terminal> unvisited;
   Terminal* current;
   uint32_t destinationsMarked;
   uint32_t destinationsSolved;
   ResizeFn segmentResize;
   void* segmentResizeContext;
   ResizeFn allocate;
   void* allocateContext;
   const TopographyInfo* topInfo;

private:
   // The steps of calculateRoute after the search (RouteExtraction.cpp).
   uint32_t extractRoutes(Route** routeArray, uint32_t slots, nQVBRALS100::tStatus& status);
   bool buildPath(Route& route, Terminal& destination, nQVBRALS100::tStatus& status);
   uint32_t addAlternatives(Route** routeArray, uint32_t built, uint32_t slots,
                            nQVBRALS100::tStatus& status);
   uint32_t mergeTieGroupRoutes(Route** routeArray, uint32_t kept);
   void addFloatingSegments(Route& route, nQVBRALS100::tStatus& status);
   bool copyRoute(const Route& from, Route& to);
   Edge* findAlternativeEdge(const Terminal& from, const Edge& taken) const;
   bool isInTieGroupOf(const Terminal& terminal, const Terminal& other) const;
   // The first incoming edge of the terminal that is a default edge; null when none.
   Edge* firstDefaultIncomingEdge(const Terminal& terminal) const;

   Topography(const Topography&) = delete;
   Topography& operator=(const Topography&) = delete;
};

// Points the topography's callbacks at a scratch heap for the scope's lifetime.
class ScratchHeapScope
{
public:
   ScratchHeapScope(Topography& topography_, GrowOnlyHeap& heap) : topography(topography_)
   {
      topography.setScratchHeap(&heap);
   }
   ~ScratchHeapScope() { topography.setScratchHeap(nullptr); }

private:
   Topography& topography;
};

}  // namespace qvark
