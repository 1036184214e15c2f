// What the routing resources program an edge through: a transaction of begin, one call per
// setting of the edge (in table order), end.
#pragma once

#include <stdint.h>

#include <qvbral/quarks/status/status.h>

namespace qvark
{

// The type of an edge setting.
enum RouteProgrammerSetting : uint32_t
{
   kRouteProgrammerSettingRegmapSelection = 0,  // which register map
   kRouteProgrammerSettingRegisterIndex = 1,    // which instance of the map (channel)
   kRouteProgrammerSettingRegisterId = 2,       // the register ID in that map
   kRouteProgrammerSettingProgramValue = 3,     // the value; 0xFFFF disconnects
};

// A program value that disconnects the register's terminal.
constexpr uint32_t kRouteProgramValueDisconnect = 0xFFFF;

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
