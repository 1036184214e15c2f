// Holds a window's recursive mutex for the lifetime of the object: the foundation's scoped
// mutex guard.
#pragma once

#include <qvbral/quarks/synchronization/synchronization.h>

namespace devicewindow
{

typedef nQVBRAL000::tMutexGuard WindowLock;

}  // namespace devicewindow
