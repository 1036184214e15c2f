// Loader internals of the stand-in kernel layer, for the driver registration.
#pragma once

#include <qvoxm/driver.h>

namespace qvsim::detail
{

// Called by nQVOXM200_unregisterDriver after the record was forgotten.
void driverUnregistered(nQVOXM_tDriver* driver);

}  // namespace qvsim::detail
