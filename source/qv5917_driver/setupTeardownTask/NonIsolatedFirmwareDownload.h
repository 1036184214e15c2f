// Level 4: download of the non-isolated FPGA image (the caller's image when the reset gave
// one, else the embedded one) through the bridge chip.
//
// All of the work happens in the constructor; the object holds nothing and undoes nothing:
//   1. (asserted) the timing-chip objects exist; return on a fatal status;
//   2. the "Manufacturing" storage map's checksum must be valid
//      (kStatusManufacturingChecksumInvalid);
//   3. its oldest compatible board revision must be this driver's (validateBoardRevision);
//   4. downloadFirmware with the image, target 0 and the bridge's map set; it does nothing when
//      an earlier step failed.
//
// The two small free functions of the board's firmware checks live here as well.
#pragma once

#include <stdint.h>

#include <qvbral/protons/driver/tEventDescriptor.h>
#include <qvbral/quarks/status/status.h>

#include <qv5917_driver/fpga/firmware/FirmwareDownloadTarget.h>

namespace qv5917_driver
{

class TMX9Objects;

// The only board revision this driver runs on.
constexpr uint8_t kCompatibleBoardRevision = 3;

[[nodiscard]] constexpr bool isBoardRevisionTooLow(uint8_t revision)
{
   return revision < kCompatibleBoardRevision;
}
[[nodiscard]] constexpr bool isBoardRevisionTooHigh(uint8_t revision)
{
   return revision > kCompatibleBoardRevision;
}

// Sets kStatusBoardRevisionTooLow or kStatusBoardRevisionTooHigh for a revision other than
// kCompatibleBoardRevision. It does not look at the incoming status: an error already there
// stays, since a status keeps its first error.
void validateBoardRevision(uint8_t revision, nQVBRALS100::tStatus& status);

// The charge-balance modulator of a selector: 0, 1 and 2 stand for themselves, every other
// selector gives 3.
enum ChargeBalanceModulator : uint32_t
{
   kChargeBalanceModulator0 = 0,
   kChargeBalanceModulator1 = 1,
   kChargeBalanceModulator2 = 2,
   kChargeBalanceModulator3 = 3,
};
[[nodiscard]] ChargeBalanceModulator toChargeBalanceModulator(uint32_t selector);

class NonIsolatedFirmwareDownload
{
public:
   // imageAddress, imageSize: the caller's image (either 0: the embedded image).
   NonIsolatedFirmwareDownload(const nQVBRAL000::tEventDescriptor& eventDescriptor,
                               uint64_t imageAddress, uint64_t imageSize,
                               FirmwareDownloadTarget target, TMX9Objects* tmx9Objects,
                               nQVBRALS100::tStatus& status);

private:
   NonIsolatedFirmwareDownload(const NonIsolatedFirmwareDownload&) = delete;
   NonIsolatedFirmwareDownload& operator=(const NonIsolatedFirmwareDownload&) = delete;
};

}  // namespace qv5917_driver
