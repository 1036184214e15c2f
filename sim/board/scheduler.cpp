/*
 * Keeps timed actions in a map keyed by {time, id}, so the first entry is the next one due:
 * after() turns a delay into an absolute time for at(), and runDueEvents() takes entries from the
 * front until the next one lies in the future.
 */
#include <board/scheduler.h>

#include <chrono>

#include <qvsim/clock.h>

namespace qvsim::board
{

uint64_t EventScheduler::now()
{
   if (qvsim::isVirtualClock())
   {
      return qvsim::virtualTime();
   }
   return static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::nanoseconds>(
                                    std::chrono::steady_clock::now().time_since_epoch())
                                    .count());
}

EventScheduler::Id EventScheduler::after(uint64_t nanoseconds, std::function<void()> action)
{
   return at(now() + nanoseconds, std::move(action));
}

EventScheduler::Id EventScheduler::at(uint64_t nanoseconds, std::function<void()> action)
{
   const Id id = next_++;
   events_.emplace(std::make_pair(nanoseconds, id), std::move(action));
   return id;
}

bool EventScheduler::cancel(Id id)
{
   // The map is ordered by time first, so finding an id takes a linear search.
   for (auto it = events_.begin(); it != events_.end(); ++it)
   {
      if (it->first.second == id)
      {
         events_.erase(it);
         return true;
      }
   }
   return false;
}

void EventScheduler::runDueEvents()
{
   const uint64_t time = now();
   // One at a time: an action may schedule or cancel events (one that is due runs too).
   while (!events_.empty() && events_.begin()->first.first <= time)
   {
      // The action is moved out and its entry erased before the call, so it may change events_
      // freely.
      std::function<void()> action = std::move(events_.begin()->second);
      events_.erase(events_.begin());
      action();
   }
}

}  // namespace qvsim::board
