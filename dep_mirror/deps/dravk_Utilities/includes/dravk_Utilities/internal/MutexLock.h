// The foundation's scoped mutex guard, under the name the device template uses.
#pragma once

#include <qvbral/quarks/synchronization/synchronization.h>

namespace dravk
{
namespace internal
{

typedef nQVBRAL000::tMutexGuard MutexLock;

}  // namespace internal
}  // namespace dravk
