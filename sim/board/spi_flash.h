// The calibration flash of the simulated board: a 1 MiB serial NOR flash of the SST25VF kind
// on the SPI master of the bridge chip's configuration port, and the data window through
// which the bridge starts its transactions.
//
// Transactions. With CPWBSR's enable bit (7) clear, one 8-bit access to the configuration-port
// window is one SPI transaction (with the bit set the window shows configuration space,
// config_space.h):
//   - an 8-bit read is a read transaction: the read-mode register (0x584) gives the command
//     bits (4:0), address bits (21:16) and data bits (30:24), the prefix register (0x58C) the
//     opcode in 23:16; the byte received is the read's value;
//   - an 8-bit write is a write transaction: the write-mode register (0x588) and the opcode in
//     7:0 of the prefix register; with 8 data bits the byte written is the data;
//   - the address is window register 0xE0, cut to the address bits; the access must be at
//     window offset (address & 0xFFF).
// Command bits other than 8, address bits other than 0 or 24, data bits other than 0 or 8, a
// wider access, an access at another offset, or a shape that does not fit the opcode make a
// malformed transaction: it is counted (malformedTransactions) and has no effect; a read
// answers 0xFF.
//
// The flash (SpiFlash):
//   opcode  command                transfer                  effect
//   0x05    read status            data in                   the status register
//   0x06    write enable           -                         sets WEL (unless the latch knob)
//   0x04    write disable          -                         clears WEL
//   0x50    enable status write    -                         arms the next command for 0x01
//   0x01    write status           data out                  right after 0x50 or 0x06: BP0-BP3
//                                                            and BPL take the data; refused
//                                                            while BPL is set and WP# is low
//   0x03    read                   24-bit address, data in   the byte at the address
//   0x02    byte program           24-bit address, data out  byte &= data (bits only go from 1
//                                                            to 0); needs WEL and no block
//                                                            protection; clears WEL
//   0x20    sector erase           24-bit address            the 4 KiB sector to 0xFF; same
//                                                            conditions; clears WEL
// Status register: bit 0 BUSY, bit 1 WEL, bits 2-5 BP0-BP3, bit 7 BPL; 0x1C at power-up. Any
// block-protection bit protects the whole array (the model does not split it into areas).
// Program and erase take no time, so BUSY is clear again at once, unless a knob keeps it set.
// While BUSY is set every command but 0x05 is ignored. Addresses wrap at 1 MiB.
//
// Protocol violations (protocol_violations.h), besides the device's own answer to them: a
// malformed transaction; a program or erase refused for a clear write-enable latch or block
// protection; a status write refused (not right after 0x50 or 0x06, or locked); a byte
// program onto a byte that is not erased (0xFF), which the device carries out as above.
// Commands ignored while BUSY are not reported: a writer that gave up waiting still protects
// the flash again.
//
// The flash's contents persist across Board::reset(); only the knobs go back off and the
// status register to 0x1C. loadImage() replaces the contents (bytes past the image read 0xFF).
//
// Every public method takes the board's lock, so tests may call them at any time.
#pragma once

#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include <board/block.h>
#include <board/board_lock.h>
#include <board/config_space.h>
#include <board/register_file.h>

namespace qvsim::board
{

// One transaction as the flash saw it.
struct SpiTransaction
{
   uint8_t opcode = 0;
   bool read = false;  // data in (true) or out
   bool hasAddress = false;
   uint32_t address = 0;
   bool hasData = false;
   uint8_t data = 0;  // written, or returned by a read

   bool operator==(const SpiTransaction& other) const
   {
      return opcode == other.opcode && read == other.read && hasAddress == other.hasAddress &&
             address == other.address && hasData == other.hasData && data == other.data;
   }
};

// Builders of expected transactions, for tests.
namespace spi
{
constexpr uint8_t kWriteStatus = 0x01;
constexpr uint8_t kByteProgram = 0x02;
constexpr uint8_t kRead = 0x03;
constexpr uint8_t kWriteDisable = 0x04;
constexpr uint8_t kReadStatus = 0x05;
constexpr uint8_t kWriteEnable = 0x06;
constexpr uint8_t kSectorErase = 0x20;
constexpr uint8_t kEnableWriteStatus = 0x50;

constexpr uint8_t kBusy = 0x01;
constexpr uint8_t kWriteEnableLatch = 0x02;
constexpr uint8_t kBlockProtect = 0x3C;
constexpr uint8_t kBlockProtectLock = 0x80;
constexpr uint8_t kPowerUpStatus = 0x1C;

inline SpiTransaction command(uint8_t opcode)
{
   return {opcode, false, false, 0, false, 0};
}
inline SpiTransaction readStatus(uint8_t value)
{
   return {kReadStatus, true, false, 0, true, value};
}
inline SpiTransaction writeStatus(uint8_t value)
{
   return {kWriteStatus, false, false, 0, true, value};
}
inline SpiTransaction read(uint32_t address, uint8_t value)
{
   return {kRead, true, true, address, true, value};
}
inline SpiTransaction program(uint32_t address, uint8_t value)
{
   return {kByteProgram, false, true, address, true, value};
}
inline SpiTransaction erase(uint32_t address)
{
   return {kSectorErase, false, true, address, false, 0};
}
}  // namespace spi

class SpiFlash
{
public:
   static constexpr uint32_t kSize = 0x100000;
   static constexpr uint32_t kSectorSize = 0x1000;
   // The transaction log keeps at most this many entries; later ones are only counted.
   static constexpr size_t kLogCapacity = 2000000;

   // lock: the board's lock. writeProtectAsserted: true while the WP# pin is driven low.
   SpiFlash(BoardLock& lock, std::function<bool()> writeProtectAsserted);

   // One transaction (called by the data window, under the lock); returns the byte received
   // for a read transaction.
   uint8_t transfer(const SpiTransaction& transaction);
   void malformed();

   // Contents.
   void loadImage(const std::vector<uint8_t>& image);  // longer than 1 MiB: std::invalid_argument
   std::vector<uint8_t> image() const;
   std::vector<uint8_t> bytes(uint32_t address, uint32_t count) const;
   uint8_t status() const;
   void setStatus(uint8_t value);
   bool writeProtectAsserted() const;

   // Knobs. busyForever: BUSY reads set from now on. hangAfter(n): the n-th program or erase
   // from now (1 = the next) leaves BUSY set for ever. latchNeverSets: write enable does
   // nothing. resetKnobs: all off, BUSY clear.
   void setBusyForever(bool on);
   void hangAfter(uint64_t operations);
   void setLatchNeverSets(bool on);
   void resetKnobs();
   // Power-up: knobs off, status 0x1C, contents kept.
   void powerUp();

   // Traffic. The transaction log is off unless a test turns it on (setLogging(true)): the
   // driver reads the flash one transaction per byte, and recording each would double the
   // cost of a read. The counts below run either way.
   std::vector<SpiTransaction> transactions() const;
   void clearTransactions();
   void setLogging(bool on);
   uint64_t transactionCount() const;  // since the last clear, logged or not
   uint64_t malformedTransactions() const;
   uint64_t programs() const;  // accepted byte programs since the last clear
   uint64_t erases() const;    // accepted sector erases since the last clear

private:
   bool busy() const { return (status_ & spi::kBusy) != 0; }
   bool writable() const;
   // Reports a program or erase that writable() refused.
   void refused(const char* format, uint32_t address) const;
   void finishOperation();

   BoardLock& lock_;
   std::function<bool()> writeProtectAsserted_;
   std::vector<uint8_t> contents_;
   uint8_t status_ = spi::kPowerUpStatus;
   uint8_t previousOpcode_ = 0;
   bool latchNeverSets_ = false;
   uint64_t hangCountdown_ = 0;  // 0: off
   std::vector<SpiTransaction> log_;
   bool logging_ = false;
   uint64_t count_ = 0;
   uint64_t malformed_ = 0;
   uint64_t programs_ = 0;
   uint64_t erases_ = 0;
};

// The configuration-port data window: configuration space while CPWBSR bit 7 is set, SPI
// transactions to the flash while it is clear.
class ConfigPortDataWindow : public Block
{
public:
   ConfigPortDataWindow(ConfigSpace& space, RegisterFile& bridge, uint64_t size, SpiFlash& flash);

   std::string name() const override { return "configPortWindow"; }
   uint64_t read(uint64_t offset, unsigned width) override;
   void write(uint64_t offset, unsigned width, uint64_t value) override;

private:
   bool configSpaceShown() const;
   // The transaction of an access, from the engine's registers; false when malformed.
   bool decode(bool read, uint64_t offset, unsigned width, uint64_t value,
               SpiTransaction& transaction) const;

   ConfigPortWindow configWindow_;
   RegisterFile& bridge_;
   SpiFlash& flash_;
};

}  // namespace qvsim::board
