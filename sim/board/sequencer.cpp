/*
 * Turns register writes into work on a local RAM and runs the programs stored there. attach() must
 * come first, because the write handlers, the interpreter and the event hooks all reach the
 * registers through space_. A force interprets the whole program at once, but only collects its
 * events; a scheduled action applies them after the program's simulated duration. The write
 * handlers and that action run with the board's lock already held, while the public accessors take
 * it themselves.
 */
#include <board/sequencer.h>

namespace qvsim::board
{

namespace
{

// Sequencer addresses count 32-bit words and register file offsets count bytes: 0x1020 becomes
// 0x4080.
constexpr uint64_t at(uint32_t address)
{
   return 4ull * address;
}

// The opcode is the top six bits. For example, 0x1C00000200000100 has opcode 7, function 2 and, in
// its low half, the call target 0x100.
uint32_t opcodeOf(uint64_t word)
{
   return static_cast<uint32_t>(word >> 58);
}
uint32_t functionOf(uint64_t word)
{
   return static_cast<uint32_t>((word >> 32) & 0xF);
}
uint32_t regAddressOf(uint64_t word)
{
   return static_cast<uint32_t>((word >> 32) & 0xFFFF);
}

constexpr uint32_t kOpcodePostEvent = 1;
constexpr uint32_t kOpcodeRegRead = 2;
constexpr uint32_t kOpcodeFlow = 7;
constexpr uint32_t kCall = 2;
constexpr uint32_t kEnd = 3;
constexpr uint32_t kCallRead = 4;
constexpr uint32_t kEndOfRam = 5;
constexpr uint64_t kRunningBit = 1ull << 19;
constexpr uint64_t kStoppedBit = 1ull << 0;

}  // namespace

Sequencer::Sequencer(BoardLock& lock, EventScheduler& scheduler)
    : lock_(lock), scheduler_(scheduler), ram_(seq::kLocalRamWords, 0)
{
   installDefaultHooks();
}

void Sequencer::attach(RegisterFile& space)
{
   space_ = &space;
   space.onWrite(at(seq::kWriteAddress), [this](Register& r, const WriteEvent&) { writeAddressWritten(r); });
   space.onWrite(at(seq::kReadAddress), [this](Register& r, const WriteEvent&) { readAddressWritten(r); });
   space.onWrite(at(seq::kInterruptControlStatus),
                 [this](Register& r, const WriteEvent&) { controlWritten(r); });
   space.onWrite(at(seq::kInterruptForcing), [this](Register& r, const WriteEvent&) { forcingWritten(r); });
}

void Sequencer::writeAddressWritten(Register& reg)
{
   const uint64_t address = reg.written();
   if (address >= seq::kLocalRamWords)
   {
      ++dropped_;
      return;
   }
   // The store takes whatever the two latches hold now, so both halves must be in place before the
   // address is written.
   ram_[address] = (space_->value(at(seq::kCommandHigh)) << 32) | space_->value(at(seq::kCommandLow));
}

void Sequencer::readAddressWritten(Register& reg)
{
   const uint64_t address = reg.written();
   if (address >= seq::kLocalRamWords)
   {
      ++dropped_;
      return;
   }
   // setValue() runs no hooks, so loading the latches triggers no further action.
   space_->setValue(at(seq::kCommandHigh), ram_[address] >> 32);
   space_->setValue(at(seq::kCommandLow), ram_[address] & 0xFFFFFFFFu);
}

void Sequencer::controlWritten(Register& reg)
{
   // The control bit is taken from the write side, since bit 0 of the read side is the pending bit
   // of source 0.
   if ((reg.written() & 1u) == 0)
   {
      return;
   }
   const uint64_t config = space_->written(at(seq::kInterruptConfig));
   // Three bits can also name 6 and 7, which have no binding slot and are refused below. A config
   // of 0x25 gives source 5 and priority 2.
   const uint32_t source = static_cast<uint32_t>(config & 0x7);
   if (source >= seq::kSources)
   {
      return;
   }
   bindings_[source].bound = true;
   bindings_[source].address = static_cast<uint32_t>(space_->written(at(seq::kInterruptAddress)));
   bindings_[source].priority = static_cast<uint32_t>((config >> 4) & 0x7);
}

void Sequencer::forcingWritten(Register& reg)
{
   const uint32_t source = static_cast<uint32_t>(reg.written() & 0xF);
   if (source >= seq::kSources || !bindings_[source].bound)
   {
      return;
   }
   // Set before the outcome is known, so a program that never ends leaves its source pending and
   // counts as started but not ended.
   setPending(source, true);
   ++started_;
   Run run = interpret(bindings_[source].address);
   if (!run.ends)
   {
      return;
   }
   // A program of three words with no extra time completes 150 ns after the force. The hooks are
   // looked up at completion, so one replaced in the meantime takes effect.
   scheduler_.after(run.steps * kStepNanoseconds + extraNs_, [this, source, events = run.events] {
      for (uint32_t id : events)
      {
         events_.push_back(id);
         auto hook = hooks_.find(id);
         if (hook != hooks_.end())
         {
            hook->second(*space_);
         }
      }
      ++ended_;
      // Cleared after the hooks, so once the bit reads 0 the effects of the events are already
      // visible.
      setPending(source, false);
   });
}

// Walks the program without changing any register. Every early return leaves `ends` false, which
// the caller treats as a hang; only an outermost end word or an end-of-RAM word sets it.
Sequencer::Run Sequencer::interpret(uint32_t start) const
{
   struct Frame
   {
      uint32_t returnTo;
      std::vector<uint32_t> reads;
   };
   Run run;
   if (hangs_)
   {
      return run;
   }
   std::vector<Frame> frames(1, Frame{0, {}});
   uint32_t pc = start;
   while (run.steps < kStepLimit)
   {
      // A zeroed word does nothing, so a start in empty RAM runs on to the end of the RAM and
      // hangs here.
      if (pc >= seq::kLocalRamWords || (hangsAtSet_ && pc == hangsAt_))
      {
         return run;
      }
      const uint64_t word = ram_[pc];
      ++run.steps;
      uint32_t next = pc + 1;
      const uint32_t opcode = opcodeOf(word);
      if (opcode == kOpcodeFlow)
      {
         const uint32_t function = functionOf(word);
         if (function == kEnd || function == kEndOfRam)
         {
            if (function == kEndOfRam || frames.size() == 1)
            {
               run.ends = true;
               return run;
            }
            next = frames.back().returnTo;
            frames.pop_back();
         }
         else if (function == kCall || function == kCallRead)
         {
            const std::vector<uint32_t>& reads = frames.back().reads;
            // Without an earlier register read in this frame there is no target, so the word is
            // passed over, though it still counts as a step.
            if (function == kCallRead && reads.empty())
            {
               pc = next;
               continue;
            }
            // The outermost frame counts too: 63 nested calls fit and the next one hangs.
            if (frames.size() >= kStackDepth)
            {
               return run;
            }
            // The target is read before push_back(), which may move the frames and invalidate
            // `reads`.
            const uint32_t target = function == kCall ? static_cast<uint32_t>(word) : reads.front();
            frames.push_back(Frame{next, {}});
            next = target;
         }
      }
      else if (opcode == kOpcodeRegRead)
      {
         const uint64_t offset = at(regAddressOf(word));
         // Registers are read at the time of the force, not at completion, and without read side
         // effects. An address with no register gives 0.
         frames.back().reads.push_back(space_->has(offset) ? static_cast<uint32_t>(space_->value(offset)) : 0);
      }
      else if (opcode == kOpcodePostEvent && regAddressOf(word) == seq::kEventAddress)
      {
         run.events.push_back(static_cast<uint32_t>(word));
      }
      pc = next;
   }
   return run;
}

void Sequencer::setPending(uint32_t source, bool on)
{
   // Changes the read side only, so the control value last written stays as it was.
   space_->at(at(seq::kInterruptControlStatus)).setBits(1ull << source, on);
}

void Sequencer::installDefaultHooks()
{
   hooks_.clear();
   hooks_[seq::kStopEvent] = [](RegisterFile& space) {
      space.at(at(seq::kSequencerStatus)).setBits(kRunningBit, false);
      space.at(at(seq::kChannelConfigStatus)).setBits(kStoppedBit, true);
   };
}

uint64_t Sequencer::ramWord(uint32_t address) const
{
   std::lock_guard<BoardLock> guard(lock_);
   // An address past the RAM throws std::out_of_range here, unlike the register path, which counts
   // it as dropped.
   return ram_.at(address);
}

void Sequencer::setRamWord(uint32_t address, uint64_t word)
{
   std::lock_guard<BoardLock> guard(lock_);
   ram_.at(address) = word;
}

InterruptBinding Sequencer::binding(uint32_t source) const
{
   std::lock_guard<BoardLock> guard(lock_);
   return bindings_[source];
}

bool Sequencer::pending(uint32_t source) const
{
   std::lock_guard<BoardLock> guard(lock_);
   return (space_->value(at(seq::kInterruptControlStatus)) >> source) & 1u;
}

uint64_t Sequencer::droppedAccesses() const
{
   std::lock_guard<BoardLock> guard(lock_);
   return dropped_;
}

uint64_t Sequencer::programsStarted() const
{
   std::lock_guard<BoardLock> guard(lock_);
   return started_;
}

uint64_t Sequencer::programsEnded() const
{
   std::lock_guard<BoardLock> guard(lock_);
   return ended_;
}

std::vector<uint32_t> Sequencer::events() const
{
   std::lock_guard<BoardLock> guard(lock_);
   return events_;
}

uint64_t Sequencer::eventCount(uint32_t id) const
{
   std::lock_guard<BoardLock> guard(lock_);
   uint64_t n = 0;
   for (uint32_t e : events_)
   {
      n += e == id;
   }
   return n;
}

void Sequencer::onEvent(uint32_t id, std::function<void(RegisterFile&)> hook)
{
   std::lock_guard<BoardLock> guard(lock_);
   // Replaces any hook of that id, including the default one: a new stop hook must change the
   // status bits itself if they are still wanted.
   hooks_[id] = std::move(hook);
}

void Sequencer::setHangs(bool on)
{
   std::lock_guard<BoardLock> guard(lock_);
   hangs_ = on;
}

void Sequencer::setHangsAt(uint32_t address)
{
   std::lock_guard<BoardLock> guard(lock_);
   hangsAtSet_ = true;
   hangsAt_ = address;
}

void Sequencer::clearHangsAt()
{
   std::lock_guard<BoardLock> guard(lock_);
   hangsAtSet_ = false;
}

void Sequencer::setExtraNanoseconds(uint64_t nanoseconds)
{
   std::lock_guard<BoardLock> guard(lock_);
   extraNs_ = nanoseconds;
}

void Sequencer::reset()
{
   std::lock_guard<BoardLock> guard(lock_);
   ram_.assign(seq::kLocalRamWords, 0);
   for (InterruptBinding& b : bindings_)
   {
      b = InterruptBinding();
   }
   events_.clear();
   dropped_ = started_ = ended_ = 0;
   hangs_ = hangsAtSet_ = false;
   extraNs_ = 0;
   // Hooks added through onEvent() are lost here and must be added again; the attachment to the
   // register space stays.
   installDefaultHooks();
}

}  // namespace qvsim::board
