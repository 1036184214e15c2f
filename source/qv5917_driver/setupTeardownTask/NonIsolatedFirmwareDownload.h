// Level 4: download of the non-isolated FPGA image (the user image when one was given).
//
// This build does not create these objects yet: the task takes the creation arguments of the
// level (so that the board helper stays as it is when they arrive), creates nothing, touches
// no hardware and succeeds.
#pragma once

#include <stdint.h>

#include <qvbral/quarks/status/status.h>
#include <qvbral/protons/driver/tEventDescriptor.h>

namespace qv5917_driver
{

class TMX9Objects;

class NonIsolatedFirmwareDownload
{
public:
   // target: the firmware download target (0, the non-isolated FPGA).
   NonIsolatedFirmwareDownload(const nQVBRAL000::tEventDescriptor& eventDescriptor,
                               uint64_t imageAddress, uint64_t imageSize, uint32_t target,
                               TMX9Objects* tmx9Objects, nQVBRALS100::tStatus& status)
   {
      (void)eventDescriptor;
      (void)imageAddress;
      (void)imageSize;
      (void)target;
      (void)tmx9Objects;
      (void)status;
   }

private:
   NonIsolatedFirmwareDownload(const NonIsolatedFirmwareDownload&) = delete;
   NonIsolatedFirmwareDownload& operator=(const NonIsolatedFirmwareDownload&) = delete;
};

}  // namespace qv5917_driver
