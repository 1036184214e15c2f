/*
 * Lets a firmware image reach the non-isolated FPGA only after the board's manufacturing data has
 * passed its checks. The constructor runs the checks in sequence on one status, without returning
 * between them, and relies on that status to hold back the download at the end. A separate helper
 * maps a raw selector to a charge-balance modulator.
 */
#include <qv5917_driver/setupTeardownTask/NonIsolatedFirmwareDownload.h>

#include <qvsdbg/qvsdbg.h>

#include <qv5917_driver/fpga/AutoFirmwareDownloader.h>
#include <qv5917_driver/setupTeardownTask/TMX9Objects.h>
#include <qv5917_driver/statusCodes.h>

namespace qv5917_driver
{

void validateBoardRevision(uint8_t revision, nQVBRALS100::tStatus& status)
{
   if (isBoardRevisionTooLow(revision))
   {
      QV_SET_STATUS(status, kStatusBoardRevisionTooLow);
   }
   if (isBoardRevisionTooHigh(revision))
   {
      QV_SET_STATUS(status, kStatusBoardRevisionTooHigh);
   }
}

// No selector is rejected: 3 and 7 both end in the default case and give modulator 3.
ChargeBalanceModulator toChargeBalanceModulator(uint32_t selector)
{
   switch (selector)
   {
      case 0:
         return kChargeBalanceModulator0;
      case 1:
         return kChargeBalanceModulator1;
      case 2:
         return kChargeBalanceModulator2;
      default:
         return kChargeBalanceModulator3;
   }
}

NonIsolatedFirmwareDownload::NonIsolatedFirmwareDownload(
    const nQVBRAL000::tEventDescriptor& eventDescriptor, uint64_t imageAddress, uint64_t imageSize,
    FirmwareDownloadTarget target, TMX9Objects* tmx9Objects, nQVBRALS100::tStatus& status)
{
   QVSDBG_ASSERT(tmx9Objects != nullptr);
   QV_RETURN_IF_FATAL(status);
   qv5917_storagemaps::ManufacturingStorageMap& manufacturing =
       tmx9Objects->getStorageObjects().getStorageMaps().getManufacturing();
   // A bad checksum does not return here. The getter below then yields 0, which
   // validateBoardRevision finds too low (0 < 3), but the checksum error is already in the status
   // and remains the one reported.
   if (!manufacturing.isChecksumValid(status))
   {
      QV_SET_STATUS(status, kStatusManufacturingChecksumInvalid);
   }
   // The getter answers 0 once the status holds an error; the first error stays.
   validateBoardRevision(manufacturing.getOldestCompatibleBoardRevision(0, status), status);
   downloadFirmware(&eventDescriptor, imageAddress, imageSize, target, tmx9Objects->getRegMaps(),
                    status);
}

}  // namespace qv5917_driver
