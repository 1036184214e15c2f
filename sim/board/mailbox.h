// The mailbox of the non-isolated FPGA through which the isolated FPGA's registers are reached
// one 32-bit word at a time (offsets in the non-isolated FPGA window):
//   0x200 status (read-only): bit 16 a read response waits in 0x20C, bit 17 ready for a new
//         access, bit 31 fault
//   0x204 address (write-only): bits 0-15 the isolated register address, bit 16 1 read, 0 write;
//         writing it starts the access
//   0x208 write data (write-only)
//   0x20C read data (read-only)
// Idle, the mailbox is ready (bit 17). Writing the address starts an access: bits 16 and 17
// clear, a write takes the data word of 0x208 along. The mailbox takes a new access only while
// it is ready: an address written while bit 17 reads clear (an access still in flight, or the
// never-ready knob) is refused, a protocol violation (refusals(), protocol_violations.h); so
// is a data word written while an access is in flight (the access keeps the word it took),
// reported when that access completes or the next address comes. The access completes at once, or `latency`
// microseconds later on the board's clock: a write stores the word in the isolated space; a
// read loads the word into 0x20C and sets bit 16; both set bit 17 again.
//
// The isolated space is pluggable: a register file of 32-bit words, one per 16-bit isolated
// address: the register at file offset 4 * a holds isolated address a (isolatedOffset()
// converts). By default it is the isolated FPGA as loaded (iso_fpga.h), with the
// measurement-channel block at 0x1000-0x15BF (iso_channel_block.h).
//
// Until the isolated FPGA is configured (setIsolatedConfigured, driven by the non-isolated
// FPGA model) an access is taken but does not complete; one whose time has come completes on
// the first status read once the isolated FPGA answers.
//
// Fault knobs: never ready (bit 17 stays clear), never responds (reads never complete),
// fault (bit 31 set), latency. Every access is recorded in transactions() while the log is on
// (the default; setLogging(false) for long runs, where the log would grow with every access).
//
// The mailbox lives inside the non-isolated FPGA model; its methods run under the board's
// lock (bar.h).
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <mutex>
#include <vector>

#include <board/board_lock.h>
#include <board/iso_fpga.h>
#include <board/register_file.h>
#include <board/scheduler.h>

namespace qvsim::board
{

struct MailboxTransaction
{
   bool write = false;
   uint16_t address = 0;
   uint32_t value = 0;  // written, or read (once completed)
   bool completed = false;
};

class Mailbox
{
public:
   static constexpr uint64_t kStatus = 0x200;
   static constexpr uint64_t kAddress = 0x204;
   static constexpr uint64_t kWriteData = 0x208;
   static constexpr uint64_t kReadData = 0x20C;
   static constexpr uint64_t kResponseBit = 1u << 16;
   static constexpr uint64_t kReadyBit = 1u << 17;
   static constexpr uint64_t kFaultBit = 1ull << 31;
   static constexpr uint64_t kReadDirection = 1u << 16;
   static constexpr uint64_t kIsolatedAddresses = 0x10000;
   // The offset in the isolated register file of the word at an isolated address.
   static constexpr uint64_t isolatedOffset(uint64_t address) { return 4 * address; }

   Mailbox(BoardLock& lock, EventScheduler& scheduler);

   // Defines the four mailbox registers in the non-isolated FPGA's register file.
   void attach(RegisterFile& registers);

   // The isolated register space (replaceable: a later model plugs in its own file).
   std::shared_ptr<RegisterFile> isolatedSpace() const;
   void setIsolatedSpace(std::shared_ptr<RegisterFile> space);
   // The word at an isolated address: its read side, its write side, setting its read side;
   // defining a read-write word (test and model use).
   uint64_t isolatedValue(uint16_t address) const;
   uint64_t isolatedWritten(uint16_t address) const;
   void setIsolatedValue(uint16_t address, uint32_t value);
   void defineIsolatedWord(const std::string& name, uint16_t address, uint32_t reset = 0);

   // Whether the isolated FPGA holds its image (not at construction; reset() keeps it).
   void setIsolatedConfigured(bool configured);

   void setNeverReady(bool never);
   void setNeverResponds(bool never);
   void setFault(bool fault);
   // Raises the fault bit (until setFault(false) or a reset) when an access to the isolated
   // address starts: a fault in the middle of a sequence of accesses, such as an error check.
   void setFaultOnAccessTo(std::optional<uint16_t> address);
   // How often an access raised the fault bit so far (a reset keeps the count).
   uint64_t faultsRaised() const;
   // How long an access takes from the write of its address (0: done at once).
   void setLatency(uint64_t microseconds);

   std::vector<MailboxTransaction> transactions() const;
   void clearTransactions();
   // Accesses refused because the mailbox was not ready (a reset keeps the count).
   uint64_t refusals() const;
   // Whether accesses are recorded from now on (the access in flight completes either way).
   void setLogging(bool on);

   // Knobs off, no access in flight, the log emptied, the isolated space back to its reset.
   void reset();

private:
   void addressWritten(Register& address);
   void checkDataWhileInFlight();
   void statusRead(Register& status);
   bool ready() const;
   void refuse(const std::string& what);
   void complete();
   bool answers() const;
   void updateStatus();

   BoardLock& lock_;
   EventScheduler& scheduler_;
   std::shared_ptr<RegisterFile> isolated_;
   Register* status_ = nullptr;
   Register* writeData_ = nullptr;
   Register* readData_ = nullptr;
   bool neverReady_ = false;
   bool neverResponds_ = false;
   bool configured_ = false;
   bool fault_ = false;
   std::optional<uint16_t> faultOnAccessTo_;
   uint64_t faultsRaised_ = 0;
   uint64_t refusals_ = 0;
   uint64_t dataWritesAtStart_ = 0;  // the data register's writes when the access started
   uint64_t latencyUs_ = 0;
   bool pending_ = false;
   bool due_ = false;  // the access in flight has taken its time
   bool response_ = false;
   EventScheduler::Id completion_ = 0;  // the event that makes it due; 0: none
   MailboxTransaction current_;         // the latest access, in flight until completed
   bool logging_ = true;
   bool currentLogged_ = false;  // current_ is the log's last entry
   std::vector<MailboxTransaction> transactions_;
};

// The isolated space of a new board: the isolated FPGA as loaded (iso_fpga.h).
std::shared_ptr<RegisterFile> makeDefaultIsolatedSpace();

}  // namespace qvsim::board
