// The real driver as the loader loads it. Including this header makes the program need the
// driver's entry and PCI ID table (from qv_driver_all); programs that load only test drivers
// do not include it.
#pragma once

#include <qvoxm/driver.h>
#include <qvsim/loader.h>

namespace qvsim
{

inline DriverImage realDriver()
{
   return DriverImage{&nQVBRAL200_driverEntry, nQVBRAL200_pciIDTable};
}

}  // namespace qvsim
