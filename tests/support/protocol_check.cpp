/*
 * Fails the running test on a protocol violation from the board, unless the test asked for it. The
 * handler offers the violation to ExpectProtocolViolations first, then consults a flag under a
 * mutex. A listener clears that flag around each test.
 */
#include "protocol_check.h"

#include <gtest/gtest.h>

namespace qvtest
{

namespace
{

std::mutex& allowanceMutex()
{
   static std::mutex mutex;
   return mutex;
}

bool& allowedUntilTheTestEnds()
{
   static bool allowed = false;
   return allowed;
}

class EndsTheAllowance : public ::testing::EmptyTestEventListener
{
   void OnTestStart(const ::testing::TestInfo&) override { reset(); }
   void OnTestEnd(const ::testing::TestInfo&) override { reset(); }
   static void reset()
   {
      std::lock_guard<std::mutex> guard(allowanceMutex());
      allowedUntilTheTestEnds() = false;
   }
};

void onViolation(const qvsim::board::ProtocolViolation& violation)
{
   if (ExpectProtocolViolations::deliver(violation))
   {
      return;
   }
   {
      // The violation may come from another thread; the lock ends before gtest is called.
      std::lock_guard<std::mutex> guard(allowanceMutex());
      if (allowedUntilTheTestEnds())
      {
         return;
      }
   }
   ADD_FAILURE() << "the board refused an access (" << violation.block << "): " << violation.what;
}

}  // namespace

// Comes after InitGoogleTest and before the tests run; gtest owns and deletes the appended
// listener.
void failTestsOnProtocolViolations()
{
   qvsim::board::setProtocolViolationHandler(onViolation);
   ::testing::UnitTest::GetInstance()->listeners().Append(new EndsTheAllowance);
}

void allowProtocolViolationsUntilTheTestEnds()
{
   std::lock_guard<std::mutex> guard(allowanceMutex());
   allowedUntilTheTestEnds() = true;
}

}  // namespace qvtest
