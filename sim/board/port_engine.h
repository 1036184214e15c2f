// The port engine of the bridge chip's switched bus-interface module: it carries one 32-bit
// access at a time to a register block that is not mapped into BAR space (IO port 2, the
// isolation port), through the port command register (BAR 0 + 0x688) and the port data
// register (BAR 0 + 0x68C).
//
// Command word: bit 0 write, bit 1 read, bit 2 done (the engine's; 0 when a command starts,
// 1 once it completed), bits 8-10 selector, bits 20-23 port, bits 24-31 register address.
// A write command stores the data register's value at the address; a read command loads the
// address's value into the data register. Both complete inside the command write, unless a
// knob says otherwise:
//  - setCompletionDelay(us): a command completes that many microseconds after it, on the
//    board's clock (scheduler.h); 0 is at once;
//  - setNeverComplete(true): commands are accepted and never complete (a read times out; a
//    write is not carried out).
// A command for a (port, selector) with no target completes with all ones read and the write
// dropped, and is counted as unclaimed. A word with both or neither of bits 0-1 is no command.
//
// The engine lives inside a board; its methods run under the board's lock (bar.h).
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

#include <board/board_lock.h>
#include <board/register_file.h>
#include <board/scheduler.h>

namespace qvsim::board
{

struct PortTransaction
{
   bool write = false;
   uint8_t port = 0;
   uint8_t selector = 0;
   uint8_t address = 0;
   uint32_t value = 0;  // written, or read (once completed)
   bool completed = false;
};

class PortEngine
{
public:
   PortEngine(BoardLock& lock, EventScheduler& scheduler)
       : lock_(lock), scheduler_(scheduler)
   {
   }

   // The register block behind (port, selector): port addresses are its offsets.
   void attach(uint8_t port, uint8_t selector, std::shared_ptr<RegisterFile> target);
   std::shared_ptr<RegisterFile> target(uint8_t port, uint8_t selector) const;

   void setCompletionDelay(uint64_t microseconds);
   void setNeverComplete(bool never);
   // Knobs back to their defaults, the transaction log emptied.
   void reset();

   std::vector<PortTransaction> transactions() const;
   void clearTransactions();
   uint64_t unclaimedCommands() const;

   // The hook of the command register (called by the bridge inside the access).
   void commandWritten(Register& command, Register& data);

   static constexpr uint64_t kWriteBit = 0x1;
   static constexpr uint64_t kReadBit = 0x2;
   static constexpr uint64_t kDoneBit = 0x4;

private:
   void complete(Register& command, Register& data);

   BoardLock& lock_;
   EventScheduler& scheduler_;
   std::map<uint16_t, std::shared_ptr<RegisterFile>> targets_;  // by port << 8 | selector
   uint64_t delayUs_ = 0;
   bool never_ = false;
   bool pending_ = false;
   EventScheduler::Id completion_ = 0;  // the command in flight's completion; 0: none
   size_t pendingIndex_ = 0;  // in transactions_
   std::vector<PortTransaction> transactions_;
   uint64_t unclaimed_ = 0;
};

}  // namespace qvsim::board
