// The measure-FIFO overflow controller of the isolated channel: bit 3 of the main measure
// unit's status (`tMuStatusRegType`, read side of channel word 0x300).
//
// isMeasureFIFOOverflowed reads the status from the hardware (channel 0 only, asserted); with a
// fatal status on entry it answers false and reads nothing; a register outside the map's window
// reports kStatusOutOfWindow and the soft copy's bit is the answer.
// checkMeasureFIFOOverflowStatus visits the mask's set bits from bit 0 up; the first channel
// that overflowed sets kStatusMeasureFifoOverflow and ends the walk; a mask of 0 reads nothing.
// One recursive mutex, held across a whole walk (the per-channel query re-enters it). The read
// holds the register lock too, after that mutex: the measure unit's polls refresh the same
// soft copy under its own mutexes (the register lock is the mailbox's).
#pragma once

#include <stdint.h>

#include <qvbral/quarks/status/status.h>
#include <qvbral/quarks/synchronization/synchronization.h>
#include <tavik_shared/MeasureFIFOOverflowStatusControllerInterface.h>

#include <qv5917_driver/controllers/isolated/IsolatedControllerTypes.h>

namespace qv5917_driver
{

class MeasureFIFOOverflowStatusController
    : public tavik_shared::MeasureFIFOOverflowStatusControllerInterface
{
public:
   static constexpr uint32_t kOverflowBit = 1u << 3;
   static constexpr uint32_t kMainMeasureUnitWord = 0x300;

   // The map and registerLock are borrowed. kStatusMemoryFull when the mutex cannot be
   // created.
   MeasureFIFOOverflowStatusController(tIsoChannelRegMap* isoChannelRegMap,
                                       nQVBRAL000::tMutex* registerLock,
                                       nQVBRALS100::tStatus& status);
   ~MeasureFIFOOverflowStatusController() override;

   bool isMeasureFIFOOverflowed(uint32_t physicalChannel, nQVBRALS100::tStatus& status) override;
   void checkMeasureFIFOOverflowStatus(uint64_t channelBitmask,
                                       nQVBRALS100::tStatus& status) override;

private:
   tIsoChannelRegMap* _isoChannelRegMap;
   nQVBRAL000::tMutex* _registerLock;
   nQVBRAL000::tMutex _mutex;

   MeasureFIFOOverflowStatusController(const MeasureFIFOOverflowStatusController&) = delete;
   MeasureFIFOOverflowStatusController& operator=(const MeasureFIFOOverflowStatusController&) =
       delete;
};

}  // namespace qv5917_driver
