// The capability table, its look-up and the cooling-tier maps.

#include <string>
#include <vector>

#include <qvsim/faults.h>

#include <tavik_caps_manager/Caps.h>
#include <tavik_caps_manager/CapsDefinitions.h>
#include <tavik_caps_manager/CapsManager.h>

#include "bringup_fixture.h"

namespace bringup
{
namespace
{

using tavik_caps::CoolingTierCaps;
using tavik_caps::CoolingTierEntry;

// Keys come out in the map's own iteration order, so comparing the result checks the ordering as
// well as the content.
std::vector<uint32_t> tiersOf(const CoolingTierCaps& caps)
{
   std::vector<uint32_t> tiers;
   for (auto it = caps.getTiers().begin(); it != caps.getTiers().end(); ++it)
   {
      tiers.push_back(it->first);
   }
   return tiers;
}

TEST_F(HelperTest, TableHoldsTheBoardRowsAndFindAnswersNullForOtherIds)
{
   const tavik_caps::CapsDefinitions* definitions = tavik_caps::CapsDefinitions::get();
   ASSERT_NE(definitions, nullptr);
   EXPECT_TRUE(definitions->getStatus().isSuccess());
   const tavik_caps::CapsManager& manager = tavik_caps::CapsManager::getInstance();
   // One status goes through all three look-ups, so the success check at the end covers both the
   // hits and the miss.
   tStatus status;
   const tavik_caps::Caps* first = manager.find(QV5917_PCI_SUBSYSTEM_ID_A, status);
   const tavik_caps::Caps* second = manager.find(QV5917_PCI_SUBSYSTEM_ID_B, status);
   EXPECT_STREQ(first->modelName, "QV PXIe-5917");
   EXPECT_STREQ(second->modelName, "QV PXIe-5917 (500kHz)");
   // The board's rows are the last of the table, in this order.
   EXPECT_EQ(second, definitions->getCaps().end() - 1);
   // Pointers are compared, so find has to hand out the table's own records, not copies of them.
   EXPECT_EQ(first, definitions->getCaps().end() - 2);
   for (const tavik_caps::Caps* caps : {first, second})
   {
      EXPECT_EQ(caps->requestedCoolingMode, 0x01000020u);
      EXPECT_EQ(caps->coolingCapability, 0x20u);
   }
   // Another ID has no record: null, no halt; the caller reports it.
   EXPECT_EQ(manager.find(0x1234, status), nullptr);
   EXPECT_TRUE(status.isSuccess());
   EXPECT_EQ(qvsim::debug::haltCount(), 0u);
}

class CoolingTierTest : public qvtest::KernelHeapTest
{
};

TEST_F(CoolingTierTest, FirstEntryOfATierWinsAndLookupsTakeTheGreatestTierNotAbove)
{
   // The tiers are out of order and 16 comes twice: the map must sort them to 8, 16, 32 and keep
   // {100, 200}, ignoring {111, 222}.
   const CoolingTierEntry entries[] = {
       {16, {100, 200}}, {8, {10, 20}}, {16, {111, 222}}, {32, {300, 400}}};
   CoolingTierCaps caps = tavik_caps::getCoolingTierCaps(entries, 4);
   EXPECT_TRUE(caps.getStatus().isSuccess());
   EXPECT_EQ(tiersOf(caps), (std::vector<uint32_t>{8, 16, 32}));
   struct Case
   {
      uint32_t tier;
      uint32_t first;
      uint32_t second;
   };
   // Tier 7 lies below the lowest entry and gives zeros, 8 and 16 match exactly, 31 falls back to
   // 16, and 1000 falls back to 32.
   const Case cases[] = {{7, 0, 0}, {8, 10, 20}, {16, 100, 200}, {31, 100, 200}, {1000, 300, 400}};
   for (const Case& c : cases)
   {
      EXPECT_EQ(caps.getFirstLimit(c.tier), c.first) << c.tier;
      EXPECT_EQ(caps.getSecondLimit(c.tier), c.second) << c.tier;
   }
   // With no tiers at all there is nothing to fall back to, so both limits are zero.
   const CoolingTierCaps empty;
   EXPECT_EQ(empty.getFirstLimit(16), 0u);
   EXPECT_EQ(empty.getSecondLimit(0), 0u);
}

TEST_F(CoolingTierTest, CopiesKeepTheirOwnStatusAndAFailedAssignmentKeepsTheOldMap)
{
   const CoolingTierEntry entries[] = {{1, {1, 1}}, {2, {2, 2}}, {3, {3, 3}}};
   const CoolingTierCaps source = tavik_caps::getCoolingTierCaps(entries, 3);
   {
      // This copy is destroyed at the end of the block while source is copied again below, so the
      // two must not share nodes.
      CoolingTierCaps copy(source);
      EXPECT_EQ(tiersOf(copy), tiersOf(source));
      EXPECT_TRUE(copy.getStatus().isSuccess());
   }
   const CoolingTierEntry other[] = {{9, {9, 9}}};
   CoolingTierCaps target = tavik_caps::getCoolingTierCaps(other, 1);
   {
      // The second node of the copy cannot be allocated.
      qvsim::faults::ScopedFault fault("malloc", 2);
      target = source;
   }
   // The assignment fails after one node was copied, yet tier 9 is still there and tier 1 is not:
   // the old map is replaced only by a complete copy. The status does change, and is how the
   // caller learns of the failure.
   EXPECT_EQ(tiersOf(target), (std::vector<uint32_t>{9}));
   EXPECT_EQ(target.getStatus().getCode(), kMemoryFull);
   {
      qvsim::faults::ScopedFault fault("malloc", 2);
      // A constructor has no old map to keep, so what was copied before the failure remains: the
      // first allocation holds tier 1, the second fails for tier 2, and tier 3 is not added.
      CoolingTierCaps partial(source);
      EXPECT_EQ(tiersOf(partial), (std::vector<uint32_t>{1}));
      EXPECT_EQ(partial.getStatus().getCode(), kMemoryFull);
   }
   // Both faults have gone out of scope, so the same source now copies whole, which also shows
   // that the failed copies left it intact.
   CoolingTierCaps clean;
   clean = source;
   EXPECT_EQ(tiersOf(clean), tiersOf(source));
   EXPECT_TRUE(clean.getStatus().isSuccess());
}

}  // namespace
}  // namespace bringup
