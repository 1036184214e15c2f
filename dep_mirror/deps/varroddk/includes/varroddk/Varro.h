// The trigger-line interconnect: a register block that connects trigger lines between three
// banks of ten direct lines, lets several users drive one line, and hands the lines between
// two owners. Registers are 32-bit words from the block base:
//   +0x0000 identification, +0x0004 version, +0x0010 control (bit 2: the current owner; while
//   set, line-mask programming is refused);
//   line registers at +0x1000 + bank * 0x1000 + line * 0x80: +0x00 reset (write 1), +0x0C mode,
//   +0x10 source, +0x18 drive state, +0x2C user enable, +0x3C user mask (one bit per user).
// Every operation checks its banks, lines, users and owner and answers kStatusInvalidArgument,
// touching nothing, when one is out of range. The caller serialises the operations.
#pragma once

#include <stdint.h>

#include <qvbral/quarks/status/status.h>

namespace varroddk
{

class Varro
{
public:
   static constexpr uint32_t kIdentification = 0x0C7A1D01;
   static constexpr uint32_t kBlockSize = 0x31C000;
   static constexpr uint32_t kDirectLines = 10;
   static constexpr int32_t kHighestBank = 2;
   static constexpr uint32_t kUsers = 24;
   static constexpr uint8_t kReservationUser = 10;

   // Register offsets from the block base, and from a line's registers.
   static constexpr uint32_t kIdentificationRegister = 0x0000;
   static constexpr uint32_t kVersionRegister = 0x0004;
   static constexpr uint32_t kControlRegister = 0x0010;
   static constexpr uint32_t kOwnerBit = 1u << 2;
   static constexpr uint32_t kLineReset = 0x00;
   static constexpr uint32_t kLineMode = 0x0C;
   static constexpr uint32_t kLineSource = 0x10;
   static constexpr uint32_t kLineDriveState = 0x18;
   static constexpr uint32_t kLineUserEnable = 0x2C;
   static constexpr uint32_t kLineUserMask = 0x3C;

   // Mode, source and drive-state words.
   static constexpr uint32_t kModeDrive = 0x4204;
   static constexpr uint32_t kModeRelease = 0x4101;
   static constexpr uint32_t kModeReleaseReserved = 0x0101;
   static constexpr uint32_t kSourceNone = 0x10000000;
   static constexpr uint32_t kSourceFromBankTwo = 0x10700000;
   static constexpr uint32_t kSourceFromBankOne = 0x10600000;
   static constexpr uint32_t kDriveStateDriven = 2;
   static constexpr uint32_t kDriveStateIdle = 1;

   struct Reservation
   {
      bool reserved;
      int32_t sourceBank;
      uint8_t sourceLine;
      int32_t destinationBank;
      uint8_t destinationLine;
      uint8_t userBit;
   };

   // base: the block's first register (32-bit aligned), or null for none.
   explicit Varro(volatile uint32_t* base = nullptr);

   void setBase(volatile uint32_t* base) { _base = base; }
   volatile uint32_t* getBase() const { return _base; }
   int32_t getDefaultSourceBank() const { return _defaultSourceBank; }
   int32_t getDefaultDestinationBank() const { return _defaultDestinationBank; }
   const Reservation& getReservation() const { return _reservation; }

   uint32_t readRegister(uint32_t offset) const { return _base[offset / 4]; }
   void writeRegister(uint32_t offset, uint32_t value) { _base[offset / 4] = value; }
   static uint32_t lineOffset(int32_t bank, uint32_t line)
   {
      return 0x1000 + static_cast<uint32_t>(bank) * 0x1000 + line * 0x80;
   }

   // Resets the line in both banks, then drives the destination bank's line from the source
   // bank's.
   void connect(int32_t sourceBank, int32_t destinationBank, uint32_t line,
                nQVBRALS100::tStatus& status);
   void release(int32_t bank, uint32_t line, nQVBRALS100::tStatus& status);
   // Two bits per line, line n at bits 2n: 1 connects the default source bank to the default
   // destination bank, 2 the other way, 3 only releases the line in both, 0 leaves it.
   void applyLineMask(uint32_t mask, nQVBRALS100::tStatus& status);
   // Owner 0 or 1 into the control register's owner bit.
   void setOwner(uint32_t owner, nQVBRALS100::tStatus& status);

   // One driven line: the destination line driven by user 10 of the source line.
   void reserveDrivenLine(int32_t sourceBank, uint32_t sourceLine, int32_t destinationBank,
                          uint32_t destinationLine, nQVBRALS100::tStatus& status);
   // Releases the reservation; nothing when none is held.
   void releaseReservation(nQVBRALS100::tStatus& status);

   // The single line steps.
   void addUser(int32_t bank, uint32_t line, uint32_t user, nQVBRALS100::tStatus& status);
   void driveForUser(int32_t bank, uint32_t line, uint32_t user, nQVBRALS100::tStatus& status);
   void removeUser(int32_t bank, uint32_t line, uint32_t user, nQVBRALS100::tStatus& status);
   void resetLine(int32_t bank, uint32_t line, nQVBRALS100::tStatus& status);
   void idleLine(int32_t bank, uint32_t line, nQVBRALS100::tStatus& status);

private:
   // Sets kStatusInvalidArgument and answers false for a bank or line out of range.
   static bool checkLine(int32_t bank, uint32_t line, nQVBRALS100::tStatus& status);
   static bool checkUser(uint32_t user, nQVBRALS100::tStatus& status);
   void releaseBoth(uint32_t line);

   volatile uint32_t* _base;
   int32_t _defaultSourceBank;
   int32_t _defaultDestinationBank;
   Reservation _reservation;
};

// The interconnect seen through a BAR mapping: attached, it reaches the block at BAR base +
// offset. Operations that need the block answer kStatusNotAvailable while detached.
class VarroIsoPort
{
public:
   VarroIsoPort() : _barBase(nullptr), _offset(0) {}

   // Attaches when the block's identification register holds Varro::kIdentification, else
   // kStatusWrongIdentification and the port stays detached.
   void attach(volatile uint8_t* barBase, uint64_t offset, nQVBRALS100::tStatus& status);
   void detach();
   bool isAttached() const { return _varro.getBase() != nullptr; }

   // The version register, two reserved words (0) and the block size.
   void getInformation(uint32_t& version, uint32_t& reserved0, uint32_t& reserved1,
                       uint32_t& size, nQVBRALS100::tStatus& status) const;
   // As Varro::applyLineMask, refused (kStatusNotAvailable) while detached or while the
   // control register's owner bit is set.
   void applyLineMask(uint32_t mask, nQVBRALS100::tStatus& status);
   // The interconnect for the line operations; null while detached.
   Varro* interconnect() { return isAttached() ? &_varro : nullptr; }

private:
   volatile uint8_t* _barBase;
   uint64_t _offset;
   Varro _varro;
};

// The interconnect's assertion report: "ASSERTION FAILED: " for the category "default",
// "ASSERTION WARNING: " for "warning", "ASSERTION FAILED (<category>): " otherwise, then the
// message, into buffer (cut to size, always terminated); returns the length it needed.
uint32_t formatAssertion(const char* category, const char* message, char* buffer, uint32_t size);
// Prints that report to the debug output.
void printAssertion(const char* category, const char* message);

}  // namespace varroddk
