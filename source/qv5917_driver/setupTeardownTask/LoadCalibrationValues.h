// Level 11: loading of the calibration constants from the storage maps into the hardware.
//
// This build does not create these objects yet: the task takes the creation arguments of the
// level (so that the board helper stays as it is when they arrive), creates nothing, touches
// no hardware and succeeds.
#pragma once

#include <stdint.h>

#include <qvbral/quarks/status/status.h>

namespace qv5917_driver
{

class IsolatedObjects;
class TMX9Objects;

class LoadCalibrationValues
{
public:
   LoadCalibrationValues(IsolatedObjects* isolatedObjects, TMX9Objects* tmx9Objects,
                         nQVBRALS100::tStatus& status)
   {
      (void)isolatedObjects;
      (void)tmx9Objects;
      (void)status;
   }

private:
   LoadCalibrationValues(const LoadCalibrationValues&) = delete;
   LoadCalibrationValues& operator=(const LoadCalibrationValues&) = delete;
};

}  // namespace qv5917_driver
