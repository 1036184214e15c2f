// Fault sweeps over the whole road: every creating call of the stand-in kernel layer is failed
// in turn (the 1st, the 2nd, ... until a run meets no failure), and in a second sweep every call
// from the n-th on. Two scenarios:
//   - the load, the board's add and its bring-up to level 15;
//   - a session on a board at level 15 doing a representative set of calls: the setup level,
//     the register-map names, a register read by map name, a reset to 2 and back to 15.
// Every run must end without a halt, every call must answer success or a clear error (a call
// that answers success has written its whole output block and its values are right), the
// board must come back afterwards (the next add works; a later reset to 15 brings it up),
// and after remove and unload no kernel-heap block and no kernel object may be left.

#include <cstring>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <board/board.h>
#include <qv5917_driver/qvbralcodegen/qv5917CallBlocks.h>
#include <qvsim/clock.h>
#include <qvsim/debug.h>
#include <qvsim/driver_entry.h>
#include <qvsim/faults.h>
#include <qvsim/heap.h>
#include <qvsim/kal.h>
#include <qvsim/loader.h>
#include <qvsim/usermem.h>

#include "qvtest.h"

namespace
{

namespace calls = qv5917_driver::calls;
namespace faults = qvsim::faults;

constexpr uint32_t kFullySetUp = 15;
const char* const kBridgeMap = "WEXEL_Ver23.3.0f121";
constexpr uint32_t kSignatureRegister = 0xC0000000u;

enum class Mode
{
   OneCall,        // only the n-th call fails
   EveryCallFrom,  // the n-th call and every later one fail
};

const char* modeName(Mode mode)
{
   return mode == Mode::OneCall ? "call" : "every call from";
}

// The board, its function and a loader under virtual time; the driver is loaded on demand.
struct Road
{
   qvsim::VirtualClockScope clock;
   std::shared_ptr<qvsim::board::Board> board = std::make_shared<qvsim::board::Board>();
   std::unique_ptr<qvsim::PciFunction> function = qvsim::board::makeBoardFunction(board);
   std::unique_ptr<qvsim::Loader> loader = std::make_unique<qvsim::Loader>();
   qvsim::DeviceId device = 0;

   // No sweep looks at the board's access log: it is not kept.
   Road() { board->setLogging(false); }

   int32_t load() { return loader->load(qvsim::realDriver()); }
   int32_t add() { return loader->addDevice(*function, &device); }
};

// One call with its exact blocks; what came back.
struct Reply
{
   int32_t ioctl = 0;
   uint32_t written = 0;
   std::vector<uint8_t> out;
   int32_t status = 0;  // the status member, when the block came back whole
};

template <typename Out, typename In>
Reply callOf(qvsim::Loader& loader, qvsim::SessionId session, uint32_t code, const In& in)
{
   const qvsim::IoctlOutcome raw = loader.call(session, code, &in, sizeof in, sizeof(Out));
   Reply reply;
   reply.ioctl = raw.status;
   reply.written = raw.result;
   reply.out = raw.output;
   Out out{};
   std::memcpy(&out, raw.output.data(), sizeof out);
   reply.status = out.status;
   return reply;
}

// A call answers success (the ioctl succeeded, the whole output block was written and holds
// status 0) or a clear error (the ioctl's own error, or an error in a written block). Success
// with the block not written is the fault this looks for.
::testing::AssertionResult answersClearly(const Reply& reply, uint32_t outSize)
{
   if (reply.ioctl < 0)
   {
      return ::testing::AssertionSuccess();
   }
   if (reply.ioctl != 0)
   {
      return ::testing::AssertionFailure() << "ioctl answered " << reply.ioctl;
   }
   if (reply.written != outSize)
   {
      return ::testing::AssertionFailure()
             << "ioctl answered 0 but the result field holds " << reply.written;
   }
   return ::testing::AssertionSuccess();
}

uint32_t setupLevel(qvsim::Loader& loader, qvsim::SessionId session, Reply* replyOut = nullptr)
{
   const Reply reply = callOf<calls::qv5917_getSetupLevel_Out>(
       loader, session, calls::kCode_qv5917_getSetupLevel, calls::qv5917_getSetupLevel_In{});
   if (replyOut != nullptr)
   {
      *replyOut = reply;
   }
   calls::qv5917_getSetupLevel_Out out{};
   std::memcpy(&out, reply.out.data(), sizeof out);
   return reply.ioctl == 0 && out.status == 0 ? out.setupLevel : 0xFFFFFFFFu;
}

Reply reset(qvsim::Loader& loader, qvsim::SessionId session, uint32_t level)
{
   calls::dravk_reset_In in{};
   in.targetLevel = level;
   return callOf<calls::dravk_reset_Out>(loader, session, calls::kCode_dravk_reset, in);
}

class FaultSweepTest : public qvtest::KernelHeapTest
{
protected:
   void TearDown() override
   {
      faults::clearAll();
      EXPECT_TRUE(qvsim::liveKernelObjects().allZero()) << qvsim::liveKernelObjects().describe();
      qvtest::KernelHeapTest::TearDown();
   }

   // Runs one scenario under the rule for n; returns whether the rule was hit. A halt or a
   // failed check ends the sweep (the state after a halt cannot be trusted).
   bool runOnce(const std::function<void(Road&, const std::string&)>& scenario, Mode mode,
                uint64_t n, const std::function<void(Road&)>& before)
   {
      std::ostringstream label;
      label << modeName(mode) << " " << n;
      const uint64_t heapAtStart = qvsim::heap::liveCount();
      bool hit = false;
      {
         Road road;
         if (before)
         {
            before(road);
         }
         faults::clearAll();
         if (mode == Mode::OneCall)
         {
            faults::failNth(faults::kAnyPoint, n);
         }
         else
         {
            faults::failAfter(faults::kAnyPoint, n - 1);
         }
         qvsim::debug::clearHalts();
         const bool halted = qvsim::debug::catchHalt([&] { scenario(road, label.str()); });
         hit = faults::failures(faults::kAnyPoint) != 0;
         const std::vector<std::string> failed = faults::failedPoints();
         if (!failed.empty())
         {
            label << " (" << failed.front() << (failed.size() > 1 ? "..." : "") << ")";
         }
         faults::clearAll();
         if (halted || qvsim::debug::haltCount() != 0)
         {
            ADD_FAILURE() << label.str() << ": the driver halted\n" << qvsim::debug::takeOutput();
            abandoned_ = true;
            road.loader.release();  // its state is not to be trusted after a halt
            return false;
         }
         recover(road, label.str());
         road.loader.reset();
      }
      EXPECT_EQ(qvsim::heap::liveCount(), heapAtStart)
          << label.str() << ": kernel-heap blocks left";
      EXPECT_TRUE(qvsim::liveKernelObjects().allZero())
          << label.str() << ": " << qvsim::liveKernelObjects().describe();
      return hit;
   }

   // After the faults: the board comes back to level 15 (added again, or reset), and a
   // session reads the signature.
   void recover(Road& road, const std::string& label)
   {
      if (!road.loader->loaded())
      {
         ASSERT_EQ(road.load(), 0) << label << ": the next load failed";
      }
      if (road.loader->devices().empty())
      {
         ASSERT_EQ(road.add(), 0) << label << ": the next add failed";
      }
      qvsim::SessionId session = 0;
      ASSERT_EQ(road.loader->open(road.device, &session), 0) << label << ": no session after";
      if (setupLevel(*road.loader, session) != kFullySetUp)
      {
         EXPECT_EQ(reset(*road.loader, session, kFullySetUp).status, 0) << label;
         road.loader->close(session);
         ASSERT_EQ(road.loader->open(road.device, &session), 0) << label;
      }
      EXPECT_EQ(setupLevel(*road.loader, session), kFullySetUp) << label << ": not back at 15";
      road.loader->close(session);
   }

   // Sweeps n = 1, 2, ... until a run meets no failure; returns the number of runs.
   uint64_t sweep(const std::function<void(Road&, const std::string&)>& scenario, Mode mode,
                  const std::function<void(Road&)>& before = nullptr)
   {
      uint64_t n = 1;
      for (; n < 100000; ++n)
      {
         const bool hit = runOnce(scenario, mode, n, before);
         if (abandoned_ || HasFatalFailure() || !hit)
         {
            break;
         }
      }
      RecordProperty("runs", static_cast<int>(n));
      return n;
   }

   bool abandoned_ = false;
};

// The load, the add and the bring-up: each step answers success or an error; an added board
// answers its level (15, or lower with the task's error).
void loadAndBringUp(Road& road, const std::string& label)
{
   const int32_t loaded = road.load();
   if (loaded != 0)
   {
      EXPECT_LT(loaded, 0) << label;
      EXPECT_FALSE(road.loader->loaded()) << label << ": a failed load left the driver loaded";
      return;
   }
   const int32_t added = road.add();
   if (added != 0)
   {
      EXPECT_LT(added, 0) << label;
      EXPECT_TRUE(road.loader->devices().empty()) << label << ": a failed add left a device";
   }
}

// The session's calls on a board at level 15.
void sessionCalls(Road& road, const std::string& label)
{
   qvsim::Loader& loader = *road.loader;
   qvsim::SessionId session = 0;
   const int32_t opened = loader.open(road.device, &session);
   if (opened != 0)
   {
      EXPECT_LT(opened, 0) << label;
      return;
   }
   Reply reply;
   const uint32_t level = setupLevel(loader, session, &reply);
   EXPECT_TRUE(answersClearly(reply, sizeof(calls::qv5917_getSetupLevel_Out))) << label;
   if (reply.ioctl == 0 && reply.status == 0)
   {
      EXPECT_EQ(level, kFullySetUp) << label;
   }

   reply = callOf<calls::arm_getNumberOfRegistrations_Out>(
       loader, session, calls::kCode_arm_getNumberOfRegistrations,
       calls::arm_getNumberOfRegistrations_In{});
   EXPECT_TRUE(answersClearly(reply, sizeof(calls::arm_getNumberOfRegistrations_Out))) << label;
   calls::arm_getNumberOfRegistrations_Out count{};
   std::memcpy(&count, reply.out.data(), sizeof count);
   if (reply.ioctl == 0 && count.status == 0)
   {
      EXPECT_GT(count.count, 0u) << label;
      qvsim::UserSpace& space = *loader.sessionSpace(session);
      calls::arm_getRegistrationNames_In namesIn{};
      namesIn.bufferAddress = space.map(count.count * 64);
      reply = callOf<calls::arm_getRegistrationNames_Out>(
          loader, session, calls::kCode_arm_getRegistrationNames, namesIn);
      EXPECT_TRUE(answersClearly(reply, sizeof(calls::arm_getRegistrationNames_Out))) << label;
      if (reply.ioctl == 0 && reply.status == 0)
      {
         EXPECT_NE(space.get<char>(namesIn.bufferAddress), '\0') << label << ": no name written";
      }
      space.unmap(namesIn.bufferAddress);
   }

   const std::string name = kBridgeMap;
   calls::arm_read_In readIn{};
   readIn.nameAddress = loader.sessionSpace(session)->place(name.data(), name.size());
   readIn.nameSize = name.size();
   readIn.registerId = kSignatureRegister;
   reply = callOf<calls::arm_read_Out>(loader, session, calls::kCode_arm_read, readIn);
   EXPECT_TRUE(answersClearly(reply, sizeof(calls::arm_read_Out))) << label;
   calls::arm_read_Out read{};
   std::memcpy(&read, reply.out.data(), sizeof read);
   if (reply.ioctl == 0 && read.status == 0)
   {
      EXPECT_EQ(read.value, qvsim::board::kBridgeChipSignature) << label;
   }

   reply = reset(loader, session, 2);
   EXPECT_TRUE(answersClearly(reply, sizeof(calls::dravk_reset_Out))) << label;
   if (reply.ioctl == 0)
   {
      EXPECT_NE(reply.status, 0) << label << ": a reset to 2 answers the stop or an error";
   }
   reply = reset(loader, session, kFullySetUp);
   EXPECT_TRUE(answersClearly(reply, sizeof(calls::dravk_reset_Out))) << label;
   loader.close(session);
}

void bringUp(Road& road)
{
   ASSERT_EQ(road.load(), 0);
   ASSERT_EQ(road.add(), 0);
}

// The load's first allocation is the capability table's: a load without it fails (it used to
// succeed, and the add then halted looking up the board's row).
TEST_F(FaultSweepTest, TheLoadsFirstAllocationFailingFailsTheLoadAndTheNextLoadWorks)
{
   Road road;
   faults::failNth("malloc", 1);
   EXPECT_EQ(road.load(), qvsim::kStatusNoMemory);
   EXPECT_FALSE(road.loader->loaded());
   faults::clearAll();
   EXPECT_EQ(qvsim::heap::liveCount(), heapLiveAtStart_);
   ASSERT_EQ(road.load(), 0);
   ASSERT_EQ(road.add(), 0);
   qvsim::SessionId session = 0;
   ASSERT_EQ(road.loader->open(road.device, &session), 0);
   EXPECT_EQ(setupLevel(*road.loader, session), kFullySetUp);
   road.loader->close(session);
}

// One mutex that cannot be created while the board's helper is built (at the add, or at a
// reset) used to leave a helper whose cleanup list had no mutex: every session was refused, so
// the board could not even be reset. Each mutex of the add and of a reset fails in turn.
TEST_F(FaultSweepTest, AMutexFailingInTheAddOrAResetLeavesABoardThatResetsBackTo15)
{
   for (const bool inReset : {false, true})
   {
      for (uint64_t n = 1;; ++n)
      {
         SCOPED_TRACE(std::string(inReset ? "reset" : "add") + ", mutex " + std::to_string(n));
         Road road;
         ASSERT_EQ(road.load(), 0);
         qvsim::SessionId session = 0;
         bool added = true;
         if (inReset)
         {
            ASSERT_EQ(road.add(), 0);
            ASSERT_EQ(road.loader->open(road.device, &session), 0);
            faults::failNth("createMutex", n);
            reset(*road.loader, session, kFullySetUp);
            road.loader->close(session);
         }
         else
         {
            faults::failNth("createMutex", n);
            added = road.add() == 0;
         }
         const bool hit = faults::failures("createMutex") != 0;
         faults::clearAll();
         if (!added)
         {
            ASSERT_EQ(road.add(), 0) << "the next add";
         }
         ASSERT_EQ(road.loader->open(road.device, &session), 0) << "sessions are refused";
         if (setupLevel(*road.loader, session) != kFullySetUp)
         {
            EXPECT_EQ(reset(*road.loader, session, kFullySetUp).status, 0);
            road.loader->close(session);
            ASSERT_EQ(road.loader->open(road.device, &session), 0);
         }
         EXPECT_EQ(setupLevel(*road.loader, session), kFullySetUp);
         road.loader->close(session);
         if (!hit)
         {
            EXPECT_GT(n, 2u) << "too few mutexes met";
            break;
         }
      }
   }
}

TEST_F(FaultSweepTest, LoadAddAndBringUpFailingEachCallInTurn)
{
   const uint64_t runs = sweep(&loadAndBringUp, Mode::OneCall);
   EXPECT_GT(runs, 10u) << "the sweep met too few creating calls";
}

TEST_F(FaultSweepTest, LoadAddAndBringUpFailingEveryCallFromTheNth)
{
   sweep(&loadAndBringUp, Mode::EveryCallFrom);
}

TEST_F(FaultSweepTest, SessionCallsFailingEachCallInTurn)
{
   const uint64_t runs = sweep(&sessionCalls, Mode::OneCall, &bringUp);
   EXPECT_GT(runs, 5u) << "the sweep met too few creating calls";
}

TEST_F(FaultSweepTest, SessionCallsFailingEveryCallFromTheNth)
{
   sweep(&sessionCalls, Mode::EveryCallFrom, &bringUp);
}

}  // namespace
