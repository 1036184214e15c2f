/*
 * Carries a firmware image to one of the board's two FPGAs. downloadFirmware has FirmwareFactory
 * build the image and hands it to a temporary AutoFirmwareDownloader, whose download switches on
 * the target stored in the image itself. Each FPGA has its own wexeltools downloader type, with
 * ports and required size fixed as template arguments. The register maps are borrowed from the
 * TMX9RegMaps set for the length of the call, and errors travel back only through the status.
 */
#include <qv5917_driver/fpga/AutoFirmwareDownloader.h>

#include <wexelTools/firmwareDownload/IOPort2.h>
#include <wexelTools/firmwareDownload/WexelFirmwareDownloader.h>
#include <wexelTools/firmwareDownload/WexelPortAwareFirmwareDownloader.h>

#include <qv5917_driver/fpga/firmware/FirmwareFactory.h>
#include <qv5917_driver/regMaps/TMX9RegMaps.h>
#include <qv5917_driver/statusCodes.h>

namespace qv5917_driver
{

namespace
{

// IO port 2 as the non-isolated download leaves it: serializer fields 0, 1, 3, PLL range 7,
// field 0 at 0; control bit 2 clear, bit 1 set.
typedef wexeltools::IOPort2Template<0, 1, 3, wexeltools::nIOPort2RegMap::kIoPort2PllRange7, 0,
                                    false, true>
    tNonIsolatedIOPort2;

// The size argument is an extern object whose value is not visible here, so the template has to
// bind to the object by reference rather than take a constant.
typedef wexeltools::WexelPortAwareFirmwareDownloaderTemplate<
    AutoFirmwareDownloader::kRouteSelector, AutoFirmwareDownloader::kRoutePort,
    FirmwareDownloadTarget, kNonIsolatedFpga, stowly_QuelvarNisoFpga_bin_original_size,
    AutoFirmwareDownloader::kNonIsolatedConfigurationPort>
    tNonIsolatedDownloader;

typedef wexeltools::WexelFirmwareDownloaderTemplate<
    FirmwareDownloadTarget, kIsolatedFpga, stowly_QuelvarIsoFpga_bin_original_size,
    AutoFirmwareDownloader::kIsolatedConfigurationPort>
    tIsolatedDownloader;

}  // namespace

void AutoFirmwareDownloader::download(const tFirmware& image, nQVBRALS100::tStatus& status)
{
   QV_RETURN_IF_FATAL(status);
   switch (image.getTarget())
   {
      case kNonIsolatedFpga:
      {
         // The port object is declared before the downloader that takes its address, so it is also
         // destroyed after it.
         tNonIsolatedIOPort2 ioPort(&_regMaps->getIOPort2RegMap());
         tNonIsolatedDownloader downloader(&ioPort, &_regMaps->getSwitchedWexelBimRegMap(),
                                           &_regMaps->getWEXELRegMap());
         downloader.download(image, status);
         break;
      }
      case kIsolatedFpga:
      {
         tIsolatedDownloader downloader(&_regMaps->getWEXELRegMap());
         downloader.download(image, status);
         break;
      }
      // kSubroutineData (2) ends up here: it is an enumerator of the target type, but names
      // neither FPGA.
      default:
         QV_SET_STATUS(status, kStatusInvalidFirmwareTarget);
         break;
   }
}

void downloadFirmware(const void* userContext, uint64_t userAddress, uint64_t userSize,
                      FirmwareDownloadTarget target, TMX9RegMaps& regMaps,
                      nQVBRALS100::tStatus& status)
{
   FirmwareFactory factory;
   FirmwareFactory::tFirmwarePtr image =
       factory.createFirmware(userContext, userAddress, userSize, target, status);
   // A failed createFirmware returns an empty pointer, so this must come before the dereference
   // below.
   QV_RETURN_IF_FATAL(status);
   AutoFirmwareDownloader(&regMaps).download(*image, status);
}

}  // namespace qv5917_driver
