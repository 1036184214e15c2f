/*
 * Finds kernel-heap leaks by comparing the live block count before and after a test, and rebuilds
 * the debugger text that tests compare with. The counts must match exactly, so freeing a block
 * older than the test fails it too. assertionOutput builds on linePrefix for the lines after its
 * header.
 */
#include "qvtest.h"

#include <cstdio>

namespace qvtest
{

void resetStandIn()
{
   qvsim::faults::clearAll();
   qvsim::debug::clearOutput();
   qvsim::debug::clearHalts();
}

LeakCheck::LeakCheck() : liveAtStart_(qvsim::heap::liveCount()) {}

LeakCheck::~LeakCheck()
{
   if (!checked_)
   {
      check();
   }
}

void LeakCheck::check()
{
   // Set first so that the destructor does not repeat an explicit check.
   checked_ = true;
   EXPECT_EQ(qvsim::heap::liveCount(), liveAtStart_) << "kernel-heap blocks leaked";
}

void KernelHeapTest::SetUp()
{
   resetStandIn();
   heapLiveAtStart_ = qvsim::heap::liveCount();
}

void KernelHeapTest::TearDown()
{
   qvsim::faults::clearAll();
   EXPECT_EQ(qvsim::heap::liveCount(), heapLiveAtStart_) << "kernel-heap blocks leaked";
}

std::string linePrefix(const std::string& file, int line)
{
   std::string component = "qv5917_driver";
   component = component.substr(component.size() - 10);
   std::string shownFile = file.size() >= 32 ? file.substr(file.size() - 32)
                                             : std::string(32 - file.size(), ' ') + file;
   std::string digits = line == 0 ? "" : std::to_string(line < 0 ? -line : line);
   if (digits.size() > 7)
   {
      digits = digits.substr(digits.size() - 7);
   }
   std::string shownLine = digits.size() >= 4 ? digits.substr(digits.size() - 4)
                                              : std::string(4 - digits.size(), '0') + digits;
   return "[" + component + "|" + shownFile + "|" + shownLine + "] ";
}

std::string assertionOutput(const std::string& file, int line, const std::string& assertionText,
                            const char* message)
{
   std::string text = "[qv5917_driver|" + file + "|" + std::to_string(line) + "] !!ASSERT!!\n";
   text += linePrefix(file, line) + assertionText + "\n";
   if (message != nullptr)
   {
      // Added as it stands, with no prefix and no newline put after it.
      text += message;
   }
   else
   {
      text += linePrefix(file, line) + " \n";
   }
   return text;
}

}  // namespace qvtest
