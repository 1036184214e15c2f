// An FPGA error block: an error manager and an occurrence mux. Three blocks share the model,
// each with its own layout (offsets in its register file):
//   non-isolated board  configuration 0x94 (bit 0 enable the manager, bit 4 disable it), mux
//                       0x260, first error 0x264 (non-isolated FPGA window)
//   isolated board      configuration word 0x8 (bits 0 and 4), mux word 0x40, first error word
//                       0x41 (isolated space, 4 bytes per word)
//   isolated channel    configuration word 0x1200 (bit 0 enable, bit 1 disable), mux word
//                       0x118D, first error word 0x118E
// The configuration's read side reads 0. Mux configuration (write side): bits 16-23 select an
// input, bits 28-31 an action on it (1 enable, 2 disable), bit 10 clear the latches of all
// inputs; mux status (read side): for the selected input, bit 14 latched and bits 0-9 its
// error ID. First error (read side): bits 0-9 the ID of the first error latched since the
// manager was enabled, 0 when none.
// At power-up (and after a reset) the manager and every input are enabled, so an error
// injected on any input latches and reaches the first-error word. An error injected on an
// enabled input latches it (flag and ID); the first error latched while the manager is enabled
// is kept until the manager is enabled again. A persistent error stays asserted: after a clear
// it latches again at once.
#pragma once

#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <utility>

#include <board/board_lock.h>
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

   struct Layout
   {
      std::string prefix;
      uint64_t config;
      uint64_t mux;
      uint64_t occurrence;
      uint64_t enableBit;
      uint64_t disableBit;
   };
   static Layout nonIsolatedBoard();
   static Layout isolatedBoard();
   static Layout isolatedChannel();

   explicit OccurrenceBlock(BoardLock& lock, Layout layout = nonIsolatedBoard())
       : lock_(lock), layout_(std::move(layout))
   {
   }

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
      bool enabled = true;  // every input is enabled at power-up
      bool latched = false;
      uint16_t id = 0;
      bool asserted = false;  // a persistent error
      uint16_t assertedId = 0;
   };

   void configWritten(const WriteEvent& event);
   void muxWritten(const WriteEvent& event);
   void latch(unsigned input, uint16_t id);
   void updateRegisters();

   BoardLock& lock_;
   Layout layout_;
   Register* config_ = nullptr;
   bool ownsConfig_ = true;  // false: a register of the design that the block listens to
   Register* mux_ = nullptr;
   Register* occurrence_ = nullptr;
   std::map<unsigned, Input> inputs_;
   unsigned selected_ = 0;
   bool managerEnabled_ = true;
   uint16_t firstError_ = 0;
};

}  // namespace qvsim::board
