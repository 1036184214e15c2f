/*
 * Runs SPI transactions by programming the mode, window and prefix registers and then touching the
 * data window. Reads go through readByte, and the write-type calls end in writeTransaction; both
 * use setUpTransaction and make the data access themselves. The lock covers set-up and access
 * together, because the registers hold the settings of just one transaction at a time.
 */
#include <wexelTools/spi/SPIController.h>

#include <qvsdbg/qvsdbg.h>
#include <yelt/safeCast.h>

namespace wexeltools
{

SPIController::SPIController(tSPIRegMap* spiRegMap, tWindowRegMap* windowRegMap,
                             const tDataWindow* dataWindow, nQVBRALS100::tStatus& status)
    : _spiRegMap(spiRegMap),
      _windowRegMap(windowRegMap),
      _dataWindow(dataWindow),
      _mutex(),
      _lock(&_mutex)
{
   QVSDBG_ASSERT(spiRegMap != nullptr && windowRegMap != nullptr && dataWindow != nullptr);
   // A failure to create the mutex shows only in the status, so the creator must check it before
   // using the controller.
   _mutex.create(status);
}

SPIController::SPIController(tSPIRegMap* spiRegMap, tWindowRegMap* windowRegMap,
                             const tDataWindow* dataWindow, nQVBRAL000::tMutex& sharedLock)
    : _spiRegMap(spiRegMap),
      _windowRegMap(windowRegMap),
      _dataWindow(dataWindow),
      _mutex(),  // cleared and never created: destroying it does nothing
      _lock(&sharedLock)
{
   QVSDBG_ASSERT(spiRegMap != nullptr && windowRegMap != nullptr && dataWindow != nullptr);
}

SPIController::~SPIController()
{
   // Only the controller's own mutex is destroyed; a borrowed lock is left to its owner.
   _mutex.destroy();
}

void SPIController::setUpTransaction(uint32_t opcode, uint32_t commandBits, uint32_t address,
                                     uint32_t addressBits, uint32_t dataBits, Direction direction,
                                     nQVBRALS100::tStatus& status)
{
   QV_RETURN_IF_FATAL(status);
   // The casts check that each argument fits in a byte, while the masks below cut to the field
   // width: 32 command bits would pass the cast and become 0.
   const uint8_t opcode8 = yelt::assertCast<uint8_t>(opcode);
   const uint8_t commandBits8 = yelt::assertCast<uint8_t>(commandBits);
   const uint8_t addressBits8 = yelt::assertCast<uint8_t>(addressBits);
   const uint8_t dataBits8 = yelt::assertCast<uint8_t>(dataBits);

   // The full address goes here, although the data access uses only its low 12 bits: for 0x12345
   // the window register gets 0x12345 and the access lands at offset 0x345.
   _windowRegMap->ConfigPortWindowSelectRegister.writeRegister(address, status, true);
   tSPIRegMap::tReadModeRegister& readMode = _spiRegMap->ReadModeRegister;
   // Set for both directions, so that a write leaves the read mark cleared in the soft copy and
   // the next read sees a change to flush.
   readMode.setReadTransaction(direction == kRead);
   tSPIRegMap::tPrefixRegister& prefix = _spiRegMap->PrefixRegister;
   if (direction == kWrite)
   {
      tSPIRegMap::tWriteModeRegister& writeMode = _spiRegMap->WriteModeRegister;
      writeMode.setCommandBits(commandBits8 & 0x1F);
      writeMode.setBits8To13(0);
      writeMode.setDataBits(dataBits8 & 0x7F);
      writeMode.setAddressBits(addressBits8 & 0x3F);
      writeMode.flush(status, false);
      prefix.setWriteOpcode(opcode8);
   }
   else
   {
      // With 8 command bits, 24 address bits and 8 data bits, the read-mode register becomes
      // 0x88180008, including the read mark in bit 31.
      readMode.setCommandBits(commandBits8 & 0x1F);
      readMode.setBits8To13(0);
      readMode.setDataBits(dataBits8 & 0x7F);
      readMode.setAddressBits(addressBits8 & 0x3F);
      readMode.flush(status, false);
      prefix.setReadOpcode(opcode8);
   }
   prefix.flush(status, false);
}

uint8_t SPIController::readByte(uint32_t opcode, uint32_t commandBits, uint32_t address,
                                uint32_t addressBits, nQVBRALS100::tStatus& status)
{
   QV_RETURN_VALUE_IF_FATAL(status, 0xFF);
   nQVBRAL000::tMutexGuard lock(*_lock);
   setUpTransaction(opcode, commandBits, address, addressBits, 8, kRead, status);
   QV_RETURN_VALUE_IF_FATAL(status, 0xFF);
   // This access starts the transaction, so it must come after all register writes and while the
   // lock is still held. The guard is released once the byte has been fetched.
   return _dataWindow->read8(address & kDataWindowAddressMask);
}

void SPIController::writeTransaction(uint32_t opcode, uint32_t commandBits, uint32_t address,
                                     uint32_t addressBits, uint32_t dataBits, uint8_t value,
                                     nQVBRALS100::tStatus& status)
{
   QV_RETURN_IF_FATAL(status);
   nQVBRAL000::tMutexGuard lock(*_lock);
   setUpTransaction(opcode, commandBits, address, addressBits, dataBits, kWrite, status);
   QV_RETURN_IF_FATAL(status);
   _dataWindow->write8(address & kDataWindowAddressMask, value);
}

// The value is cast before writeTransaction tests the status, so it must fit in a byte even when
// the status already holds an error.
void SPIController::writeByte(uint32_t opcode, uint32_t commandBits, uint32_t address,
                              uint32_t addressBits, uint32_t value, nQVBRALS100::tStatus& status)
{
   writeTransaction(opcode, commandBits, address, addressBits, 8, yelt::assertCast<uint8_t>(value),
                    status);
}

uint32_t SPIController::sendCommand(uint32_t opcode, uint32_t commandBits,
                                    nQVBRALS100::tStatus& status)
{
   QV_RETURN_VALUE_IF_FATAL(status, 0xFFFFFFFFu);
   // With 0 data bits the byte written is not part of the command, but the window access is still
   // needed to start it.
   writeTransaction(opcode, commandBits, 0, 0, 0, 0, status);
   return 0;
}

void SPIController::sendCommandWithData(uint32_t opcode, uint32_t commandBits, uint32_t value,
                                        nQVBRALS100::tStatus& status)
{
   QV_RETURN_IF_FATAL(status);
   // writeByte takes the same lock again, which works only because the mutex is recursive.
   nQVBRAL000::tMutexGuard lock(*_lock);
   writeByte(opcode, commandBits, 0, 0, value, status);
}

void SPIController::sendCommandWithAddress(uint32_t opcode, uint32_t commandBits, uint32_t address,
                                           uint32_t addressBits, nQVBRALS100::tStatus& status)
{
   writeTransaction(opcode, commandBits, address, addressBits, 0, 0, status);
}

}  // namespace wexeltools
