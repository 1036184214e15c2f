// Timed behaviour of the board model: events on the stand-in kernel layer's clock.
//
//   scheduler.after(100 * 1000, [&] { status.setBits(kDone, true); });  // 100 us from now
//
// Time is the clock the driver sees: the virtual time under the virtual clock (qvsim/clock.h),
// the host's steady clock otherwise, in nanoseconds. An event runs at the first board access
// made at or after its time (the board answers every access with the events that are due
// first, in time order, events of the same time in the order they were scheduled), or when a
// test calls runDue(). So a bit that sets 100 us after a command is seen by the first read
// that the driver makes 100 us or more later, however many reads it made in between.
//
// Every method is called with the board's lock held (accesses already hold it); an action
// runs under that lock and may schedule further events.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <utility>

namespace qvsim::board
{

class EventScheduler
{
public:
   using Id = uint64_t;

   // The current time of the clock the driver sees, in nanoseconds.
   static uint64_t now();

   // Runs `action` at now() + `nanoseconds`; the id cancels it.
   Id after(uint64_t nanoseconds, std::function<void()> action);
   // Runs `action` at `nanoseconds` (at once, at the next access, when that is past).
   Id at(uint64_t nanoseconds, std::function<void()> action);
   // Removes an event that has not run; false when it ran or was cancelled already.
   bool cancel(Id id);
   // Runs every event whose time has come.
   void runDue()
   {
      if (!events_.empty())
      {
         runDueEvents();
      }
   }
   // Drops every event (a board reset).
   void clear() { events_.clear(); }
   size_t pending() const { return events_.size(); }
   bool empty() const { return events_.empty(); }

private:
   // By {time, order of scheduling}.
   void runDueEvents();
   std::map<std::pair<uint64_t, Id>, std::function<void()>> events_;
   Id next_ = 1;
};

}  // namespace qvsim::board
