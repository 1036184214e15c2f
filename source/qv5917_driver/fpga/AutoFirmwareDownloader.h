// FPGA download of the board: picks the download path by the image's target.
//   target 0 (non-isolated FPGA): IO port 2 disabled around the download, configuration port 2,
//            exactly the embedded non-isolated image's size, then route selector 2 on port 1;
//   target 1 (isolated FPGA): configuration port 3, exactly the embedded isolated image's size;
//   any other target: kStatusInvalidFirmwareTarget, nothing written.
//
// downloadFirmware makes the image (FirmwareFactory: the caller's image when address and size
// are both non-zero, else the embedded one), downloads it and frees it, on the set-up thread.
#pragma once

#include <stdint.h>

#include <qvbral/quarks/status/status.h>
#include <wexelTools/firmwareDownload/FirmwareDownloaderInterface.h>

#include <qv5917_driver/fpga/firmware/EmbeddedImages.h>

namespace qv5917_driver
{

class TMX9RegMaps;

class AutoFirmwareDownloader : public wexeltools::FirmwareDownloaderInterface<FirmwareDownloadTarget>
{
public:
   // The map set is not owned.
   explicit AutoFirmwareDownloader(TMX9RegMaps* regMaps) : _regMaps(regMaps) {}

   void download(const tFirmware& image, nQVBRALS100::tStatus& status) override;

   // The settings of the non-isolated download.
   static constexpr uint8_t kNonIsolatedConfigurationPort = 2;
   static constexpr uint8_t kIsolatedConfigurationPort = 3;
   static constexpr uint8_t kRouteSelector = 2;
   static constexpr uint8_t kRoutePort = 1;

private:
   TMX9RegMaps* _regMaps;
};

// userContext is passed through to the image maker.
void downloadFirmware(const void* userContext, uint64_t userAddress, uint64_t userSize,
                      FirmwareDownloadTarget target, TMX9RegMaps& regMaps,
                      nQVBRALS100::tStatus& status);

}  // namespace qv5917_driver
