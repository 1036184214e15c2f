// The branches the board's own topography leaves inactive, over a small graph of its own: two
// terminals tied to one physical line (a tie group) and an inverting edge. Terminal 2 drives
// tied terminals 3 and 4; a route to one member also marks the other as a destination, the
// cheaper member's route is kept and carries the other member's default edge as a floating
// segment; the inverting parallel edge gives an alternative of opposite polarity.
#include <gtest/gtest.h>

#include <qvtest.h>

#include <qvark/topography/Topography.h>

namespace topography_test
{
namespace
{

const qvark::TerminalDef kTerminals[] = {
    {1, 0, 0, 2, 0, 0, 0, qvark::kTerminalKeptOnRelease},
    {2, 0, 2, 3, 0, 0, 0, qvark::kTerminalEndpointOnly},
    {3, 0, 5, 0, 0, 2, 1, 0},
    {4, 0, 5, 0, 2, 3, 1, 0},
};
const qvark::EdgeDef kEdges[] = {
    {0, 3, 0, 0, 0, 1},   // 1 -> 4, default
    {0, 2, 0, 0, 0, 1},   // 1 -> 3, default
    {5, 3, 0, 0, 0, 0},   // 2 -> 4
    {7, 3, 0, 0, 1, 0},   // 2 -> 4, inverting
    {10, 2, 0, 0, 0, 0},  // 2 -> 3
};
const uint32_t kIncoming[] = {1, 4, 0, 2, 3};
const uint32_t kMembers[] = {2, 3};
const qvark::TieGroup kTieGroups[] = {{kMembers, 2}};
const qvark::EdgeSetting kSettings[] = {{0, 0}};
const qvark::TopographyInfo kInfo = {"TieTest", kTerminals, kEdges, kTieGroups, kSettings,
                                     kIncoming,  4,          5,      1,          1};

TEST(TieGroups, CheaperMemberKeptWithFloatingSegmentsAndInvertedAlternative)
{
   qvtest::LeakCheck leaks;
   qvark::Terminal terminals[4];
   qvark::Edge edges[5];
   qvark::Topography topography(kInfo, terminals, edges);
   qvark::GrowOnlyHeap heap(qvark::kRouteCalculationHeapBlockSize, qvark::kScratchHeapAlignment);
   qvark::ScratchHeapScope scope(topography, heap);

   const qvark::RouteCalculationSeedBase seed = {2, 0, 0, {0, 0, 0}};
   const uint32_t destination = 3;
   qvark::Route** routes = nullptr;
   uint32_t count = 0;
   nQVBRALS100::tStatus status;
   EXPECT_EQ(topography.calculateRoute(7, &seed, 1, qvark::seedDoesNotHaveInversionConstraint,
                                       &destination, 1, 0, routes, count, status),
             qvark::kRoutesFound);
   EXPECT_EQ(status.getCode(), 0);
   ASSERT_EQ(count, 2u);
   // The route to member 4 (cost 5) replaced the one to member 3 (cost 10); its copy takes the
   // inverting edge.
   const struct
   {
      uint32_t cost;
      uint8_t inverted;
      qvark::Edge* edge;
   } expected[] = {{5, 0, &edges[2]}, {7, 1, &edges[3]}};
   for (uint32_t i = 0; i < count; ++i)
   {
      SCOPED_TRACE(i);
      const qvark::Route& route = *routes[i];
      EXPECT_EQ(route.start, &terminals[1]);
      ASSERT_EQ(route.numSegments, 1u);
      EXPECT_EQ(route.segments[0].terminal, &terminals[3]);
      EXPECT_EQ(route.segments[0].edge, expected[i].edge);
      EXPECT_EQ(route.cost, expected[i].cost);
      EXPECT_EQ(route.inverted, expected[i].inverted);
      EXPECT_EQ(route.owner, 7u);
      EXPECT_EQ(route.state, qvark::kRouteStateCalculated);
      // The other member's default edge floats with the route, so only one member drives.
      ASSERT_EQ(route.numFloatingSegments, 1u);
      EXPECT_EQ(route.floatingSegments[0].terminal, &terminals[2]);
      EXPECT_EQ(route.floatingSegments[0].edge, &edges[1]);
   }
   topography.destroyRouteArray(routes, count);
   EXPECT_EQ(heap.getLiveAllocationCount(), 0u);

   // A reserved edge into member 3 makes the tied line busy: a bidirectional check looks at
   // every member, and the reserved edge keeps its route from an alternative.
   edges[4].reservationCount = 1;
   EXPECT_TRUE(topography.hasReservedIncomingEdge(terminals[3]));
   edges[4].reservationCount = 0;
   EXPECT_FALSE(topography.hasReservedIncomingEdge(terminals[3]));
}

}  // namespace
}  // namespace topography_test
