// Makes the image that an FPGA download needs: the caller's own image when it gave one (a
// non-zero address and a non-zero size), else the embedded image of the target, decoded.
//
// A caller's image must have exactly the size of the target's embedded image; any other size
// is refused with wexeltools::kStatusFirmwareSizeMismatch before any memory is reserved, so a
// huge size from the reset parameters allocates nothing.
#pragma once

#include <stdint.h>

#include <qvbral/quarks/status/status.h>
#include <qvhtl/SharedPtr.h>

#include <qv5917_driver/fpga/firmware/EmbeddedImages.h>

namespace qv5917_driver
{

class FirmwareFactory
{
public:
   typedef qvhtl::SharedPtr<tFirmware> tFirmwarePtr;

   // userContext is passed through untouched (the user memory is the calling process's).
   // Empty on failure, with the status set: kStatusInvalidFirmwareTarget for a target that is
   // neither FPGA, kStatusFirmwareSizeMismatch for a caller's image of the wrong size,
   // kStatusMemoryFull, the user copy's code, or the decoding's.
   tFirmwarePtr createFirmware(const void* userContext, uint64_t userAddress, uint64_t userSize,
                               FirmwareDownloadTarget target, nQVBRALS100::tStatus& status);

   // A new embedded image of target 0 or 1 (owned by the caller), also when the status turned
   // fatal while it was decoded; null when it could not be made.
   tFirmware* createStowlyFirmware(FirmwareDownloadTarget target, nQVBRALS100::tStatus& status);

   // The size every image of an FPGA target must have; 0 for any other target.
   static uint64_t expectedSize(FirmwareDownloadTarget target);

private:
   tFirmware* createCustomFirmware(uint64_t userAddress, uint64_t userSize,
                                   FirmwareDownloadTarget target, nQVBRALS100::tStatus& status);
};

}  // namespace qv5917_driver
