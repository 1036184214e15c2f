// What the routing resources program an edge through: a transaction of begin, one call per
// setting of the edge (in table order), end. The setting types are RouteProgrammerSetting
// (qvark/topography/TopographyInfo.h).
#pragma once

#include <stdint.h>

#include <qvbral/quarks/status/status.h>

namespace qvark
{

class RouteProgrammerInterface
{
public:
   virtual ~RouteProgrammerInterface() {}
   // Every operation returns at once when the status is fatal.
   virtual void begin(nQVBRALS100::tStatus& status) = 0;
   virtual void applySetting(uint32_t subtopographyId, uint32_t settingType, uint32_t value,
                             nQVBRALS100::tStatus& status) = 0;
   virtual void end(nQVBRALS100::tStatus& status) = 0;
};

}  // namespace qvark
