// The board's set of twenty storage maps over a memory window: fixed offsets, registration
// in the storage-map dispatcher, independence of the instances, flush, teardown, and the
// checkers' table.

#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include <qv5917_driver_codegen/QuelvarStorageMaps.h>
#include <qvsim/faults.h>
#include <qvtest.h>

#include "MemoryWindow.h"

namespace storagemaps_test
{
namespace
{

using qv5917_storagemaps::QuelvarStorageMaps;

// Expected place of one map. The index in kRows is also the map index used by getLayout and
// getMap, so the order of the rows matters. Each row starts where the one before ends, for example
// 0x14000 + 0xC000 = 0x20000, and the last ends at 0xB2000 + 0x3000 = 0xB5000.
struct Row
{
   const char* name;
   uint64_t offset;
   uint64_t size;
};

// The flash layout as laid down for the board.
const Row kRows[20] = {
    {"Posc", 0x0, 0x8000},
    {"Manufacturing", 0x8000, 0x1000},
    {"Header", 0x9000, 0x1000},
    {"DefaultCalibrationChannel0", 0xA000, 0x1000},
    {"FactoryCalibrationChannel0", 0xB000, 0x1000},
    {"ExternalCalibrationChannel0", 0xC000, 0x1000},
    {"SelfCalibrationChannel0", 0xD000, 0x1000},
    {"OpenCompensationChannel0", 0xE000, 0x3000},
    {"ShortCompensationChannel0", 0x11000, 0x3000},
    {"LoadCompensationChannel0", 0x14000, 0xC000},
    {"CustomCableCompensationChannel0", 0x20000, 0x16000},
    {"LCRMeasurementFlatnessChannel0", 0x36000, 0x37000},
    {"LCROpenLoopModeFlatnessChannel0", 0x6D000, 0x16000},
    {"LCRFlipFlopResponseChannel0", 0x83000, 0x5000},
    {"LCRExternalCalibrationVoltageGainFlatnessChannel0", 0x88000, 0xA000},
    {"LCRSelfCalibrationVoltageGainFlatnessChannel0", 0x92000, 0xA000},
    {"LowCurrentVoltageOffsetSelfCalibrationChannel0", 0x9C000, 0x1000},
    {"LCR1kOhmsImpedanceReferenceChannel0", 0x9D000, 0xE000},
    {"RangeBasedOpenCompensationChannel0", 0xAB000, 0x7000},
    {"LCRACCommonModeRejectionRatioChannel0", 0xB2000, 0x3000},
};

// Returns the names in the order in which the dispatcher lists them, which lets the tests check
// the order of registration as well as the names.
std::vector<std::string> registeredNames(storagemap::StorageMapDispatcher& dispatcher)
{
   // The dispatcher fills one slot of 64 bytes per name. The extra byte keeps the buffer
   // non-empty, with a usable pointer, when nothing is registered.
   std::vector<char> slots(64 * dispatcher.getNumberOfRegistrations() + 1);
   tStatus status;
   dispatcher.getRegistrationNames(slots.data(), status);
   std::vector<std::string> names;
   for (uint64_t i = 0; i < dispatcher.getNumberOfRegistrations(); ++i)
   {
      // Each name is read up to its terminating zero, so the unused rest of its slot is ignored.
      names.push_back(std::string(slots.data() + 64 * i));
   }
   return names;
}

// Computes the checksum a map should hold independently of the map classes. The first four bytes
// store the checksum itself and are left out: for 0xD000 with size 0x1000 the sum covers the 4092
// bytes from 0xD004 to 0xDFFF. The size must be at least 4, or the subtraction wraps.
uint32_t crcOf(const MemoryWindow& window, uint64_t offset, uint64_t size)
{
   return static_cast<uint32_t>(crc32(0, window.soft.data() + offset + 4,
                                      static_cast<uInt>(size - 4)));
}

// Gives each test a fresh window and dispatcher. A set keeps using the dispatcher until its
// destructor has removed its names, so the tests hold their sets in local variables, which are
// gone before TearDown runs.
class MapSetTest : public qvtest::KernelHeapTest
{
protected:
   void TearDown() override
   {
      // Members normally live until the fixture is destroyed, which is after the base class
      // TearDown. Resetting here frees the dispatcher before that step, and the dispatcher
      // reference must not be used afterwards.
      dispatcherStorage.reset();
      qvtest::KernelHeapTest::TearDown();
   }

   // One megabyte, enough for the last map, which ends at 0xB5000.
   MemoryWindow window{0x100000};
   std::unique_ptr<storagemap::StorageMapDispatcher> dispatcherStorage =
       std::make_unique<storagemap::StorageMapDispatcher>();
   // Must stay below dispatcherStorage: members are initialized in order of declaration, and this
   // reference binds to the object created there.
   storagemap::StorageMapDispatcher& dispatcher = *dispatcherStorage;
};

TEST_F(MapSetTest, RegistersTwentyNamesAtTheirOffsetsWithoutTouchingTheFlash)
{
   tStatus status;
   auto set = std::make_unique<QuelvarStorageMaps>(&window, &dispatcher, status);
   ASSERT_TRUE(status.isSuccess());
   // Construction may neither read nor write flash; any access through the window would leave an
   // entry in its log.
   EXPECT_TRUE(window.log.empty());
   std::vector<std::string> expected;
   for (const Row& r : kRows)
   {
      expected.push_back(r.name);
   }
   EXPECT_EQ(registeredNames(dispatcher), expected);
   ASSERT_EQ(QuelvarStorageMaps::kNumberOfMaps, 20u);
   uint64_t end = 0;
   for (uint32_t i = 0; i < QuelvarStorageMaps::kNumberOfMaps; ++i)
   {
      SCOPED_TRACE(kRows[i].name);
      const qv5917_storagemaps::StorageMapLayout& layout = QuelvarStorageMaps::getLayout(i);
      EXPECT_STREQ(layout.name, kRows[i].name);
      EXPECT_EQ(layout.offset, kRows[i].offset);
      EXPECT_EQ(layout.size, kRows[i].size);
      // Only map 0, Posc, has no checksum.
      EXPECT_EQ(layout.hasChecksum, i != 0);
      EXPECT_EQ(set->getMap(i).getBase(), kRows[i].offset);
      EXPECT_EQ(set->getMap(i).getSize(), kRows[i].size);
      // Registered with the map's versions: a lookup names one.
      storagemap::StorageMapInterface* found = nullptr;
      // The lookup key is the name, then _Ver, then the version text of the layout.
      const std::string versioned = std::string(kRows[i].name) + "_Ver" + layout.version;
      tStatus lookup;
      dispatcher.getRegistration(versioned.c_str(), &found, lookup, nullptr);
      EXPECT_TRUE(lookup.isSuccess());
      // The cast converts to the interface type before comparing, so both sides are pointers to
      // the same base part of the map.
      EXPECT_EQ(found, static_cast<storagemap::StorageMapInterface*>(&set->getMap(i)));
      end = kRows[i].offset + kRows[i].size;
   }
   EXPECT_EQ(end, QuelvarStorageMaps::kEndOfMaps);
   EXPECT_EQ(&set->getSelfCalibrationChannel0(),
             &set->getMap(QuelvarStorageMaps::kSelfCalibrationChannel0));
   // The set's destructor has to take all its names out of the dispatcher, leaving a count of
   // zero.
   set.reset();
   EXPECT_EQ(dispatcher.getNumberOfRegistrations(), 0u);
   EXPECT_TRUE(window.log.empty()) << "destruction touches no flash either";
}

// Four calibration maps share one class and two voltage gain maps share another. A write or flush
// through one instance must reach only the area at its own base.
TEST_F(MapSetTest, InstancesOfOneClassAreIndependent)
{
   tStatus status;
   QuelvarStorageMaps set(&window, &dispatcher, status);
   // The gain lies at 0x4D0 within a calibration map, so this write lands at 0xB000 + 0x4D0. The
   // same offset in the three sister maps must stay erased.
   set.getFactoryCalibrationChannel0().setPrecisionAdcVgndGain({0x55, 0}, status);
   for (uint64_t offset : {0xA000u, 0xC000u, 0xD000u})
   {
      EXPECT_EQ(window.at<uint64_t>(offset + 0x4D0), 0xFFFFFFFFFFFFFFFFull) << offset;
   }
   EXPECT_EQ(window.at<uint64_t>(0xB000 + 0x4D0), 0x55u);

   window.log.clear();
   set.getSelfCalibrationChannel0().flush(false, status);
   EXPECT_EQ(window.at<uint32_t>(0xD000), crcOf(window, 0xD000, 0x1000));
   for (uint64_t offset : {0xA000u, 0xB000u, 0xC000u})
   {
      EXPECT_EQ(window.at<uint32_t>(offset), 0xFFFFFFFFu) << offset;
   }
   // The flush of the area has to be the last call. A checksum written after it would appear here
   // instead and would not be part of what was flushed.
   EXPECT_EQ(window.log.back(), (MemoryWindow::Call{'f', 0xD000, 0x1000, false}));

   const double frequency = 1000.0;
   // The arguments are field ID, first index, count, data and element size. The ID is the field's
   // offset, so the value appears at 0x88000 + 0x14 and the sister map at 0x92000 stays erased.
   set.getLCRExternalCalibrationVoltageGainFlatnessChannel0().setRaw(0x14, 0, 1, &frequency, 8,
                                                                      status);
   EXPECT_EQ(window.at<double>(0x88000 + 0x14), 1000.0);
   EXPECT_EQ(window.at<uint64_t>(0x92000 + 0x14), 0xFFFFFFFFFFFFFFFFull);
   EXPECT_TRUE(status.isSuccess());
}

TEST_F(MapSetTest, FlushRewritesTheChecksumAtOffsetZeroExceptInThePoscArea)
{
   tStatus status;
   QuelvarStorageMaps set(&window, &dispatcher, status);
   for (uint32_t i = 0; i < QuelvarStorageMaps::kNumberOfMaps; ++i)
   {
      set.getMap(i).flush(false, status);
   }
   ASSERT_TRUE(status.isSuccess());
   // Posc has no checksum word, so its first four bytes are data and flush must leave them as they
   // were.
   EXPECT_EQ(window.at<uint32_t>(0), 0xFFFFFFFFu);
   for (uint32_t i = 1; i < QuelvarStorageMaps::kNumberOfMaps; ++i)
   {
      EXPECT_EQ(window.at<uint32_t>(kRows[i].offset), crcOf(window, kRows[i].offset, kRows[i].size))
          << kRows[i].name;
      EXPECT_TRUE(set.getMap(i).isChecksumValid(status)) << kRows[i].name;
   }
   EXPECT_EQ(window.calls('f'), 20u);
   // After all twenty flushes the two images of the window agree, so no checksum is left in soft
   // alone.
   EXPECT_EQ(window.device, window.soft);
}

// A set whose construction fails part way must still be safe to destroy. Its destructor meets maps
// that were registered and maps that never were, and has to clear the first without failing on the
// rest.
TEST_F(MapSetTest, FailedRegistrationKeepsTheEarlierNamesAndTeardownIgnoresTheRest)
{
   // Each registration creates the mutex of its wrapper; the fifth one fails.
   tStatus status;
   std::unique_ptr<QuelvarStorageMaps> set;
   {
      // The inner block ends the fault as soon as construction is over, so it can't affect the
      // lookups and the teardown that follow.
      qvsim::faults::ScopedFault fault("createMutex", 5);
      set = std::make_unique<QuelvarStorageMaps>(&window, &dispatcher, status);
   }
   EXPECT_EQ(status.getCode(), -52000);
   EXPECT_EQ(registeredNames(dispatcher),
             (std::vector<std::string>{"Posc", "Manufacturing", "Header",
                                       "DefaultCalibrationChannel0"}));
   set.reset();
   EXPECT_EQ(dispatcher.getNumberOfRegistrations(), 0u);
}

TEST_F(MapSetTest, CheckersTestSeventeenMapsOverSixHundredKilobytes)
{
   ASSERT_EQ(QuelvarStorageMaps::kNumberOfChecks, 17u);
   uint64_t bytes = 0;
   std::vector<std::string> names;
   for (uint32_t i = 0; i < QuelvarStorageMaps::kNumberOfChecks; ++i)
   {
      const qv5917_storagemaps::StorageMapCheck& check = QuelvarStorageMaps::getCheck(i);
      // A check stores a map index, since the checks run in an order of their own: check 0 is
      // Header, which is map 2.
      bytes += QuelvarStorageMaps::getLayout(check.map).size;
      names.push_back(QuelvarStorageMaps::getLayout(check.map).name);
      // Checks 2 to 5, four in all, are the ones that go through the calibration maps.
      EXPECT_EQ(check.throughCalibrationMaps, i >= 2 && i <= 5) << names.back();
   }
   // The maps end at 0xB5000. Without the three unchecked ones, 0x8000 + 0xE000 + 0x7000 =
   // 0x1D000, there remain 0x98000 bytes, which is 622592 or 608 KiB.
   EXPECT_EQ(bytes, 622592u);
   EXPECT_EQ(names[0], "Header");
   EXPECT_EQ(names[1], "Manufacturing");
   EXPECT_EQ(names[16], "LowCurrentVoltageOffsetSelfCalibrationChannel0");
   for (const char* unchecked : {"Posc", "LCR1kOhmsImpedanceReferenceChannel0",
                                 "RangeBasedOpenCompensationChannel0"})
   {
      EXPECT_EQ(std::count(names.begin(), names.end(), unchecked), 0) << unchecked;
   }
   // Version words 1.0.0dN are (1 << 24) | N.
   EXPECT_EQ(QuelvarStorageMaps::getCheck(1).lowestAcceptedVersion, 0x01000003u);
   EXPECT_EQ(QuelvarStorageMaps::getCheck(1).highestAcceptedVersion, 0x01000004u);
   // In the version notation these two bounds are 1.0.0d9 and 1.0.0d11.
   EXPECT_EQ(QuelvarStorageMaps::kCalibrationLowestVersion, 0x01000009u);
   EXPECT_EQ(QuelvarStorageMaps::kCalibrationHighestVersion, 0x0100000Bu);
   EXPECT_EQ(QuelvarStorageMaps::getCheck(7).lowestAcceptedVersion, 0x01000001u);
}

}  // namespace
}  // namespace storagemaps_test
