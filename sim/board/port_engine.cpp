/*
 * Carries one 32-bit access at a time to register blocks looked up by port and selector. A command
 * word enters through commandWritten, which decodes and logs it, then completes it at once or
 * schedules that on the board's clock. The setters and queries take the lock themselves;
 * commandWritten and complete do not, so their caller must hold it.
 */
#include <board/port_engine.h>

namespace qvsim::board
{

void PortEngine::attach(uint8_t port, uint8_t selector, std::shared_ptr<RegisterFile> target)
{
   std::lock_guard<BoardLock> guard(lock_);
   // Port 2, selector 3 gives the key 0x0203; attaching there again replaces the block.
   targets_[static_cast<uint16_t>(port << 8 | selector)] = std::move(target);
}

std::shared_ptr<RegisterFile> PortEngine::target(uint8_t port, uint8_t selector) const
{
   std::lock_guard<BoardLock> guard(lock_);
   auto it = targets_.find(static_cast<uint16_t>(port << 8 | selector));
   return it != targets_.end() ? it->second : nullptr;
}

void PortEngine::setCompletionDelay(uint64_t microseconds)
{
   std::lock_guard<BoardLock> guard(lock_);
   delayUs_ = microseconds;
}

void PortEngine::setNeverComplete(bool never)
{
   std::lock_guard<BoardLock> guard(lock_);
   never_ = never;
}

void PortEngine::reset()
{
   std::lock_guard<BoardLock> guard(lock_);
   delayUs_ = 0;
   pending_ = false;
   if (completion_ != 0)
   {
      scheduler_.cancel(completion_);
      completion_ = 0;
   }
   never_ = false;
   transactions_.clear();
   unclaimed_ = 0;
}

std::vector<PortTransaction> PortEngine::transactions() const
{
   std::lock_guard<BoardLock> guard(lock_);
   return transactions_;
}

void PortEngine::clearTransactions()
{
   std::lock_guard<BoardLock> guard(lock_);
   transactions_.clear();
   // With pending_ false, a completion still scheduled does nothing, as its index into the log is
   // stale.
   pending_ = false;
}

uint64_t PortEngine::unclaimedCommands() const
{
   std::lock_guard<BoardLock> guard(lock_);
   return unclaimed_;
}

void PortEngine::commandWritten(Register& command, Register& data)
{
   const uint64_t word = command.written();
   const bool write = (word & kWriteBit) != 0;
   const bool read = (word & kReadBit) != 0;
   // Equal bits return before anything changes, so a command in flight goes on.
   if (write == read)
   {
      return;
   }
   // A new command drops one still in flight.
   command.setBits(kDoneBit, false);
   if (completion_ != 0)
   {
      scheduler_.cancel(completion_);
      completion_ = 0;
   }
   PortTransaction t;
   t.write = write;
   // For example, 0x10200302 reads address 0x10 of port 2, selector 3.
   t.selector = static_cast<uint8_t>((word >> 8) & 0x7);
   t.port = static_cast<uint8_t>((word >> 20) & 0xF);
   t.address = static_cast<uint8_t>(word >> 24);
   t.value = write ? static_cast<uint32_t>(data.value()) : 0;
   transactions_.push_back(t);
   // An index stays good when the vector grows and moves its elements.
   pendingIndex_ = transactions_.size() - 1;
   pending_ = true;
   if (never_)
   {
      return;
   }
   if (delayUs_ == 0)
   {
      complete(command, data);
      return;
   }
   // The registers belong to the board, which owns this engine and its scheduler.
   completion_ = scheduler_.after(delayUs_ * 1000, [this, &command, &data] {
      completion_ = 0;
      // Both are tested again because the log or the knob may have changed during the delay.
      if (pending_ && !never_)
      {
         complete(command, data);
      }
   });
}

void PortEngine::complete(Register& command, Register& data)
{
   pending_ = false;
   PortTransaction& t = transactions_[pendingIndex_];
   auto it = targets_.find(static_cast<uint16_t>(t.port << 8 | t.selector));
   RegisterFile* target = it != targets_.end() ? it->second.get() : nullptr;
   if (target == nullptr)
   {
      ++unclaimed_;
   }
   if (t.write)
   {
      if (target != nullptr)
      {
         target->write(t.address, 4, t.value);
      }
   }
   else
   {
      t.value = target != nullptr ? static_cast<uint32_t>(target->read(t.address, 4)) : ~0u;
      data.setValue(t.value);
   }
   t.completed = true;
   // Done is set last, after the data register holds the value read.
   command.setBits(kDoneBit, true);
}

}  // namespace qvsim::board
