// The charge-balance controller of each physical channel (one on this board), for calibration
// loading and the raw-data fetch.
#pragma once

#include <stdint.h>

#include <qvbral/quarks/status/status.h>

#include <qv5917_driver/controllers/isolated/ChargeBalanceController.h>
#include <qv5917_driver/controllers/isolated/IsolatedControllerTypes.h>

namespace qv5917_driver
{

class CalibrationControllers
{
public:
   static constexpr uint32_t numberOfPhysicalChannels = 1;

   // The map is not owned; the status is the charge-balance controller's.
   CalibrationControllers(tIsoFpgaRegMap* isoFpgaRegMap, nQVBRALS100::tStatus& status);
   virtual ~CalibrationControllers() {}

   // The channel number must be below numberOfPhysicalChannels (asserted).
   virtual ChargeBalanceController* getChargeBalanceController(uint32_t physicalChannel);

private:
   ChargeBalanceController _chargeBalanceController;
   ChargeBalanceController* _chargeBalanceControllers[numberOfPhysicalChannels];

   CalibrationControllers(const CalibrationControllers&) = delete;
   CalibrationControllers& operator=(const CalibrationControllers&) = delete;
};

}  // namespace qv5917_driver
