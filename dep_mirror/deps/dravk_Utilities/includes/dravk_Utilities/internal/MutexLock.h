// Holds a mutex for one scope.
#pragma once

#include <qvbral/quarks/synchronization/synchronization.h>

namespace dravk
{
namespace internal
{

class MutexLock
{
public:
   explicit MutexLock(nQVBRAL000::tMutex& mutex) : _mutex(mutex) { _mutex.acquire(); }
   ~MutexLock() { _mutex.release(); }

private:
   MutexLock(const MutexLock&) = delete;
   MutexLock& operator=(const MutexLock&) = delete;

   nQVBRAL000::tMutex& _mutex;
};

}  // namespace internal
}  // namespace dravk
