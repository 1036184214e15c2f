// Level 2: the board's capability record, chosen from the family's table by the board's PCI
// subsystem ID. A subsystem ID that is not one of this board's two fails the level with
// kStatusInvalidSubsystemID and chooses no record.
#pragma once

#include <stdint.h>

#include <qvbral/quarks/status/status.h>
#include <tavik_caps_manager/Caps.h>

#include <qv5917_driver/statusCodes.h>

namespace nQVBRAL000
{
class tPCIDevice;
}

namespace qv5917_driver
{

class Caps
{
public:
   Caps(nQVBRAL000::tPCIDevice* device, nQVBRALS100::tStatus& status);

   // The board's record in the table (which outlives every task), or null.
   const tavik_caps::Caps* capsPtr;

private:
   Caps(const Caps&) = delete;
   Caps& operator=(const Caps&) = delete;
};

}  // namespace qv5917_driver
