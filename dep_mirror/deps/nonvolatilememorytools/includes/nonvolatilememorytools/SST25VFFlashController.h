// The calibration flash: an SST25VF-family serial NOR flash on the bridge chip's
// configuration-port SPI master, with its write-protect pin on a timing-chip line.
//
// Commands (8-bit opcodes, 24-bit addresses):
//   0x03 read (one byte in)    0x05 read status (one byte in)    0x06 write enable
//   0x20 erase the 4 KiB sector at the address                   0x02 program one byte
//   0x50 enable the status write                                  0x01 write status (one byte)
// Status register: bit 0 BUSY, bit 1 WEL (write enable latch), bits 2-3 BP0-BP1.
//
// readSector: one READ per byte. writeSector: lift the protection (write-protect line high,
// status block-protection bits 0), erase the sector (wait ready, write enable, erase, wait
// ready), program byte by byte in ascending order (write enable, program, wait ready), and
// protect again (status bits 0x0C, line low) with a status of its own that is merged behind
// the first error, so the flash is protected again after every attempted write. A sector
// address that is not a sector start fails with kStatusFlashRange before any traffic.
//
// Waits poll the status register, spinning on the precise timebase with intervals of 1 us
// doubling up to 10 us, for at most 30 ms; a time-out reports the creator's time-out code.
// Write enable waits for WEL to set, ready for BUSY and WEL both clear.
//
// The erase command always erases 4 KiB, so the sector size must be 4,096 bytes: construction
// refuses any other sector size with kStatusFlashSectorSizeInvalid (after the geometry checks of the base). The
// controller has no lock; the flash window calls it under its own mutex, and each transaction
// takes the SPI controller's mutex.
#pragma once

#include <stdint.h>

#include <deviceWindow/flash/FlashController.h>
#include <nonvolatilememorytools/WriteProtectController.h>
#include <qvbral/quarks/status/status.h>
#include <wexelTools/spi/SPIController.h>

namespace nonvolatilememorytools
{

class SST25VFFlashController : public devicewindow::FlashController
{
public:
   enum : uint32_t
   {
      kOpcodeWriteStatus = 0x01,
      kOpcodeByteProgram = 0x02,
      kOpcodeRead = 0x03,
      kOpcodeReadStatus = 0x05,
      kOpcodeWriteEnable = 0x06,
      kOpcodeSectorErase = 0x20,
      kOpcodeEnableWriteStatus = 0x50,
      kOpcodeBits = 8,
      kAddressBits = 24,
   };
   enum : uint8_t
   {
      kStatusBusy = 0x01,
      kStatusWriteEnableLatch = 0x02,
      kStatusBlockProtection = 0x0C,
   };
   static constexpr uint64_t kEraseSizeInBytes = 0x1000;
   static constexpr uint64_t kPollInitialIntervalUs = 1;
   static constexpr uint64_t kPollMaximumIntervalUs = 10;
   static constexpr uint64_t kPollTimeoutUs = 30000;

   // Neither controller is owned; both must outlive this one.
   SST25VFFlashController(uint64_t sizeInBytes, uint64_t sectorSizeInBytes,
                          wexeltools::SPIController* spiController,
                          tmx9tools::WriteProtectController* writeProtectController,
                          int32_t timeoutStatusCode, nQVBRALS100::tStatus& status);
   ~SST25VFFlashController() override {}

   void readSector(uint64_t sectorAddress, uint8_t* buffer, nQVBRALS100::tStatus& status) override;
   void writeSector(uint64_t sectorAddress, const uint8_t* buffer,
                    nQVBRALS100::tStatus& status) override;

   // The status register; 0 when the status already holds an error.
   uint8_t readStatusRegister(nQVBRALS100::tStatus& status);
   void writeEnable(nQVBRALS100::tStatus& status);
   void waitUntilReady(nQVBRALS100::tStatus& status);
   // One byte; 0 when the status already holds an error.
   uint8_t readByte(uint64_t address, nQVBRALS100::tStatus& status);
   void programByte(uint8_t data, uint64_t address, nQVBRALS100::tStatus& status);
   void eraseSector(uint64_t sectorAddress, nQVBRALS100::tStatus& status);
   void protect(nQVBRALS100::tStatus& status);
   void unprotect(nQVBRALS100::tStatus& status);

   int32_t getTimeoutStatusCode() const { return _timeoutStatusCode; }

private:
   // Polls the status register until the condition on mask holds.
   void pollStatus(uint32_t mask, bool anySet, nQVBRALS100::tStatus& status);

   wexeltools::SPIController* _spiController;
   tmx9tools::WriteProtectController* _writeProtectController;
   int32_t _timeoutStatusCode;
};

}  // namespace nonvolatilememorytools
