#include "protocol_check.h"

#include <gtest/gtest.h>

namespace qvtest
{

namespace
{

std::mutex& expectationMutex()
{
   static std::mutex mutex;
   return mutex;
}

ExpectProtocolViolations*& innermost()
{
   static ExpectProtocolViolations* expectation = nullptr;
   return expectation;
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
      std::lock_guard<std::mutex> guard(expectationMutex());
      allowedUntilTheTestEnds() = false;
   }
};

void onViolation(const qvsim::board::ProtocolViolation& violation)
{
   {
      std::lock_guard<std::mutex> guard(expectationMutex());
      if (innermost() != nullptr)
      {
         innermost()->add(violation);
         return;
      }
      if (allowedUntilTheTestEnds())
      {
         return;
      }
   }
   ADD_FAILURE() << "the board refused an access (" << violation.block << "): " << violation.what;
}

}  // namespace

void failTestsOnProtocolViolations()
{
   qvsim::board::setProtocolViolationHandler(onViolation);
   ::testing::UnitTest::GetInstance()->listeners().Append(new EndsTheAllowance);
}

void allowProtocolViolationsUntilTheTestEnds()
{
   std::lock_guard<std::mutex> guard(expectationMutex());
   allowedUntilTheTestEnds() = true;
}

ExpectProtocolViolations::ExpectProtocolViolations()
{
   std::lock_guard<std::mutex> guard(expectationMutex());
   outer_ = innermost();
   innermost() = this;
}

ExpectProtocolViolations::~ExpectProtocolViolations()
{
   std::lock_guard<std::mutex> guard(expectationMutex());
   innermost() = outer_;
}

std::vector<qvsim::board::ProtocolViolation> ExpectProtocolViolations::violations() const
{
   std::lock_guard<std::mutex> guard(mutex_);
   return violations_;
}

void ExpectProtocolViolations::add(const qvsim::board::ProtocolViolation& violation)
{
   std::lock_guard<std::mutex> guard(mutex_);
   violations_.push_back(violation);
}

}  // namespace qvtest
