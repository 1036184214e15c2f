/*
 * Models a word queue behind two registers, a data word and a control word that doubles as status.
 * attach() installs handlers that move words in or out on register accesses, while takeWords() and
 * push() work the other end of the same deque. Whatever changes the queue or the reset flag ends
 * in updateStatus(), which keeps the status readable by the driver in step.
 */
#include <board/stream_fifo.h>

#include <algorithm>

namespace qvsim::board
{

StreamFifo::StreamFifo(BoardLock& lock, std::string name, uint64_t dataOffset,
                       uint64_t controlOffset, bool command)
    : lock_(lock),
      name_(std::move(name)),
      dataOffset_(dataOffset),
      controlOffset_(controlOffset),
      command_(command)
{
}

// The handlers capture this, so the FIFO must outlive any use of the registers. The closing update
// publishes words pushed before attaching.
void StreamFifo::attach(RegisterFile& registers)
{
   RegisterDefinition data;
   data.name = name_ + "Data";
   data.offset = dataOffset_;
   data.width = 4;
   if (command_)
   {
      data.access = Access::WriteOnly;
      data.onWrite = [this](Register& reg, const WriteEvent&) { dataWritten(reg); };
   }
   else
   {
      data.access = Access::ReadOnly;
      data.onRead = [this](Register& reg) { dataRead(reg); };
   }
   data_ = &registers.define(data);

   RegisterDefinition control;
   control.name = name_ + "ControlStatus";
   control.offset = controlOffset_;
   control.width = 4;
   control.access = Access::WriteOnly;
   control.onWrite = [this](Register&, const WriteEvent& event) { controlWritten(event); };
   control_ = &registers.define(control);
   updateStatus();
}

std::vector<uint32_t> StreamFifo::takeWords()
{
   std::lock_guard<BoardLock> guard(lock_);
   std::vector<uint32_t> out(words_.begin(), words_.end());
   words_.clear();
   updateStatus();
   return out;
}

void StreamFifo::push(const std::vector<uint32_t>& words)
{
   std::lock_guard<BoardLock> guard(lock_);
   words_.insert(words_.end(), words.begin(), words.end());
   // Pushing an empty vector moves no word, so reset complete stays set.
   if (!words.empty())
   {
      resetComplete_ = false;
   }
   updateStatus();
}

size_t StreamFifo::fillLevel() const
{
   std::lock_guard<BoardLock> guard(lock_);
   return words_.size();
}

uint64_t StreamFifo::resets() const
{
   std::lock_guard<BoardLock> guard(lock_);
   return resets_;
}

void StreamFifo::reset()
{
   std::lock_guard<BoardLock> guard(lock_);
   words_.clear();
   resetComplete_ = false;
   resets_ = 0;
   updateStatus();
}

void StreamFifo::dataWritten(Register& data)
{
   words_.push_back(static_cast<uint32_t>(data.written()));
   resetComplete_ = false;
   updateStatus();
}

// An empty queue yields 0 and leaves reset complete alone, since no word moved.
void StreamFifo::dataRead(Register& data)
{
   uint32_t word = 0;
   if (!words_.empty())
   {
      word = words_.front();
      words_.pop_front();
      resetComplete_ = false;
   }
   data.setValue(word);
   updateStatus();
}

// The status is rewritten even without the strobe, so the word just written does not stay behind
// as the status.
void StreamFifo::controlWritten(const WriteEvent& event)
{
   if ((event.data & kResetBit) != 0)
   {
      words_.clear();
      resetComplete_ = true;
      ++resets_;
   }
   updateStatus();
}

void StreamFifo::updateStatus()
{
   // Before attach() there is no register to update; the queue still works.
   if (control_ == nullptr)
   {
      return;
   }
   // Clamped rather than masked: 65536 words show as 65535, where masking would show 0.
   const uint64_t level = std::min<uint64_t>(words_.size(), kFillMask);
   control_->setValue(level | (resetComplete_ ? kResetBit : 0));
}

}  // namespace qvsim::board
