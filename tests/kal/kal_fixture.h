// Fixture of the stand-in kernel layer tests: every test starts without fault rules and ends
// with no kernel-heap block, no kernel object and no misuse report left over.
#pragma once

#include <gtest/gtest.h>

#include <qvsim/dma.h>
#include <qvsim/faults.h>
#include <qvsim/heap.h>
#include <qvsim/kal.h>

class KalTest : public ::testing::Test
{
protected:
   void SetUp() override
   {
      qvsim::faults::clearAll();
      qvsim::clearMisuseReports();
      qvsim::dma::clearFaults();
      heapBaseline_ = qvsim::heap::liveCount();
   }

   void TearDown() override
   {
      qvsim::faults::clearAll();
      qvsim::dma::resetMachine();
      EXPECT_TRUE(qvsim::waitForDpcsIdle());
      EXPECT_EQ(qvsim::heap::liveCount(), heapBaseline_) << "kernel-heap blocks leaked";
      EXPECT_EQ(qvsim::liveKernelObjects().describe(), "") << "kernel objects leaked";
      EXPECT_TRUE(qvsim::misuseReports().empty())
          << ::testing::PrintToString(qvsim::misuseReports());
      qvsim::clearMisuseReports();
   }

   // The misuse reports so far, cleared (for tests that provoke one).
   static std::vector<std::string> takeMisuse()
   {
      auto reports = qvsim::misuseReports();
      qvsim::clearMisuseReports();
      return reports;
   }

private:
   uint64_t heapBaseline_ = 0;
};
