/*
 * Runs route calculations over the board's graph and keeps the resulting routes where a test can
 * inspect them. calculate turns the seeds into the library's form, lends it a kernel-heap buffer
 * and copies the possibilities out before freeing it. Stored routes land in TestDatabase, where a
 * possibility's routeId finds its record and path.
 */
#include "board_graph.h"

#include <algorithm>

#include <gtest/gtest.h>

#include <qvbral/protons/memory/memory.h>

namespace topography_test
{

qvark::Edge& BoardGraph::edge(uint32_t from, uint32_t to, int nth)
{
   for (qvark::Edge* e = topography.outgoingBegin(terminal(from));
        e != topography.outgoingEnd(terminal(from)); ++e)
   {
      // Destinations are stored zero-based while terminal IDs start at 1. nth drops only on a
      // match, so nth 1 passes the first parallel edge and returns the second.
      if (e->def->destination == to - 1 && nth-- == 0)
      {
         return *e;
      }
   }
   ADD_FAILURE() << "no edge " << from << " -> " << to;
   // Gives the caller a valid reference, since ADD_FAILURE does not stop the test.
   return edges[0];
}

uint32_t BoardGraph::programValue(const qvark::Edge& edge) const
{
   const auto& info = QuelvarTopography::kTopographyInfo;
   // With firstSetting 4 and numSettings 3 this reads setting 6; the edge needs at least one
   // setting.
   return info.settings[edge.def->firstSetting + edge.def->numSettings - 1].value;
}

uint32_t TestDatabase::add(const qvark::Route& route, nQVBRALS100::tStatus& status)
{
   if (status.isFatal())
   {
      return 0;
   }
   // Starting from 2, two adds bring the counter to 0 and later ones fail until the test changes
   // it; -1 skips both branches. The 0 returned matches no early record, as nextId starts at 1.
   if (addsBeforeFailure == 0)
   {
      QV_SET_STATUS(status, nQVBRALS100::kStatusMemoryFull);
      return 0;
   }
   if (addsBeforeFailure > 0)
   {
      --addsBeforeFailure;
   }
   Record record{nextId++, route.start->def->id,
                 std::vector<qvark::PathSegment>(route.segments,
                                                 route.segments + route.numSegments),
                 route.cost, route.owner, route.state, route.inverted};
   records.push_back(record);
   return record.id;
}

void TestDatabase::remove(uint32_t routeId)
{
   records.erase(std::remove_if(records.begin(), records.end(),
                                [&](const Record& r) { return r.id == routeId; }),
                 records.end());
}

const TestDatabase::Record* TestDatabase::find(uint32_t routeId) const
{
   for (const Record& r : records)
   {
      if (r.id == routeId)
      {
         return &r;
      }
   }
   return nullptr;
}

std::vector<uint32_t> TestDatabase::path(uint32_t routeId) const
{
   const Record* record = find(routeId);
   if (record == nullptr)
   {
      return {};
   }
   std::vector<uint32_t> ids{record->sourceId};
   for (const auto& segment : record->segments)
   {
      ids.push_back(segment.terminal->def->id);
   }
   return ids;
}

void* kernelRealloc(void* oldPointer, size_t newSize, void* userData)
{
   void* block = nullptr;
   if (newSize != 0)
   {
      nQVBRALS100::tStatus local;
      block = nQVBRAL200_allocateMemory(newSize, local);
   }
   // The old block goes only once its replacement exists or size 0 asks for a plain free; when
   // allocation fails it stays with the caller. Its contents are not copied.
   if ((block != nullptr || newSize == 0) && oldPointer != nullptr)
   {
      nQVOXM100_free(oldPointer);
   }
   return block;
}

Calculation calculate(BoardGraph& graph, TestDatabase& database, const std::vector<Seed>& seeds,
                      const std::vector<uint32_t>& destinations, uint32_t flags,
                      uint32_t capacity, uint64_t owner)
{
   std::vector<qvark::RouteCalculationSeedBase> raw;
   for (const Seed& seed : seeds)
   {
      raw.push_back({seed.terminal, seed.cost, seed.inverted, {0, 0, 0}});
   }
   qvark::RoutePossibilityBase* buffer = nullptr;
   if (capacity != 0)
   {
      buffer = static_cast<qvark::RoutePossibilityBase*>(
          kernelRealloc(nullptr, capacity * sizeof(qvark::RoutePossibilityBase), nullptr));
   }
   uint32_t count = 0;
   nQVBRALS100::tStatus status;
   const qvark::AllocHelper alloc{kernelRealloc, nullptr};
   Calculation out;
   out.result = qvark::calculateRoutePossibilities(
       graph.topography, database, alloc, owner, raw.data(), static_cast<uint32_t>(raw.size()),
       destinations.data(), static_cast<uint32_t>(destinations.size()), flags, buffer, capacity,
       count, status);
   out.status = status.getCode();
   // A null buffer with count 0 gives an empty list, and the release below then does nothing.
   out.possibilities.assign(buffer, buffer + count);
   kernelRealloc(buffer, 0, nullptr);
   return out;
}

}  // namespace topography_test
