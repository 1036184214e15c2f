// The calls an input runs on threads of their own: byte-count waits (with endless time-outs
// among them) that a reset, a cancel or a close must end, and resets and isolated-side calls
// (a subroutine run among them) that race the input's next steps.
#include <chrono>
#include <cstring>

#include <qv5917_driver/qvbralcodegen/qv5917CallBlocks.h>
#include <qv5917_driver/statusCodes.h>
#include <qvsim/kal.h>
#include <qvsim/sync.h>

#include "harness_board.h"

namespace qvfuzz
{
namespace
{

constexpr uint32_t kLevelCount = 20;
constexpr uint32_t kEndless = 0xFFFFFFFFu;
// Real time a wait has to reach its sleep in the driver before the input goes on.
constexpr int kUntilAsleepMs = 2000;
// Real time a wait has to end once a reset, a cancel or a close has ended it.
constexpr int kUntilEndedMs = 10000;

bool waitsUntil(Racer& racer, int milliseconds)
{
   const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
   while (!racer.done.load())
   {
      if (std::chrono::steady_clock::now() > end)
      {
         return false;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
   }
   return true;
}

}  // namespace

void Board::startRacer(qvsim::SessionId session, bool reset, uint32_t code,
                       std::vector<uint8_t> input, uint32_t outputSize)
{
   auto racer = std::make_unique<Racer>();
   Racer* r = racer.get();
   r->session = session;
   r->reset = reset;
   r->placements = takePlacements();
   qvsim::Loader* loader = loader_.get();
   r->thread = std::thread(
       [r, loader, session, code, input = std::move(input), outputSize]
       {
          usePlacements(&r->placements);
          const qvsim::IoctlOutcome out = loader->call(
              session, code, input.data(), static_cast<uint32_t>(input.size()), outputSize);
          int32_t status = 0;
          if (out.output.size() >= 4)
          {
             std::memcpy(&status, out.output.data() + out.output.size() - 4, 4);
          }
          r->result = out.status != 0 ? out.status : status;
          r->done.store(true);
       });
   racers_.push_back(std::move(racer));
}

// A byte-count wait on a thread of its own; the input goes on once the wait sleeps in the
// driver (or has answered).
void Board::waitOperation(Reader& in)
{
   const qvsim::SessionId session = sessionIn(in.u8());
   calls::wexelTools_waitUntilBytesTransferred_In wait{};
   wait.dmaChannel = in.u8() % 4;
   switch (in.u8() % 4)
   {
      case 0:
         wait.timeout = kEndless;
         break;
      case 1:
         wait.timeout = 0;
         break;
      case 2:
         wait.timeout = 10;
         break;
      default:
         wait.timeout = in.u32();
         break;
   }
   wait.referenceCount = in.u64();
   wait.byteCount = in.u32();
   if (session == 0)
   {
      return;
   }
   std::vector<uint8_t> input(sizeof wait);
   std::memcpy(input.data(), &wait, sizeof wait);
   startRacer(session, false, calls::kCode_wexelTools_waitUntilBytesTransferred, std::move(input),
              sizeof(calls::wexelTools_waitUntilBytesTransferred_Out));
   Racer& r = *racers_.back();
   racers_.back()->channel = wait.dmaChannel;
   const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(kUntilAsleepMs);
   while (!r.done.load() && std::chrono::steady_clock::now() < end &&
          !qvsim::waitForThreadBlocked(r.thread.get_id(), 10))
   {
   }
}

// A reset on a thread of its own, racing the input's next steps.
void Board::racingResetOperation(Reader& in)
{
   const qvsim::SessionId session = sessionIn(in.u8());
   calls::dravk_reset_In reset{};
   reset.targetLevel = in.u8() % kLevelCount;
   if (session == 0)
   {
      return;
   }
   std::vector<uint8_t> input(sizeof reset);
   std::memcpy(input.data(), &reset, sizeof reset);
   startRacer(session, true, calls::kCode_dravk_reset, std::move(input),
              sizeof(calls::dravk_reset_Out));
   levelChanged_ = true;
}

// Ends the session's calls in flight before its close: its waits by signals (sent again
// while a wait has yet to reach its sleep), its resets by running to their end.
void Board::endCallsOf(qvsim::SessionId session)
{
   const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(kUntilEndedMs);
   for (const std::unique_ptr<Racer>& r : racers_)
   {
      if (r->session != session || r->reset || r->call)
      {
         continue;
      }
      while (!r->done.load())
      {
         if (std::chrono::steady_clock::now() > end)
         {
            finding("a wait still blocked after its process's signal");
         }
         qvsim::interruptEventWaiters();
         std::this_thread::sleep_for(std::chrono::milliseconds(1));
      }
   }
   for (const std::unique_ptr<Racer>& r : racers_)
   {
      if (r->session == session && r->reset && !waitsUntil(*r, 300000))
      {
         finding("a racing reset did not end");
      }
      if (r->session == session && r->call && !waitsUntil(*r, 120000))
      {
         finding("a call on a thread of its own did not end before its session's close");
      }
   }
}

// The waits whose sessions a reset invalidated must have ended with the reset.
void Board::checkWaitsAfterReset()
{
   for (const std::unique_ptr<Racer>& r : racers_)
   {
      if (r->reset || r->call || r->done.load())
      {
         continue;
      }
      const calls::qv5917_getSetupLevel_In in{};
      const qvsim::IoctlOutcome out =
          loader_->call(r->session, calls::kCode_qv5917_getSetupLevel, &in, sizeof in,
                        sizeof(calls::qv5917_getSetupLevel_Out));
      calls::qv5917_getSetupLevel_Out level{};
      std::memcpy(&level, out.output.data(), sizeof level);
      if (out.status == 0 && level.status == qv5917_driver::kStatusSessionInvalid &&
          !waitsUntil(*r, kUntilEndedMs))
      {
         finding("a wait still blocked after a reset invalidated its session");
      }
   }
}

// A cancel that answered 0 ends the session's wait on the channel.
void Board::checkWaitsAfterCancel(qvsim::SessionId session, uint32_t channel)
{
   for (const std::unique_ptr<Racer>& r : racers_)
   {
      if (!r->reset && !r->call && r->session == session && r->channel == channel &&
          !waitsUntil(*r, kUntilEndedMs))
      {
         finding("a wait still blocked after its cancel answered 0");
      }
   }
}

// Joins every racing reset and call (`after` names the step) or, at the input's end, every
// thread.
void Board::joinRacers(const char* after)
{
   const bool all = std::strcmp(after, "the input's join") != 0;
   for (auto it = racers_.begin(); it != racers_.end();)
   {
      Racer& r = **it;
      if (!all && !r.reset && !r.call)
      {
         ++it;
         continue;
      }
      if (!waitsUntil(r, 300000))
      {
         finding(std::string(r.reset  ? "a racing reset"
                             : r.call ? "a call on a thread of its own"
                                      : "a wait") +
                 " still running at " + after);
      }
      r.thread.join();
      it = racers_.erase(it);
   }
}

}  // namespace qvfuzz
