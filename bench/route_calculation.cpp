// One route calculation (both searches: a seed without and one with the inversion constraint,
// to terminal 21) against a plain binary-heap shortest-path search over the same edge table in
// the same run, two searches per operation as well. Goal: no more than 2 times the plain
// search, and no kernel-heap allocation beyond the scratch heap's one block.

#include <cstdint>
#include <queue>
#include <vector>

#include <qv5917_driver_codegen/QuelvarTopography.h>
#include <qvark/topography/RouteCalculation.h>
#include <qvark/topography/Topography.h>

#include "bench.h"

namespace qvbench
{
namespace
{

const qvark::TopographyInfo& info = QuelvarTopography::kTopographyInfo;

// The plain search: a binary heap of (distance, terminal index), lazy deletion, the same
// endpoint rules, stopping when the destination is taken; the path is traced into a vector.
class PlainDijkstra
{
public:
   PlainDijkstra() : distance(info.numTerminals), previous(info.numTerminals)
   {
      std::vector<Entry> storage;
      storage.reserve(info.numEdges);
      heap = Heap(std::greater<Entry>(), std::move(storage));
      path.reserve(info.numTerminals);
   }

   uint32_t run(uint32_t seedIndex, uint32_t destinationIndex)
   {
      std::fill(distance.begin(), distance.end(), UINT32_MAX);
      std::fill(previous.begin(), previous.end(), UINT32_MAX);
      distance[seedIndex] = 0;
      heap.push({0, seedIndex});
      while (!heap.empty())
      {
         const Entry top = heap.top();
         heap.pop();
         if (top.first != distance[top.second])
         {
            continue;
         }
         if (top.second == destinationIndex)
         {
            break;
         }
         const qvark::TerminalDef& from = info.terminalDefs[top.second];
         if ((from.kind & qvark::kTerminalEndpointOnly) != 0 && top.second != seedIndex)
         {
            continue;
         }
         for (uint32_t e = from.firstOutgoingEdge; e < from.firstOutgoingEdge + from.numOutgoingEdges;
              ++e)
         {
            const qvark::EdgeDef& edge = info.edgeDefs[e];
            const uint32_t to = edge.destination;
            if ((info.terminalDefs[to].kind & qvark::kTerminalEndpointOnly) != 0 &&
                to != destinationIndex)
            {
               continue;
            }
            const uint32_t d = top.first + edge.cost;
            if (d < distance[to])
            {
               distance[to] = d;
               previous[to] = top.second;
               heap.push({d, to});
            }
         }
      }
      while (!heap.empty())
      {
         heap.pop();
      }
      path.clear();
      for (uint32_t t = destinationIndex; t != UINT32_MAX; t = previous[t])
      {
         path.push_back(t);
      }
      return distance[destinationIndex];
   }

private:
   using Entry = std::pair<uint32_t, uint32_t>;
   using Heap = std::priority_queue<Entry, std::vector<Entry>, std::greater<Entry>>;
   std::vector<uint32_t> distance;
   std::vector<uint32_t> previous;
   std::vector<uint32_t> path;
   Heap heap;
};

void plainDijkstra(benchmark::State& state)
{
   PlainDijkstra search;
   if (search.run(5, 20) != 178 || search.run(34, 20) != 178)
   {
      state.SkipWithError("the plain search does not find the stated costs");
      return;
   }
   for (auto _ : state)
   {
      benchmark::DoNotOptimize(search.run(5, 20));
      benchmark::DoNotOptimize(search.run(34, 20));
   }
}

const char* const kPlainBaseline = "baseline/binary-heap shortest path, two searches to 21";
const auto registered = baseline(kPlainBaseline, &plainDijkstra);

// Stores nothing: the records' own allocations belong to the route database, not to the
// calculation measured here.
struct CountingDatabase
{
   uint32_t nextId = 1;
   uint32_t add(const qvark::Route&, nQVBRALS100::tStatus& status)
   {
      return status.isFatal() ? 0 : nextId++;
   }
   void remove(uint32_t) {}
};

void* noGrowth(void*, size_t, void*)
{
   return nullptr;
}

void routeCalculation(benchmark::State& state)
{
   static qvark::Terminal terminals[QuelvarTopography::kNumTerminals];
   static qvark::Edge edges[QuelvarTopography::kNumEdges];
   qvark::Topography topography(info, terminals, edges);
   CountingDatabase database;
   const qvark::RouteCalculationSeedBase seeds[] = {{6, 0, 0, {0, 0, 0}}, {35, 0, 1, {0, 0, 0}}};
   const uint32_t destination = 21;
   qvark::RoutePossibilityBase possibilities[4];
   qvark::RoutePossibilityBase* buffer = possibilities;
   uint32_t capacity = 4;
   uint32_t count = 0;
   nQVBRALS100::tStatus status;
   const qvark::AllocHelper alloc{noGrowth, nullptr};
   qvark::calculateRoutePossibilities(topography, database, alloc, 0, seeds, 2, &destination, 1,
                                      0, buffer, capacity, count, status);
   if (status.isFatal() || count != 2 || possibilities[0].cost != 178)
   {
      state.SkipWithError("the calculation does not find the stated routes");
      return;
   }
   HeapAllocations allocations(state);
   for (auto _ : state)
   {
      qvark::calculateRoutePossibilities(topography, database, alloc, 0, seeds, 2, &destination,
                                         1, 0, buffer, capacity, count, status);
      benchmark::DoNotOptimize(possibilities[0]);
   }
}

QVBENCH_MEASURE(routeCalculation, "routing/route calculation, both searches (6 and 35 to 21)",
                kPlainBaseline);

}  // namespace
}  // namespace qvbench
