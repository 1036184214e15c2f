// The flash window over a flash in plain memory that counts its sector reads and writes and
// fails them on request: lazy sectors, the split at sector boundaries, when a flush writes,
// ranges, and what becomes of sectors whose read or write failed.

#include <gtest/gtest.h>

#include <cstring>
#include <optional>
#include <vector>

#include <deviceWindow/flash/FlashWindow.h>
#include <qvsim/faults.h>
#include <qvtest.h>

namespace flash_test
{
namespace
{

using devicewindow::FlashSector;
using devicewindow::FlashWindow;
using nQVBRALS100::tStatus;

constexpr int64_t kRange = -240029;
constexpr int64_t kNullBuffer = -240031;
constexpr int64_t kNotSectorMultiple = -240030;
constexpr int64_t kDeviceFailure = -1074118527;
constexpr uint64_t kSector = 0x10;
constexpr uint64_t kSize = 0x100;

class MemoryFlash : public devicewindow::FlashController
{
public:
   MemoryFlash(uint64_t size, uint64_t sector, tStatus& status)
       : devicewindow::FlashController(size, sector, status), bytes(kSize)
   {
      for (size_t i = 0; i < bytes.size(); ++i)
      {
         bytes[i] = static_cast<uint8_t>(0xA0 + i);
      }
   }
   void readSector(uint64_t address, uint8_t* buffer, tStatus& status) override
   {
      checkSectorAlignment(address, status);
      if (status.isFatal())
      {
         return;
      }
      reads.push_back(address);
      if (failReads > 0)
      {
         --failReads;
         std::memset(buffer, 0, getSectorSizeInBytes() / 2);  // a partial read
         QV_SET_STATUS(status, kDeviceFailure);
         return;
      }
      std::memcpy(buffer, bytes.data() + address, getSectorSizeInBytes());
   }
   void writeSector(uint64_t address, const uint8_t* buffer, tStatus& status) override
   {
      checkSectorAlignment(address, status);
      if (status.isFatal())
      {
         return;
      }
      writes.push_back(address);
      if (failWrites > 0)
      {
         --failWrites;
         std::memset(bytes.data() + address, 0xFF, getSectorSizeInBytes());  // erased only
         QV_SET_STATUS(status, kDeviceFailure);
         return;
      }
      std::memcpy(bytes.data() + address, buffer, getSectorSizeInBytes());
   }
   void clear()
   {
      reads.clear();
      writes.clear();
   }

   std::vector<uint8_t> bytes;
   std::vector<uint64_t> reads;
   std::vector<uint64_t> writes;
   int failReads = 0;
   int failWrites = 0;
};

class FlashWindowTest : public qvtest::KernelHeapTest
{
protected:
   void SetUp() override
   {
      qvtest::KernelHeapTest::SetUp();
      tStatus status;
      flash.emplace(kSize, kSector, status);
      window.emplace(&*flash, status);
      ASSERT_TRUE(status.isSuccess());
   }
   void TearDown() override
   {
      window.reset();
      flash.reset();
      qvsim::faults::clearAll();
      qvtest::KernelHeapTest::TearDown();
   }
   std::vector<uint8_t> get(uint64_t offset, uint64_t size, int64_t expected = 0)
   {
      std::vector<uint8_t> out(size, 0x55);
      tStatus status;
      window->get(offset, size, out.data(), status);
      EXPECT_EQ(status.getCode(), expected);
      return out;
   }
   void set(uint64_t offset, const std::vector<uint8_t>& bytes)
   {
      tStatus status;
      window->set(bytes.data(), offset, bytes.size(), status);
      EXPECT_TRUE(status.isSuccess());
   }
   int64_t flush(uint64_t offset, uint64_t size, bool force)
   {
      tStatus status;
      window->flush(offset, size, force, status);
      return status.getCode();
   }
   std::vector<uint8_t> device(uint64_t offset, uint64_t size)
   {
      return std::vector<uint8_t>(flash->bytes.begin() + offset,
                                  flash->bytes.begin() + offset + size);
   }

   std::optional<MemoryFlash> flash;
   std::optional<FlashWindow> window;
};

TEST_F(FlashWindowTest, SectorsAreReadOnceOnFirstTouchAndSplitAtTheirBoundaries)
{
   EXPECT_EQ(window->getSizeInBytes(), kSize);
   EXPECT_EQ(get(0x12, 2), device(0x12, 2));
   EXPECT_EQ(flash->reads, std::vector<uint64_t>{0x10});
   EXPECT_EQ(get(0x10, 0x10), device(0x10, 0x10));
   // A range from the last bytes of one sector into the next touches exactly those two.
   flash->clear();
   EXPECT_EQ(get(0x1E, 4), device(0x1E, 4));
   EXPECT_EQ(flash->reads, std::vector<uint64_t>{0x20});
   EXPECT_EQ(window->getSector(0x3), nullptr);
   // set then get: the new bytes without traffic; refresh brings back the flash's.
   flash->clear();
   set(0x1F, {1, 2});
   EXPECT_EQ(get(0x1F, 2), (std::vector<uint8_t>{1, 2}));
   EXPECT_TRUE(flash->reads.empty());
   tStatus status;
   window->refresh(0x1F, 2, status);
   EXPECT_EQ(get(0x1F, 2), device(0x1F, 2));
   EXPECT_EQ(flash->reads, (std::vector<uint64_t>{0x10, 0x20}));
   // read is refresh then get: an untouched sector is read twice.
   flash->clear();
   std::vector<uint8_t> out(3);
   window->read(0x40, 3, out.data(), status);
   EXPECT_EQ(out, device(0x40, 3));
   EXPECT_EQ(flash->reads, (std::vector<uint64_t>{0x40, 0x40}));
   EXPECT_TRUE(flash->writes.empty());
   EXPECT_TRUE(status.isSuccess());
}

TEST_F(FlashWindowTest, FlushWritesAWholeSectorOnlyWhenItsRangeChangedOrWhenForced)
{
   get(0x00, 0x30);
   flash->clear();
   EXPECT_EQ(flush(0x00, 0x30, false), 0);
   EXPECT_TRUE(flash->writes.empty());
   EXPECT_EQ(flush(0x08, 0x10, true), 0);
   EXPECT_EQ(flash->writes, (std::vector<uint64_t>{0x00, 0x10}));

   // A change outside the flushed range stays pending and out of the written sector.
   const std::vector<uint8_t> before = device(0x30, 0x10);
   flash->clear();
   set(0x30, {0, 0, 0, 0, 0, 0, 0, 0, 0, 0});
   EXPECT_EQ(flush(0x3A, 0x06, false), 0);
   EXPECT_TRUE(flash->writes.empty());
   EXPECT_EQ(flush(0x3A, 0x06, true), 0);
   EXPECT_EQ(device(0x30, 0x10), before);
   EXPECT_EQ(get(0x30, 2), (std::vector<uint8_t>{0, 0}));
   EXPECT_EQ(flush(0x30, 0x10, false), 0);
   EXPECT_EQ(flash->writes, (std::vector<uint64_t>{0x30, 0x30}));
   EXPECT_EQ(device(0x30, 10), std::vector<uint8_t>(10, 0));
   EXPECT_EQ(device(0x3A, 6), std::vector<uint8_t>(before.begin() + 10, before.end()));

   // write: set, then flush of the same range with the caller's force.
   flash->clear();
   const std::vector<uint8_t> same = device(0x50, 4);
   tStatus status;
   window->write(same.data(), 0x50, 4, false, status);
   EXPECT_TRUE(flash->writes.empty());
   window->write(same.data(), 0x50, 4, true, status);
   EXPECT_EQ(flash->writes, std::vector<uint64_t>{0x50});
   EXPECT_TRUE(status.isSuccess());
}

TEST_F(FlashWindowTest, RangesAndNullBuffers)
{
   uint8_t byte = 0;
   struct Case
   {
      const char* what;
      uint64_t offset;
      uint64_t size;
      bool buffer;
      int64_t code;
   };
   const Case cases[] = {
       {"ending exactly at the end", kSize - 3, 3, true, 0},
       {"one byte more", kSize - 3, 4, true, kRange},
       {"offset past the end", kSize + 1, 0, true, kRange},
       {"offset plus size wraps", 8, UINT64_MAX - 4, true, kRange},
       {"zero length without a buffer", 0, 0, false, kNullBuffer},
       {"null buffer", 0, 1, false, kNullBuffer},
   };
   std::vector<uint8_t> big(kSize, 0);
   for (const Case& c : cases)
   {
      void* buffer = c.buffer ? big.data() : nullptr;
      tStatus g, s, r, w;
      window->get(c.offset, c.size, buffer, g);
      window->set(buffer, c.offset, c.size, s);
      window->read(c.offset, c.size, buffer, r);
      window->write(buffer, c.offset, c.size, false, w);
      EXPECT_EQ(g.getCode(), c.code) << c.what;
      EXPECT_EQ(s.getCode(), c.code) << c.what;
      EXPECT_EQ(r.getCode(), c.code) << c.what;
      EXPECT_EQ(w.getCode(), c.code) << c.what;
      tStatus checked;
      window->checkRange(c.offset, c.size, checked);
      EXPECT_EQ(checked.getCode(), c.code == kNullBuffer ? 0 : c.code) << c.what;
   }
   // Zero-length flush and refresh do nothing and create no sector.
   window.reset();
   tStatus status;
   window.emplace(&*flash, status);
   flash->clear();
   window->flush(0x20, 0, true, status);
   window->refresh(0x20, 0, status);
   window->get(0x20, 0, &byte, status);
   EXPECT_TRUE(status.isSuccess());
   EXPECT_TRUE(flash->reads.empty());
   EXPECT_EQ(window->getSector(2), nullptr);
   // The sector questions at the end of the flash.
   EXPECT_EQ(flash->getSectorIndex(kSize, status), kSize / kSector);
   EXPECT_TRUE(status.isSuccess());
   EXPECT_EQ(flash->getSectorAddress(kSize / kSector, status), 0xFFFFFFFFu);
   EXPECT_EQ(status.getCode(), kRange);
}

TEST_F(FlashWindowTest, ASectorWhoseReadFailedIsDiscardedAndReadAgain)
{
   // On creation: nothing is kept, nothing handed out.
   flash->failReads = 1;
   const std::vector<uint8_t> failed = get(0x24, 4, kDeviceFailure);
   EXPECT_EQ(failed, std::vector<uint8_t>(4, 0x55));
   EXPECT_EQ(window->getSector(2), nullptr);
   EXPECT_EQ(flush(0x20, 0x10, false), 0);  // reads it, finds it clean
   EXPECT_TRUE(flash->writes.empty());
   EXPECT_EQ(get(0x24, 4), device(0x24, 4));
   EXPECT_EQ(flash->reads, (std::vector<uint64_t>{0x20, 0x20}));

   // In a refresh: the sector goes away, the next touch reads it again.
   flash->clear();
   flash->failReads = 1;
   tStatus status;
   window->refresh(0x20, 4, status);
   EXPECT_EQ(status.getCode(), kDeviceFailure);
   EXPECT_EQ(window->getSector(2), nullptr);
   EXPECT_EQ(flush(0x20, 0x10, true), 0);
   EXPECT_EQ(flash->reads, (std::vector<uint64_t>{0x20, 0x20}));
   EXPECT_EQ(flash->writes, std::vector<uint64_t>{0x20});
   EXPECT_EQ(get(0x20, 4), (std::vector<uint8_t>{0xC0, 0xC1, 0xC2, 0xC3}));
}

TEST_F(FlashWindowTest, AFailedWriteIsWrittenAgainByTheNextFlush)
{
   set(0x18, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12});  // sectors 1 and 2
   flash->clear();
   flash->failWrites = 1;
   EXPECT_EQ(flush(0x18, 12, false), kDeviceFailure);
   EXPECT_EQ(flash->writes, std::vector<uint64_t>{0x10});  // sector 2 never reached
   EXPECT_EQ(device(0x10, 0x10), std::vector<uint8_t>(0x10, 0xFF));
   EXPECT_FALSE(window->getSector(1)->isDeviceCopyCurrent());
   // Retried without force: both sectors are written, the first one again.
   EXPECT_EQ(flush(0x18, 12, false), 0);
   EXPECT_EQ(flash->writes, (std::vector<uint64_t>{0x10, 0x10, 0x20}));
   EXPECT_EQ(device(0x18, 12), (std::vector<uint8_t>{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}));
   EXPECT_EQ(device(0x10, 8), (std::vector<uint8_t>{0xB0, 0xB1, 0xB2, 0xB3, 0xB4, 0xB5, 0xB6, 0xB7}));
   EXPECT_EQ(flush(0x10, 0x20, false), 0);
   EXPECT_EQ(flash->writes.size(), 3u);
}

// A set (or the set of a write) whose range reaches a sector that cannot be read changes no
// sector: every sector of the range is read before any soft copy changes, so the caller is told
// the read's error and no part of the refused bytes stays pending where a later flush, of this
// range or of any other over the same sector, would write it to the flash.
TEST_F(FlashWindowTest, ASetThatCannotReadEverySectorOfItsRangeChangesNothing)
{
   const std::vector<uint8_t> before = get(0x10, 0x10);  // sector 1 present, sector 2 not
   const std::vector<uint8_t> bytes = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
   for (bool write : {false, true})
   {
      SCOPED_TRACE(write ? "write" : "set");
      flash->clear();
      flash->failReads = 1;
      tStatus status;
      if (write)
      {
         window->write(bytes.data(), 0x18, bytes.size(), true, status);
      }
      else
      {
         window->set(bytes.data(), 0x18, bytes.size(), status);
      }
      EXPECT_EQ(status.getCode(), kDeviceFailure);
      EXPECT_EQ(flash->reads, std::vector<uint64_t>{0x20});
      EXPECT_EQ(window->getSector(2), nullptr);
      EXPECT_EQ(get(0x10, 0x10), before);
      EXPECT_EQ(flush(0x10, 0x10, false), 0);
      EXPECT_TRUE(flash->writes.empty());
   }
   // Once the sector can be read, the same set changes both sectors.
   set(0x18, bytes);
   EXPECT_EQ(get(0x18, bytes.size()), bytes);
}

TEST_F(FlashWindowTest, AllocationAndGeometryFailures)
{
   // A sector object that cannot be allocated is not kept.
   {
      qvsim::faults::ScopedFault fault("malloc", 1);
      get(0x00, 1, -52000);
   }
   EXPECT_EQ(window->getSector(0), nullptr);
   EXPECT_TRUE(flash->reads.empty());
   get(0x00, 1);

   struct Case
   {
      const char* what;
      uint64_t size;
      uint64_t sector;
      const char* fault;
      int64_t code;
   };
   const Case cases[] = {
       {"no mutex", kSize, kSector, "createMutex", -52000},
       {"no sector array", kSize, kSector, "malloc", -52000},
       {"a sector array too large to count", 1ull << 63, 1, nullptr, -52000},
       {"sector larger than the flash", kSector, kSize, nullptr, kNotSectorMultiple},
   };
   for (const Case& c : cases)
   {
      tStatus ignored;
      MemoryFlash other(c.size, c.sector, ignored);
      if (c.fault != nullptr)
      {
         qvsim::faults::failNth(c.fault, 1);
      }
      tStatus status;
      FlashWindow broken(&other, status);
      qvsim::faults::clearAll();
      EXPECT_EQ(status.getCode(), c.code) << c.what;
   }
}

}  // namespace
}  // namespace flash_test
