// The level-3 storage objects over a memory window holding each flash image: the twenty names,
// the calibration-map record, and the two checkers in the board's checker composite.

#include <gtest/gtest.h>

#include <memory>

#include <dravk_Utilities/hardwareStateChecker/HardwareStateCheckerComposite.h>
#include <qv5917_driver/setupTeardownTask/TMX9StorageObjects.h>
#include <qvtest.h>

#include "FlashMaps.h"

namespace storagemaps_test
{
namespace
{

using qvsim::FlashProfile;

// Runs the storage objects against a flash image held in memory. build() gives the window's soft
// and device sides the same image, constructs the objects on that window and the dispatcher, then
// adds their checkers to the composite that query() runs. Teardown goes the other way: checkers
// out of the composite first, then the objects, then what they were built on.
class StorageObjectsTest : public qvtest::KernelHeapTest
{
protected:
   void build(FlashProfile profile)
   {
      const std::vector<uint8_t> image = qvsim::flashImage(profile);
      window.soft = image;
      window.device = image;
      tStatus status;
      objects = std::make_unique<qv5917_driver::TMX9StorageObjects>(&window, dispatcher.get(),
                                                                     status);
      ASSERT_TRUE(status.isSuccess());
      objects->addCheckers(*checkers, status);
      ASSERT_TRUE(status.isSuccess());
   }
   void TearDown() override
   {
      // Null when the test has already released the objects or never built them.
      if (objects)
      {
         objects->removeCheckers(*checkers);
      }
      // Goes before the dispatcher, because destroying the objects takes their registrations back
      // out of it.
      objects.reset();
      checkers.reset();
      dispatcher.reset();
      qvtest::KernelHeapTest::TearDown();
   }
   // Runs the whole composite on a fresh status and returns the resulting code, 0 when both
   // checkers pass.
   int64_t query()
   {
      tStatus status;
      checkers->checkHardwareState(status);
      return status.getCode();
   }

   MemoryWindow window{0x100000};
   std::unique_ptr<storagemap::StorageMapDispatcher> dispatcher =
       std::make_unique<storagemap::StorageMapDispatcher>();
   std::unique_ptr<dravk::HardwareStateCheckerComposite> checkers =
       std::make_unique<dravk::HardwareStateCheckerComposite>();
   std::unique_ptr<qv5917_driver::TMX9StorageObjects> objects;
};

TEST_F(StorageObjectsTest, GoodFlashRegistersTheMapsAndPassesTheCheckers)
{
   build(FlashProfile::kDefault);
   EXPECT_EQ(dispatcher->getNumberOfRegistrations(), 20u);
   EXPECT_EQ(checkers->size(), 2u);
   EXPECT_TRUE(checkers->contains(&objects->getChecksumChecker()));
   EXPECT_TRUE(checkers->contains(&objects->getVersionChecker()));
   const tavik_shared::ChannelCalibrationStorageMaps& record = objects->getCalibrationMaps();
   EXPECT_EQ(record.defaultCalibration->getBase(), 0xA000u);
   EXPECT_EQ(record.factoryCalibration->getBase(), 0xB000u);
   EXPECT_EQ(record.externalCalibration->getBase(), 0xC000u);
   EXPECT_EQ(record.selfCalibration->getBase(), 0xD000u);
   EXPECT_EQ(record.highestAcceptedVersion, 0x0100000Bu);
   EXPECT_EQ(record.lowestAcceptedVersion, 0x01000009u);
   EXPECT_EQ(query(), 0);

   objects->removeCheckers(*checkers);
   EXPECT_EQ(checkers->size(), 0u);
   objects->removeCheckers(*checkers);  // nothing there: skipped
   objects.reset();
   EXPECT_EQ(dispatcher->getNumberOfRegistrations(), 0u);
}

TEST_F(StorageObjectsTest, EachProfileFailsItsChecker)
{
   struct Case
   {
      FlashProfile profile;
      int64_t composite;  // the checksum checker runs first
      int64_t versions;
   };
   // The erased image fails both checkers, so the composite shows the checksum code and the
   // version code appears only when that checker is asked directly. The corrupt map passes the
   // version check (0), and the out-of-range version gets past the checksum, so the composite
   // reports -1074118526.
   const Case cases[] = {
       {FlashProfile::kErased, -1074118520, -1074118526},
       {FlashProfile::kCorruptMap, -1074118520, 0},
       {FlashProfile::kVersionOutOfRange, -1074118526, -1074118526},
   };
   for (const Case& c : cases)
   {
      build(c.profile);
      EXPECT_EQ(query(), c.composite);
      tStatus status;
      objects->getVersionChecker().checkHardwareState(status);
      EXPECT_EQ(status.getCode(), c.versions);
      // The composite and dispatcher are reused by the next case, so this case's checkers must
      // leave before the objects that own them are destroyed.
      objects->removeCheckers(*checkers);
      objects.reset();
   }
}

}  // namespace
}  // namespace storagemaps_test
