// Route calculation over the board's topography: the search's tie-breaks, the two searches and
// their merge, the records stored and erased, the bounds on the caller's counts, the saturated
// distances and the allocations a calculation makes.
#include <gtest/gtest.h>

#include <qvsim/faults.h>
#include <qvsim/heap.h>
#include <qvtest.h>

#include "board_graph.h"

namespace topography_test
{
namespace
{

using Path = std::vector<uint32_t>;
constexpr int64_t kInvalid = nQVBRALS100::kStatusInvalidParameter;

class RouteCalculation : public qvtest::KernelHeapTest
{
protected:
   BoardGraph graph;
   TestDatabase database;
};

// One seed kind, one destination: the path, its cost and the possibility's fields.
TEST_F(RouteCalculation, StatedRoutesAndTieBreaks)
{
   const struct
   {
      const char* what;
      std::vector<Seed> seeds;
      uint32_t destination;
      Path path;
      uint32_t cost;
      int32_t seedIndex;
   } cases[] = {
       // 16 is placed last among the equal distances 98 and so expanded first; the later
       // edges from 17-20 into 21 bring no strict improvement; 39-43 are never entered.
       {"6 to 21", {{6}}, 21, {6, 16, 21}, 178, 0},
       {"35 to 10", {{35}}, 10, {35, 16, 10}, 140, 0},
       {"seed that is the destination", {{6}, {21, 7}}, 21, {21}, 7, 1},
       {"starting cost counts", {{6, 1000}}, 21, {6, 16, 21}, 1178, 0},
       {"cheapest seed wins", {{6, 100}, {35, 10}}, 21, {35, 16, 21}, 188, 1},
       {"a seed named twice keeps its last cost", {{6, 500}, {6, 5}}, 21, {6, 16, 21}, 183, 0},
       {"default source", {{1}}, 63, {1, 63}, 0, 0},
       {"dedicated input", {{70}}, 63, {70, 63}, 60, 0},
       {"terminal without edges as seed and destination", {{4, 3}}, 4, {4}, 3, 0},
   };
   for (const auto& c : cases)
   {
      SCOPED_TRACE(c.what);
      TestDatabase db;
      const Calculation out = calculate(graph, db, c.seeds, {c.destination});
      EXPECT_EQ(out.status, 0);
      EXPECT_FALSE(out.result);
      ASSERT_EQ(out.possibilities.size(), 1u);
      const auto& p = out.possibilities[0];
      EXPECT_EQ(db.path(p.routeId), c.path);
      EXPECT_EQ(p.destinationTerminalId, c.destination);
      EXPECT_EQ(p.cost, c.cost);
      EXPECT_EQ(p.seedIndex, c.seedIndex);
      EXPECT_EQ(p.inverted, 0);
      ASSERT_EQ(db.records.size(), 1u);
      EXPECT_EQ(db.records[0].state, qvark::kRouteStateCalculated);
      EXPECT_EQ(db.records[0].owner, 0x1234u);
   }
}

// Of the two parallel edges from 2 into 16, the one of program value 0 comes first and wins.
TEST_F(RouteCalculation, ParallelEdgeOfLowerValueIsTaken)
{
   const Calculation out = calculate(graph, database, {{2}}, {16});
   ASSERT_EQ(out.possibilities.size(), 1u);
   const auto* record = database.find(out.possibilities[0].routeId);
   ASSERT_NE(record, nullptr);
   ASSERT_EQ(record->segments.size(), 1u);
   EXPECT_EQ(record->segments[0].edge, &graph.edge(2, 16, 0));
   EXPECT_EQ(graph.programValue(*record->segments[0].edge), 0u);
}

// Seeds with the inversion constraint are searched apart; on this board no edge inverts, so
// their routes come back inverted and a destination both kinds reach is reported twice.
TEST_F(RouteCalculation, BothSeedKindsReportTheirOwnRoutes)
{
   const Calculation out = calculate(graph, database, {{35, 0, 1}, {6, 0, 0}}, {21, 10});
   EXPECT_EQ(out.status, 0);
   ASSERT_EQ(out.possibilities.size(), 4u);
   for (size_t i = 0; i < 4; ++i)
   {
      const auto& p = out.possibilities[i];
      const bool second = i >= 2;
      EXPECT_EQ(p.inverted, second ? 1 : 0);
      EXPECT_EQ(p.seedIndex, second ? 0 : 1);
      EXPECT_EQ(database.path(p.routeId).front(), second ? 35u : 6u);
   }
   EXPECT_EQ(database.records.size(), 4u);
}

TEST_F(RouteCalculation, ReservationsAndAvailability)
{
   // A reserved route drives bidirectional terminal 21: as the only seed it is ignored, and the
   // call reports nothing and no error, and false (no usable seed, not an unreachable one).
   graph.edge(16, 21).reservationCount = 1;
   Calculation out = calculate(graph, database, {{21}}, {10});
   EXPECT_EQ(out.status, 0);
   EXPECT_FALSE(out.result);
   EXPECT_TRUE(out.possibilities.empty());
   // ... and as a destination that drives a reserved route (21 into 10 reserved) it is skipped.
   graph.edge(16, 21).reservationCount = 0;
   graph.edge(21, 10).reservationCount = 1;
   out = calculate(graph, database, {{6}}, {21});
   EXPECT_TRUE(out.possibilities.empty());
   graph.edge(21, 10).reservationCount = 0;

   // Edges into 16 made unavailable: the route takes 17; with flags bit 0 it takes 16 again.
   for (uint32_t from : {1u, 3u, 6u, 35u})
   {
      graph.edge(from, 16).available = 0;
   }
   out = calculate(graph, database, {{6}}, {21});
   ASSERT_EQ(out.possibilities.size(), 1u);
   EXPECT_EQ(database.path(out.possibilities[0].routeId), (Path{6, 17, 21}));
   out = calculate(graph, database, {{6}}, {21}, qvark::kCalculateIgnoreAvailability);
   ASSERT_EQ(out.possibilities.size(), 1u);
   EXPECT_EQ(database.path(out.possibilities[0].routeId), (Path{6, 16, 21}));
}

TEST_F(RouteCalculation, UnreachableDestinations)
{
   // Endpoint-only 63 is no pass-through point, and nothing reaches 70.
   Calculation out = calculate(graph, database, {{6}}, {70});
   EXPECT_EQ(out.status, 0);
   EXPECT_TRUE(out.result);
   EXPECT_TRUE(out.possibilities.empty());
   // One reachable destination among unreachable ones: only its route, and false.
   out = calculate(graph, database, {{6}}, {70, 21, 65});
   EXPECT_FALSE(out.result);
   ASSERT_EQ(out.possibilities.size(), 1u);
   EXPECT_EQ(out.possibilities[0].destinationTerminalId, 21u);
}

// Bad input answers -52005 and stores nothing: unknown IDs, counts beyond the bounds (whose
// derived sizes would not fit 32 bits), a missing array.
TEST_F(RouteCalculation, BadInputStoresNothing)
{
   const std::vector<uint32_t> many(qvark::kMaxRouteCalculationDestinations + 1, 21);
   const struct
   {
      const char* what;
      std::vector<Seed> seeds;
      std::vector<uint32_t> destinations;
      int64_t status;
   } cases[] = {
       {"unknown destination after valid ones", {{6}}, {21, 10, 71}, kInvalid},
       {"destination 0", {{6}}, {0}, kInvalid},
       {"unknown seed", {{6}, {99}}, {21}, kInvalid},
       {"no seed", {}, {21}, kInvalid},
       {"too many destinations", {{6}}, many, kInvalid},
       {"as many destinations as allowed", {{6}},
        std::vector<uint32_t>(qvark::kMaxRouteCalculationDestinations, 21), 0},
   };
   for (const auto& c : cases)
   {
      SCOPED_TRACE(c.what);
      TestDatabase db;
      const Calculation out = calculate(graph, db, c.seeds, c.destinations);
      EXPECT_EQ(out.status, c.status);
      EXPECT_EQ(db.records.size(), c.status == 0 ? 1u : 0u);
      EXPECT_EQ(out.possibilities.size(), db.records.size());
   }
   std::vector<qvark::RouteCalculationSeedBase> seeds(qvark::kMaxRouteCalculationSeeds + 1,
                                                      {6, 0, 0, {0, 0, 0}});
   const uint32_t destination = 21;
   qvark::RoutePossibilityBase* buffer = nullptr;
   uint32_t capacity = 0;
   uint32_t count = 0;
   nQVBRALS100::tStatus status;
   qvark::calculateRoutePossibilities(graph.topography, database, {kernelRealloc, nullptr}, 0,
                                      seeds.data(), static_cast<uint32_t>(seeds.size()),
                                      &destination, 1, 0, buffer, capacity, count, status);
   EXPECT_EQ(status.getCode(), kInvalid);
   status.clear();
   qvark::calculateRoutePossibilities(graph.topography, database, {kernelRealloc, nullptr}, 0,
                                      seeds.data(), 1, nullptr, 1, 0, buffer, capacity, count,
                                      status);
   EXPECT_EQ(status.getCode(), kInvalid);
   EXPECT_EQ(buffer, nullptr);
   EXPECT_TRUE(database.records.empty());
}

// A starting cost near the top saturates below the unreached value: the route is still found,
// at the largest cost, instead of a sum that wraps to a small, wrong cost.
TEST_F(RouteCalculation, DistancesSaturate)
{
   for (uint32_t start : {0xFFFFFFA0u, 0xFFFFFFFEu, 0xFFFFFFFFu})
   {
      SCOPED_TRACE(start);
      TestDatabase db;
      const Calculation out = calculate(graph, db, {{6, start}}, {21});
      ASSERT_EQ(out.possibilities.size(), 1u);
      EXPECT_EQ(out.possibilities[0].cost, 0xFFFFFFFEu);
      EXPECT_EQ(db.path(out.possibilities[0].routeId), (Path{6, 16, 21}));
   }
   // The cheaper seed still wins when the other's sum would wrap.
   const Calculation out = calculate(graph, database, {{6, 0xFFFFFFF0u}, {35, 5}}, {21});
   ASSERT_EQ(out.possibilities.size(), 1u);
   EXPECT_EQ(out.possibilities[0].cost, 183u);
   EXPECT_EQ(out.possibilities[0].seedIndex, 1);
}

// A fatal status after routes were stored erases every record this call added.
TEST_F(RouteCalculation, FailedStoreErasesTheCallsRecords)
{
   const Calculation before = calculate(graph, database, {{6}}, {21});
   ASSERT_EQ(database.records.size(), 1u);
   database.addsBeforeFailure = 2;
   const Calculation out = calculate(graph, database, {{6}, {35, 0, 1}}, {21, 10});
   EXPECT_EQ(out.status, nQVBRALS100::kStatusMemoryFull);
   EXPECT_TRUE(out.possibilities.empty());
   ASSERT_EQ(database.records.size(), 1u);
   EXPECT_EQ(database.records[0].id, before.possibilities[0].routeId);
}

// Every kernel allocation of a calculation failed in turn: each answers -52000 or -52019, stores
// nothing, leaks nothing and halts nowhere; the kernel heap serves only the scratch heap's
// blocks and the grown possibilities buffer.
TEST_F(RouteCalculation, AllocationFailures)
{
   std::vector<uint32_t> all;
   for (uint32_t id = 1; id <= 70; ++id)
   {
      all.push_back(id);
   }
   qvsim::heap::resetCounters();
   const Calculation full = calculate(graph, database, {{6}, {2, 0, 1}}, all);
   const uint64_t mallocs = qvsim::heap::mallocCalls();
   ASSERT_EQ(full.status, 0);
   // 6 reaches 16-20, 39-43, 63, and through 16 every other driven terminal but 10's peers;
   // 2 reaches every driven terminal: far more routes than kernel blocks.
   EXPECT_GT(full.possibilities.size(), 40u);
   EXPECT_LE(mallocs, 12u);
   database.records.clear();
   for (uint64_t n = 1; n <= mallocs; ++n)
   {
      SCOPED_TRACE(n);
      qvsim::faults::ScopedFault fault("malloc", n);
      const Calculation out = calculate(graph, database, {{6}, {2, 0, 1}}, all);
      EXPECT_TRUE(out.status == nQVBRALS100::kStatusMemoryFull ||
                  out.status == nQVBRALS100::kStatusBufferTooSmall)
          << out.status;
      EXPECT_TRUE(out.possibilities.empty());
      EXPECT_TRUE(database.records.empty());
   }
}

// One route: a single kernel block (the scratch heap's) when the caller's buffer is big enough.
TEST_F(RouteCalculation, OneRouteTakesOneKernelBlock)
{
   calculate(graph, database, {{6}}, {21}, 0, 4);  // warm-up of anything lazily made
   qvsim::heap::resetCounters();
   const Calculation out = calculate(graph, database, {{6}}, {21}, 0, 4);
   ASSERT_EQ(out.possibilities.size(), 1u);
   // The helper's own buffer and the scratch heap's block.
   EXPECT_EQ(qvsim::heap::mallocCalls(), 2u);
}

TEST(GrowOnlyHeap, BlocksAlignmentAndLiveCount)
{
   qvtest::LeakCheck leaks;
   qvsim::heap::resetCounters();
   {
      qvark::GrowOnlyHeap heap(qvark::kReservationHeapBlockSize, qvark::kScratchHeapAlignment);
      void* a = qvark::growOnlyHeapResizeFn(nullptr, 3, &heap);
      void* b = qvark::growOnlyHeapResizeFn(nullptr, 5, &heap);
      EXPECT_EQ(static_cast<char*>(b) - static_cast<char*>(a), 8);
      EXPECT_EQ(reinterpret_cast<uintptr_t>(a) % 8, 0u);
      EXPECT_EQ(heap.getBlockCount(), 1u);
      // A request larger than a block gets a block of its own.
      void* big = qvark::growOnlyHeapResizeFn(nullptr, 4000, &heap);
      EXPECT_NE(big, nullptr);
      EXPECT_EQ(heap.getBlockCount(), 2u);
      // Resizing frees the old allocation and hands out fresh memory (here from a new block:
      // the large block was carved to its end).
      void* c = qvark::growOnlyHeapResizeFn(b, 16, &heap);
      EXPECT_NE(c, b);
      EXPECT_EQ(heap.getBlockCount(), 3u);
      EXPECT_EQ(heap.getLiveAllocationCount(), 3u);
      EXPECT_EQ(heap.getAllocationCount(), 4u);
      EXPECT_EQ(qvark::growOnlyHeapResizeFn(a, 0, &heap), nullptr);
      qvark::growOnlyHeapResizeFn(big, 0, &heap);
      qvark::growOnlyHeapResizeFn(c, 0, &heap);
      EXPECT_EQ(heap.getLiveAllocationCount(), 0u);
   }
   EXPECT_EQ(qvsim::heap::mallocCalls(), 3u);
   EXPECT_EQ(qvsim::heap::freeCalls(), 3u);
}

TEST(GrowOnlyHeap, DestroyedWithALiveAllocationHalts)
{
   alignas(qvark::GrowOnlyHeap) unsigned char storage[sizeof(qvark::GrowOnlyHeap)];
   auto* heap = new (storage) qvark::GrowOnlyHeap(512, 8);
   void* p = heap->allocate(10);
   std::string text;
   EXPECT_TRUE(qvtest::haltsOnce([&] { heap->~GrowOnlyHeap(); }, &text));
   EXPECT_NE(text.find("ASSERT(this->allocatedBlockCount == 0)"), std::string::npos) << text;
   // The halt left the heap as it was: release the allocation and destroy it properly.
   heap->deallocate(p);
   heap->~GrowOnlyHeap();
}

}  // namespace
}  // namespace topography_test
