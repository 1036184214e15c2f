/*
 * Turns mask writes and queued cause words into the level of one interrupt pin. The mask hook
 * switches the master and the causes, queueCause() appends words, and reads of the dequeue
 * register take them off the front. Each of these paths ends in updatePin(), which compares
 * status() with the level last driven.
 */
#include <board/bridge_interrupts.h>

namespace qvsim::board
{

namespace
{

using namespace interrupts;

// The four paired causes: the cause bit, its "on" bit and its "off" bit in the mask register.
struct CausePair
{
   uint32_t cause;
   uint32_t on;
   uint32_t off;
};
constexpr CausePair kPairs[] = {
    {0x1000000u, 1u << 29, 1u << 28},
    {0x2000000u, 1u << 27, 1u << 26},
    {0x800u, 1u << 11, 1u << 10},
    {0x200u, 1u << 9, 1u << 8},
};
constexpr uint32_t kMasterOn = 1u << 31;
constexpr uint32_t kMasterOff = 1u << 30;

}  // namespace

void BridgeInterrupts::attachBridge(RegisterFile& bridge)
{
   bridge.onWrite(kMask, [this](Register& reg, const WriteEvent&)
                  { maskWritten(static_cast<uint32_t>(reg.written())); });
   RegisterDefinition status = RegisterDefinition::readOnly("InterruptStatus", kStatus, 4);
   status.onRead = [this](Register& reg) { reg.setValue(this->status()); };
   bridge.define(status);
   RegisterDefinition dequeueWord = RegisterDefinition::readOnly("InterruptDequeue", kDequeue, 4);
   dequeueWord.onRead = [this](Register& reg) { reg.setValue(dequeue()); };
   bridge.define(dequeueWord);
}

void BridgeInterrupts::connect(std::shared_ptr<InterruptPin> pin)
{
   InterruptWakeDeferral deferral;  // the pin rises under the lock, its thread wakes after
   std::lock_guard<BoardLock> guard(lock_);
   pin_ = std::move(pin);
   updatePin(true);
}

void BridgeInterrupts::queueCause(uint32_t word)
{
   InterruptWakeDeferral deferral;  // the pin rises under the lock, its thread wakes after
   std::lock_guard<BoardLock> guard(lock_);
   for (const CausePair& pair : kPairs)
   {
      // A DMA word such as 0x10000003 matches no pair, so it is queued even while the master is
      // off; the pin then rises when the master is switched on.
      if ((word & pair.cause) != 0 && (causes_ & pair.cause) == 0)
      {
         return;  // a paired cause that is switched off is not raised
      }
   }
   // dequeue() sets bit 30 from the queue at the moment of the read, so a bit passed in by the
   // caller must not survive.
   queue_.push_back(word & ~kMoreWords);
   updatePin();
}

void BridgeInterrupts::reset()
{
   std::lock_guard<BoardLock> guard(lock_);
   master_ = false;
   causes_ = 0;
   queue_.clear();
   // driven_ is left alone above, so a raised pin is seen as a change here and goes low.
   updatePin();
}

void BridgeInterrupts::maskWritten(uint32_t value)
{
   for (const CausePair& pair : kPairs)
   {
      if ((value & pair.on) != 0)
      {
         causes_ |= pair.cause;
      }
      // Tested after the on bit: 0xC00 carries both bits of cause 0x800 and leaves it off.
      if ((value & pair.off) != 0)
      {
         causes_ &= ~pair.cause;
      }
   }
   if ((value & kMasterOn) != 0)
   {
      master_ = true;
   }
   if ((value & kMasterOff) != 0)
   {
      master_ = false;
   }
   updatePin();
}

uint32_t BridgeInterrupts::status() const
{
   return master_ && !queue_.empty() ? 0x80000000u : 0u;
}

uint32_t BridgeInterrupts::dequeue()
{
   if (queue_.empty())
   {
      return 0;
   }
   uint32_t word = queue_.front();
   queue_.pop_front();
   // Tested after the pop: of two queued words the first is read with bit 30 and the second
   // without it, and only the second read lowers the pin.
   if (!queue_.empty())
   {
      word |= kMoreWords;
   }
   updatePin();
   return word;
}

void BridgeInterrupts::updatePin(bool always)
{
   const bool level = status() != 0;
   if (pin_ && (level != driven_ || always))
   {
      driven_ = level;
      pin_->set(level);
   }
}

}  // namespace qvsim::board
