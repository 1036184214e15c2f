// What the board tells about itself from its calibration flash (served by the level-3 task once
// it builds the "Manufacturing" storage map's checks; until then the service is not set up).
#pragma once

#include <stdint.h>

#include <qvbral/quarks/status/status.h>

namespace qv5917_driver
{

class BoardInformationService
{
public:
   // The board serial number of the "Manufacturing" storage map; 0 on an error.
   [[nodiscard]] virtual uint32_t getSerialNumber(nQVBRALS100::tStatus& status) = 0;

protected:
   ~BoardInformationService() = default;
};

}  // namespace qv5917_driver
