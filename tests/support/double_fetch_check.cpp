#include "double_fetch_check.h"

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

ExpectDoubleFetches*& innermost()
{
   static ExpectDoubleFetches* expectation = nullptr;
   return expectation;
}

void onDoubleFetch(const qvsim::DoubleFetch& fetch)
{
   // The expectation lives until the test's call returns, so it outlives this copy.
   ExpectDoubleFetches* expectation = nullptr;
   {
      std::lock_guard<std::mutex> guard(expectationMutex());
      expectation = innermost();
   }
   if (expectation != nullptr)
   {
      expectation->add(fetch);
      return;
   }
   ADD_FAILURE() << "double fetch of user memory: " << fetch.describe();
}

}  // namespace

void failTestsOnDoubleFetches()
{
   qvsim::setDoubleFetchHandler(onDoubleFetch);
}

ExpectDoubleFetches::ExpectDoubleFetches(std::function<void(const qvsim::DoubleFetch&)> onEach)
    : onEach_(std::move(onEach))
{
   std::lock_guard<std::mutex> guard(expectationMutex());
   outer_ = innermost();
   innermost() = this;
}

ExpectDoubleFetches::~ExpectDoubleFetches()
{
   std::lock_guard<std::mutex> guard(expectationMutex());
   innermost() = outer_;
}

std::vector<qvsim::DoubleFetch> ExpectDoubleFetches::fetches() const
{
   std::lock_guard<std::mutex> guard(mutex_);
   return fetches_;
}

void ExpectDoubleFetches::add(const qvsim::DoubleFetch& fetch)
{
   {
      std::lock_guard<std::mutex> guard(mutex_);
      fetches_.push_back(fetch);
   }
   if (onEach_)
   {
      onEach_(fetch);
   }
}

}  // namespace qvtest
