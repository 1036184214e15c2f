// DMA under concurrency on a board at level 15: two sessions streaming, waiting and clearing on
// channel 0 (each adds a ring, starts it, waits for bytes, reads the count, stops, clears, and
// now and then closes mid-stream, leaving its lists or its stream to the other), a thread
// flushing a storage map, a thread writing the raw flash window back with what it held, and a
// thread resetting the board to 15. Every call answers success or a status that the other
// threads explain; nothing halts; the board's engine never reads memory that is not mapped;
// after the remove and unload nothing is left. Run under ThreadSanitizer by
// scripts/test-tsan.sh, where its races would show.

#include <atomic>
#include <cstring>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include <board/board.h>
#include <qv5917_driver/qvbralcodegen/qv5917CallBlocks.h>
#include <qvsim/clock.h>
#include <qvsim/debug.h>
#include <qvsim/dma.h>
#include <qvsim/driver_entry.h>
#include <qvsim/heap.h>
#include <qvsim/kal.h>
#include <qvsim/loader.h>
#include <qvsim/usermem.h>

#include "qvtest.h"

namespace
{

namespace calls = qv5917_driver::calls;

constexpr int kStreamRounds = 40;
constexpr int kFlushes = 6;
constexpr int kWindowWrites = 6;
constexpr int kResets = 3;
constexpr uint64_t kRingBytes = 16384;
constexpr uint64_t kWindowBytes = 64;
const char* const kStorageMap = "Manufacturing_Ver1.0.0d4";
const char* const kFlashWindow = "flashWindow";

// What a call may meet while the other threads run: a reset (stale session, level below the
// call's), the other session's stream or lists (running, not held, lists empty or a second
// waiter), the channel's reservation held by the other session, and the kernel layer's forms.
const std::set<int32_t> kExplained = {
    -1074097799,  // the session was opened before a reset
    -52010,       // the board is below the level the call needs
    -51001,       // the kernel layer's form of an IO refusal
    -51104,       // -52010 translated
    -240024,      // the name is not registered: the board is below the level that registers it
    -1074102162,  // the channel's stream runs
    -52006,       // the session holds none of the channel's cleanups
    -52005,       // lists empty at a start, or a second waiter on the channel
    -1074117862,  // the board channel is not reserved by this session
    -1074117863,  // the board channel is reserved by another session
};

struct Tally
{
   std::atomic<uint64_t> succeeded{0};
   std::atomic<uint64_t> explained{0};
   std::atomic<uint64_t> wrong{0};
   std::atomic<int32_t> firstWrong{0};

   // The code the call answered (the ioctl's own result first, then the status word).
   int32_t count(const qvsim::IoctlOutcome& out, int32_t status)
   {
      const int32_t code = out.status != 0 ? out.status : status;
      if (code == 0)
      {
         succeeded.fetch_add(1);
      }
      else if (kExplained.count(code) != 0)
      {
         explained.fetch_add(1);
      }
      else
      {
         int32_t none = 0;
         firstWrong.compare_exchange_strong(none, code);
         wrong.fetch_add(1);
      }
      return code;
   }
};

class DmaStressTest : public qvtest::KernelHeapTest
{
protected:
   void TearDown() override
   {
      loader_.reset();
      function_.reset();
      board_.reset();
      clock_.reset();
      EXPECT_TRUE(qvsim::liveKernelObjects().allZero()) << qvsim::liveKernelObjects().describe();
      qvtest::KernelHeapTest::TearDown();
   }

   template <class In, class Out>
   int32_t call(Tally& tally, qvsim::SessionId session, uint32_t code, In in, Out* out)
   {
      const qvsim::IoctlOutcome raw = loader_->call(session, code, &in, sizeof in, sizeof(Out));
      std::memcpy(out, raw.output.data(), sizeof(Out));
      return tally.count(raw, out->status);
   }

   // A session of the shared user space; 0 when the board is gone.
   qvsim::SessionId open()
   {
      qvsim::SessionId session = 0;
      return loader_->open(device_, &session) == 0 ? session : 0;
   }

   // One of the two streaming sessions, on channel 0 with its own ring buffer.
   void streamer(Tally& tally, uint64_t ring)
   {
      qvsim::SessionId session = 0;
      for (int round = 0; round < kStreamRounds; ++round)
      {
         if (session == 0)
         {
            session = open();
            calls::dravk_reserveResources_Out reserved{};
            call(tally, session, calls::kCode_dravk_reserveResources,
                 calls::dravk_reserveResources_In{1, 0}, &reserved);
         }
         calls::wexelTools_addTransferFromDevice_In add{};
         add.dmaChannel = 0;
         add.transferKind = 1;
         add.dataAddress = ring;
         add.byteCount = kRingBytes;
         calls::wexelTools_addTransferFromDevice_Out added{};
         int32_t code = call(tally, session, calls::kCode_wexelTools_addTransferFromDevice, add,
                             &added);
         calls::wexelTools_startDMA_Out started{};
         call(tally, session, calls::kCode_wexelTools_startDMA, calls::wexelTools_startDMA_In{0, 1, 0},
              &started);
         calls::wexelTools_getTransferCount_Out counted{};
         call(tally, session, calls::kCode_wexelTools_getTransferCount,
              calls::wexelTools_getTransferCount_In{0, 0}, &counted);
         calls::wexelTools_waitUntilBytesTransferred_In wait{};
         wait.dmaChannel = 0;
         wait.referenceCount = counted.transferCount;
         wait.byteCount = 4096;
         wait.timeout = round % 4 == 0 ? 0 : 20;
         calls::wexelTools_waitUntilBytesTransferred_Out waited{};
         code = call(tally, session, calls::kCode_wexelTools_waitUntilBytesTransferred, wait,
                     &waited);
         if (round % 5 == 4)
         {
            // Leaves mid-stream: its stream, or its lists under the other's stream, go with it.
            loader_->close(session);
            session = 0;
            continue;
         }
         calls::wexelTools_clearTransfers_Out cleared{};
         call(tally, session, calls::kCode_wexelTools_clearTransfers,
              calls::wexelTools_clearTransfers_In{0, 0}, &cleared);
         calls::wexelTools_stopDMA_Out stopped{};
         call(tally, session, calls::kCode_wexelTools_stopDMA, calls::wexelTools_stopDMA_In{0, 0},
              &stopped);
         code = call(tally, session, calls::kCode_wexelTools_clearTransfers,
                     calls::wexelTools_clearTransfers_In{0, 0}, &cleared);
         if (code == -1074097799 || code == -51001)
         {
            loader_->close(session);
            session = 0;
         }
      }
      if (session != 0)
      {
         loader_->close(session);
      }
   }

   // A session made stale by a reset is replaced by a fresh one.
   void renewIfStale(int32_t code, qvsim::SessionId& session)
   {
      if (code == -1074097799)
      {
         loader_->close(session);
         session = open();
      }
   }

   void flusher(Tally& tally, uint64_t name)
   {
      qvsim::SessionId session = open();
      for (int i = 0; i < kFlushes; ++i)
      {
         calls::storageMap_flush_In in{};
         in.nameAddress = name;
         in.nameSize = std::strlen(kStorageMap);
         in.force = 1;
         calls::storageMap_flush_Out out{};
         renewIfStale(call(tally, session, calls::kCode_storageMap_flush, in, &out), session);
      }
      loader_->close(session);
   }

   // Writes the flash window's first bytes back with what they held, and flushes them.
   void windowWriter(Tally& tally, uint64_t name, uint64_t bytes)
   {
      qvsim::SessionId session = open();
      for (int i = 0; i < kWindowWrites; ++i)
      {
         calls::deviceWindow_write_In in{};
         in.nameAddress = name;
         in.nameSize = std::strlen(kFlashWindow);
         in.dataAddress = bytes;
         in.byteCount = kWindowBytes;
         in.force = 1;
         calls::deviceWindow_write_Out out{};
         const int32_t code = call(tally, session, calls::kCode_deviceWindow_write, in, &out);
         if (code != 0)
         {
            renewIfStale(code, session);
            continue;
         }
         calls::deviceWindow_flush_In flush{};
         flush.nameAddress = name;
         flush.nameSize = std::strlen(kFlashWindow);
         flush.byteCount = kWindowBytes;
         flush.force = 1;
         calls::deviceWindow_flush_Out flushed{};
         renewIfStale(call(tally, session, calls::kCode_deviceWindow_flush, flush, &flushed),
                      session);
      }
      loader_->close(session);
   }

   void resetter(Tally& tally)
   {
      for (int i = 0; i < kResets; ++i)
      {
         std::this_thread::sleep_for(std::chrono::milliseconds(5));
         const qvsim::SessionId session = open();
         calls::dravk_reset_In in{};
         in.targetLevel = 15;
         calls::dravk_reset_Out out{};
         call(tally, session, calls::kCode_dravk_reset, in, &out);
         loader_->close(session);
      }
   }

   std::unique_ptr<qvsim::VirtualClockScope> clock_ = std::make_unique<qvsim::VirtualClockScope>();
   std::shared_ptr<qvsim::board::Board> board_ = std::make_shared<qvsim::board::Board>();
   std::unique_ptr<qvsim::PciFunction> function_ = qvsim::board::makeBoardFunction(board_);
   std::unique_ptr<qvsim::Loader> loader_ = std::make_unique<qvsim::Loader>();
   qvsim::DeviceId device_ = 0;
};

TEST_F(DmaStressTest, TwoSessionsStreamOnOneChannelBesideFlushesWindowWritesAndResets)
{
   ASSERT_EQ(loader_->load(qvsim::realDriver()), 0);
   ASSERT_EQ(loader_->addDevice(*function_, &device_), 0);
   qvsim::dma::clearFaults();
   const uint64_t halts = qvsim::debug::haltCount();

   qvsim::UserSpace& space = loader_->userSpace();
   const uint64_t rings[2] = {space.map(kRingBytes), space.map(kRingBytes)};
   const uint64_t mapName = space.place(kStorageMap, std::strlen(kStorageMap));
   const uint64_t windowName = space.place(kFlashWindow, std::strlen(kFlashWindow));
   const uint64_t windowBytes = space.map(kWindowBytes);
   {
      // What the window holds now, read through the ioctl road.
      Tally setup;
      const qvsim::SessionId session = open();
      calls::deviceWindow_read_In in{};
      in.nameAddress = windowName;
      in.nameSize = std::strlen(kFlashWindow);
      in.byteCount = kWindowBytes;
      in.dataAddress = windowBytes;
      calls::deviceWindow_read_Out out{};
      ASSERT_EQ(call(setup, session, calls::kCode_deviceWindow_read, in, &out), 0);
      loader_->close(session);
   }

   Tally streams[2];
   Tally flushes;
   Tally windows;
   Tally resets;
   std::vector<std::thread> threads;
   threads.emplace_back([&] { streamer(streams[0], rings[0]); });
   threads.emplace_back([&] { streamer(streams[1], rings[1]); });
   threads.emplace_back([&] { flusher(flushes, mapName); });
   threads.emplace_back([&] { windowWriter(windows, windowName, windowBytes); });
   threads.emplace_back([&] { resetter(resets); });
   for (std::thread& t : threads)
   {
      t.join();
   }

   for (const Tally* t : {&streams[0], &streams[1], &flushes, &windows, &resets})
   {
      EXPECT_EQ(t->wrong.load(), 0u) << "first unexplained status " << t->firstWrong.load();
   }
   EXPECT_GT(streams[0].succeeded.load() + streams[1].succeeded.load(), 0u);
   RecordProperty("streamCallsSucceeded",
                  static_cast<int>(streams[0].succeeded.load() + streams[1].succeeded.load()));
   RecordProperty("streamCallsExplained",
                  static_cast<int>(streams[0].explained.load() + streams[1].explained.load()));
   RecordProperty("flushesSucceeded", static_cast<int>(flushes.succeeded.load()));
   RecordProperty("windowCallsSucceeded", static_cast<int>(windows.succeeded.load()));
   EXPECT_GT(flushes.succeeded.load(), 0u);
   EXPECT_GT(windows.succeeded.load(), 0u);
   EXPECT_EQ(resets.succeeded.load(), static_cast<uint64_t>(kResets));
   EXPECT_EQ(qvsim::debug::haltCount(), halts);
   std::string faults;
   for (const qvsim::dma::Fault& f : qvsim::dma::faults())
   {
      faults += f.reason + "\n";
   }
   EXPECT_TRUE(faults.empty()) << faults;

   loader_->remove(device_);
   EXPECT_TRUE(loader_->deviceDeleted(device_));
   loader_->unload();
}

}  // namespace
