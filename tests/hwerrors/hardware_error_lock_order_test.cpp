// The hardware-error controller's lock and the mailbox's: the controller's lock always comes
// first. A check reached on a thread that holds the mailbox (the mailbox ran the hardware-state
// checkers when it saw its fault bit) while another thread's check holds the controller and
// waits for the mailbox ends at once with the mailbox's fault code: no deadlock, no wait. A
// check nested in a check on the same thread ends with the same code and leaves the controller
// usable.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <future>
#include <optional>

#include <qvbral/protons/memory/memory.h>
#include <qvbral/quarks/synchronization/synchronization.h>
#include <qvhtl/SharedPtr.h>
#include <qvhtl/Vector.h>
#include <qvtest.h>
#include <tavik_shared/HardwareErrorController.h>

namespace hwerrors_test
{
namespace
{

using nQVBRALS100::tStatus;

constexpr int64_t kHardwareFault = -1074116981;

// An error controller whose check runs a hook (the mailbox traffic of a real one).
class HookedController : public tavik_shared::ErrorControllerInterface
{
public:
   void disableErrors(const qvhtl::Vector<uint64_t>&, tStatus&) override {}
   void enableErrorManager(tStatus&) override {}
   void checkErrorState(tStatus& status) override
   {
      if (onCheck)
      {
         onCheck(status);
      }
   }
   uint16_t readErrorStatus(tStatus&) override { return 0; }
   void getLatchedErrors(qvhtl::Vector<uint16_t>&, tStatus&) override {}
   void clearErrors(tStatus&) override {}

   std::function<void(tStatus&)> onCheck;
};

class HardwareErrorLockOrderTest : public qvtest::KernelHeapTest
{
protected:
   void SetUp() override
   {
      qvtest::KernelHeapTest::SetUp();
      tStatus status;
      mailbox.create(status);
      channels.emplace();
      interrupts.emplace();
      channel = new (status, false) HookedController();
      channels->append(qvhtl::SharedPtr<tavik_shared::ErrorControllerInterface>(channel, status),
                      status);
      interrupts->append(qvhtl::SharedPtr<tavik_shared::ChannelInterruptControllerInterface>(),
                        status);
      controller = new (status, false) tavik_shared::HardwareErrorController(
          &board, &board, &*channels, &*interrupts, &mailbox, status);
      ASSERT_EQ(status.getCode(), 0);
   }
   void TearDown() override
   {
      delete controller;
      channels.reset();
      interrupts.reset();
      mailbox.destroy();
      qvtest::KernelHeapTest::TearDown();
   }

   nQVBRAL000::tMutex mailbox{};
   HookedController board;
   HookedController* channel = nullptr;
   std::optional<tavik_shared::HardwareErrorController::tChannelControllers> channels;
   std::optional<tavik_shared::HardwareErrorController::tInterruptControllers> interrupts;
   tavik_shared::HardwareErrorController* controller = nullptr;
};

TEST_F(HardwareErrorLockOrderTest, AFaultSeenWhileTheMailboxIsHeldEndsThatCheckAtOnce)
{
   std::promise<void> checkHoldsTheController;
   std::promise<void> faultAnswered;
   // Thread A's check: inside the controller's lock it needs the mailbox, which B holds.
   channel->onCheck = [&](tStatus&)
   {
      checkHoldsTheController.set_value();
      nQVBRAL000::tMutexGuard lock(mailbox);
   };
   // Thread B: a mailbox access that sees the fault bit runs the checkers, and so the check.
   // It holds the mailbox before A's check begins, so that A's check waits for it.
   std::promise<void> mailboxHeld;
   auto b = std::async(std::launch::async,
                       [&]
                       {
                          nQVBRAL000::tMutexGuard lock(mailbox);
                          mailboxHeld.set_value();
                          checkHoldsTheController.get_future().wait();
                          tStatus status;
                          controller->checkErrorState(
                              drevantsharedsource::PhysicalChannelBitmask(1), status);
                          return status.getCode();
                       });
   mailboxHeld.get_future().wait();
   auto a = std::async(std::launch::async,
                       [&]
                       {
                          tStatus status;
                          controller->checkErrorState(
                              drevantsharedsource::PhysicalChannelBitmask(1), status);
                          return status.getCode();
                       });
   ASSERT_EQ(b.wait_for(std::chrono::seconds(10)), std::future_status::ready) << "deadlock";
   EXPECT_EQ(b.get(), kHardwareFault);
   ASSERT_EQ(a.wait_for(std::chrono::seconds(10)), std::future_status::ready) << "deadlock";
   EXPECT_EQ(a.get(), 0);
}

TEST_F(HardwareErrorLockOrderTest, ACheckNestedInACheckEndsWithTheFaultCodeAndDoesNotRecurse)
{
   int depth = 0;
   int64_t nested = 0;
   channel->onCheck = [&](tStatus&)
   {
      ++depth;
      // The mailbox's fault handling on this thread, holding the mailbox as it does.
      nQVBRAL000::tMutexGuard lock(mailbox);
      tStatus inner;
      controller->checkErrorState(drevantsharedsource::PhysicalChannelBitmask(1), inner);
      nested = inner.getCode();
   };
   tStatus status;
   controller->checkErrorState(drevantsharedsource::PhysicalChannelBitmask(1), status);
   EXPECT_EQ(depth, 1);
   EXPECT_EQ(nested, kHardwareFault);
   EXPECT_EQ(status.getCode(), 0);
   // The counter came back: a later check runs the channel again.
   channel->onCheck = [&](tStatus&) { ++depth; };
   tStatus again;
   controller->checkErrorState(drevantsharedsource::PhysicalChannelBitmask(1), again);
   EXPECT_EQ(depth, 2);
   EXPECT_EQ(again.getCode(), 0);
}

}  // namespace
}  // namespace hwerrors_test
