// The work queue (one named thread that drains what is queued before it stops) and the road
// of an interrupt: primary handler -> DPC -> work item on the queue's thread -> a waiting
// thread wakes.

#include <algorithm>
#include <chrono>
#include <future>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <qvbral/protons/driver/tSecondaryInterruptHandler.h>
#include <qvbral/protons/driver/tWorkQueue.h>
#include <qvbral/quarks/synchronization/synchronization.h>
#include <qvsim/faults.h>
#include <qvsim/kal.h>
#include <qvsim/sync.h>

#include "lifecycle_fixture.h"

namespace lifecycle
{
namespace
{

using namespace std::chrono_literals;
using nQVBRAL000::tSecondaryISRLock;
using nQVBRAL000::tWorkItem;
using Queue = nQVBRAL000::tWorkQueue<tSecondaryISRLock, 1u>;

std::mutex traceMutex;
std::vector<std::string> trace;

void note(const std::string& entry)
{
   std::lock_guard<std::mutex> lock(traceMutex);
   trace.push_back(entry);
}

std::vector<std::string> noted()
{
   std::lock_guard<std::mutex> lock(traceMutex);
   return trace;
}

// A work item that notes its name; it may wait for a gate first and hand on to a next item.
struct Item
{
   tWorkItem item;
   std::string name;
   std::shared_future<void> gate;
   tWorkItem* next = nullptr;

   explicit Item(const std::string& itemName) : name(itemName)
   {
      item.initialize(&run, this, nullptr);
   }
   static tWorkItem* run(tWorkItem* workItem)
   {
      Item* self = static_cast<Item*>(workItem->context);
      if (self->gate.valid())
      {
         self->gate.wait();
      }
      note(self->name);
      return self->next;
   }
};

class WorkQueueTest : public qvtest::KernelHeapTest
{
protected:
   void SetUp() override
   {
      qvtest::KernelHeapTest::SetUp();
      trace.clear();
      tStatus status;
      lock_.create(status);
      ASSERT_TRUE(status.isSuccess());
   }
   void TearDown() override
   {
      lock_.destroy();
      EXPECT_TRUE(qvsim::liveKernelObjects().allZero()) << qvsim::liveKernelObjects().describe();
      qvtest::KernelHeapTest::TearDown();
   }

   Queue* makeQueue(tStatus& status)
   {
      return new (status, true) Queue(&lock_, "qv5917_driver", status);
   }

   // Queue state is read under the queue's lock, as the worker changes it.
   bool queuedNow(const nQVBRAL000::tWorkItem& item)
   {
      lock_.acquire();
      const bool queued = item.isQueued();
      lock_.release();
      return queued;
   }
   bool stopRequested(Queue* queue)
   {
      lock_.acquire();
      const bool stop = queue->getWorker(0)->shouldStop;
      lock_.release();
      return stop;
   }

   tSecondaryISRLock lock_;
};

// Everything queued runs once, in order (a handed-on item at once), and the queue drains
// before its thread stops.
TEST_F(WorkQueueTest, RunsItemsInOrderAndDrainsBeforeItStops)
{
   tStatus status;
   Queue* queue = makeQueue(status);
   ASSERT_TRUE(status.isSuccess());
   ASSERT_TRUE(queue->isRunning());
   const std::vector<std::string> threads = qvsim::liveThreadNames();
   EXPECT_NE(std::find(threads.begin(), threads.end(), "qv5917_driver"), threads.end());

   std::promise<void> open;
   Item blocker("blocker"), a("A"), b("B"), chained("C"), handedOn("D"), e("E");
   blocker.gate = open.get_future().share();
   chained.next = &handedOn.item;
   queue->queueWorkItem(&blocker.item);
   while (queuedNow(blocker.item))
   {
      std::this_thread::sleep_for(1ms);  // the worker took it and waits in it
   }
   queue->queueWorkItem(&a.item);
   queue->queueWorkItem(&b.item);
   queue->queueWorkItem(&a.item);  // already queued: runs once
   queue->queueWorkItem(&chained.item);
   queue->queueWorkItem(&e.item);

   auto destroyed = std::async(std::launch::async, [queue] { delete queue; });
   while (!stopRequested(queue))
   {
      std::this_thread::sleep_for(1ms);
   }
   EXPECT_EQ(destroyed.wait_for(20ms), std::future_status::timeout);
   open.set_value();
   destroyed.get();
   EXPECT_EQ(noted(), (std::vector<std::string>{"blocker", "A", "B", "C", "D", "E"}));
   EXPECT_TRUE(qvsim::liveThreadNames().empty());
}

class PreWork : public nQVBRAL000::tWorkItemWrapper
{
public:
   tWorkItem* work() override
   {
      note("work");
      return nullptr;
   }
   void lockedPreWorkFunc() override { note("preWork"); }
};

class NoPreWork : public nQVBRAL000::tWorkItemWrapper
{
public:
   tWorkItem* work() override
   {
      note("plain");
      return nullptr;
   }
};

TEST_F(WorkQueueTest, WrappersRunTheirPreWorkStepFirst)
{
   tStatus status;
   Queue* queue = makeQueue(status);
   PreWork withStep;
   NoPreWork without;
   queue->queueWorkItem(withStep.getWorkItem());
   queue->queueWorkItem(without.getWorkItem());
   delete queue;
   EXPECT_EQ(noted(), (std::vector<std::string>{"preWork", "work", "plain"}));
}

TEST_F(WorkQueueTest, AQueueWhoseThreadDidNotStartIsDestroyedWithoutWaiting)
{
   for (const char* point : {"createNamedThread", "createSpinLock"})
   {
      qvsim::faults::ScopedFault refused(point, 1);
      tStatus status;
      Queue* queue = makeQueue(status);
      ASSERT_NE(queue, nullptr);
      EXPECT_EQ(status.getCode(), std::string(point) == "createSpinLock" ? -52000 : -52008);
      EXPECT_FALSE(queue->isRunning());
      delete queue;
   }
}

// ---------------------------------------------------------------- interrupt to waiter

// A small interrupt controller: its primary handler schedules its secondary one, which
// queues the notifier item; the item wakes the waiters of a semaphore.
class Controller : public nQVBRAL000::iPrimaryInterruptHandler
{
public:
   Controller(TestDevice* device, tStatus& status)
       : device_(device),
         lockCreated_((lock_.create(status), true)),
         queue_(&lock_, "qv5917_driver", status),
         redirector_(this, status),
         waiters_(0, status)
   {
      notifier_.initialize(&notify, this, nullptr);
   }
   ~Controller() override {}

   uint8_t handleInterrupt() override
   {
      ++primaryRuns;
      device_->scheduleSecondaryInterrupt(&redirector_);
      return 1;
   }
   void handleSecondaryInterrupt()
   {
      secondaryContext = qvsim::currentContext();
      queue_.queueWorkItem(&notifier_);
   }
   static tWorkItem* notify(tWorkItem* item)
   {
      static_cast<Controller*>(item->context)->waiters_.signal();
      return nullptr;
   }

   bool wait(uint32_t timeoutMs, tStatus& status)
   {
      return waiters_.wait(timeoutMs, false, status);
   }

   std::atomic<int> primaryRuns{0};
   qvsim::ExecutionContext secondaryContext = qvsim::ExecutionContext::Thread;

private:
   // The queue's lock; given back after the queue (and everything after it) is gone.
   struct OwnedLock : tSecondaryISRLock
   {
      ~OwnedLock() { destroy(); }
   };

   TestDevice* device_;
   OwnedLock lock_;
   bool lockCreated_;
   Queue queue_;
   nQVBRAL000::tSecondaryInterruptRedirector<Controller> redirector_;
   nQVBRAL000::tSemaphore waiters_;
   tWorkItem notifier_;
};

class InterruptRoadTest : public LifecycleTest
{
};

TEST_F(InterruptRoadTest, AnInterruptWakesAWaitingThread)
{
   addBoard();
   clock_.reset();  // real time: the waiter's timed wait must really wait
   tStatus status;
   Controller* controller = new (status, true) Controller(device_, status);
   ASSERT_TRUE(status.isSuccess());
   device_->reserveInterrupt(controller, status, 0);
   ASSERT_TRUE(status.isSuccess());

   auto waiter = std::async(std::launch::async,
                            [controller]
                            {
                               tStatus waitStatus;
                               return controller->wait(5000, waitStatus) && waitStatus.isSuccess();
                            });
   ASSERT_TRUE(qvsim::waitForBlockedEventWaiters(2));  // the worker and the waiter
   function_->raiseInterrupt();
   EXPECT_TRUE(waiter.get());
   EXPECT_EQ(controller->primaryRuns, 1);
   EXPECT_EQ(controller->secondaryContext, qvsim::ExecutionContext::Dpc);

   device_->relinquishInterrupt();
   delete controller;
}

}  // namespace
}  // namespace lifecycle
