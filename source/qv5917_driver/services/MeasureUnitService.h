// The measure unit, the channel's compliance flags, the measure-FIFO overflow status and the
// charge-balance raw data (served by the level-9 isolated controllers once they are built; until
// then the service is not set up).
//
// Every operation takes the caller's status last and returns at once when it holds an error.
#pragma once

#include <stdint.h>

#include <dravk_Utilities/cleanupOperation/CleanupOperationComposite.h>
#include <qvbral/quarks/status/status.h>

#include <qv5917_driver/controllers/SessionStartUndo.h>

namespace qv5917_driver
{

class MeasureUnitService
{
public:
   // configuration: the 64-byte measure-unit configuration record.
   virtual void configureMeasureUnit(uint32_t kind, const uint8_t* configuration, bool armedMode,
                                     nQVBRALS100::tStatus& status) = 0;
   // Arm adds the session's undo of its arms to the session's cleanup list, reset removes it.
   virtual void armMeasureUnit(uint32_t channel, dravk::CleanupOperationComposite& cleanup,
                               SessionStartUndo& undo, nQVBRALS100::tStatus& status) = 0;
   virtual void resetMeasureUnit(uint32_t channel, dravk::CleanupOperationComposite& cleanup,
                                 SessionStartUndo& undo, nQVBRALS100::tStatus& status) = 0;
   // Copies the 40-byte measurement record to the user address (kStatusInvalidParameter for a
   // null address or a size other than 40).
   virtual void getMeasurement(uint8_t channel, uint32_t kind, uint64_t bufferAddress,
                               uint32_t bufferSize, nQVBRALS100::tStatus& status) = 0;
   // True when either compliance flag of the channel is set.
   [[nodiscard]] virtual bool queryInCompliance(uint8_t channel, nQVBRALS100::tStatus& status) = 0;
   virtual void checkMeasureFIFOOverflowStatus(uint64_t channelMask,
                                               nQVBRALS100::tStatus& status) = 0;
   // Fills sampleCount samples of the modulator index (above 3: kStatusInvalidParameter).
   virtual void fetchChargeBalanceOffsetRawData(uint8_t channel, uint32_t index, uint64_t* samples,
                                                uint32_t sampleCount,
                                                nQVBRALS100::tStatus& status) = 0;

protected:
   ~MeasureUnitService() = default;
};

}  // namespace qv5917_driver
