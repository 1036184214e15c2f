/*
 * Counts protocol violations and passes them to one process-wide handler, which a mutex guards
 * while the count is atomic.
 */
#include <board/protocol_violations.h>

#include <atomic>
#include <mutex>

namespace qvsim::board
{

namespace
{

std::mutex& handlerMutex()
{
   static std::mutex mutex;
   return mutex;
}

ProtocolViolationHandler& handlerSlot()
{
   static ProtocolViolationHandler handler;
   return handler;
}

std::atomic<uint64_t> violations{0};

}  // namespace

ProtocolViolationHandler setProtocolViolationHandler(ProtocolViolationHandler handler)
{
   std::lock_guard<std::mutex> guard(handlerMutex());
   ProtocolViolationHandler previous = std::move(handlerSlot());
   handlerSlot() = std::move(handler);
   return previous;
}

void reportProtocolViolation(const std::string& block, const std::string& what)
{
   ++violations;
   // The handler is copied under the mutex and called after its release, so it may install another
   // handler without a deadlock.
   ProtocolViolationHandler handler;
   {
      std::lock_guard<std::mutex> guard(handlerMutex());
      handler = handlerSlot();
   }
   if (handler)
   {
      handler(ProtocolViolation{block, what});
   }
}

uint64_t protocolViolationCount()
{
   return violations.load();
}

}  // namespace qvsim::board
