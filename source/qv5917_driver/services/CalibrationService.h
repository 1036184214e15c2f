// Loading of the calibration constants into the hardware (served by the level-11 task once it
// loads them; until then the service is not set up).
#pragma once

#include <stdint.h>

#include <qvbral/quarks/status/status.h>

namespace qv5917_driver
{

class CalibrationService
{
public:
   // Loads the channels' constants from the self-calibration map's soft copy.
   virtual void loadCalibrationToFirmwareFromStorageMapSoftcopy(uint64_t channelMask,
                                                                nQVBRALS100::tStatus& status) = 0;

protected:
   ~CalibrationService() = default;
};

}  // namespace qv5917_driver
