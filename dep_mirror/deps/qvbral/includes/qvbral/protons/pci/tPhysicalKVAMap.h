// A part of a device memory window mapped into kernel space by
// tPCIDevice::mapMemoryWindowToKernel.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include <qvoxm/mmio.h>

namespace nQVBRAL000
{

struct tPhysicalKVAMap
{
   void* _mapping;  // kernel virtual address, null while unmapped
   uint32_t kind;   // mapping kind passed to the kernel layer

   tPhysicalKVAMap() : _mapping(NULL), kind(0) {}

   bool isMapped() const { return _mapping != NULL; }
   // Gives the mapping back to the kernel layer; nothing when unmapped.
   void unmap()
   {
      if (_mapping != NULL)
      {
         nQVOXM230_unmapPhysicalFromKernel(_mapping, kind);
         _mapping = NULL;
         kind = 0;
      }
   }
};

}  // namespace nQVBRAL000
