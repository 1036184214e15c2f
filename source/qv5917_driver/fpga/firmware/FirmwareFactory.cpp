/*
 * Builds a firmware image on the heap and returns it in a shared pointer. createFirmware picks the
 * embedded or the caller's path, and both hand back a raw pointer that goes into the shared
 * pointer together with the status. That hand-over is why the helpers can return a partly built
 * image after an error instead of deleting it themselves.
 */
#include <qv5917_driver/fpga/firmware/FirmwareFactory.h>

#include <qvbral/protons/memory/memory.h>
#include <qvbral/protons/memory/tUserBuffer.h>
#include <wexelTools/statusCodes.h>

#include <qv5917_driver/statusCodes.h>

namespace qv5917_driver
{

// Zero doubles as the answer for an unsupported target; createCustomFirmware relies on it to tell
// a bad target from a bad size.
uint64_t FirmwareFactory::expectedSize(FirmwareDownloadTarget target)
{
   switch (target)
   {
      case kNonIsolatedFpga:
         return stowly_QuelvarNisoFpga_bin_original_size;
      case kIsolatedFpga:
         return stowly_QuelvarIsoFpga_bin_original_size;
      default:
         return 0;
   }
}

FirmwareFactory::tFirmwarePtr FirmwareFactory::createFirmware(const void* userContext,
                                                              uint64_t userAddress,
                                                              uint64_t userSize,
                                                              FirmwareDownloadTarget target,
                                                              nQVBRALS100::tStatus& status)
{
   (void)userContext;
   QV_RETURN_VALUE_IF_FATAL(status, tFirmwarePtr());
   // One zero is enough to choose the embedded image: an address given with size 0 is not an
   // error.
   tFirmware* image = (userAddress == 0 || userSize == 0)
                          ? createStowlyFirmware(target, status)
                          : createCustomFirmware(userAddress, userSize, target, status);
   // The shared pointer deletes an image made on a fatal status, or when it cannot hold it.
   return tFirmwarePtr(image, status);
}

tFirmware* FirmwareFactory::createStowlyFirmware(FirmwareDownloadTarget target,
                                                 nQVBRALS100::tStatus& status)
{
   QV_RETURN_VALUE_IF_FATAL(status, nullptr);
   switch (target)
   {
      case kNonIsolatedFpga:
         // The constructor takes the status as well, so a non-null image can come back beside a
         // fatal status and still has to be deleted by the receiver.
         return new (status, false) tNonIsolatedFpgaFirmware(status);
      case kIsolatedFpga:
         return new (status, false) tIsolatedFpgaFirmware(status);
      default:
         QV_SET_STATUS(status, kStatusInvalidFirmwareTarget);
         return nullptr;
   }
}

tFirmware* FirmwareFactory::createCustomFirmware(uint64_t userAddress, uint64_t userSize,
                                                 FirmwareDownloadTarget target,
                                                 nQVBRALS100::tStatus& status)
{
   const uint64_t expected = expectedSize(target);
   if (expected == 0)
   {
      QV_SET_STATUS(status, kStatusInvalidFirmwareTarget);
      return nullptr;
   }
   // Checked before anything is reserved; the downloader would refuse the image anyway.
   if (userSize != expected)
   {
      QV_SET_STATUS(status, wexeltools::kStatusFirmwareSizeMismatch);
      return nullptr;
   }
   tCustomFirmware* image = new (status, false) tCustomFirmware();
   // Guards the calls below against a null image; when the allocation failed, this returns that
   // null.
   QV_RETURN_VALUE_IF_FATAL(status, image);
   image->setTarget(target);
   image->reserve(userSize, status);
   image->resize(userSize, status);
   // One check covers both reserve and resize, and it must precede the copy, which writes userSize
   // bytes into the buffer.
   QV_RETURN_VALUE_IF_FATAL(status, image);
   // userSize equals the expected size by now, so the copy length is bounded by the target, not by
   // the caller. If the copy fails, the image is still returned and the status tells
   // createFirmware's shared pointer to delete it.
   nQVBRAL000::tUserBuffer(userAddress, userSize).read(0, image->buffer(), userSize, status);
   return image;
}

}  // namespace qv5917_driver
