// The trigger routing of the board: the trigger muxes that routes program, the output drivers
// of the PXI and GPIO trigger lines, and the software firing of the four overridable triggers.
//
// Trigger muxes (32-bit words, write side only; each keeps a set of enabled inputs 0-255):
//   isolated FPGA words 0x90-0x9D (PXI lines 0-8 at 0x90-0x98, 0x99, GPIO lines 0-3 at
//   0x9A-0x9D); isolated-channel words 0xA0-0xA4, 0x180-0x184, 0x186, 0x188-0x18C and 0x18F.
//   A written word: bit 31 clears every enabled input; then the action in bits 28-30, 1 or 2,
//   enables or disables the input in bits 16-23 (0x90000000 clears all and keeps input 0).
// PXI trigger line n (non-isolated FPGA byte 0x70 + 4n) and GPIO trigger line n (isolated word
//   0x50 + n, its output mode at 0x54 + n): bit 30 the direction (1 drives the line), bit 31
//   the direction's stable bit, which follows bit 30 on the write itself (unless a test holds a
//   GPIO line's stable bit, setGpioStableStuck).
// Firing: a write of the isolated channel's override word 0x193 with bit 0, 1, 2 or 4 fires
//   the start, source, sequence-advance or main-measure trigger; when input 0 (the software
//   override) of its mux (0x180, 0x181, 0x182, 0x186) is enabled, the trigger's code (0x100,
//   0x101, 0x102, 0x104) goes into bits 0-9 of its occurrence word (0x185, or 0x187 for main
//   measure).
// Every write of a trigger mux, a PXI or GPIO line configuration and a GPIO mode is logged in
// order (writes()), so a test can compare the exact sequence. Hooks run under the board's lock.
#pragma once

#include <bitset>
#include <cstdint>
#include <map>
#include <mutex>
#include <ostream>
#include <vector>

#include <board/board_lock.h>
#include <board/register_file.h>

namespace qvsim::board
{

namespace trig
{
constexpr unsigned kPxiLines = 9;
constexpr unsigned kGpioLines = 4;
constexpr uint64_t kPxiConfig0 = 0x70;      // non-isolated FPGA byte offset, 4 bytes apart
constexpr uint16_t kGpioConfig0 = 0x50;     // isolated word addresses
constexpr uint16_t kGpioMode0 = 0x54;
constexpr uint16_t kIsoChannel = 0x1000;    // isolated-channel words start here
constexpr uint16_t kOverride = 0x1193;      // isolated-channel word 0x193
constexpr uint32_t kDirection = 1u << 30;
constexpr uint32_t kDirectionStable = 1u << 31;
}  // namespace trig

// One logged write. PXI configurations are in the non-isolated FPGA (address: byte offset in
// its window); the rest in the isolated space (address: isolated word address, channel words
// at 0x1000 + word).
struct TriggerWrite
{
   enum class Space
   {
      NonIsolated,
      Isolated,
   };
   Space space = Space::Isolated;
   uint32_t address = 0;
   uint32_t value = 0;

   bool operator==(const TriggerWrite&) const = default;
};

std::ostream& operator<<(std::ostream& out, const TriggerWrite& write);

// Shorthands for expectations.
inline TriggerWrite pxiConfigWrite(unsigned line, uint32_t value)
{
   return {TriggerWrite::Space::NonIsolated, static_cast<uint32_t>(trig::kPxiConfig0 + 4 * line),
           value};
}
inline TriggerWrite isoWrite(uint32_t wordAddress, uint32_t value)
{
   return {TriggerWrite::Space::Isolated, wordAddress, value};
}

class TriggerRouting
{
public:
   explicit TriggerRouting(BoardLock& lock) : lock_(lock) {}

   // Adds the hooks to the non-isolated FPGA's registers and to the isolated space.
   void attach(RegisterFile& nonIsolated, RegisterFile& isolated);

   // The inputs of the mux at an isolated word address that are enabled.
   bool inputEnabled(uint32_t muxAddress, unsigned input) const;
   std::vector<unsigned> enabledInputs(uint32_t muxAddress) const;
   // GPIO line n's stable bit stays as it is while held.
   void setGpioStableStuck(unsigned line, bool stuck);

   std::vector<TriggerWrite> writes() const;
   void clearWrites();
   // Enables, the log and the knobs back to their reset.
   void reset();

private:
   void muxWritten(uint32_t address, const WriteEvent& event);
   void overrideWritten(RegisterFile& isolated, const WriteEvent& event);
   void lineWritten(TriggerWrite::Space space, uint32_t address, Register& reg, bool stuck);
   void log(TriggerWrite::Space space, uint32_t address, uint32_t value);

   BoardLock& lock_;
   std::map<uint32_t, std::bitset<256>> muxes_;
   bool gpioStuck_[trig::kGpioLines] = {};
   std::vector<TriggerWrite> writes_;
};

}  // namespace qvsim::board
