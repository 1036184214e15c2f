// Level 3 over the simulated board with each flash image: the twenty storage maps over the
// flash window, "flashWindow" and the three checkers; what each image does to the checkers,
// with the flash traffic the board saw.

#include <gtest/gtest.h>

#include <optional>
#include <set>
#include <string>

#include <dravk_Utilities/hardwareStateChecker/HardwareStateCheckerComposite.h>
#include <flashimage/flash_image.h>
#include <qv5917_driver/setupTeardownTask/RegiDispatchers.h>
#include <qv5917_driver/setupTeardownTask/TMX9Objects.h>
#include <qvsim/clock.h>

#include "tmx9_objects_fixture.h"

using namespace simboard_test;
using qv5917_driver::TMX9Objects;
using qvsim::FlashProfile;

namespace
{

constexpr int64_t kVersionNotAccepted = -1074118526;
constexpr int64_t kChecksumMismatch = -1074118520;

class Level3StorageTest : public TMX9ObjectsFixture
{
protected:
   void create(FlashProfile profile)
   {
      BoardConfig config;
      config.flashProfile = profile;
      makeBoard(config);
      board->flash().setLogging(true);
      checkers.emplace();
      tStatus status;
      objects.emplace(device, *checkers, &*dispatchers, status);
      ASSERT_TRUE(status.isSuccess());
      board->flash().clearTransactions();
   }
   // The flash sectors the reads since the last clear touched, and whether every read of a
   // touched sector happened (one READ per byte).
   std::set<uint32_t> sectorsRead()
   {
      std::set<uint32_t> sectors;
      uint64_t reads = 0;
      for (const qvsim::board::SpiTransaction& t : board->flash().transactions())
      {
         if (t.opcode == qvsim::board::spi::kRead)
         {
            sectors.insert(t.address & ~0xFFFu);
            ++reads;
         }
      }
      EXPECT_EQ(reads, sectors.size() * 0x1000);
      return sectors;
   }
   int64_t query()
   {
      tStatus status;
      checkers->checkHardwareState(status);
      return status.getCode();
   }

};

TEST_F(Level3StorageTest, GoodFlashRegistersEverythingAndPassesTheChecks)
{
   create(FlashProfile::kDefault);
   EXPECT_EQ(dispatchers->armDispatcher.getNumberOfRegistrations(), 11u);
   EXPECT_EQ(dispatchers->deviceWindowDispatcher.getNumberOfRegistrations(), 1u);
   EXPECT_EQ(dispatchers->storageMapDispatcher.getNumberOfRegistrations(), 20u);
   ASSERT_EQ(checkers->size(), 3u);
   EXPECT_TRUE(checkers->contains(&objects->getBridgeSignatureVerifier()));
   EXPECT_TRUE(checkers->contains(&objects->getStorageObjects().getChecksumChecker()));
   EXPECT_TRUE(checkers->contains(&objects->getStorageObjects().getVersionChecker()));
   EXPECT_EQ(board->flash().transactionCount(), 0u) << "set-up reads no flash";

   // The first check loads the 152 sectors of the seventeen checked maps, once each; the
   // next one runs on the soft copy.
   EXPECT_EQ(query(), 0);
   EXPECT_EQ(sectorsRead().size(), 152u);
   board->flash().clearTransactions();
   EXPECT_EQ(query(), 0);
   EXPECT_EQ(board->flash().transactionCount(), 0u);

   objects.reset();
   EXPECT_EQ(dispatchers->storageMapDispatcher.getNumberOfRegistrations(), 0u);
   EXPECT_EQ(checkers->size(), 0u);
}

TEST_F(Level3StorageTest, ErasedFlashFailsTheVersionCheckerAtTheHeader)
{
   create(FlashProfile::kErased);
   tStatus status;
   objects->getStorageObjects().getVersionChecker().checkHardwareState(status);
   EXPECT_EQ(status.getCode(), kVersionNotAccepted);
   EXPECT_EQ(sectorsRead(), (std::set<uint32_t>{0x9000}));
   // The composite runs the checksum checker first: it stops at the header too.
   board->flash().clearTransactions();
   EXPECT_EQ(query(), kChecksumMismatch);
   EXPECT_EQ(board->flash().transactionCount(), 0u) << "the header's sector is in the soft copy";
}

TEST_F(Level3StorageTest, CorruptMapFailsTheChecksumPassAtThatMap)
{
   create(FlashProfile::kCorruptMap);
   EXPECT_EQ(query(), kChecksumMismatch);
   const std::string corrupt = qvsim::flashProfileMap(FlashProfile::kCorruptMap);
   uint64_t last = 0;
   for (const qvsim::FlashMapLayout& m : qvsim::flashMapLayout())
   {
      last = m.name == corrupt ? m.offset + m.size - 0x1000 : last;
   }
   ASSERT_NE(last, 0u);
   // The pass reads the twelve maps up to the corrupt one (111 sectors) and stops there.
   const std::set<uint32_t> sectors = sectorsRead();
   EXPECT_EQ(sectors.size(), 111u);
   EXPECT_EQ(*sectors.rbegin(), last);
}

TEST_F(Level3StorageTest, VersionOutOfRangeFailsTheVersionChecker)
{
   create(FlashProfile::kVersionOutOfRange);
   EXPECT_EQ(query(), kVersionNotAccepted);
   tStatus status;
   EXPECT_TRUE(objects->getStorageObjects().getChecksumChecker().areChecksumsValid(status));
}

}  // namespace
