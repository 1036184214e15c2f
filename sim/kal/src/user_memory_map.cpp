// Stand-in kernel layer: user memory maps, the ranges of a user space that an mmap request
// reserves and the driver backs with pages of a page list or with device memory.
// Fault points: "tUserMemMap_mapPageList", "tUserMemMap_mapPhysicalAddress".
#include "user_memory_map.h"

#include <qvsim/faults.h>

#include <mutex>
#include <set>

#include "common_internal.h"
#include "page_list_internal.h"
#include "pci_internal.h"
#include "physical_memory.h"
#include "usermem_internal.h"

using qvsim::UserSpace;
using qvsim::detail::counters;
using qvsim::detail::kPageSize;
using qvsim::detail::MemoryBlock;
using qvsim::detail::reportMisuse;

// Keeps the record of address ranges reserved in a user space and attaches backing to them, either
// pages of a page list or a window of device memory. A map is created with its range reserved but
// unbacked, so accesses fail until one of the two mapping functions succeeds. A registry of live
// maps lets the extern "C" functions recognise a handle before they read through it. The ranges
// themselves belong to the UserSpace, which does its own locking.
struct nQVOXM_tUserMemMapObject
{
   // Not owned: the space must outlive the map, since destroying the map releases the range
   // through this pointer.
   UserSpace* space = nullptr;
   uint64_t address = 0;
   // Whole pages reserved, without the guard page; backing less than this leaves it unchanged.
   uint64_t size = 0;
   uint32_t accessMode = 0;
};

namespace
{

// The mutex guards the set only, not the fields of the maps in it.
struct MapRegistry
{
   std::mutex mutex;
   std::set<nQVOXM_tUserMemMap> maps;
};

MapRegistry& mapRegistry()
{
   static auto* instance = new MapRegistry();  // lives until the process ends
   return *instance;
}

uint64_t pagesFor(uint64_t size)
{
   // Rounds up, and gives an empty request one page: kPageSize + 1 bytes need 2 pages, 0 bytes
   // need 1.
   return size == 0 ? 1 : (size + kPageSize - 1) / kPageSize;
}

nQVOXM_tUserMemMap validMap(nQVOXM_tUserMemMap map, const char* operation)
{
   std::lock_guard<std::mutex> lock(mapRegistry().mutex);
   // Compares the pointer value only, so a stale or null handle is not dereferenced. The lock ends
   // on return, so the caller must keep the map from being destroyed while it uses the result.
   if (mapRegistry().maps.count(map) == 0)
   {
      reportMisuse("%s with an unknown user memory map %p", operation, (void*)map);
      return nullptr;
   }
   return map;
}

}  // namespace

namespace qvsim::detail
{

nQVOXM_tUserMemMap createUserMemMap(UserSpace& space, uint64_t size, uint32_t accessMode)
{
   auto* map = new nQVOXM_tUserMemMapObject();
   map->space = &space;
   map->size = pagesFor(size) * kPageSize;
   map->accessMode = accessMode;
   // A mode without the write bit reserves the range as read-only, which refuses kernel copies to
   // it and pinning for writing.
   map->address = reserveUserRange(space, size,
                                   (accessMode & nQVOXM_kUserMemMapWrite) != 0
                                       ? UserSpace::Access::ReadWrite
                                       : UserSpace::Access::ReadOnly);
   std::lock_guard<std::mutex> lock(mapRegistry().mutex);
   mapRegistry().maps.insert(map);
   ++counters().userMemMaps;
   return map;
}

void destroyUserMemMap(nQVOXM_tUserMemMap map)
{
   {
      std::lock_guard<std::mutex> lock(mapRegistry().mutex);
      // The erase decides who frees the map: a second destroy, or one with null, finds nothing and
      // returns silently.
      if (mapRegistry().maps.erase(map) == 0)
      {
         return;
      }
   }
   releaseUserRange(*map->space, map->address);
   delete map;
   --counters().userMemMaps;
}

}  // namespace qvsim::detail

// ---- kernel layer functions ----

extern "C" uint64_t nQVOXM220_tUserMemMap_getSize(nQVOXM_tUserMemMap map)
{
   return validMap(map, "nQVOXM220_tUserMemMap_getSize") ? map->size : 0;
}

extern "C" uint64_t nQVOXM220_tUserMemMap_getVirtualAddress(nQVOXM_tUserMemMap map)
{
   return validMap(map, "nQVOXM220_tUserMemMap_getVirtualAddress") ? map->address : 0;
}

extern "C" uint32_t nQVOXM220_tUserMemMap_getAccessMode(nQVOXM_tUserMemMap map)
{
   return validMap(map, "nQVOXM220_tUserMemMap_getAccessMode") ? map->accessMode : 0;
}

extern "C" int32_t nQVOXM220_tUserMemMap_mapPageList(nQVOXM_tUserMemMap map,
                                                     nQVOXM_tPageList pageList, uint64_t firstPage,
                                                     uint64_t pageCount)
{
   qvsim::detail::requireThreadContext("user memory map backed by a page list");
   if (qvsim::faults::shouldFail("tUserMemMap_mapPageList"))
   {
      return qvsim::kStatusFailure;
   }
   if (validMap(map, "nQVOXM220_tUserMemMap_mapPageList") == nullptr)
   {
      return qvsim::kStatusInvalidArgument;
   }
   std::shared_ptr<MemoryBlock> block;
   uint64_t index = 0;
   // On success, block and index name the memory block and the page in it where the range starts.
   if (pageCount * kPageSize > map->size ||
       !qvsim::detail::pageListRange(pageList, firstPage, pageCount, &block, &index))
   {
      return qvsim::kStatusInvalidArgument;
   }
   // The accessible size shrinks to the pages given: with 2 pages behind a 4-page map, accesses to
   // the last 2 still fail.
   qvsim::detail::backUserRange(*map->space, map->address, std::move(block), index,
                                pageCount * kPageSize);
   return 0;
}

extern "C" int32_t nQVOXM2280_tUserMemMap_mapPhysicalAddress(nQVOXM_tUserMemMap map,
                                                             uint64_t physical, uint64_t size,
                                                             uint32_t uncached)
{
   qvsim::detail::requireThreadContext("user memory map backed by device memory");
   if (qvsim::faults::shouldFail("tUserMemMap_mapPhysicalAddress"))
   {
      return qvsim::kStatusFailure;
   }
   if (validMap(map, "nQVOXM2280_tUserMemMap_mapPhysicalAddress") == nullptr)
   {
      return qvsim::kStatusInvalidArgument;
   }
   qvsim::detail::BarWindow window;
   // Only the start must be page-aligned; a size that ends within a page is accepted and limits
   // access to exactly that many bytes.
   if (physical % kPageSize != 0 || size == 0 || size > map->size ||
       !qvsim::detail::findBarWindow(physical, size, &window))
   {
      return qvsim::kStatusInvalidArgument;
   }
   qvsim::detail::backUserRangeWithDevice(*map->space, map->address, window.device, window.offset,
                                          size);
   return 0;
}
