// The board-device hook of the driver's add-device path. It sits alone in its unit so that a
// program that supplies its own device hook (a test device) links without this one.
#include <qvbral/protons/driver/driverEntry.h>
#include <qvbral/protons/memory/memory.h>

#include <qv5917_driver/QuelvarDevice.h>

nQVBRAL000::tDevice* nQVBRAL200_constructBoardDevice(
    const nQVBRAL000::tPCIDeviceDescription& description, nQVBRALS100::tStatus& status)
{
   return new (status, true) qv5917_driver::QuelvarDevice(description, status);
}
