// Holds a window's recursive mutex for the lifetime of the object.
#pragma once

#include <qvbral/quarks/synchronization/synchronization.h>

namespace devicewindow
{

class WindowLock
{
public:
   explicit WindowLock(nQVBRAL000::tMutex& mutex) : _mutex(mutex) { _mutex.acquire(); }
   ~WindowLock() { _mutex.release(); }

private:
   nQVBRAL000::tMutex& _mutex;

   WindowLock(const WindowLock&) = delete;
   WindowLock& operator=(const WindowLock&) = delete;
};

}  // namespace devicewindow
