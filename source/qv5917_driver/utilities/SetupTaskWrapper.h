// One task slot of the board helper: an owning pointer to the object of one setup level.
//
// The slot is empty until create succeeds, when set-up stopped below its level, and when its
// task failed (a task whose creation leaves an error is torn down and freed at once). Reaching
// the object through -> or * asserts that the slot is set: the IO gates make sure that every
// operation reaching a task runs at a setup level where the task exists.
//
// A task class is constructed with its arguments followed by the set-up status. When it has a
// `void teardown()` operation, that runs before the object is freed (teardown never fails: it
// reports into local status records that it drops); otherwise the object is only freed.
#pragma once

#include <stddef.h>

#include <qvbral/protons/memory/memory.h>
#include <qvbral/quarks/status/status.h>
#include <qvsdbg/qvsdbg.h>

namespace qv5917_driver
{

template <class T>
class SetupTaskWrapper
{
public:
   typedef T TaskType;

   SetupTaskWrapper() : ptr(nullptr) {}
   ~SetupTaskWrapper() { destroy(); }

   // Clears the slot, then, when the status is not fatal, allocates the task (kStatusMemoryFull on
   // failure) and constructs it with args followed by status. A task that leaves the status
   // fatal is torn down and freed at once, and the slot stays empty.
   template <class... Args>
   void create(nQVBRALS100::tStatus& status, Args&&... args)
   {
      destroy();
      QV_RETURN_IF_FATAL(status);
      ptr = new (status, false) T(static_cast<Args&&>(args)..., status);
      if (status.isFatal())
      {
         destroy();
      }
   }

   // Tears the task down and frees it; nothing for an empty slot.
   void destroy()
   {
      T* const task = ptr;
      if (task == nullptr)
      {
         return;
      }
      ptr = nullptr;
      if constexpr (requires(T & t) { t.teardown(); })
      {
         task->teardown();
      }
      delete task;
   }

   bool isSet() const { return ptr != nullptr; }
   // The object or null; no assertion (for callers that check the slot themselves).
   T* get() const { return ptr; }

   T* operator->() const
   {
      QVSDBG_ASSERT(ptr != nullptr);
      return ptr;
   }
   T& operator*() const
   {
      QVSDBG_ASSERT(ptr != nullptr);
      return *ptr;
   }

private:
   T* ptr;

   SetupTaskWrapper(const SetupTaskWrapper&) = delete;
   SetupTaskWrapper& operator=(const SetupTaskWrapper&) = delete;
};

}  // namespace qv5917_driver
