/*
 * Answers whether the measure FIFO has overflowed, for one channel or for a mask of channels, and
 * turns an overflow found in a mask into an error status. The mask check calls the single-channel
 * query for each set bit, so both share the same register read and lock order.
 */
#include <qv5917_driver/controllers/isolated/MeasureFIFOOverflowStatusController.h>

#include <qvsdbg/qvsdbg.h>

#include <qv5917_driver/statusCodes.h>

namespace qv5917_driver
{

MeasureFIFOOverflowStatusController::MeasureFIFOOverflowStatusController(
    tIsoChannelRegMap* isoChannelRegMap, nQVBRAL000::tMutex* registerLock,
    nQVBRALS100::tStatus& status)
    : _isoChannelRegMap(isoChannelRegMap), _registerLock(registerLock), _mutex()
{
   QVSDBG_ASSERT(isoChannelRegMap != nullptr && registerLock != nullptr);
   _mutex.create(status);
}

MeasureFIFOOverflowStatusController::~MeasureFIFOOverflowStatusController()
{
   _mutex.destroy();
}

bool MeasureFIFOOverflowStatusController::isMeasureFIFOOverflowed(uint32_t physicalChannel,
                                                                  nQVBRALS100::tStatus& status)
{
   QVSDBG_ASSERT(physicalChannel == 0);
   QV_RETURN_VALUE_IF_FATAL(status, false);
   nQVBRAL000::tMutexGuard guard(_mutex);
   nQVBRAL000::tMutexGuard registers(*_registerLock);
   // Only bit 3 counts: a status of 0x0C gives 0x08 and so true, while 0x07 gives false.
   return (_isoChannelRegMap->MuStatusRegTypeAt(kMainMeasureUnitWord)->readRegister(status) &
           kOverflowBit) != 0;
}

void MeasureFIFOOverflowStatusController::checkMeasureFIFOOverflowStatus(
    uint64_t channelBitmask, nQVBRALS100::tStatus& status)
{
   QV_RETURN_IF_FATAL(status);
   nQVBRAL000::tMutexGuard guard(_mutex);
   // The bound of 64 matches the mask's width and keeps the shift below defined. A fatal status
   // from one query ends the walk before the next channel.
   for (uint32_t channel = 0; channel < 64 && status.isNotFatal(); ++channel)
   {
      if ((channelBitmask >> channel & 1u) != 0 && isMeasureFIFOOverflowed(channel, status))
      {
         QV_SET_STATUS(status, kStatusMeasureFifoOverflow);
         return;
      }
   }
}

}  // namespace qv5917_driver
