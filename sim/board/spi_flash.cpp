/*
 * Turns single accesses to the configuration-port window into flash transactions and applies them
 * to an array and a status byte held in memory. ConfigPortDataWindow tests a control bit on each
 * access: set, the access goes to the configuration window; clear, decode() builds a transaction
 * from the bridge registers for SpiFlash::transfer(), or malformed() counts the access. transfer()
 * carries status_ and previousOpcode_ from call to call, so a program or erase needs an earlier
 * write enable, and a status write needs its arming opcode directly before it. Nested calls take
 * the board's lock again, so that lock must be re-entrant.
 */
#include <board/spi_flash.h>

#include <algorithm>
#include <cstdio>
#include <stdexcept>

#include <board/board.h>
#include <board/protocol_violations.h>

namespace qvsim::board
{

namespace
{

using Guard = std::lock_guard<BoardLock>;

// The transfer each opcode needs: address, data, direction.
struct Shape
{
   uint8_t opcode;
   bool address;
   bool data;
   bool read;
};

// An opcode without a row here counts as malformed, so a new command needs a row as well as a case
// in transfer().
constexpr Shape kShapes[] = {
    {spi::kReadStatus, false, true, true},      {spi::kWriteEnable, false, false, false},
    {spi::kWriteDisable, false, false, false},  {spi::kEnableWriteStatus, false, false, false},
    {spi::kWriteStatus, false, true, false},    {spi::kRead, true, true, true},
    {spi::kByteProgram, true, true, false},     {spi::kSectorErase, true, false, false},
};

// A format with one conversion may leave b out: printf-style functions ignore surplus arguments.
// Text beyond 127 characters is cut, not overrun.
void violation(const char* format, unsigned a, unsigned b = 0)
{
   char what[128];
   std::snprintf(what, sizeof what, format, a, b);
   reportProtocolViolation("spiFlash", what);
}

bool fitsItsOpcode(const SpiTransaction& t)
{
   for (const Shape& s : kShapes)
   {
      if (s.opcode == t.opcode)
      {
         return s.address == t.hasAddress && s.data == t.hasData && s.read == t.read;
      }
   }
   return false;
}

}  // namespace

SpiFlash::SpiFlash(BoardLock& lock, std::function<bool()> writeProtectAsserted)
    : lock_(lock), writeProtectAsserted_(std::move(writeProtectAsserted)), contents_(kSize, 0xFF)
{
}

// The power-up status 0x1C has protection bits set, so a write enable alone (0x1E) still gives
// false; a status write must clear those bits first, and since that also drops the latch, a second
// write enable has to follow.
bool SpiFlash::writable() const
{
   return (status_ & spi::kWriteEnableLatch) != 0 && (status_ & spi::kBlockProtect) == 0;
}

// The format must take the address first and the reason string second. The latch is tested first,
// so when both conditions fail the report names the latch.
void SpiFlash::refused(const char* format, uint32_t address) const
{
   char what[128];
   const char* reason = (status_ & spi::kWriteEnableLatch) == 0 ? "the write-enable latch is clear"
                                                                 : "the array is block-protected";
   std::snprintf(what, sizeof what, format, static_cast<unsigned>(address), reason);
   reportProtocolViolation("spiFlash", what);
}

// Runs after each accepted program or erase, never after a refused one, so refusals do not use up
// the hang countdown. With hangAfter(2) the first operation takes the count from 2 to 1 and the
// second from 1 to 0, which sets BUSY; the count then rests at 0, which means off.
void SpiFlash::finishOperation()
{
   status_ &= static_cast<uint8_t>(~spi::kWriteEnableLatch);
   if (hangCountdown_ != 0 && --hangCountdown_ == 0)
   {
      status_ |= spi::kBusy;
   }
}

uint8_t SpiFlash::transfer(const SpiTransaction& request)
{
   Guard guard(lock_);
   SpiTransaction t = request;
   ++count_;
   // Saved before it is overwritten, because the status write below needs the opcode of the
   // transaction before this one. Malformed transactions and those ignored while BUSY are recorded
   // too, so either one coming in between disarms a status write.
   const uint8_t previous = previousOpcode_;
   previousOpcode_ = t.opcode;
   uint8_t received = 0xFF;
   if (!fitsItsOpcode(t))
   {
      ++malformed_;
      violation("transaction with opcode 0x%02X of a shape the opcode does not take", t.opcode);
   }
   else if (t.opcode == spi::kReadStatus)
   {
      // Answered ahead of the BUSY test, so a caller can keep polling the status while other
      // commands are ignored.
      received = status_;
   }
   else if (!busy())
   {
      const uint32_t address = t.address % kSize;
      switch (t.opcode)
      {
         case spi::kWriteEnable:
            if (!latchNeverSets_)
            {
               status_ |= spi::kWriteEnableLatch;
            }
            break;
         case spi::kWriteDisable:
            status_ &= static_cast<uint8_t>(~spi::kWriteEnableLatch);
            break;
         case spi::kWriteStatus:
         {
            // The latch itself is not consulted: only the directly preceding opcode arms the
            // write. An arming 0x06 therefore counts even when the latch knob kept the latch
            // clear.
            const bool armed = previous == spi::kEnableWriteStatus || previous == spi::kWriteEnable;
            const bool locked = (status_ & spi::kBlockProtectLock) != 0 && writeProtectAsserted();
            if (armed && !locked)
            {
               // The mask is 0xBC, so BUSY and the latch cannot be written through the data.
               // Status 0x1E with data 0x00 keeps 0x02 here, and the next line clears the latch to
               // leave 0x00.
               const uint8_t bits = spi::kBlockProtect | spi::kBlockProtectLock;
               status_ = static_cast<uint8_t>((status_ & ~bits) | (t.data & bits));
               status_ &= static_cast<uint8_t>(~spi::kWriteEnableLatch);
            }
            else
            {
               violation(armed ? "status write 0x%02X refused: the status register is locked"
                               : "status write 0x%02X refused: not right after 0x50 or 0x06",
                         t.data);
            }
            break;
         }
         case spi::kRead:
            received = contents_[address];
            break;
         case spi::kByteProgram:
            if (writable())
            {
               // Only reports; the program still goes ahead. Programming 0x3C onto 0xF0 leaves
               // 0x30, since the AND can clear bits but not set them.
               if (contents_[address] != 0xFF)
               {
                  violation("byte program at 0x%06X onto a byte not erased (0x%02X)", address,
                            contents_[address]);
               }
               contents_[address] &= t.data;
               ++programs_;
               finishOperation();
            }
            else
            {
               refused("byte program at 0x%06X refused: %s", address);
            }
            break;
         case spi::kSectorErase:
            if (writable())
            {
               // Any address inside a sector selects the whole of it: 0x012345 gives start
               // 0x012000. The mask works because kSectorSize is a power of two, and the wrapped
               // address keeps the end of the fill within contents_.
               const uint32_t start = address & ~(kSectorSize - 1);
               std::fill(contents_.begin() + start, contents_.begin() + start + kSectorSize, 0xFF);
               ++erases_;
               finishOperation();
            }
            else
            {
               refused("sector erase at 0x%06X refused: %s", address);
            }
            break;
         // Opcode 0x50 ends up here: its whole effect is having been stored in previousOpcode_
         // above.
         default:
            break;
      }
   }
   // Puts the answer into the local copy so that the log entry shows what the read returned, 0xFF
   // included when the read was malformed or ignored.
   if (t.read)
   {
      t.data = received;
   }
   if (logging_ && log_.size() < kLogCapacity)
   {
      log_.push_back(t);
   }
   return received;
}

// For accesses that decode() turns down before a transaction exists. They raise only the malformed
// count: transactionCount(), the log and previousOpcode_ stay as they were.
void SpiFlash::malformed()
{
   Guard guard(lock_);
   ++malformed_;
   reportProtocolViolation("spiFlash",
                           "data-window access that is no well-formed SPI transaction (its "
                           "width, offset or the engine's bit counts)");
}

void SpiFlash::loadImage(const std::vector<uint8_t>& image)
{
   Guard guard(lock_);
   // Checked before anything is changed, so a rejected image leaves the old contents whole.
   if (image.size() > kSize)
   {
      throw std::invalid_argument("SpiFlash: an image larger than the flash");
   }
   std::fill(contents_.begin(), contents_.end(), 0xFF);
   std::copy(image.begin(), image.end(), contents_.begin());
}

std::vector<uint8_t> SpiFlash::image() const
{
   Guard guard(lock_);
   return contents_;
}

std::vector<uint8_t> SpiFlash::bytes(uint32_t address, uint32_t count) const
{
   Guard guard(lock_);
   // Comparing count with the space left avoids a 32-bit wrap: address 0x10 plus count 0xFFFFFFF8
   // would sum to 8 and pass. An address equal to kSize is accepted with count 0 and gives an
   // empty vector.
   if (address > kSize || count > kSize - address)
   {
      throw std::out_of_range("SpiFlash: bytes past the end of the flash");
   }
   return std::vector<uint8_t>(contents_.begin() + address, contents_.begin() + address + count);
}

uint8_t SpiFlash::status() const
{
   Guard guard(lock_);
   return status_;
}

void SpiFlash::setStatus(uint8_t value)
{
   Guard guard(lock_);
   status_ = value;
}

// Without a callback the pin counts as not asserted. The callback runs with the board's lock held.
bool SpiFlash::writeProtectAsserted() const
{
   Guard guard(lock_);
   return writeProtectAsserted_ && writeProtectAsserted_();
}

// Switching off also cancels a pending hangAfter(), so BUSY does not come back at a later program
// or erase.
void SpiFlash::setBusyForever(bool on)
{
   Guard guard(lock_);
   if (on)
   {
      status_ |= spi::kBusy;
   }
   else
   {
      status_ &= static_cast<uint8_t>(~spi::kBusy);
      hangCountdown_ = 0;
   }
}

void SpiFlash::hangAfter(uint64_t operations)
{
   Guard guard(lock_);
   hangCountdown_ = operations;
}

void SpiFlash::setLatchNeverSets(bool on)
{
   Guard guard(lock_);
   latchNeverSets_ = on;
}

void SpiFlash::resetKnobs()
{
   Guard guard(lock_);
   latchNeverSets_ = false;
   hangCountdown_ = 0;
   status_ &= static_cast<uint8_t>(~spi::kBusy);
}

// Forgetting the previous opcode keeps an arming command from before power-up from unlocking a
// status write after it. The log and the traffic counts are kept.
void SpiFlash::powerUp()
{
   Guard guard(lock_);
   resetKnobs();
   status_ = spi::kPowerUpStatus;
   previousOpcode_ = 0;
}

std::vector<SpiTransaction> SpiFlash::transactions() const
{
   Guard guard(lock_);
   return log_;
}

// Leaves logging on or off as it was, and keeps previousOpcode_, so clearing between an arming
// command and its status write does not disturb the pair.
void SpiFlash::clearTransactions()
{
   Guard guard(lock_);
   log_.clear();
   count_ = 0;
   malformed_ = 0;
   programs_ = 0;
   erases_ = 0;
}

void SpiFlash::setLogging(bool on)
{
   Guard guard(lock_);
   logging_ = on;
}

uint64_t SpiFlash::transactionCount() const
{
   Guard guard(lock_);
   return count_;
}

uint64_t SpiFlash::malformedTransactions() const
{
   Guard guard(lock_);
   return malformed_;
}

uint64_t SpiFlash::programs() const
{
   Guard guard(lock_);
   return programs_;
}

uint64_t SpiFlash::erases() const
{
   Guard guard(lock_);
   return erases_;
}

// ---------------------------------------------------------------- data window

ConfigPortDataWindow::ConfigPortDataWindow(ConfigSpace& space, RegisterFile& bridge, uint64_t size,
                                           SpiFlash& flash)
    : configWindow_(space, bridge, size), bridge_(bridge), flash_(flash)
{
}

bool ConfigPortDataWindow::configSpaceShown() const
{
   return (bridge_.value(bridge::kConfigPortWindowControl) & 0x80) != 0;
}

// Fills t even when it returns false, so callers must use it only on true. A mode value of
// 0x08180008 means 8 command, 24 address and 8 data bits.
bool ConfigPortDataWindow::decode(bool read, uint64_t offset, unsigned width, uint64_t value,
                                  SpiTransaction& t) const
{
   const uint64_t mode = bridge_.value(read ? bridge::kSpiReadMode : bridge::kSpiWriteMode);
   const uint64_t prefix = bridge_.value(bridge::kSpiPrefix);
   const unsigned commandBits = mode & 0x1F;
   const unsigned addressBits = (mode >> 16) & 0x3F;
   const unsigned dataBits = (mode >> 24) & 0x7F;
   const uint32_t address = static_cast<uint32_t>(bridge_.value(bridge::kConfigPortWindowSelect));
   // One prefix register holds both opcodes: with 0x00030002 a read sends 0x03 and a write sends
   // 0x02.
   t.opcode = static_cast<uint8_t>(read ? (prefix >> 16) : prefix);
   t.read = read;
   t.hasAddress = addressBits != 0;
   t.address = t.hasAddress ? (address & 0xFFFFFF) : 0;
   t.hasData = dataBits != 0;
   t.data = (!read && t.hasData) ? static_cast<uint8_t>(value) : 0;
   // A read must have 8 data bits, as it has to return a byte; a write may have none, which is how
   // commands such as write enable are sent.
   const bool bitsValid = commandBits == 8 && (addressBits == 0 || addressBits == 24) &&
                          (dataBits == 0 || dataBits == 8) && (!read || dataBits == 8);
   // The offset is checked even for transactions without an address: with 0x012345 in the select
   // register, a status read too must come at offset 0x345.
   return width == 1 && bitsValid && offset == (address & 0xFFF);
}

uint64_t ConfigPortDataWindow::read(uint64_t offset, unsigned width)
{
   if (configSpaceShown())
   {
      return configWindow_.read(offset, width);
   }
   SpiTransaction t;
   if (!decode(true, offset, width, 0, t))
   {
      flash_.malformed();
      // All ones in the width of the access, such as 0xFFFFFFFF for 4 bytes. Width 8 is handled
      // apart because shifting a 64-bit value by 64 is undefined.
      return width >= 8 ? ~0ull : ((1ull << (8 * width)) - 1);
   }
   return flash_.transfer(t);
}

void ConfigPortDataWindow::write(uint64_t offset, unsigned width, uint64_t value)
{
   if (configSpaceShown())
   {
      configWindow_.write(offset, width, value);
      return;
   }
   SpiTransaction t;
   if (!decode(false, offset, width, value, t))
   {
      flash_.malformed();
      return;
   }
   flash_.transfer(t);
}

}  // namespace qvsim::board
