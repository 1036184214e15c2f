// The stream FIFOs of the non-isolated FPGA: per stream block a command FIFO (at the block
// base: data word +0x0, control over status +0x4) that a source stream fills, and a measure
// FIFO (data word +0x100, control over status +0x104) that a measurement stream drains. The
// blocks sit at 0x1000 and 0x1200 of the non-isolated FPGA window.
//   control bit 24: reset strobe: empties the FIFO and sets reset complete
//   status bits 0-15: fill level (words); bit 24: reset complete (clears when a word moves)
// A command FIFO takes each data word written; a measure FIFO hands out its words one per
// read of the data word (0 when empty). Tests push measure words and take command words.
#pragma once

#include <cstdint>
#include <deque>
#include <mutex>
#include <string>
#include <vector>

#include <board/board_lock.h>
#include <board/register_file.h>

namespace qvsim::board
{

class StreamFifo
{
public:
   static constexpr uint64_t kResetBit = 1u << 24;
   static constexpr uint64_t kFillMask = 0xFFFF;

   // A FIFO whose data word is at `dataOffset` and control and status word at `controlOffset`
   // of the non-isolated FPGA window; `command` for the source direction.
   StreamFifo(BoardLock& lock, std::string name, uint64_t dataOffset,
              uint64_t controlOffset, bool command);

   void attach(RegisterFile& registers);

   // Test side: words the driver wrote (command FIFO), words the driver will read (measure).
   std::vector<uint32_t> takeWords();
   void push(const std::vector<uint32_t>& words);
   size_t fillLevel() const;
   uint64_t resets() const;
   void reset();

private:
   void dataWritten(Register& data);
   void dataRead(Register& data);
   void controlWritten(const WriteEvent& event);
   void updateStatus();

   BoardLock& lock_;
   std::string name_;
   uint64_t dataOffset_;
   uint64_t controlOffset_;
   bool command_;
   Register* data_ = nullptr;
   Register* control_ = nullptr;
   std::deque<uint32_t> words_;
   bool resetComplete_ = false;
   uint64_t resets_ = 0;
};

}  // namespace qvsim::board
