/*
 * Validates a flash geometry and converts between byte addresses and sector indexes. The
 * conversions ask for the sizes through the virtual getters, so a derived class that overrides
 * those changes the arithmetic here too. Alignment is checked by a round trip from address to
 * index and back.
 */
#include <deviceWindow/flash/FlashController.h>

#include <deviceWindow/statusCodes.h>

namespace devicewindow
{

namespace
{

bool isPowerOfTwo(uint64_t value)
{
   // Subtracting 1 flips the lowest set bit and those below it: 8 & 7 is 0, while 12 & 11 is 8.
   // Zero would pass that test, so it is excluded first.
   return value != 0 && (value & (value - 1)) == 0;
}

}  // namespace

FlashController::FlashController(uint64_t sizeInBytes, uint64_t sectorSizeInBytes,
                                 nQVBRALS100::tStatus& status)
    : _sizeInBytes(sizeInBytes), _sectorSizeInBytes(sectorSizeInBytes)
{
   QV_RETURN_IF_FATAL(status);
   if (!isPowerOfTwo(sizeInBytes))
   {
      QV_SET_STATUS(status, kStatusFlashSizeInvalid);
   }
   else if (!isPowerOfTwo(sectorSizeInBytes))
   {
      QV_SET_STATUS(status, kStatusFlashSectorSizeInvalid);
   }
   else if (sizeInBytes % sectorSizeInBytes != 0)
   {
      // Reached only with two nonzero powers of two, so the division is defined and the remainder
      // is nonzero only if the sector is larger than the flash, as in 4096 % 8192.
      QV_SET_STATUS(status, kStatusFlashSizeNotSectorMultiple);
   }
}

uint64_t FlashController::getNumberOfSectors()
{
   const uint64_t sectorSize = getSectorSizeInBytes();
   return sectorSize == 0 ? 0 : getSizeInBytes() / sectorSize;
}

uint64_t FlashController::getSectorIndex(uint64_t address, nQVBRALS100::tStatus& status)
{
   QV_RETURN_VALUE_IF_FATAL(status, kInvalid);
   const uint64_t sectorSize = getSectorSizeInBytes();
   // With 65536 bytes in 4096-byte sectors, address 5000 gives index 1 and 65536 gives 16, one
   // past the last sector.
   if (address > getSizeInBytes() || sectorSize == 0)
   {
      QV_SET_STATUS(status, kStatusFlashRange);
      return kInvalid;
   }
   return address / sectorSize;
}

uint64_t FlashController::getSectorAddress(uint64_t sectorIndex, nQVBRALS100::tStatus& status)
{
   QV_RETURN_VALUE_IF_FATAL(status, kInvalid);
   if (sectorIndex >= getNumberOfSectors())
   {
      QV_SET_STATUS(status, kStatusFlashRange);
      return kInvalid;
   }
   return sectorIndex * getSectorSizeInBytes();
}

void FlashController::checkSectorAlignment(uint64_t address, nQVBRALS100::tStatus& status)
{
   QV_RETURN_IF_FATAL(status);
   // In that geometry 5000 maps to sector 1 and back to 4096, so it is refused. The end address
   // 65536 gives index 16, which getSectorAddress rejects. If the inner call fails, the outer one
   // returns on the fatal status without using the index.
   const uint64_t sectorAddress = getSectorAddress(getSectorIndex(address, status), status);
   if (status.isNotFatal() && sectorAddress != address)
   {
      QV_SET_STATUS(status, kStatusFlashRange);
   }
}

}  // namespace devicewindow
