// Execution contexts: the calls a kernel serves in thread context only (mutexes, event waits,
// sleeps, thread creation and join, user-memory copies, pinning and maps) abort at DPC and at
// interrupt level, and the DPC-level spin lock aborts at interrupt level. Each call runs for
// real on the calling thread, in a DPC and in the routine of an injected interrupt.
#include <qvoxm/dpc.h>
#include <qvoxm/dma.h>
#include <qvoxm/pci.h>
#include <qvoxm/sync.h>
#include <qvoxm/time.h>
#include <qvoxm/usermem.h>
#include <qvsim/pci.h>

#include <string>

#include "board_pci.h"
#include "kal_fixture.h"

namespace
{

// What a call acts on: made before it and given back after it, in thread context.
struct Objects
{
   Objects()
   {
      mutex = nQVOXM150_createMutex();
      spareMutex = nQVOXM150_createMutex();
      spinLock = nQVOXM100_createSpinLock();
      nQVOXM100_initializeSingleUseEvent(event);
      nQVOXM100_releaseSingleUseEvent(event);
      thread.routine = [](void*) -> int32_t { return 0; };
      threadLive = nQVOXM250_createNamedThread(&thread, "qv-context") == 0;
   }
   ~Objects()
   {
      if (threadLive)
      {
         nQVOXM200_joinThread(&thread);
      }
      nQVOXM100_destroySpinLock(spinLock);
      nQVOXM150_destroyMutex(spareMutex);
      nQVOXM150_destroyMutex(mutex);
   }
   Objects(const Objects&) = delete;
   Objects& operator=(const Objects&) = delete;

   nQVOXM_tMutex mutex = nullptr;
   nQVOXM_tMutex spareMutex = nullptr;  // destroyed by the case that destroys a mutex
   nQVOXM_tSpinLock spinLock = nullptr;
   alignas(8) unsigned char event[64] = {};  // released: a wait on it returns at once
   nQVOXM_tThreadRecord thread{};            // a thread that has ended, not yet joined
   bool threadLive = false;
   unsigned char bytes[16] = {};
};

enum Refused : unsigned
{
   kNowhere = 0,
   kInDpc = 1,
   kInInterrupt = 2,
   kInBoth = kInDpc | kInInterrupt,
};

struct Case
{
   // What the stand-in prints before " in DPC context" or " in interrupt context".
   const char* message;
   void (*call)(Objects&);
   unsigned refused;
   // The report the call leaves where it runs (its objects are not real ones), or null.
   const char* threadReport = nullptr;
};

void noTimeout(void*)
{
}
const nQVOXM_tTimeoutCallback kNoTimeout{noTimeout, nullptr};

const Case kCases[] = {
    {"kernel mutex created", [](Objects&) { nQVOXM150_destroyMutex(nQVOXM150_createMutex()); },
     kInBoth},
    {"kernel mutex destroyed",
     [](Objects& o)
     {
        nQVOXM150_destroyMutex(o.spareMutex);
        o.spareMutex = nullptr;
     },
     kInBoth},
    {"kernel mutex acquired",
     [](Objects& o)
     {
        nQVOXM150_acquireMutex(o.mutex);
        nQVOXM150_releaseMutex(o.mutex);
     },
     kInBoth},
    {"single-use event wait", [](Objects& o) { nQVOXM100_waitForSingleUseEvent(o.event); },
     kInBoth},
    {"interruptible single-use event wait",
     [](Objects& o) { (void)nQVOXM100_waitForSingleUseEventInterruptible(o.event); }, kInBoth},
    {"timed single-use event wait",
     [](Objects& o) { (void)nQVOXM100_waitForSingleUseEventTimeout(o.event, 10, &kNoTimeout); },
     kInBoth},
    {"timed single-use event wait",
     [](Objects& o)
     { (void)nQVOXM100_waitForSingleUseEventTimeoutInterruptible(o.event, 10, &kNoTimeout); },
     kInBoth},
    {"sleep", [](Objects&) { nQVOXM250_sleepTimeout(1); }, kInBoth},
    {"named thread created",
     [](Objects&)
     {
        nQVOXM_tThreadRecord record{};
        record.routine = [](void*) -> int32_t { return 0; };
        if (nQVOXM250_createNamedThread(&record, "qv-context-2") == 0)
        {
           nQVOXM200_joinThread(&record);
        }
     },
     kInBoth},
    {"named thread joined",
     [](Objects& o)
     {
        nQVOXM200_joinThread(&o.thread);
        o.threadLive = false;
     },
     kInBoth},
    // No user space is current here: the copies and the pinning find nothing to reach.
    {"copy from user memory",
     [](Objects& o)
     { EXPECT_NE(nQVOXM100_replicateInboundIOControlBuffer(o.bytes, 0x10000, 8), 0); },
     kInBoth},
    {"copy to user memory",
     [](Objects& o)
     { EXPECT_NE(nQVOXM100_replicateOutboundIOControlBuffer(0x10000, o.bytes, 8), 0); },
     kInBoth},
    {"user pages pinned",
     [](Objects&) { EXPECT_EQ(nQVOXM220_tPageList_createFromUser(0x10000, 1, 0), nullptr); },
     kInBoth},
    {"user memory map backed by a page list",
     [](Objects&) { EXPECT_NE(nQVOXM220_tUserMemMap_mapPageList(nullptr, nullptr, 0, 1), 0); },
     kInBoth, "nQVOXM220_tUserMemMap_mapPageList with an unknown user memory map"},
    {"user memory map backed by device memory",
     [](Objects&)
     { EXPECT_NE(nQVOXM2280_tUserMemMap_mapPhysicalAddress(nullptr, 0, 4096, 1), 0); },
     kInBoth, "nQVOXM2280_tUserMemMap_mapPhysicalAddress with an unknown user memory map"},
    {"DPC-level spin lock acquired",
     [](Objects& o)
     {
        nQVOXM100_acquireSpinLockDPC(o.spinLock);
        nQVOXM100_releaseSpinLockDPC(o.spinLock);
     },
     kInInterrupt},
    // What every level may do: the interrupt-level spin lock, and an event's release under it.
    {"interrupt-level spin lock",
     [](Objects& o)
     {
        const nQVOXM_tIrqFlags flags = nQVOXM110_acquireSpinLockInterrupt(o.spinLock);
        nQVOXM100_initializeSingleUseEvent(o.event);
        nQVOXM100_releaseSingleUseEvent(o.event);
        nQVOXM110_releaseSpinLockInterrupt(o.spinLock, flags);
     },
     kNowhere},
};

// The call that the DPC or the interrupt routine runs next.
struct Job
{
   const Case* what = nullptr;
   Objects* objects = nullptr;
};
Job gJob;

void runJob(void*)
{
   gJob.what->call(*gJob.objects);
}

class ContextRulesTest : public KalTest
{
protected:
   void SetUp() override
   {
      KalTest::SetUp();
      dpc_ = nQVOXM100_createDPC(runJob);
      ASSERT_NE(dpc_, nullptr);
      record_.routine = [](void* context) -> uint8_t
      {
         runJob(context);
         return 1;
      };
      ASSERT_EQ(nQVOXM1400_reserveInterrupt(function_.currentLine(), &record_, "qv", 1), 0);
   }

   void TearDown() override
   {
      nQVOXM100_relinquishInterrupt(function_.currentLine(), &record_);
      nQVOXM100_destroyDPC(dpc_);
      KalTest::TearDown();
   }

public:
   // Where a case runs: on the calling thread, in a DPC, in an interrupt routine.
   void onCaller(const Case& c, Objects& objects) { c.call(objects); }

   void inDpc(const Case& c, Objects& objects)
   {
      gJob = {&c, &objects};
      nQVOXM100_scheduleDPC(dpc_, nullptr);
      ASSERT_TRUE(qvsim::waitForDpcsIdle());
   }

   void inInterrupt(const Case& c, Objects& objects)
   {
      gJob = {&c, &objects};
      ASSERT_EQ(function_.raiseInterruptAndWait(), 1);
   }

   // Runs the case where it is allowed: it ends, leaving only the report it expects.
   void expectAllowed(const Case& c, void (ContextRulesTest::*where)(const Case&, Objects&))
   {
      {
         Objects objects;
         (this->*where)(c, objects);
      }
      const std::vector<std::string> reports = takeMisuse();
      if (c.threadReport == nullptr)
      {
         EXPECT_TRUE(reports.empty()) << ::testing::PrintToString(reports);
      }
      else
      {
         ASSERT_EQ(reports.size(), 1u) << ::testing::PrintToString(reports);
         EXPECT_NE(reports[0].find(c.threadReport), std::string::npos) << reports[0];
      }
   }

protected:
   qvsim::PciFunction function_{qvtest::boardPciConfig()};
   nQVOXM_tDPC dpc_ = nullptr;
   nQVOXM_tInterruptRecord record_{};
};

TEST_F(ContextRulesTest, ThreadOnlyCallsAbortAtDpcAndInterruptLevel)
{
   GTEST_FLAG_SET(death_test_style, "threadsafe");
   for (const Case& c : kCases)
   {
      SCOPED_TRACE(c.message);
      expectAllowed(c, &ContextRulesTest::onCaller);
      if ((c.refused & kInDpc) != 0)
      {
         Objects objects;
         EXPECT_DEATH(inDpc(c, objects), std::string(c.message) + " in DPC context");
      }
      else
      {
         expectAllowed(c, &ContextRulesTest::inDpc);
      }
      if ((c.refused & kInInterrupt) != 0)
      {
         Objects objects;
         EXPECT_DEATH(inInterrupt(c, objects), std::string(c.message) + " in interrupt context");
      }
      else
      {
         expectAllowed(c, &ContextRulesTest::inInterrupt);
      }
   }
}

}  // namespace
