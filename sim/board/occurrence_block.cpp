/*
 * Keeps the error latches of up to 256 inputs and the first error ID, and mirrors them into
 * registers. Errors arrive through injectError(), commands through the write handlers that
 * attach() installs; both change the state, pass through latch() where an error is to be recorded,
 * and end in updateRegisters(), which publishes the result. The public methods other than attach()
 * take the board's lock, while the handlers and private helpers take none themselves.
 */
#include <board/occurrence_block.h>

namespace qvsim::board
{

namespace
{

constexpr uint64_t kClearAll = 1u << 10;
constexpr uint64_t kLatchedBit = 1u << 14;
constexpr uint64_t kIdMask = 0x3FF;
constexpr unsigned kActionEnable = 1;
constexpr unsigned kActionDisable = 2;

}  // namespace

OccurrenceBlock::Layout OccurrenceBlock::nonIsolatedBoard()
{
   return {"Niso", kConfig, kMux, kOccurrence, 1u << 0, 1u << 4};
}

OccurrenceBlock::Layout OccurrenceBlock::isolatedBoard()
{
   // Isolated addresses are word numbers and the register file counts bytes, hence the factor 4:
   // word 0x40 lies at offset 0x100 and word 0x41 at 0x104.
   return {"IsoBoard", 4 * 0x8, 4 * 0x40, 4 * 0x41, 1u << 0, 1u << 4};
}

OccurrenceBlock::Layout OccurrenceBlock::isolatedChannel()
{
   return {"IsoChannel", 4 * 0x1200, 4 * 0x118D, 4 * 0x118E, 1u << 0, 1u << 1};
}

void OccurrenceBlock::attach(RegisterFile& registers)
{
   // The configuration word may carry other fields of the design (the isolated channel's
   // configuration, whose read side is the channel status): the block then only listens to its
   // writes and leaves its read side alone.
   if (registers.has(layout_.config))
   {
      config_ = &registers.at(layout_.config);
      // Copied before setOnWrite() replaces it, so that the design's own handler still runs, ahead
      // of the block's. A handler set later without the same chaining would cut the block off from
      // its commands.
      auto earlier = config_->definition().onWrite;
      config_->setOnWrite(
          [this, earlier](Register& reg, const WriteEvent& event)
          {
             if (earlier)
             {
                earlier(reg, event);
             }
             configWritten(event);
          });
      ownsConfig_ = false;
   }
   else
   {
      RegisterDefinition config;
      config.name = layout_.prefix + "ErrorManagerConfig";
      config.offset = layout_.config;
      config.access = Access::WriteOnly;
      config.onWrite = [this](Register&, const WriteEvent& event) { configWritten(event); };
      config_ = &registers.define(config);
      ownsConfig_ = true;
   }

   RegisterDefinition mux;
   mux.name = layout_.prefix + "OccurrenceMuxConfigStatus";
   mux.offset = layout_.mux;
   mux.access = Access::WriteOnly;
   mux.onWrite = [this](Register&, const WriteEvent& event) { muxWritten(event); };
   mux_ = &registers.define(mux);

   RegisterDefinition occurrence;
   occurrence.name = layout_.prefix + "Occurrence";
   occurrence.offset = layout_.occurrence;
   occurrence.access = Access::WriteOnly;  // written by whole-map flushes; reads the latch
   occurrence_ = &registers.define(occurrence);
   // Publishes errors injected before the block was attached, which until now lived only in the
   // block's state.
   updateRegisters();
}

// The input wraps at 256 and the ID is cut to 10 bits. A one-time error on a disabled input is
// lost, whereas a persistent one is remembered and latches once the input is enabled.
void OccurrenceBlock::injectError(unsigned input, uint16_t id, bool persistent)
{
   std::lock_guard<BoardLock> guard(lock_);
   Input& in = inputs_[input % kInputs];
   if (persistent)
   {
      in.asserted = true;
      in.assertedId = static_cast<uint16_t>(id & kIdMask);
   }
   latch(input % kInputs, static_cast<uint16_t>(id & kIdMask));
   updateRegisters();
}

void OccurrenceBlock::withdrawError(unsigned input)
{
   std::lock_guard<BoardLock> guard(lock_);
   // Only stops the error from latching again; an existing latch stays until a clear, and the
   // first error until the manager is enabled or the block reset.
   inputs_[input % kInputs].asserted = false;
}

bool OccurrenceBlock::managerEnabled() const
{
   std::lock_guard<BoardLock> guard(lock_);
   return managerEnabled_;
}

bool OccurrenceBlock::inputEnabled(unsigned input) const
{
   std::lock_guard<BoardLock> guard(lock_);
   auto it = inputs_.find(input);
   // An input without an entry has never been touched and counts as enabled, the default of Input.
   return it == inputs_.end() ? Input{}.enabled : it->second.enabled;
}

bool OccurrenceBlock::inputLatched(unsigned input) const
{
   std::lock_guard<BoardLock> guard(lock_);
   auto it = inputs_.find(input);
   return it != inputs_.end() && it->second.latched;
}

uint16_t OccurrenceBlock::firstError() const
{
   std::lock_guard<BoardLock> guard(lock_);
   return firstError_;
}

void OccurrenceBlock::reset()
{
   std::lock_guard<BoardLock> guard(lock_);
   // Dropping the entries also forgets persistent errors and re-enables disabled inputs.
   inputs_.clear();
   selected_ = 0;
   managerEnabled_ = true;
   firstError_ = 0;
   updateRegisters();
}

// A latched input keeps its ID, yet a new error can still become the first error. If input 5 holds
// 0x12, the manager is enabled again and 0x34 arrives there, the input keeps 0x12 and the first
// error becomes 0x34. An ID of 0 latches the input but leaves the first-error slot free.
void OccurrenceBlock::latch(unsigned input, uint16_t id)
{
   Input& in = inputs_[input];
   if (!in.enabled)
   {
      return;
   }
   if (!in.latched)
   {
      in.latched = true;
      in.id = id;
   }
   if (managerEnabled_ && firstError_ == 0)
   {
      firstError_ = id;
   }
}

void OccurrenceBlock::configWritten(const WriteEvent& event)
{
   if (event.data & layout_.enableBit)
   {
      managerEnabled_ = true;
      firstError_ = 0;
      // Runs in ascending input order: with persistent errors 0x20 on input 7 and 0x11 on input 3,
      // both enabled, the first error becomes 0x11. Latches of withdrawn or one-time errors do not
      // count again.
      for (auto& [input, in] : inputs_)
      {
         if (in.asserted)
         {
            latch(input, in.assertedId);
         }
      }
   }
   // Handled last, so a word with both bits ends disabled but keeps the first error just captured.
   if (event.data & layout_.disableBit)
   {
      managerEnabled_ = false;
   }
   updateRegisters();
}

void OccurrenceBlock::muxWritten(const WriteEvent& event)
{
   // Each write moves the selection, even one meant only to clear. For example, 0x10050000 selects
   // input 5 and enables it.
   selected_ = static_cast<unsigned>((event.data >> 16) & 0xFF);
   const unsigned action = static_cast<unsigned>((event.data >> 28) & 0xF);
   // A plain selection has action 0 and must skip this block, or it would disable the input.
   // Disabling leaves an existing latch in place.
   if (action == kActionEnable || action == kActionDisable)
   {
      Input& in = inputs_[selected_];
      in.enabled = action == kActionEnable;
      if (in.enabled && in.asserted)
      {
         latch(selected_, in.assertedId);
      }
   }
   // The first error survives a clear. Persistent errors latch again below, except on disabled
   // inputs, which latch() turns away.
   if (event.data & kClearAll)
   {
      for (auto& [input, in] : inputs_)
      {
         in.latched = false;
         in.id = 0;
      }
      for (auto& [input, in] : inputs_)
      {
         if (in.asserted)
         {
            latch(input, in.assertedId);
         }
      }
   }
   updateRegisters();
}

void OccurrenceBlock::updateRegisters()
{
   // Before attach() there are no registers to write; the state is kept and published later.
   if (config_ == nullptr)
   {
      return;
   }
   if (ownsConfig_)
   {
      config_->setValue(0);
   }
   uint64_t status = 0;
   auto it = inputs_.find(selected_);
   if (it != inputs_.end() && it->second.latched)
   {
      // ID 0x12 on the selected input reads as 0x4012; an unlatched input reads 0.
      status = kLatchedBit | it->second.id;
   }
   mux_->setValue(status);
   occurrence_->setValue(firstError_);
}

}  // namespace qvsim::board
