/*
 * Connects, releases and reserves trigger lines by writing the 32-bit registers of one
 * memory-mapped block. Range checks come first, then the writes at the offset of the bank and
 * line; a public operation given a status that is already fatal returns at once. The line mask and
 * the reservation are built from the single-line steps, and the reservation is remembered in the
 * object so that a later call can undo it. The port class puts an identification check in front of
 * the block, and the assertion functions at the end build text without touching a register.
 */
#include <varroddk/Varro.h>

#include <qvsdbg/qvsdbg.h>
#include <varroddk/statusCodes.h>

namespace varroddk
{

Varro::Varro(volatile uint32_t* base)
    : _base(base),
      _defaultSourceBank(1),
      _defaultDestinationBank(2),
      _reservation{false, 0, 0, 0, 0, kReservationUser}
{
}

bool Varro::checkLine(int32_t bank, uint32_t line, nQVBRALS100::tStatus& status)
{
   if (bank < 0 || bank > kHighestBank || line >= kDirectLines)
   {
      QV_SET_STATUS(status, kStatusInvalidArgument);
      return false;
   }
   return true;
}

bool Varro::checkUser(uint32_t user, nQVBRALS100::tStatus& status)
{
   if (user >= kUsers)
   {
      QV_SET_STATUS(status, kStatusInvalidArgument);
      return false;
   }
   return true;
}

void Varro::connect(int32_t sourceBank, int32_t destinationBank, uint32_t line,
                    nQVBRALS100::tStatus& status)
{
   QV_RETURN_IF_FATAL(status);
   if (!checkLine(sourceBank, line, status) || !checkLine(destinationBank, line, status))
   {
      return;
   }
   if (sourceBank == destinationBank)
   {
      QV_SET_STATUS(status, kStatusInvalidArgument);
      return;
   }
   writeRegister(lineOffset(sourceBank, line) + kLineReset, 1);
   writeRegister(lineOffset(destinationBank, line) + kLineReset, 1);
   const uint32_t destination = lineOffset(destinationBank, line);
   writeRegister(destination + kLineMode, kModeDrive);
   // The source word depends on the pair of banks, not on the source alone: 2 to 0, 2 to 1 and 1
   // to 2 take kSourceFromBankTwo, while 0 to 1, 0 to 2 and 1 to 0 take kSourceFromBankOne.
   const bool fromBankTwo = sourceBank == 2 || (sourceBank == 1 && destinationBank == 2);
   writeRegister(destination + kLineSource, fromBankTwo ? kSourceFromBankTwo : kSourceFromBankOne);
}

void Varro::release(int32_t bank, uint32_t line, nQVBRALS100::tStatus& status)
{
   QV_RETURN_IF_FATAL(status);
   if (!checkLine(bank, line, status))
   {
      return;
   }
   writeRegister(lineOffset(bank, line) + kLineMode, kModeRelease);
   writeRegister(lineOffset(bank, line) + kLineSource, kSourceNone);
}

void Varro::releaseBoth(uint32_t line)
{
   // A status of its own lets both releases run whatever the caller's status holds, and nothing is
   // reported back.
   nQVBRALS100::tStatus local;
   release(_defaultSourceBank, line, local);
   release(_defaultDestinationBank, line, local);
}

void Varro::applyLineMask(uint32_t mask, nQVBRALS100::tStatus& status)
{
   QV_RETURN_IF_FATAL(status);
   if (_defaultSourceBank == 0 || _defaultDestinationBank == 0)
   {
      mask &= 0xFFFF;
   }
   for (uint32_t line = 0; line < kDirectLines; ++line)
   {
      const uint32_t bits = (mask >> (2 * line)) & 0x3;
      if (bits == 0)
      {
         continue;
      }
      // Both ends are released before a new connection, so when the direction is reversed the line
      // that drove until now stops driving first.
      releaseBoth(line);
      if (bits == 1)
      {
         connect(_defaultSourceBank, _defaultDestinationBank, line, status);
      }
      else if (bits == 2)
      {
         connect(_defaultDestinationBank, _defaultSourceBank, line, status);
      }
   }
}

void Varro::setOwner(uint32_t owner, nQVBRALS100::tStatus& status)
{
   QV_RETURN_IF_FATAL(status);
   if (owner > 1)
   {
      QV_SET_STATUS(status, kStatusInvalidArgument);
      return;
   }
   // Read, change and write back keeps the other control bits; two such calls at once could lose
   // an update, which is why callers must serialise them.
   const uint32_t control = readRegister(kControlRegister);
   writeRegister(kControlRegister, owner != 0 ? (control | kOwnerBit) : (control & ~kOwnerBit));
}

void Varro::addUser(int32_t bank, uint32_t line, uint32_t user, nQVBRALS100::tStatus& status)
{
   QV_RETURN_IF_FATAL(status);
   if (!checkLine(bank, line, status) || !checkUser(user, status))
   {
      return;
   }
   const uint32_t registers = lineOffset(bank, line);
   const uint32_t users = readRegister(registers + kLineUserMask);
   // The enable sequence, 1 and then 2, runs just for the first user of the line; later users add
   // their bit to the mask. Adding a user twice leaves the mask as it was.
   if (users == 0)
   {
      writeRegister(registers + kLineUserEnable, 1);
      writeRegister(registers + kLineUserEnable, 2);
   }
   writeRegister(registers + kLineUserMask, users | (1u << user));
}

void Varro::driveForUser(int32_t bank, uint32_t line, uint32_t user, nQVBRALS100::tStatus& status)
{
   QV_RETURN_IF_FATAL(status);
   if (!checkLine(bank, line, status) || !checkUser(user, status))
   {
      return;
   }
   const uint32_t registers = lineOffset(bank, line);
   // User numbers stay below 24, so the user's bit cannot collide with kSourceNone at bit 28: user
   // 10 gives 0x10000400. The drive mode is written last, once source and drive state are in
   // place.
   writeRegister(registers + kLineSource, kSourceNone | (1u << user));
   writeRegister(registers + kLineDriveState, kDriveStateDriven);
   writeRegister(registers + kLineMode, kModeDrive);
}

void Varro::removeUser(int32_t bank, uint32_t line, uint32_t user, nQVBRALS100::tStatus& status)
{
   QV_RETURN_IF_FATAL(status);
   if (!checkLine(bank, line, status) || !checkUser(user, status))
   {
      return;
   }
   const uint32_t registers = lineOffset(bank, line);
   const uint32_t users = readRegister(registers + kLineUserMask) & ~(1u << user);
   writeRegister(registers + kLineUserMask, users);
   // The line goes idle when its last user leaves; while other bits remain, enable and drive state
   // are untouched. Removing an absent user from an empty mask repeats the idle writes.
   if (users == 0)
   {
      writeRegister(registers + kLineUserEnable, 1);
      writeRegister(registers + kLineDriveState, kDriveStateIdle);
   }
}

void Varro::resetLine(int32_t bank, uint32_t line, nQVBRALS100::tStatus& status)
{
   QV_RETURN_IF_FATAL(status);
   if (checkLine(bank, line, status))
   {
      writeRegister(lineOffset(bank, line) + kLineReset, 1);
   }
}

void Varro::idleLine(int32_t bank, uint32_t line, nQVBRALS100::tStatus& status)
{
   QV_RETURN_IF_FATAL(status);
   if (checkLine(bank, line, status))
   {
      writeRegister(lineOffset(bank, line) + kLineDriveState, kDriveStateIdle);
   }
}

void Varro::reserveDrivenLine(int32_t sourceBank, uint32_t sourceLine, int32_t destinationBank,
                              uint32_t destinationLine, nQVBRALS100::tStatus& status)
{
   QV_RETURN_IF_FATAL(status);
   if (_reservation.reserved)
   {
      QV_SET_STATUS(status, kStatusAlreadyReserved);
      return;
   }
   if (!checkLine(sourceBank, sourceLine, status) ||
       !checkLine(destinationBank, destinationLine, status))
   {
      return;
   }
   // Both lines are reset before the user is added, and the source gets its user before the
   // destination is driven from it. userBit holds the user's number, 10, which the two calls shift
   // into a mask themselves.
   resetLine(sourceBank, sourceLine, status);
   resetLine(destinationBank, destinationLine, status);
   addUser(sourceBank, sourceLine, _reservation.userBit, status);
   driveForUser(destinationBank, destinationLine, _reservation.userBit, status);
   // The reservation is recorded after the steps have succeeded, so releaseReservation acts on
   // lines that were really set up. The narrowing casts below lose nothing, as a checked line is
   // at most 9.
   QV_RETURN_IF_FATAL(status);
   _reservation.reserved = true;
   _reservation.sourceBank = sourceBank;
   _reservation.sourceLine = static_cast<uint8_t>(sourceLine);
   _reservation.destinationBank = destinationBank;
   _reservation.destinationLine = static_cast<uint8_t>(destinationLine);
}

void Varro::releaseReservation(nQVBRALS100::tStatus& status)
{
   QV_RETURN_IF_FATAL(status);
   if (!_reservation.reserved)
   {
      return;
   }
   const uint32_t destination =
       lineOffset(_reservation.destinationBank, _reservation.destinationLine);
   // Undoes the reservation in reverse: the destination stops driving before its user is taken off
   // the source line.
   writeRegister(destination + kLineMode, kModeReleaseReserved);
   writeRegister(destination + kLineSource, kSourceNone);
   removeUser(_reservation.sourceBank, _reservation.sourceLine, _reservation.userBit, status);
   _reservation.reserved = false;
}

void VarroIsoPort::attach(volatile uint8_t* barBase, uint64_t offset, nQVBRALS100::tStatus& status)
{
   QV_RETURN_IF_FATAL(status);
   volatile uint32_t* const block = reinterpret_cast<volatile uint32_t*>(barBase + offset);
   // Register offsets are in bytes while the block is indexed in 32-bit words, hence the division
   // by 4. The members are set after the match, so a wrong value changes nothing in the port.
   if (block[Varro::kIdentificationRegister / 4] != Varro::kIdentification)
   {
      QV_SET_STATUS(status, kStatusWrongIdentification);
      return;
   }
   _barBase = barBase;
   _offset = offset;
   _varro.setBase(block);
}

void VarroIsoPort::detach()
{
   // Clearing the base is what makes isAttached answer false and interconnect return null.
   _barBase = nullptr;
   _offset = 0;
   _varro.setBase(nullptr);
}

void VarroIsoPort::getInformation(uint32_t& version, uint32_t& reserved0, uint32_t& reserved1,
                                  uint32_t& size, nQVBRALS100::tStatus& status) const
{
   QV_RETURN_IF_FATAL(status);
   if (!isAttached())
   {
      QV_SET_STATUS(status, kStatusNotAvailable);
      return;
   }
   version = _varro.readRegister(Varro::kVersionRegister);
   reserved0 = 0;
   reserved1 = 0;
   size = Varro::kBlockSize;
}

void VarroIsoPort::applyLineMask(uint32_t mask, nQVBRALS100::tStatus& status)
{
   QV_RETURN_IF_FATAL(status);
   // The attachment is tested first because reading the control register goes through the base
   // pointer, which is null while detached.
   if (!isAttached() || (_varro.readRegister(Varro::kControlRegister) & Varro::kOwnerBit) != 0)
   {
      QV_SET_STATUS(status, kStatusNotAvailable);
      return;
   }
   _varro.applyLineMask(mask, status);
}

namespace
{

uint32_t append(const char* text, char* buffer, uint32_t size, uint32_t at)
{
   // Counting goes on after the buffer is full, so the result is the length the whole text needs.
   // The test keeps one byte for the terminator and stores nothing when size is 0.
   for (; *text != '\0'; ++text, ++at)
   {
      if (at + 1 < size)
      {
         buffer[at] = *text;
      }
   }
   return at;
}

bool same(const char* a, const char* b)
{
   while (*a != '\0' && *a == *b)
   {
      ++a;
      ++b;
   }
   // The loop ends at the first difference or at the end of a; the last characters are equal just
   // when both strings end there.
   return *a == *b;
}

}  // namespace

uint32_t formatAssertion(const char* category, const char* message, char* buffer, uint32_t size)
{
   uint32_t length = 0;
   if (same(category, "default"))
   {
      length = append("ASSERTION FAILED: ", buffer, size, length);
   }
   else if (same(category, "warning"))
   {
      length = append("ASSERTION WARNING: ", buffer, size, length);
   }
   else
   {
      length = append("ASSERTION FAILED (", buffer, size, length);
      length = append(category, buffer, size, length);
      length = append("): ", buffer, size, length);
   }
   length = append(message, buffer, size, length);
   if (size != 0)
   {
      // Terminates at the end of the text or in the last byte when the text was cut. Category "io"
      // and message "x" need 24 characters; a buffer of 8 then holds "ASSERTI" and its terminator,
      // and 24 is returned.
      buffer[length < size ? length : size - 1] = '\0';
   }
   return length;
}

void printAssertion(const char* category, const char* message)
{
   // Longer reports are cut to 255 characters. The text is printed as an argument, so a percent
   // sign in the message is not read as a format.
   char text[256];
   formatAssertion(category, message, text, sizeof(text));
   qvsdbg_printf("%s\n", text);
}

}  // namespace varroddk
