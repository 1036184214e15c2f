/*
 * Reads, erases and reprograms whole sectors of a serial flash through an SPI controller. Each
 * sector write runs as one sequence: protection is lifted, the sector is erased, its bytes are
 * programmed one at a time, and protection is restored. Erase and program share a handshake in
 * which the write enable latch must be seen set before the command and seen clear, along with
 * busy, after it. One status object is threaded through the steps, so the first error keeps later
 * erase and program commands from being sent.
 */
#include <nonvolatilememorytools/SST25VFFlashController.h>

#include <deviceWindow/statusCodes.h>
#include <qvbral/quarks/time/time.h>
#include <qvsdbg/qvsdbg.h>
#include <yelt/poller/Poller.h>
#include <yelt/safeCast.h>

namespace nonvolatilememorytools
{

namespace
{

typedef nQVBRAL000::tTimeout<nQVBRAL000::tTimeWasterSpin, nQVBRAL000::tTimebasePrecise>
    tSpinTimeout;
typedef yelt::Poller<tSpinTimeout> tStatusPoller;

}  // namespace

SST25VFFlashController::SST25VFFlashController(
    uint64_t sizeInBytes, uint64_t sectorSizeInBytes, wexeltools::SPIController* spiController,
    tmx9tools::WriteProtectController* writeProtectController, int32_t timeoutStatusCode,
    nQVBRALS100::tStatus& status)
    : devicewindow::FlashController(sizeInBytes, sectorSizeInBytes, status),
      _spiController(spiController),
      _writeProtectController(writeProtectController),
      _timeoutStatusCode(timeoutStatusCode)
{
   QVSDBG_ASSERT(spiController != nullptr && writeProtectController != nullptr);
   QV_RETURN_IF_FATAL(status);
   // With 8,192-byte sectors, for example, one erase would clear only the first 4,096 bytes and
   // the rest would be programmed over old data.
   if (sectorSizeInBytes != kEraseSizeInBytes)
   {
      QV_SET_STATUS(status, devicewindow::kStatusFlashSectorSizeInvalid);
   }
}

uint8_t SST25VFFlashController::readStatusRegister(nQVBRALS100::tStatus& status)
{
   // This 0 looks the same as an idle chip, so the value means nothing until the status has been
   // checked.
   QV_RETURN_VALUE_IF_FATAL(status, 0);
   return _spiController->readByte(kOpcodeReadStatus, kOpcodeBits, 0, 0, status);
}

void SST25VFFlashController::pollStatus(uint32_t mask, bool anySet, nQVBRALS100::tStatus& status)
{
   tStatusPoller poller(kPollInitialIntervalUs, kPollMaximumIntervalUs, _timeoutStatusCode);
   poller.poll(*this, &SST25VFFlashController::readStatusRegister, 0, mask, kPollTimeoutUs, true,
               anySet ? tStatusPoller::kConditionAnySet : tStatusPoller::kConditionNoneSet,
               status);
}

void SST25VFFlashController::writeEnable(nQVBRALS100::tStatus& status)
{
   QV_RETURN_IF_FATAL(status);
   _spiController->sendCommand(kOpcodeWriteEnable, kOpcodeBits, status);
   pollStatus(kStatusWriteEnableLatch, true, status);
}

void SST25VFFlashController::waitUntilReady(nQVBRALS100::tStatus& status)
{
   // The mask is 0x03: a register value of 0x0C ends the wait, while 0x02 (latch still set)
   // prolongs it.
   pollStatus(kStatusBusy | kStatusWriteEnableLatch, false, status);
}

uint8_t SST25VFFlashController::readByte(uint64_t address, nQVBRALS100::tStatus& status)
{
   QV_RETURN_VALUE_IF_FATAL(status, 0);
   return _spiController->readByte(kOpcodeRead, kOpcodeBits, yelt::assertCast<uint32_t>(address),
                                   kAddressBits, status);
}

void SST25VFFlashController::programByte(uint8_t data, uint64_t address,
                                         nQVBRALS100::tStatus& status)
{
   // The chip drops the latch after each program operation, so every byte needs its own enable.
   writeEnable(status);
   QV_RETURN_IF_FATAL(status);
   _spiController->writeByte(kOpcodeByteProgram, kOpcodeBits, yelt::assertCast<uint32_t>(address),
                             kAddressBits, data, status);
   waitUntilReady(status);
}

void SST25VFFlashController::eraseSector(uint64_t sectorAddress, nQVBRALS100::tStatus& status)
{
   checkSectorAlignment(sectorAddress, status);
   waitUntilReady(status);
   writeEnable(status);
   QV_RETURN_IF_FATAL(status);
   _spiController->sendCommandWithAddress(kOpcodeSectorErase, kOpcodeBits,
                                          yelt::assertCast<uint32_t>(sectorAddress), kAddressBits,
                                          status);
   waitUntilReady(status);
}

void SST25VFFlashController::unprotect(nQVBRALS100::tStatus& status)
{
   // The line is raised first because the chip can refuse status register writes while it is low.
   _writeProtectController->disableWriteProtect(status);
   _spiController->sendCommand(kOpcodeEnableWriteStatus, kOpcodeBits, status);
   _spiController->sendCommandWithData(kOpcodeWriteStatus, kOpcodeBits, 0x00, status);
}

void SST25VFFlashController::protect(nQVBRALS100::tStatus& status)
{
   // Reverse order of unprotect: the block protection bits are written while the line still
   // permits it.
   _spiController->sendCommand(kOpcodeEnableWriteStatus, kOpcodeBits, status);
   _spiController->sendCommandWithData(kOpcodeWriteStatus, kOpcodeBits, kStatusBlockProtection,
                                       status);
   _writeProtectController->enableWriteProtect(status);
}

void SST25VFFlashController::readSector(uint64_t sectorAddress, uint8_t* buffer,
                                        nQVBRALS100::tStatus& status)
{
   checkSectorAlignment(sectorAddress, status);
   QV_RETURN_IF_FATAL(status);
   const uint64_t sectorSize = getSectorSizeInBytes();
   for (uint64_t i = 0; i < sectorSize; ++i)
   {
      // After an error the loop runs on without traffic and fills the remaining bytes with 0, so
      // the buffer is meaningful only if the status is not fatal.
      buffer[i] = readByte(sectorAddress + i, status);
   }
}

void SST25VFFlashController::writeSector(uint64_t sectorAddress, const uint8_t* buffer,
                                         nQVBRALS100::tStatus& status)
{
   checkSectorAlignment(sectorAddress, status);
   QV_RETURN_IF_FATAL(status);
   unprotect(status);
   // Programming can only turn 1 bits into 0, so the sector must first be erased to 0xFF.
   eraseSector(sectorAddress, status);
   const uint64_t sectorSize = getSectorSizeInBytes();
   for (uint64_t i = 0; i < sectorSize && status.isNotFatal(); ++i)
   {
      programByte(buffer[i], sectorAddress + i, status);
   }
   // An erase or program error held in the caller's status would otherwise keep the protecting
   // commands from running.
   nQVBRALS100::tLocalStatus protection(status);
   protect(protection);
}

}  // namespace nonvolatilememorytools
