// The list behind the cleanup and hardware-state-checker composites: pointers (not owned) in
// insertion order.
//
// While a composite walks the list (between beginWalk and endWalk, which nest), the list
// keeps its positions: remove and clear leave a vacant slot in place of each entry they take
// out, and add appends behind the walk. The vacant slots are closed up when the outermost walk
// ends. So an element may remove itself, or others, while the walk is running it; an element
// removed before the walk reached it is not run.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include <qvbral/quarks/status/status.h>
#include <qvhtl/Vector.h>
#include <qvsdbg/qvsdbg.h>

namespace dravk
{
namespace internal
{

template <class T>
class StatusChainedCompositeKernel
{
public:
   StatusChainedCompositeKernel() : _walkDepth(0), _vacancies(0) {}
   StatusChainedCompositeKernel(uint64_t capacity, nQVBRALS100::tStatus& status)
       : _walkDepth(0), _vacancies(0)
   {
      reserve(capacity, status);
   }
   virtual ~StatusChainedCompositeKernel() {}

   // Makes room for capacity entries; kStatusMemoryFull when that is not possible.
   void reserve(uint64_t capacity, nQVBRALS100::tStatus& status)
   {
      if (status.isNotFatal())
      {
         _elements.reserve(capacity, status);
      }
   }

   // Appends the element; kStatusMemoryFull when the list cannot grow.
   virtual void add(T* element, nQVBRALS100::tStatus& status)
   {
      QV_RETURN_IF_FATAL(status);
      _elements.append(element, status);
   }

   // Removes the first entry equal to element, keeping the order of the rest; kStatusOutOfWindow
   // when there is none.
   virtual void remove(T* element, nQVBRALS100::tStatus& status)
   {
      QV_RETURN_IF_FATAL(status);
      for (uint64_t i = 0; i < _elements.size(); ++i)
      {
         if (_elements[i] == element && !isVacant(i))
         {
            takeOut(i);
            return;
         }
      }
      QV_SET_STATUS(status, nQVBRALS100::kStatusOutOfWindow);
   }

   // Empties the list.
   virtual void clear()
   {
      if (_walkDepth == 0)
      {
         _elements.clear();
         _vacancies = 0;
         return;
      }
      for (uint64_t i = 0; i < _elements.size(); ++i)
      {
         if (!isVacant(i))
         {
            takeOut(i);
         }
      }
   }

   // True when the element is in the list.
   [[nodiscard]] virtual bool contains(T* element)
   {
      for (uint64_t i = 0; i < _elements.size(); ++i)
      {
         if (_elements[i] == element && !isVacant(i))
         {
            return true;
         }
      }
      return false;
   }

   // ---- for the composites' walks ----
   void beginWalk() { ++_walkDepth; }
   void endWalk()
   {
      QVSDBG_ASSERT(_walkDepth > 0);
      if (--_walkDepth == 0 && _vacancies != 0)
      {
         uint64_t kept = 0;
         for (uint64_t i = 0; i < _elements.size(); ++i)
         {
            if (!isVacant(i))
            {
               _elements[kept++] = _elements[i];
            }
         }
         while (_elements.size() > kept)
         {
            _elements.pop_back();
         }
         _vacancies = 0;
      }
   }
   // Slots, vacant ones included; `at` of a vacant slot is not an element (check isVacant).
   uint64_t slotCount() const { return _elements.size(); }
   bool isVacant(uint64_t index) const { return _elements[index] == vacantSlot(); }
   T* at(uint64_t index) const { return _elements[index]; }
   // Entries, vacant slots not counted.
   uint64_t size() const { return _elements.size() - _vacancies; }

private:
   static T* vacantSlot() { return reinterpret_cast<T*>(&vacantMarker); }

   void takeOut(uint64_t index)
   {
      if (_walkDepth == 0)
      {
         _elements.erase(_elements.begin() + index);
      }
      else
      {
         _elements[index] = vacantSlot();
         ++_vacancies;
      }
   }

   static inline uint64_t vacantMarker = 0;

   qvhtl::Vector<T*> _elements;
   uint32_t _walkDepth;
   uint64_t _vacancies;

   StatusChainedCompositeKernel(const StatusChainedCompositeKernel&) = delete;
   StatusChainedCompositeKernel& operator=(const StatusChainedCompositeKernel&) = delete;
};

}  // namespace internal
}  // namespace dravk
