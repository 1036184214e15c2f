// Register poller: reads a value until a masked condition holds or a time-out passes,
// sleeping (or spinning, after the time-out type's waster) between reads with an interval
// that starts at the initial interval and doubles up to the maximum. All times are in
// microseconds.
//
//    yelt::Poller<nQVBRAL000::tTimeout<nQVBRAL000::tTimeWasterSleep,
//                                      nQVBRAL000::tTimebasePrecise> > poller(10, 100, code);
//    poller.poll(reg, &Reg::readRegister, 1, 1, 1000, true, kConditionEqual, status);
//
// The expiry is decided before each read, so after the deadline one more read is made, and
// a condition that holds on that read is a success. Without a time-out the wait lasts until
// the condition holds.
#pragma once

#include <stdint.h>

#include <qvbral/quarks/status/status.h>
#include <qvbral/quarks/time/time.h>
#include <qvsdbg/qvsdbg.h>
#include <yelt/poller/TimeoutHandlerInterface.h>

namespace yelt
{

template <class tTimeoutType, class tValueType = unsigned int>
class Poller
{
public:
   // Condition on the read value v with mask m and expected value e.
   enum PollCondition : int32_t
   {
      kConditionAnySet = 0,   // (v & m) != 0
      kConditionAllSet = 1,   // (v & m) == m
      kConditionNoneSet = 2,  // (v & m) == 0
      kConditionEqual = 3,    // (v & m) == e
   };

   Poller(uint64_t initialInterval, uint64_t maximumInterval, int32_t timeoutCode,
          TimeoutHandlerInterface* timeoutHandler = NULL)
       : initialInterval(initialInterval),
         maximumInterval(maximumInterval),
         timeoutCode(timeoutCode),
         timeoutHandler(timeoutHandler)
   {
   }

   // Polls (object.*readMethod)(status) until the condition holds. On a time-out the
   // handler (when set) reports it, else the time-out code is set; an error already in the
   // status stays. An invalid condition sets kStatusInvalidParameter.
   template <class tObject, class tReadMethod>
   void poll(tObject& object, tReadMethod readMethod, unsigned int expected, unsigned int mask,
             unsigned long timeout, bool useTimeout, PollCondition condition,
             nQVBRALS100::tStatus& status)
   {
      QV_RETURN_IF_FATAL(status);
      tTimeoutType deadline;
      deadline.setTimeout(timeout, nQVBRAL200_kMicroseconds);
      if (useTimeout)
      {
         deadline.start();
         checkTimerResolution(timeout);
      }

      uint64_t interval = initialInterval;
      bool expired;
      do
      {
         expired = useTimeout && deadline.isTimedOut();
         const tValueType value = static_cast<tValueType>((object.*readMethod)(status));
         bool met = false;
         switch (condition)
         {
            case kConditionAnySet:
               met = (value & mask) != 0;
               break;
            case kConditionAllSet:
               met = (value & mask) == mask;
               break;
            case kConditionNoneSet:
               met = (value & mask) == 0;
               break;
            case kConditionEqual:
               met = (value & mask) == expected;
               break;
            default:
               status.setCode(nQVBRALS100::kStatusInvalidParameter, QVSDBG_COMPONENT_NAME,
                              "dep_mirror/deps/yelt/includes/yelt/poller/Poller", 611);
               break;
         }
         if (met)
         {
            return;
         }
         if (maximumInterval != 0)
         {
            sleep(interval);
            interval = (interval > maximumInterval / 2) ? maximumInterval : interval * 2;
         }
      } while (!expired && status.isNotFatal());

      if (timeoutHandler != NULL)
      {
         timeoutHandler->onTimeout(status);
      }
      else
      {
         status.setCode(timeoutCode, QVSDBG_COMPONENT_NAME,
                        "dep_mirror/deps/yelt/includes/yelt/poller/Poller", 585);
      }
   }

   // Waits without limit until (object.*getter)() AND mask equals expected. The time-out
   // code and handler are not used.
   template <class tObject, class tGetter>
   void waitForValueNoStatus(tObject& object, tGetter getter, unsigned int expected,
                             unsigned int mask, nQVBRALS100::tStatus& status)
   {
      QV_RETURN_IF_FATAL(status);
      uint64_t interval = initialInterval;
      for (;;)
      {
         const tValueType value = static_cast<tValueType>((object.*getter)());
         if ((value & mask) == expected)
         {
            return;
         }
         if (maximumInterval != 0)
         {
            sleep(interval);
            interval = (interval > maximumInterval / 2) ? maximumInterval : interval * 2;
         }
      }
   }

   uint64_t initialInterval;  // microseconds
   uint64_t maximumInterval;  // microseconds; 0: read again at once
   int32_t timeoutCode;
   TimeoutHandlerInterface* timeoutHandler;  // may be null

private:
   // A time-out shorter than one tick of the timebase cannot be measured.
   static void checkTimerResolution(unsigned long timeout)
   {
      tTimeoutType probe;
      probe.setTimeout(0, nQVBRAL200_kMicroseconds);
      const uint64_t resolutionUs = nQVBRAL200_convertTime(
          probe.getTimeoutValue(), probe.getTimeoutUnit(), nQVBRAL200_kMicroseconds);
      const bool insufficientResolution = resolutionUs > timeout;
      if (insufficientResolution)
      {
         qvsdbg_assertFailedMessage(
             QVSDBG_COMPONENT_NAME,
             "dep_mirror/deps/yelt/includes/yelt/poller/checkTimerResolution", 77,
             "ASSERT(!insufficientResolution)",
             " ERROR: the timer type you are using has insufficient resolution for the time of "
             "interest!");
      }
   }

   static void sleep(uint64_t microseconds)
   {
      tTimeoutType pause;
      pause.setTimeout(microseconds, nQVBRAL200_kMicroseconds);
      pause.start();
      pause.waitForTimeout();
   }
};

// Lets a getter that takes no status serve where a status-taking read method is expected.
template <class tObject, class tMethod, class tValueType>
class PollerStatusAdapter
{
public:
   PollerStatusAdapter(tObject* object, tMethod method) : _object(object), _method(method) {}

   tValueType poll(nQVBRALS100::tStatus&) { return (_object->*_method)(); }

private:
   tObject* _object;
   tMethod _method;
};

}  // namespace yelt
