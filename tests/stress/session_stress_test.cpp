// Sessions under concurrency on a board at level 15: reader threads reading the bridge chip's
// signature by map name, a thread resetting the board to level 2 and back to 15, a thread
// opening and closing sessions, and at the end a remove while calls are still running. Every
// call answers success (with the right value) or one of the statuses a concurrent reset or
// removal explains; nothing halts; after the last close and unload nothing is left. Run under
// ThreadSanitizer by scripts/test-tsan.sh, where its races would show.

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
#include <qvsim/driver_entry.h>
#include <qvsim/heap.h>
#include <qvsim/kal.h>
#include <qvsim/loader.h>
#include <qvsim/usermem.h>

#include "qvtest.h"

namespace
{

namespace calls = qv5917_driver::calls;

const char* const kBridgeMap = "WEXEL_Ver23.3.0f121";
constexpr uint32_t kSignatureRegister = 0xC0000000u;
constexpr int kReaders = 3;
constexpr int kResetCycles = 6;
constexpr int kOpenCloseCycles = 60;
constexpr int kCallsAfterRemoveStarts = 20;

// Statuses a call may meet while the board is reset or removed under it, as the kernel layer
// sees them (the ioctl's result) or in the output block (the call's status).
const std::set<int32_t> kExplained = {
    -1074097799,  // the session was opened before a reset
    -52010,       // the board is below the level the call needs
    -52022,       // IO is stopped (the board is being removed)
    -51001,       // the kernel layer's form of the two above
    -51104,       // -52010 translated
    -240024,      // the map is not registered: the board is below the level that registers it
};

struct Tally
{
   std::atomic<uint64_t> succeeded{0};
   std::atomic<uint64_t> explained{0};
   std::atomic<uint64_t> wrong{0};
   std::atomic<int32_t> firstWrong{0};

   void count(int32_t ioctl, int32_t status, bool valueRight)
   {
      if (ioctl == 0 && status == 0)
      {
         (valueRight ? succeeded : wrong).fetch_add(1);
         return;
      }
      const int32_t code = ioctl != 0 ? ioctl : status;
      if (kExplained.count(code) != 0)
      {
         explained.fetch_add(1);
         return;
      }
      int32_t none = 0;
      firstWrong.compare_exchange_strong(none, code);
      wrong.fetch_add(1);
   }
};

class SessionStressTest : public qvtest::KernelHeapTest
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

   // A register read on its own session (reopened when a reset made it stale).
   void reader(Tally& tally)
   {
      qvsim::SessionId session = 0;
      uint64_t name = 0;
      for (int i = 0; !stop_.load(); ++i)
      {
         if (session == 0)
         {
            if (loader_->open(device_, &session) != 0)
            {
               session = 0;
               if (removed_.load())
               {
                  break;
               }
               continue;
            }
            name = loader_->sessionSpace(session)->place(kBridgeMap, std::strlen(kBridgeMap));
         }
         calls::arm_read_In in{};
         in.nameAddress = name;
         in.nameSize = std::strlen(kBridgeMap);
         in.registerId = kSignatureRegister;
         const qvsim::IoctlOutcome out = loader_->call(session, calls::kCode_arm_read, &in,
                                                       sizeof in, sizeof(calls::arm_read_Out));
         calls::arm_read_Out read{};
         std::memcpy(&read, out.output.data(), sizeof read);
         tally.count(out.status, read.status, read.value == qvsim::board::kBridgeChipSignature);
         if (read.status == -1074097799 || out.status != 0)
         {
            loader_->close(session);
            session = 0;
         }
         callsMade_.fetch_add(1);
      }
      if (session != 0)
      {
         loader_->close(session);
      }
   }

   int32_t reset(qvsim::SessionId session, uint32_t level)
   {
      calls::dravk_reset_In in{};
      in.targetLevel = level;
      const qvsim::IoctlOutcome out = loader_->call(session, calls::kCode_dravk_reset, &in,
                                                    sizeof in, sizeof(calls::dravk_reset_Out));
      calls::dravk_reset_Out status{};
      std::memcpy(&status, out.output.data(), sizeof status);
      return out.status != 0 ? out.status : status.status;
   }

   void resetter(Tally& tally)
   {
      for (int cycle = 0; cycle < kResetCycles && !removed_.load(); ++cycle)
      {
         for (uint32_t level : {2u, 15u})
         {
            qvsim::SessionId session = 0;
            if (loader_->open(device_, &session) != 0)
            {
               return;
            }
            const int32_t result = reset(session, level);
            tally.count(level == 2 && result == -52010 ? 0 : result, 0, true);
            loader_->close(session);
         }
      }
   }

   void openerCloser(Tally& tally)
   {
      for (int cycle = 0; cycle < kOpenCloseCycles && !removed_.load(); ++cycle)
      {
         qvsim::SessionId session = 0;
         if (loader_->open(device_, &session) != 0)
         {
            continue;
         }
         const calls::qv5917_getSetupLevel_In in{};
         const qvsim::IoctlOutcome out =
             loader_->call(session, calls::kCode_qv5917_getSetupLevel, &in, sizeof in,
                           sizeof(calls::qv5917_getSetupLevel_Out));
         calls::qv5917_getSetupLevel_Out level{};
         std::memcpy(&level, out.output.data(), sizeof level);
         tally.count(out.status, level.status, level.setupLevel <= 15);
         loader_->close(session);
      }
   }

   std::unique_ptr<qvsim::VirtualClockScope> clock_ = std::make_unique<qvsim::VirtualClockScope>();
   std::shared_ptr<qvsim::board::Board> board_ = std::make_shared<qvsim::board::Board>();
   std::unique_ptr<qvsim::PciFunction> function_ = qvsim::board::makeBoardFunction(board_);
   std::unique_ptr<qvsim::Loader> loader_ = std::make_unique<qvsim::Loader>();
   qvsim::DeviceId device_ = 0;
   std::atomic<bool> stop_{false};
   std::atomic<bool> removed_{false};
   std::atomic<uint64_t> callsMade_{0};
};

TEST_F(SessionStressTest, ReadsResetsOpensAndARemoveDuringCalls)
{
   ASSERT_EQ(loader_->load(qvsim::realDriver()), 0);
   ASSERT_EQ(loader_->addDevice(*function_, &device_), 0);

   Tally readers;
   Tally resets;
   Tally sessions;
   std::vector<std::thread> threads;
   for (int i = 0; i < kReaders; ++i)
   {
      threads.emplace_back([&] { reader(readers); });
   }
   std::thread resetThread([&] { resetter(resets); });
   std::thread sessionThread([&] { openerCloser(sessions); });
   resetThread.join();
   sessionThread.join();

   // The board goes away while the readers are still calling.
   const uint64_t before = callsMade_.load();
   while (callsMade_.load() < before + kCallsAfterRemoveStarts)
   {
      std::this_thread::yield();
   }
   loader_->remove(device_);
   removed_.store(true);
   stop_.store(true);
   for (std::thread& t : threads)
   {
      t.join();
   }
   EXPECT_TRUE(loader_->deviceDeleted(device_)) << "deleted once the last session closed";
   loader_->unload();

   for (const Tally* t : {&readers, &resets, &sessions})
   {
      EXPECT_EQ(t->wrong.load(), 0u) << "first unexplained status " << t->firstWrong.load();
   }
   RecordProperty("readsSucceeded", static_cast<int>(readers.succeeded.load()));
   RecordProperty("readsExplained", static_cast<int>(readers.explained.load()));
   RecordProperty("resets", static_cast<int>(resets.succeeded.load() + resets.explained.load()));
   EXPECT_GT(readers.succeeded.load(), 0u);
   EXPECT_GT(sessions.succeeded.load(), 0u);
   EXPECT_EQ(qvsim::debug::haltCount(), 0u);
}

}  // namespace
