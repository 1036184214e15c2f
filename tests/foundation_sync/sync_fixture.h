// Fixture of the synchronization, time, poller and trace tests: kernel-heap leak check,
// no kernel mutex or spin lock left behind, and the stand-in clock back to real time.
#pragma once

#include <qvtest.h>

#include <qvsim/clock.h>
#include <qvsim/sync.h>

class SyncTest : public qvtest::KernelHeapTest
{
protected:
   void SetUp() override
   {
      qvtest::KernelHeapTest::SetUp();
      qvsim::resetClock();
      liveMutexes_ = qvsim::liveKernelMutexes();
      liveSpinLocks_ = qvsim::liveSpinLocks();
   }

   void TearDown() override
   {
      qvsim::setBeforeTimeoutCallbackHook(nullptr);
      qvsim::resetClock();
      EXPECT_EQ(qvsim::liveKernelMutexes(), liveMutexes_) << "kernel mutex leaked";
      EXPECT_EQ(qvsim::liveSpinLocks(), liveSpinLocks_) << "spin lock leaked";
      qvtest::KernelHeapTest::TearDown();
   }

   int liveMutexes_ = 0;
   int liveSpinLocks_ = 0;
};
