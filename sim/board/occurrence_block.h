// The board-error block of the non-isolated FPGA: an error manager and an occurrence mux
// (offsets in the non-isolated FPGA window).
//   0x94  configuration (write side): bit 0 enable the error manager (strobe), bit 4 disable
//         it (strobe); its read side reads 0
//   0x260 mux configuration (write side): bits 16-23 select an input, bits 28-31 an action on
//         it (1 enable, 2 disable), bit 10 clear the latches of all inputs; mux status (read
//         side): for the selected input, bit 14 latched and bits 0-9 its error ID
//   0x264 occurrence (read side): bits 0-9 the ID of the first error latched since the manager
//         was enabled, 0 when none
// An error injected on an input latches it (flag and ID) when the input is enabled; the first
// error latched while the manager is enabled is kept in 0x264 until the manager is enabled
// again. A persistent error stays asserted: after a clear it latches again at once.
#pragma once

#include <cstdint>
#include <map>
#include <mutex>

#include <board/register_file.h>

namespace qvsim::board
{

class OccurrenceBlock
{
public:
   static constexpr uint64_t kConfig = 0x94;
   static constexpr uint64_t kMux = 0x260;
   static constexpr uint64_t kOccurrence = 0x264;
   static constexpr unsigned kInputs = 256;

   explicit OccurrenceBlock(std::recursive_mutex& lock) : lock_(lock) {}

   void attach(RegisterFile& registers);

   // Asserts error `id` (10 bits) on mux input `input`; persistent errors stay asserted until
   // withdrawn.
   void injectError(unsigned input, uint16_t id, bool persistent = false);
   void withdrawError(unsigned input);

   bool managerEnabled() const;
   bool inputEnabled(unsigned input) const;
   bool inputLatched(unsigned input) const;
   uint16_t firstError() const;
   void reset();

private:
   struct Input
   {
      bool enabled = false;
      bool latched = false;
      uint16_t id = 0;
      bool asserted = false;  // a persistent error
      uint16_t assertedId = 0;
   };

   void configWritten(const WriteEvent& event);
   void muxWritten(const WriteEvent& event);
   void latch(unsigned input, uint16_t id);
   void updateRegisters();

   std::recursive_mutex& lock_;
   Register* config_ = nullptr;
   Register* mux_ = nullptr;
   Register* occurrence_ = nullptr;
   std::map<unsigned, Input> inputs_;
   unsigned selected_ = 0;
   bool managerEnabled_ = false;
   uint16_t firstError_ = 0;
};

}  // namespace qvsim::board
