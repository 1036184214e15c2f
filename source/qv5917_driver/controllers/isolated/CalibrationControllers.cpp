/*
 * Owns the charge-balance controller and hands out a pointer to it by physical channel number; the
 * pointer is valid only while this object lives.
 */
#include <qv5917_driver/controllers/isolated/CalibrationControllers.h>

#include <qvsdbg/qvsdbg.h>

namespace qv5917_driver
{

// The table stores the address of the member declared before it, so a higher channel count needs a
// further entry here.
CalibrationControllers::CalibrationControllers(tIsoFpgaRegMap* isoFpgaRegMap,
                                               nQVBRALS100::tStatus& status)
    : _chargeBalanceController(isoFpgaRegMap, status),
      _chargeBalanceControllers{&_chargeBalanceController}
{
}

ChargeBalanceController* CalibrationControllers::getChargeBalanceController(
    uint32_t physicalChannel)
{
   QVSDBG_ASSERT(physicalChannel < numberOfPhysicalChannels);
   return _chargeBalanceControllers[physicalChannel];
}

}  // namespace qv5917_driver
