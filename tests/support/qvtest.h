// Shared test support: kernel-heap leak check, fault and capture reset, halt expectation.
//
//   class MyTest : public qvtest::KernelHeapTest {};      // or use it directly
//   TEST_F(MyTest, Something) { ... }
//
// KernelHeapTest::SetUp clears fault injection, the captured debugger output and the
// recorded halts, and notes the live kernel-heap block count; TearDown checks that the count
// is unchanged (a leak fails the test) and clears fault injection again. A fixture that
// needs its own SetUp/TearDown calls the base ones (KernelHeapTest::SetUp() first,
// KernelHeapTest::TearDown() last) or owns a qvtest::LeakCheck member instead.
//
// Expecting an assertion (halt):
//   std::string text;
//   EXPECT_TRUE(qvtest::haltsOnce([&] { nQVBRALS100_makeVersion(0x4000); }, &text));
// The statement runs inside qvsim::debug::catchHalt(): on the halt, its frames are left by
// siglongjmp without running destructors, so keep objects with destructors outside the
// lambda (declare them before it) and do not rely on code after the halting call.
#pragma once

#include <cstdint>
#include <string>

#include <gtest/gtest.h>

#include <qvsim/debug.h>
#include <qvsim/faults.h>
#include <qvsim/heap.h>

namespace qvtest
{

// Clears fault injection, the captured output and the recorded halts.
void resetStandIn();

// Records the live kernel-heap count at construction; check() (also run by the destructor
// unless already run) expects it unchanged.
class LeakCheck
{
public:
   LeakCheck();
   ~LeakCheck();
   void check();
   uint64_t liveAtStart() const { return liveAtStart_; }

private:
   uint64_t liveAtStart_;
   bool checked_ = false;
};

class KernelHeapTest : public ::testing::Test
{
protected:
   void SetUp() override;
   void TearDown() override;

   uint64_t heapLiveAtStart_ = 0;
};

// Runs statement and expects exactly one halt in it. On success, output (if given) receives
// the debugger text captured while it ran, and halt (if given) the halt record.
template <typename F>
::testing::AssertionResult haltsOnce(F&& statement, std::string* output = nullptr,
                                     qvsim::debug::HaltRecord* halt = nullptr)
{
   qvsim::debug::clearHalts();
   qvsim::debug::clearOutput();
   const bool halted = qvsim::debug::catchHalt(statement);
   const std::string text = qvsim::debug::takeOutput();
   const auto halts = qvsim::debug::halts();
   qvsim::debug::clearHalts();
   if (output != nullptr)
   {
      *output = text;
   }
   if (halt != nullptr && !halts.empty())
   {
      *halt = halts.front();
   }
   if (!halted || halts.size() != 1)
   {
      return ::testing::AssertionFailure()
             << "expected exactly one halt, got " << halts.size()
             << (halted ? "" : " (the statement completed)") << "; output:\n"
             << text;
   }
   return ::testing::AssertionSuccess();
}

// The prefix of a debug line printed from file:line by this driver:
// "[917_driver|<file, last 32 or blank-padded to 32>|<line, 4 digits>] ".
std::string linePrefix(const std::string& file, int line);

// The debugger text of a failed assertion at file:line: the header line, the expression line
// and either the message (printed as is) or a line with one blank.
std::string assertionOutput(const std::string& file, int line, const std::string& assertionText,
                            const char* message = nullptr);

}  // namespace qvtest
