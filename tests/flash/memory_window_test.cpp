// Memory windows over an accessor that records its calls and refuses accesses the way the
// board's FPGA adapters do (whole words, or exactly one word): per-byte soft copies, reads of
// the unknown runs only, writes of the changed runs only, transactions, and failed runs.

#include <gtest/gtest.h>

#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include <deviceWindow/memory/MemoryWindow.h>
#include <qvtest.h>

namespace flash_test
{
namespace
{

using devicewindow::MemoryWindow;
using devicewindow::SoftCopyByte;
using nQVBRALS100::tStatus;
typedef SoftCopyByte::states States;

constexpr int64_t kRefused = -52005;
constexpr int64_t kRange = -240015;
constexpr int64_t kNullBuffer = -240031;
constexpr int64_t kDeviceFailure = -1074116981;

enum class Rule
{
   Any,
   Words,    // offsets and sizes multiples of 4
   OneWord,  // exactly 4 bytes
};

class RecordingAccessor : public devicewindow::MemoryAccessorInterface
{
public:
   RecordingAccessor(uint64_t size, Rule rule) : device(size), rule(rule)
   {
      for (size_t i = 0; i < device.size(); ++i)
      {
         device[i] = static_cast<uint8_t>(0x10 + i);
      }
   }
   void beginReadTransaction(tStatus&) override { log += "("; }
   void beginWriteTransaction(tStatus&) override { log += "<"; }
   void endReadTransaction(tStatus&) override { log += ")"; }
   void endWriteTransaction(tStatus&) override { log += ">"; }
   void read(uint64_t offset, uint64_t size, void* destination, tStatus& status) override
   {
      if (status.isFatal())
      {
         return;
      }
      log += "r" + std::to_string(offset) + "+" + std::to_string(size) + " ";
      if (accepts(offset, size, status))
      {
         std::memcpy(destination, device.data() + offset, size);
      }
   }
   void write(const void* source, uint64_t offset, uint64_t size, tStatus& status) override
   {
      if (status.isFatal())
      {
         return;
      }
      log += "w" + std::to_string(offset) + "+" + std::to_string(size) + " ";
      if (failWrite > 0 && --failWrite == 0)
      {
         QV_SET_STATUS(status, kDeviceFailure);
         return;
      }
      if (accepts(offset, size, status))
      {
         std::memcpy(device.data() + offset, source, size);
      }
   }
   uint64_t getSizeInBytes() override { return device.size(); }

   std::vector<uint8_t> device;
   Rule rule;
   std::string log;
   int failWrite = 0;  // the n-th write from now fails

private:
   bool accepts(uint64_t offset, uint64_t size, tStatus& status)
   {
      const bool ok = rule == Rule::Any || (rule == Rule::Words && offset % 4 == 0 && size % 4 == 0) ||
                      (rule == Rule::OneWord && offset % 4 == 0 && size == 4);
      if (!ok)
      {
         QV_SET_STATUS(status, kRefused);
      }
      return ok;
   }
};

class MemoryWindowTest : public qvtest::KernelHeapTest
{
protected:
   void TearDown() override
   {
      window.reset();
      accessor.reset();
      qvtest::KernelHeapTest::TearDown();
   }
   void make(Rule rule, uint64_t size = 0x20)
   {
      window.reset();
      accessor.emplace(size, rule);
      tStatus status;
      window.emplace(&*accessor, status);
      ASSERT_TRUE(status.isSuccess());
   }
   int64_t get(uint64_t offset, uint64_t size, std::vector<uint8_t>* out = nullptr)
   {
      std::vector<uint8_t> bytes(size + 1);
      tStatus status;
      window->get(offset, size, bytes.data(), status);
      if (out != nullptr)
      {
         *out = std::vector<uint8_t>(bytes.begin(), bytes.begin() + size);
      }
      return status.getCode();
   }
   int64_t set(uint64_t offset, const std::vector<uint8_t>& bytes)
   {
      tStatus status;
      window->set(bytes.data(), offset, bytes.size(), status);
      return status.getCode();
   }
   int64_t flush(uint64_t offset, uint64_t size, bool force)
   {
      tStatus status;
      window->flush(offset, size, force, status);
      return status.getCode();
   }
   std::string states(uint64_t first, uint64_t last)
   {
      std::string s;
      for (uint64_t p = first; p < last; ++p)
      {
         s += "ims"[window->getByteState(p)];
      }
      return s;
   }
   std::string takeLog()
   {
      std::string l = accessor->log;
      accessor->log.clear();
      return l;
   }

   std::optional<RecordingAccessor> accessor;
   std::optional<MemoryWindow> window;
};

TEST_F(MemoryWindowTest, KnownBytesMakeNoTrafficAndUnchangedBytesAreNotWritten)
{
   make(Rule::Any);
   EXPECT_EQ(states(0, 4), "iiii");
   std::vector<uint8_t> out;
   EXPECT_EQ(get(0, 4, &out), 0);
   EXPECT_EQ(out, (std::vector<uint8_t>{0x10, 0x11, 0x12, 0x13}));
   EXPECT_EQ(takeLog(), "(r0+4 )");
   EXPECT_EQ(get(0, 4), 0);
   EXPECT_EQ(takeLog(), "");
   // The same value again stays synchronized; a flush then writes nothing.
   EXPECT_EQ(set(1, {0x11}), 0);
   EXPECT_EQ(states(0, 4), "ssss");
   EXPECT_EQ(flush(0, 4, false), 0);
   EXPECT_EQ(takeLog(), "");
   // Changes are written run by run inside one transaction; unknown bytes between are read
   // first (flush reads the invalid runs), pending changes survive that read.
   EXPECT_EQ(set(1, {0xA1, 0xA2}), 0);
   EXPECT_EQ(set(6, {0xA6}), 0);
   EXPECT_EQ(states(0, 8), "smmsiimi");
   EXPECT_EQ(flush(0, 8, false), 0);
   EXPECT_EQ(takeLog(), "(r4+2 r7+1 )<w1+2 w6+1 >");
   EXPECT_EQ(states(0, 8), "ssssssss");
   EXPECT_EQ(accessor->device[6], 0xA6);
   // Forced: the whole range in one access.
   EXPECT_EQ(flush(2, 4, true), 0);
   EXPECT_EQ(takeLog(), "<w2+4 >");
   // read and refresh read their whole range, discarding changes.
   EXPECT_EQ(set(0, {0xEE}), 0);
   tStatus status;
   window->refresh(0, 2, status);
   EXPECT_EQ(takeLog(), "(r0+2 )");
   EXPECT_EQ(get(0, 1, &out), 0);
   EXPECT_EQ(out, std::vector<uint8_t>{0x10});
   EXPECT_TRUE(status.isSuccess());
}

TEST_F(MemoryWindowTest, WordAdaptersRefuseSingleBytes)
{
   // Whole words: after a get of bytes 0-3, a change of byte 1 flushed without force is a
   // one-byte run, refused; the byte becomes invalid. Forced, the aligned word goes through.
   make(Rule::Words);
   EXPECT_EQ(get(0, 4), 0);
   EXPECT_EQ(set(1, {0x77}), 0);
   EXPECT_EQ(flush(0, 4, false), kRefused);
   EXPECT_EQ(states(0, 4), "sis" "s");
   EXPECT_EQ(set(1, {0x77}), 0);
   EXPECT_EQ(flush(0, 4, true), 0);
   EXPECT_EQ(accessor->device[1], 0x77);
   // On a fresh window the same flush fails earlier: reading the one-byte run at 0.
   make(Rule::Words);
   EXPECT_EQ(set(1, {0x77}), 0);
   takeLog();
   EXPECT_EQ(flush(0, 4, false), kRefused);
   EXPECT_EQ(takeLog(), "(r0+1 )");
   EXPECT_EQ(states(0, 4), "imii");

   // Exactly one word: 8 fresh bytes are one run, refused; two words separately are fine, and
   // then all 8 are known.
   make(Rule::OneWord);
   EXPECT_EQ(get(0, 8), kRefused);
   EXPECT_EQ(get(0, 4), 0);
   EXPECT_EQ(get(4, 4), 0);
   takeLog();
   EXPECT_EQ(get(0, 8), 0);
   EXPECT_EQ(takeLog(), "");
   std::vector<uint8_t> out(8);
   tStatus one, two;
   window->read(4, 4, out.data(), one);
   window->read(0, 8, out.data(), two);
   EXPECT_EQ(one.getCode(), 0);
   EXPECT_EQ(two.getCode(), kRefused);
}

TEST_F(MemoryWindowTest, AFailedRunIsInvalidatedAndEndsTheScan)
{
   make(Rule::Any);
   EXPECT_EQ(get(0, 8), 0);
   EXPECT_EQ(set(0, {1}), 0);
   EXPECT_EQ(set(2, {2}), 0);
   EXPECT_EQ(set(4, {3}), 0);
   takeLog();
   accessor->failWrite = 2;
   EXPECT_EQ(flush(0, 8, false), kDeviceFailure);
   EXPECT_EQ(takeLog(), "<w0+1 w2+1 >");
   EXPECT_EQ(states(0, 6), "ssisms");
   // The failed byte is read again on the next get; the pending one is still pending.
   std::vector<uint8_t> out;
   EXPECT_EQ(get(0, 6, &out), 0);
   EXPECT_EQ(takeLog(), "(r2+1 )");
   EXPECT_EQ(out, (std::vector<uint8_t>{1, 0x11, 0x12, 0x13, 3, 0x15}));
}

TEST_F(MemoryWindowTest, RangesNullBuffersAndPlainMemory)
{
   make(Rule::Any, 0x20);
   EXPECT_EQ(window->getSizeInBytes(), 0x20u);
   EXPECT_EQ(get(0x1C, 4), 0);
   EXPECT_EQ(get(0x1C, 5), kRange);
   EXPECT_EQ(get(0x21, 0), kRange);
   EXPECT_EQ(flush(8, UINT64_MAX - 4, true), kRange);
   tStatus checked;
   window->checkRange(0x20, 1, checked);
   EXPECT_EQ(checked.getCode(), kRange);
   tStatus g, s, r, w;
   window->get(0, 0, nullptr, g);
   window->set(nullptr, 0, 1, s);
   window->read(0x40, 1, nullptr, r);
   window->write(nullptr, 0, 1, true, w);
   for (tStatus* t : {&g, &s, &r, &w})
   {
      EXPECT_EQ(t->getCode(), kNullBuffer);
   }

   // A window over plain memory: 0xFF bytes, or a copy of a source.
   tStatus status;
   devicewindow::MemoryAccessor blank(8, status);
   const uint8_t source[4] = {9, 8, 7, 6};
   devicewindow::MemoryAccessor copied(source, 4, status);
   MemoryWindow overBlank(&blank, status);
   MemoryWindow overCopy(&copied, status);
   uint8_t bytes[4] = {};
   overBlank.get(4, 4, bytes, status);
   EXPECT_EQ(std::vector<uint8_t>(bytes, bytes + 4), std::vector<uint8_t>(4, 0xFF));
   const uint8_t change[2] = {1, 2};
   overCopy.write(change, 2, 2, false, status);
   EXPECT_EQ(std::vector<uint8_t>(copied.dataVector.begin(), copied.dataVector.end()),
             (std::vector<uint8_t>{9, 8, 1, 2}));
   EXPECT_TRUE(status.isSuccess());
}

}  // namespace
}  // namespace flash_test
