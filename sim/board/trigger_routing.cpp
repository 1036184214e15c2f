/*
 * Simulates the side effects of trigger routing registers by hooking their writes. attach()
 * installs the handlers; from then on mux writes update a set of enabled inputs per mux, line
 * writes settle a direction flag, and an override write stores trigger codes according to those
 * sets. Mux, line and mode writes also go into one log in the order they arrive, which tests read
 * through writes(). The queries and knobs take the board's lock; the write handlers do not take it
 * themselves.
 */
#include <board/trigger_routing.h>

#include <iomanip>

namespace qvsim::board
{

namespace
{

// The isolated word addresses of the trigger muxes that routes program.
struct MuxRun
{
   uint32_t first;
   uint32_t count;
};
// Each run covers consecutive word addresses: {0x90, 14} stands for 0x90 to 0x9D. A mux used in
// kTriggers must lie in one of these runs, or its writes are not tracked and its trigger cannot
// fire.
const MuxRun kMuxRuns[] = {
    {0x90, 14},
    {trig::kIsoChannel + 0xA0, 5},
    {trig::kIsoChannel + 0x180, 5},
    {trig::kIsoChannel + 0x186, 1},
    {trig::kIsoChannel + 0x188, 5},
    {trig::kIsoChannel + 0x18F, 1},
};

constexpr uint32_t kClearAll = 1u << 31;
constexpr unsigned kActionShift = 28;
constexpr uint32_t kActionMask = 0x7;
constexpr uint32_t kActionEnable = 1;
constexpr uint32_t kActionDisable = 2;
constexpr unsigned kInputShift = 16;
constexpr uint32_t kOccurrenceMask = 0x3FF;

// The overridable triggers: the override word's bit, the trigger's mux, its occurrence word
// and its code.
struct Trigger
{
   uint32_t bit;
   uint32_t mux;
   uint32_t occurrence;
   uint32_t code;
};
const Trigger kTriggers[] = {
    {1u << 0, trig::kIsoChannel + 0x180, trig::kIsoChannel + 0x185, 0x100},
    {1u << 1, trig::kIsoChannel + 0x181, trig::kIsoChannel + 0x185, 0x101},
    {1u << 2, trig::kIsoChannel + 0x182, trig::kIsoChannel + 0x185, 0x102},
    {1u << 4, trig::kIsoChannel + 0x186, trig::kIsoChannel + 0x187, 0x104},
};

// Isolated registers are numbered in 32-bit words, while the register file takes byte offsets:
// word 0x90 is at 0x240.
uint64_t wordOffset(uint32_t address)
{
   return 4ull * address;
}

}  // namespace

// The width applies only to the value, so the address is not padded: "iso 0x90 = 0x90050000". Base
// and fill persist on a stream, hence they are put back at the end.
std::ostream& operator<<(std::ostream& out, const TriggerWrite& write)
{
   return out << (write.space == TriggerWrite::Space::NonIsolated ? "niso 0x" : "iso 0x")
              << std::hex << write.address << " = 0x" << std::setw(8) << std::setfill('0')
              << write.value << std::dec << std::setfill(' ');
}

void TriggerRouting::attach(RegisterFile& nonIsolated, RegisterFile& isolated)
{
   for (const MuxRun& run : kMuxRuns)
   {
      for (uint32_t address = run.first; address < run.first + run.count; ++address)
      {
         // Creates the entry with no input enabled, so the mux is known before its first write.
         muxes_[address];
         isolated.onWrite(wordOffset(address), [this, address](Register&, const WriteEvent& event)
                          { muxWritten(address, event); });
      }
   }
   for (unsigned line = 0; line < trig::kPxiLines; ++line)
   {
      // Already a byte offset, so the log holds byte offsets for non-isolated registers and word
      // addresses for isolated ones.
      const uint32_t offset = static_cast<uint32_t>(trig::kPxiConfig0 + 4 * line);
      nonIsolated.onWrite(offset, [this, offset](Register& reg, const WriteEvent&)
                          { lineWritten(TriggerWrite::Space::NonIsolated, offset, reg, false); });
   }
   for (unsigned line = 0; line < trig::kGpioLines; ++line)
   {
      const uint32_t config = trig::kGpioConfig0 + line;
      // The knob is looked up when the write happens, so changing it later affects the next write
      // without attaching again.
      isolated.onWrite(wordOffset(config), [this, config, line](Register& reg, const WriteEvent&)
                       { lineWritten(TriggerWrite::Space::Isolated, config, reg, gpioStuck_[line]); });
      const uint32_t mode = trig::kGpioMode0 + line;
      isolated.onWrite(wordOffset(mode), [this, mode](Register& reg, const WriteEvent&)
                       { log(TriggerWrite::Space::Isolated, mode, static_cast<uint32_t>(reg.value())); });
   }
   isolated.onWrite(wordOffset(trig::kOverride), [this, &isolated](Register&, const WriteEvent& event)
                    { overrideWritten(isolated, event); });
}

// Clearing comes before the action, so one word can replace the whole selection: 0x90050000 has
// bit 31 set, action 1 and input 5, and leaves only input 5 enabled. Other action values change no
// input, but the write is still logged.
void TriggerRouting::muxWritten(uint32_t address, const WriteEvent& event)
{
   const uint32_t word = static_cast<uint32_t>(event.data);
   log(TriggerWrite::Space::Isolated, address, word);
   std::bitset<256>& enabled = muxes_[address];
   if ((word & kClearAll) != 0)
   {
      enabled.reset();
   }
   const uint32_t action = (word >> kActionShift) & kActionMask;
   const unsigned input = (word >> kInputShift) & 0xFF;
   if (action == kActionEnable)
   {
      enabled.set(input);
   }
   else if (action == kActionDisable)
   {
      enabled.reset(input);
   }
}

// A trigger fires only if its bit is written and input 0 of its mux is enabled. Three triggers
// share one occurrence word, and the last match in table order wins: writing 0x3 with both muxes
// enabled leaves code 0x101. Bits above the low ten are preserved.
void TriggerRouting::overrideWritten(RegisterFile& isolated, const WriteEvent& event)
{
   for (const Trigger& trigger : kTriggers)
   {
      if ((event.data & trigger.bit) != 0 && muxes_[trigger.mux].test(0))
      {
         Register& occurrence = isolated.at(wordOffset(trigger.occurrence));
         occurrence.setValue((occurrence.value() & ~uint64_t{kOccurrenceMask}) | trigger.code);
      }
   }
}

// Logs the written word before the stable flag is adjusted, so the log shows what the driver sent.
// The flag then follows the direction bit at once; a stuck line skips this step, so a driver
// waiting for the change does not see it.
void TriggerRouting::lineWritten(TriggerWrite::Space space, uint32_t address, Register& reg,
                                 bool stuck)
{
   log(space, address, static_cast<uint32_t>(reg.written()));
   if (!stuck)
   {
      reg.setBits(trig::kDirectionStable, (reg.value() & trig::kDirection) != 0);
   }
}

void TriggerRouting::log(TriggerWrite::Space space, uint32_t address, uint32_t value)
{
   writes_.push_back({space, address, value});
}

// An unknown mux or an input above 255 gives false; the range test comes first because
// bitset::test throws when out of range.
bool TriggerRouting::inputEnabled(uint32_t muxAddress, unsigned input) const
{
   std::lock_guard<BoardLock> guard(lock_);
   auto it = muxes_.find(muxAddress);
   return it != muxes_.end() && input < 256 && it->second.test(input);
}

std::vector<unsigned> TriggerRouting::enabledInputs(uint32_t muxAddress) const
{
   std::lock_guard<BoardLock> guard(lock_);
   std::vector<unsigned> inputs;
   auto it = muxes_.find(muxAddress);
   // For an unknown mux the loop never starts, so the list is empty. Inputs come out in ascending
   // order.
   for (unsigned input = 0; it != muxes_.end() && input < 256; ++input)
   {
      if (it->second.test(input))
      {
         inputs.push_back(input);
      }
   }
   return inputs;
}

void TriggerRouting::setGpioStableStuck(unsigned line, bool stuck)
{
   std::lock_guard<BoardLock> guard(lock_);
   // Line numbers wrap at kGpioLines, which keeps the index in range.
   gpioStuck_[line % trig::kGpioLines] = stuck;
}

std::vector<TriggerWrite> TriggerRouting::writes() const
{
   std::lock_guard<BoardLock> guard(lock_);
   return writes_;
}

void TriggerRouting::clearWrites()
{
   std::lock_guard<BoardLock> guard(lock_);
   writes_.clear();
}

// Clears the bits but keeps the map's entries, and the handlers stay installed, so no second
// attach() is needed. Register values are not touched here.
void TriggerRouting::reset()
{
   std::lock_guard<BoardLock> guard(lock_);
   for (auto& mux : muxes_)
   {
      mux.second.reset();
   }
   for (bool& stuck : gpioStuck_)
   {
      stuck = false;
   }
   writes_.clear();
}

}  // namespace qvsim::board
