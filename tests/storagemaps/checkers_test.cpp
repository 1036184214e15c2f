// The storage-map version and checksum checkers over the board's maps in a memory window
// loaded with the simulated board's flash images.

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include <qv5917_driver/hardwareStateCheckers/StorageMapCheckers.h>
#include <qv5917_driver/hardwareStateCheckers/StorageMapVersionRange.h>
#include <qvtest.h>

#include "FlashMaps.h"

namespace storagemaps_test
{
namespace
{

using qv5917_driver::StorageMapChecksumChecker;
using qv5917_driver::StorageMapVersionChecker;
using qvsim::FlashProfile;

constexpr int64_t kVersionNotAccepted = -1074118526;
constexpr int64_t kChecksumMismatch = -1074118520;

uint32_t version(uint32_t build)
{
   return (1u << 24) | build;
}

class CheckerTest : public qvtest::KernelHeapTest
{
protected:
   void load(FlashProfile profile) { flash = std::make_unique<FlashMaps>(qvsim::flashImage(profile)); }
   void TearDown() override
   {
      flash.reset();
      qvtest::KernelHeapTest::TearDown();
   }
   int64_t runVersions()
   {
      StorageMapVersionChecker checker(flash->maps.get(), &flash->calibration);
      tStatus status;
      checker.checkHardwareState(status);
      return status.getCode();
   }
   int64_t runChecksums()
   {
      StorageMapChecksumChecker checker(flash->maps.get(), &flash->calibration);
      tStatus status;
      checker.checkHardwareState(status);
      return status.getCode();
   }
   // Rewrites a map's two version words and its checksum.
   void storeVersions(const std::string& name, uint32_t oldest, uint32_t newest)
   {
      storagemap::StorageMapCommon& map = flash->map(name);
      tStatus status;
      map.setVersionWord(storagemap::kOldestCompatibleMapVersionFieldId, 0, 1, &oldest, status);
      map.setVersionWord(storagemap::kMapVersionFieldId, 0, 1, &newest, status);
      map.flush(false, status);
      ASSERT_TRUE(status.isSuccess());
   }

   std::unique_ptr<FlashMaps> flash;
};

TEST(StorageMapVersionRange, StoredRangeMustBeWellFormedAndOverlap)
{
   struct Case
   {
      uint32_t oldest, version, lowest, highest;
      bool accepted;
   };
   const Case cases[] = {
       {version(2), version(3), version(3), version(4), true},
       {version(5), version(6), version(3), version(4), false},
       {version(4), version(3), version(3), version(4), false},  // oldest above version
       {version(3), version(3), version(4), version(3), false},  // accepted range upside down
       {version(5), version(12), version(9), version(11), true},
       {version(8), version(8), version(9), version(11), false},
       {0xFFFFFFFF, 0xFFFFFFFF, version(0), version(0), false},
   };
   for (const Case& c : cases)
   {
      EXPECT_EQ(qv5917_driver::isStorageMapVersionAccepted(c.oldest, c.version, c.lowest, c.highest),
                c.accepted)
          << std::hex << c.oldest << " " << c.version;
   }
}

TEST_F(CheckerTest, DefaultFlashPassesBoth)
{
   load(FlashProfile::kDefault);
   EXPECT_EQ(runVersions(), 0);
   EXPECT_EQ(runChecksums(), 0);
   // The checksum pass reads every checked map whole: 622,592 bytes.
   uint64_t bytes = 0;
   for (const MemoryWindow::Call& c : flash->window.log)
   {
      bytes += c.kind == 'g' && c.size != 4 ? c.size : 0;
   }
   EXPECT_EQ(bytes, 622592u - 17 * 4);
}

TEST_F(CheckerTest, ErasedFlashFailsAtTheHeader)
{
   load(FlashProfile::kErased);
   flash->window.log.clear();
   EXPECT_EQ(runVersions(), kVersionNotAccepted);
   EXPECT_EQ(flash->readSpan(), (std::pair<uint64_t, uint64_t>{0x9004, 0x900B}));
   flash->window.log.clear();
   EXPECT_EQ(runChecksums(), kChecksumMismatch);
   EXPECT_EQ(flash->readSpan(), (std::pair<uint64_t, uint64_t>{0x9000, 0x9FFF}))
       << "no map after the header is read";
}

TEST_F(CheckerTest, ProfilesFailTheirChecker)
{
   load(FlashProfile::kCorruptMap);
   EXPECT_EQ(runVersions(), 0);
   flash->window.log.clear();
   EXPECT_EQ(runChecksums(), kChecksumMismatch);
   const std::string corrupt = qvsim::flashProfileMap(FlashProfile::kCorruptMap);
   const qvsim::FlashMapLayout* layout = nullptr;
   const std::vector<qvsim::FlashMapLayout> maps = qvsim::flashMapLayout();
   for (const qvsim::FlashMapLayout& m : maps)
   {
      layout = m.name == corrupt ? &m : layout;
   }
   ASSERT_NE(layout, nullptr);
   EXPECT_EQ(flash->readSpan().second, layout->offset + layout->size - 1)
       << "the pass stops at the corrupt map";

   load(FlashProfile::kVersionOutOfRange);
   EXPECT_EQ(runVersions(), kVersionNotAccepted);
   EXPECT_EQ(runChecksums(), 0);
}

TEST_F(CheckerTest, ManufacturingVersionsOverlapTheAcceptedRange)
{
   struct Case
   {
      uint32_t oldest, newest;
      int64_t expected;
   };
   const Case cases[] = {
       {version(2), version(3), 0},
       {version(3), version(4), 0},
       {version(5), version(6), kVersionNotAccepted},
       {version(4), version(3), kVersionNotAccepted},
       {version(0), version(2), kVersionNotAccepted},
   };
   load(FlashProfile::kDefault);
   for (const Case& c : cases)
   {
      storeVersions("Manufacturing", c.oldest, c.newest);
      EXPECT_EQ(runVersions(), c.expected) << std::hex << c.oldest << " " << c.newest;
      EXPECT_EQ(runChecksums(), 0);
   }
}

// The version checker reads a map's two version words as one, under the window's lock: a raw
// write of another thread that replaces both words in one call (one accepted range by another),
// issued between the checker's two reads, lands after them. A map whose versions are accepted
// before and after that write is never judged on the oldest version of the one and the version
// of the other.
TEST_F(CheckerTest, ARawRewriteOfBothVersionWordsWaitsForTheirCheck)
{
   load(FlashProfile::kDefault);
   tStatus status;
   WindowLock locked(flash->window);
   // 1.0.0d4 to 1.0.0d4 now, 1.0.0d2 to 1.0.0d3 after the rewrite: both overlap 1.0.0d3 to
   // 1.0.0d4, while the oldest of the first with the version of the second is upside down.
   storeVersions("Manufacturing", version(4), version(4));
   ASSERT_EQ(runVersions(), 0);
   const uint32_t rewrite[2] = {version(3), version(2)};  // mapVersion, then the oldest
   const uint64_t versionWord = 0x8000 + storagemap::kMapVersionFieldId;

   const std::thread::id checker = std::this_thread::get_id();
   std::atomic<bool> rawDone{false};
   std::thread raw;
   tStatus rawStatus;
   // Between the checker's two reads of the map, the rewrite gets every chance to land.
   flash->window.beforeLock = [&](char kind)
   {
      // The checker reads the oldest version first, then this word.
      if (kind != 'g' || std::this_thread::get_id() != checker || raw.joinable() ||
          flash->window.log.empty() || flash->window.log.back().offset != versionWord + 4)
      {
         return;
      }
      raw = std::thread(
          [&]
          {
             flash->window.set(rewrite, versionWord, sizeof rewrite, rawStatus);
             rawDone = true;
          });
      for (int i = 0; i < 200 && !rawDone; ++i)
      {
         std::this_thread::sleep_for(std::chrono::milliseconds(1));
      }
   };
   flash->window.log.clear();
   const int64_t checked = runVersions();
   ASSERT_TRUE(raw.joinable());
   raw.join();
   flash->window.beforeLock = nullptr;
   // The window logs each call under its lock, so the log's order is the order in which the
   // calls held it: the rewrite must come after the checker's read of the version word. (Once
   // the check lets the lock go the rewrite may land at any moment, among the reads of the
   // maps checked after this one.)
   const std::vector<MemoryWindow::Call>& log = flash->window.log;
   const auto versionRead = std::find_if(log.begin(), log.end(),
                                         [&](const MemoryWindow::Call& c)
                                         {
                                            return c.thread == checker && c.kind == 'g' &&
                                                   c.offset == versionWord;
                                         });
   const auto rewritten = std::find_if(log.begin(), log.end(), [&](const MemoryWindow::Call& c)
                                       { return c.thread != checker && c.kind == 's'; });
   ASSERT_NE(versionRead, log.end());
   ASSERT_NE(rewritten, log.end());
   const bool rawWaited = rewritten > versionRead;
   EXPECT_EQ(rawStatus.getCode(), 0);
   EXPECT_TRUE(rawWaited) << "the rewrite ran between the checker's two reads";
   EXPECT_EQ(checked, 0) << "accepted versions before and after, judged upside down";
   // The rewrite landed whole after the check, and is accepted too.
   EXPECT_EQ(flash->window.at<uint32_t>(versionWord), version(3));
   EXPECT_EQ(runVersions(), 0);
}

TEST_F(CheckerTest, CalibrationMapsUseTheRecordsRange)
{
   load(FlashProfile::kDefault);
   storeVersions("ExternalCalibrationChannel0", version(5), version(12));
   EXPECT_EQ(runVersions(), 0);
   storeVersions("ExternalCalibrationChannel0", version(8), version(8));
   EXPECT_EQ(runVersions(), kVersionNotAccepted);
   flash->calibration.lowestAcceptedVersion = version(8);
   EXPECT_EQ(runVersions(), 0);
}

TEST_F(CheckerTest, UncheckedMapsAndTheCalibrationOrder)
{
   load(FlashProfile::kDefault);
   for (const char* unchecked :
        {"Posc", "RangeBasedOpenCompensationChannel0", "LCR1kOhmsImpedanceReferenceChannel0"})
   {
      storagemap::StorageMapCommon& map = flash->map(unchecked);
      flash->window.soft[map.getBase() + 0x20] ^= 0xFF;
      EXPECT_EQ(runChecksums(), 0) << unchecked;
   }
   // A bad default calibration map: the record reads none of the other three.
   flash->window.soft[0xA000 + 0x100] ^= 1;
   flash->window.log.clear();
   tStatus status;
   EXPECT_FALSE(flash->calibration.areChecksumsValid(status));
   EXPECT_TRUE(status.isSuccess());
   EXPECT_EQ(flash->readSpan(), (std::pair<uint64_t, uint64_t>{0xA000, 0xAFFF}));
   EXPECT_EQ(runChecksums(), kChecksumMismatch);
}

TEST_F(CheckerTest, WindowFailuresAndFatalStatus)
{
   load(FlashProfile::kDefault);
   flash->window.failKind = 'g';
   flash->window.failAfter = 3;
   flash->window.failWith = -52006;
   EXPECT_EQ(runChecksums(), -52006) << "the window's code, not the checker's";
   flash->window.failAfter = 3;
   EXPECT_EQ(runVersions(), -52006);
   flash->window.failWith = 0;

   StorageMapVersionChecker versions(flash->maps.get(), &flash->calibration);
   StorageMapChecksumChecker checksums(flash->maps.get(), &flash->calibration);
   tStatus fatal;
   QV_SET_STATUS(fatal, -52005);
   flash->window.log.clear();
   EXPECT_FALSE(versions.areVersionsValid(fatal));
   EXPECT_FALSE(checksums.areChecksumsValid(fatal));
   versions.checkHardwareState(fatal);
   checksums.checkHardwareState(fatal);
   EXPECT_EQ(fatal.getCode(), -52005);
   EXPECT_TRUE(flash->window.log.empty());
}

}  // namespace
}  // namespace storagemaps_test
