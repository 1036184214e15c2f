// What the container library takes from the platform layer: the status record, header-less
// kernel-heap buffers and the out-of-memory code.

#ifndef QVHTL_INTERNAL_PLATFORM_H
#define QVHTL_INTERNAL_PLATFORM_H

#include <stdint.h>

#include <qvbral/protons/memory/memory.h>
#include <qvbral/quarks/status/status.h>
#include <qvsdbg/qvsdbg.h>

namespace qvhtl
{
namespace internal
{

// kStatusMemoryFull with the given source location (the container's own checks report where they
// found the overflow).
inline void setOutOfMemory(nQVBRALS100::tStatus& status, const char* file, uint64_t line)
{
   status.setCode(nQVBRALS100::kStatusMemoryFull, QVSDBG_COMPONENT_NAME, file, line);
}

// Exactly bytes bytes from the kernel heap, without a header; null (and kStatusMemoryFull) when the
// heap has no memory, null without a heap call when the status is fatal.
inline void* allocateRaw(uint64_t bytes, nQVBRALS100::tStatus& status)
{
   return nQVBRAL200_allocateMemory(static_cast<size_t>(bytes), status);
}

inline void freeRaw(void* block)
{
   nQVOXM100_free(block);
}

}  // namespace internal
}  // namespace qvhtl

#endif  // QVHTL_INTERNAL_PLATFORM_H
