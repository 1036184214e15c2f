// A zero-filled kernel buffer of a call's size, through which the dispatchers' entry points
// move data between user memory and a registered object.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include <qvbral/protons/memory/memory.h>
#include <qvbral/quarks/status/status.h>
#include <qvoxm/heap.h>

namespace qvregitools
{

// No storage for size 0 or when the status is fatal (kStatusMemoryFull when the allocation fails).
// Freed with the object.
class KernelBuffer
{
public:
   KernelBuffer(uint64_t sizeInBytes, nQVBRALS100::tStatus& status) : _data(nullptr)
   {
      if (status.isFatal() || sizeInBytes == 0)
      {
         return;
      }
      if (sizeInBytes > SIZE_MAX)
      {
         QV_SET_STATUS(status, nQVBRALS100::kStatusMemoryFull);
         return;
      }
      _data = nQVBRAL200_allocateMemory(static_cast<size_t>(sizeInBytes), status);
      if (_data != nullptr)
      {
         nQVOXM240_memSet(_data, 0, static_cast<size_t>(sizeInBytes));
      }
   }
   ~KernelBuffer()
   {
      if (_data != nullptr)
      {
         nQVOXM100_free(_data);
      }
   }
   void* get() const { return _data; }

private:
   KernelBuffer(const KernelBuffer&) = delete;
   KernelBuffer& operator=(const KernelBuffer&) = delete;

   void* _data;
};

}  // namespace qvregitools
