// Holds a window's recursive mutex for the lifetime of the object: the foundation's scoped
// mutex guard. WindowHold holds the lock a window answers through getLock (none when it has
// none), so that several window calls run as one.
#pragma once

#include <deviceWindow/DeviceWindow.h>
#include <qvbral/quarks/synchronization/synchronization.h>

namespace devicewindow
{

typedef nQVBRAL000::tMutexGuard WindowLock;

class WindowHold
{
public:
   explicit WindowHold(DeviceWindow& window) : _lock(window.getLock())
   {
      if (_lock != nullptr)
      {
         _lock->acquire();
      }
   }
   ~WindowHold()
   {
      if (_lock != nullptr)
      {
         _lock->release();
      }
   }

   WindowHold(const WindowHold&) = delete;
   WindowHold& operator=(const WindowHold&) = delete;

private:
   nQVBRAL000::tMutex* _lock;
};

}  // namespace devicewindow
