// What the test programs' checks share (protocol_check.h, double_fetch_check.h): while an
// expectation of a kind of event lives, the events of that kind go to the innermost one instead
// of failing the running test. The handler that the check installs asks for it with
// ExpectedEvents<Event>::deliver.
#pragma once

#include <functional>
#include <mutex>
#include <vector>

namespace qvtest
{

template <class Event>
class ExpectedEvents
{
public:
   // onEach, if given, runs for each event as it is delivered (outside the collector's lock).
   explicit ExpectedEvents(std::function<void(const Event&)> onEach = {})
       : onEach_(std::move(onEach))
   {
      std::lock_guard<std::mutex> guard(stackMutex());
      outer_ = innermost();
      innermost() = this;
   }
   ~ExpectedEvents()
   {
      std::lock_guard<std::mutex> guard(stackMutex());
      innermost() = outer_;
   }
   ExpectedEvents(const ExpectedEvents&) = delete;
   ExpectedEvents& operator=(const ExpectedEvents&) = delete;

   std::vector<Event> events() const
   {
      std::lock_guard<std::mutex> guard(mutex_);
      return events_;
   }

   // Hands the event to the innermost live expectation; false when none lives. The event is
   // kept under the lock that the expectation's end takes, so one made on another thread never
   // reaches an expectation that is ending; onEach runs after it, on the assumption that the
   // expectation lives until the test's code that caused the event returns.
   static bool deliver(const Event& event)
   {
      ExpectedEvents* expectation = nullptr;
      {
         std::lock_guard<std::mutex> guard(stackMutex());
         expectation = innermost();
         if (expectation == nullptr)
         {
            return false;
         }
         std::lock_guard<std::mutex> eventsGuard(expectation->mutex_);
         expectation->events_.push_back(event);
      }
      if (expectation->onEach_)
      {
         expectation->onEach_(event);
      }
      return true;
   }

private:
   static std::mutex& stackMutex()
   {
      static std::mutex mutex;
      return mutex;
   }
   static ExpectedEvents*& innermost()
   {
      static ExpectedEvents* expectation = nullptr;
      return expectation;
   }

   mutable std::mutex mutex_;
   std::vector<Event> events_;
   std::function<void(const Event&)> onEach_;
   ExpectedEvents* outer_ = nullptr;
};

}  // namespace qvtest
