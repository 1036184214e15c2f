// Stand-in kernel layer: page lists over simulated physical memory (physical_memory.cpp),
// from kernel allocations and from pinned user pages, and their kernel mappings.
// Fault points: "tPageList_createFromUser", "tPageList_createFromAllocation",
// "tPageList_mapToKernel", "tPageList_mapOnePageToKernel".
#include <qvoxm/dma.h>
#include <qvsim/faults.h>

#include "common_internal.h"
#include "dma_objects.h"
#include "page_list_internal.h"
#include "physical_memory.h"
#include "usermem_internal.h"

using qvsim::detail::counters;
using qvsim::detail::kPageSize;
using qvsim::detail::MemoryBlock;
using qvsim::detail::dmaObjects;
using qvsim::detail::PageRef;
using qvsim::detail::reportMisuse;
using qvsim::detail::unmapLocked;
using qvsim::detail::validPageList;

namespace
{

// Takes over the page vector and makes the list known to the other functions. The object is filled
// in before the lock is taken, because no other thread can reach it until it is in
// dmaObjects().pageLists. The insert and the counter change share one lock, so the counter matches
// the set. nQVOXM220_tPageList_destroy undoes both.
nQVOXM_tPageList newPageList(std::vector<PageRef> pages, bool user, bool deviceMayWrite)
{
   auto* pageList = new nQVOXM_tPageListObject();
   pageList->pages = std::move(pages);
   pageList->user = user;
   pageList->deviceMayWrite = deviceMayWrite;
   std::lock_guard<std::mutex> lock(dmaObjects().mutex);
   dmaObjects().pageLists.insert(pageList);
   ++counters().pageLists;
   return pageList;
}

// Shared by both kernel-allocation entry points, so one fault point covers them. A count of zero
// gives null, as do an injected fault and a failed block allocation.
nQVOXM_tPageList allocatePageList(uint64_t pageCount, uint32_t flags)
{
   if (qvsim::faults::shouldFail("tPageList_createFromAllocation") || pageCount == 0)
   {
      return nullptr;
   }
   auto block = qvsim::detail::allocateBlock(pageCount, (flags & nQVOXM_kPageListBelow4G) != 0);
   if (!block)
   {
      return nullptr;
   }
   std::vector<PageRef> pages;
   for (uint64_t i = 0; i < pageCount; ++i)
   {
      // The pages share one block and have indexes 0, 1, 2 and so on. Any range inside such a list
      // therefore passes the consecutive-page test in pageListRange.
      pages.push_back(PageRef{block, i});
   }
   // Kernel pages are not user pages, and the device may write to them whatever the flags say.
   // Only the below-4G flag is read here.
   return newPageList(std::move(pages), false, true);
}

}  // namespace

// ---- page lists seen by user memory maps ----

namespace qvsim::detail
{

// Lets a user memory map treat part of a list as one piece of a block. The out parameters are
// written only on success. The block is handed out as a shared_ptr, so the caller's copy keeps it
// alive after the lock is let go, even if the list is destroyed.
bool pageListRange(nQVOXM_tPageList pageList, uint64_t firstPage, uint64_t pageCount,
                   std::shared_ptr<MemoryBlock>* block, uint64_t* index)
{
   std::lock_guard<std::mutex> lock(dmaObjects().mutex);
   if (!validPageList(pageList, "nQVOXM220_tUserMemMap_mapPageList"))
   {
      return false;
   }
   const auto& pages = pageList->pages;
   // The subtraction comes after the firstPage test, so it cannot go below zero, and no sum of the
   // two arguments can wrap. With 8 pages, firstPage 6 and pageCount 3, 3 is more than the 2 pages
   // left and the range is refused.
   if (pageCount == 0 || firstPage >= pages.size() || pageCount > pages.size() - firstPage)
   {
      return false;
   }
   // Each page is compared with the first one, by block and by index. Pages of two different
   // blocks are refused even if they happen to be adjacent in memory.
   for (uint64_t p = firstPage + 1; p < firstPage + pageCount; ++p)
   {
      if (pages[p].block != pages[firstPage].block ||
          pages[p].index != pages[firstPage].index + (p - firstPage))
      {
         return false;
      }
   }
   *block = pages[firstPage].block;
   *index = pages[firstPage].index;
   return true;
}

}  // namespace qvsim::detail

// ---- page lists ----

uint64_t qvsim::dma::userPageLists()
{
   // The count is taken by walking the live lists under the lock, so no separate counter has to be
   // kept in step with create and destroy.
   std::lock_guard<std::mutex> lock(dmaObjects().mutex);
   uint64_t count = 0;
   for (nQVOXM_tPageList pageList : dmaObjects().pageLists)
   {
      count += pageList->user ? 1 : 0;
   }
   return count;
}

extern "C" nQVOXM_tPageList nQVOXM220_tPageList_createFromUser(uint64_t userAddress,
                                                               uint64_t pageCount, uint32_t flags)
{
   // The context check comes before the fault point, so a call from the wrong context is noticed
   // even when a failure is injected.
   qvsim::detail::requireThreadContext("user pages pinned");
   if (qvsim::faults::shouldFail("tPageList_createFromUser"))
   {
      return nullptr;
   }
   qvsim::UserSpace* space = qvsim::UserSpace::current();
   // Pinning needs a current user space, at least one page and an address on a page boundary. An
   // unaligned address is refused, not rounded down.
   if (space == nullptr || pageCount == 0 || userAddress % kPageSize != 0)
   {
      return nullptr;
   }
   // The flag decides both how the pages are pinned and whether the list lets the device write to
   // them, so the two cannot disagree.
   const bool forWriting = (flags & nQVOXM_kPageListPinForWriting) != 0;
   std::vector<PageRef> pages;
   if (!qvsim::detail::pinUserPages(*space, userAddress, pageCount, forWriting, &pages))
   {
      return nullptr;
   }
   return newPageList(std::move(pages), true, forWriting);
}

extern "C" nQVOXM_tPageList nQVOXM220_tPageList_createFromAllocation(uint64_t pageCount,
                                                                     uint32_t flags)
{
   return allocatePageList(pageCount, flags);
}

// The node is not read: the result is the same as from nQVOXM220_tPageList_createFromAllocation,
// including its fault point.
extern "C" nQVOXM_tPageList nQVOXM1_tPageList_createFromAllocationNUMA(uint64_t pageCount,
                                                                       uint32_t flags, int32_t node)
{
   return allocatePageList(pageCount, flags);
}

extern "C" void nQVOXM220_tPageList_destroy(nQVOXM_tPageList pageList)
{
   // Destroying a null list is allowed and does nothing.
   if (pageList == nullptr)
   {
      return;
   }
   std::lock_guard<std::mutex> lock(dmaObjects().mutex);
   if (!validPageList(pageList, "nQVOXM220_tPageList_destroy"))
   {
      return;
   }
   // A list still in use is reported and then taken down anyway. Its remaining mappings are
   // cleaned up first, so that the counters and the SGLs do not keep traces of a deleted object.
   if (!pageList->kernelMappings.empty() || pageList->sglMappings != 0)
   {
      reportMisuse("page list %p destroyed while mapped (%zu kernel mappings, %u SGL mappings)",
                   (void*)pageList, pageList->kernelMappings.size(), pageList->sglMappings);
      // mapPages counted each of these mappings once. They vanish with the list and unmapPages can
      // no longer find them, so they are taken off the counter together.
      counters().pageListKernelMappings -= pageList->kernelMappings.size();
      // The list holds only a number of SGL mappings, not the SGLs themselves, so all live SGLs
      // are searched for those that point to it. This must happen before the delete below.
      for (nQVOXM_tSGL sgl : dmaObjects().sgls)
      {
         if (sgl->pageList == pageList)
         {
            unmapLocked(sgl);
         }
      }
   }
   dmaObjects().pageLists.erase(pageList);
   delete pageList;
   --counters().pageLists;
}

extern "C" uint64_t nQVOXM220_tPageList_getSize(nQVOXM_tPageList pageList)
{
   std::lock_guard<std::mutex> lock(dmaObjects().mutex);
   return validPageList(pageList, "nQVOXM220_tPageList_getSize")
              ? pageList->pages.size() * kPageSize
              : 0;
}

// Returns the physical address at a byte offset and how many bytes from there on are contiguous.
// If pages are 4096 bytes, offset 5000 falls in page 1 at byte 904 and gives a length of 3192, or
// 7288 when page 2 follows physically and page 3 does not.
extern "C" uint64_t nQVOXM220_tPageList_getPhysicalAddress(nQVOXM_tPageList pageList,
                                                           uint64_t offset,
                                                           uint64_t* contiguousLength)
{
   // The length is cleared before the checks, so both failure paths leave it at 0 next to the
   // returned 0.
   std::lock_guard<std::mutex> lock(dmaObjects().mutex);
   *contiguousLength = 0;
   if (!validPageList(pageList, "nQVOXM220_tPageList_getPhysicalAddress"))
   {
      return 0;
   }
   const auto& pages = pageList->pages;
   uint64_t page = offset / kPageSize;
   if (page >= pages.size())
   {
      reportMisuse("nQVOXM220_tPageList_getPhysicalAddress at offset %llu beyond the list",
                   (unsigned long long)offset);
      return 0;
   }
   uint64_t physical = pages[page].physical() + offset % kPageSize;
   uint64_t length = kPageSize - offset % kPageSize;
   // The run is extended by physical address, not by block, and stops at the first gap. It may
   // reach the end of the list, so a caller that needs less has to cut the length itself.
   for (uint64_t p = page + 1; p < pages.size(); ++p)
   {
      if (pages[p].physical() != pages[p - 1].physical() + kPageSize)
      {
         break;
      }
      length += kPageSize;
   }
   *contiguousLength = length;
   return physical;
}

namespace
{

// Returns the host address of the first page as the kernel address; nothing is copied. Both map
// entry points come here, and a refused request leaves the mappings and the counter unchanged.
void* mapPages(nQVOXM_tPageList pageList, uint64_t firstPage, uint64_t pageCount,
               const char* operation)
{
   std::lock_guard<std::mutex> lock(dmaObjects().mutex);
   if (!validPageList(pageList, operation))
   {
      return nullptr;
   }
   const auto& pages = pageList->pages;
   if (pageCount == 0 || firstPage >= pages.size() || pageCount > pages.size() - firstPage)
   {
      return nullptr;
   }
   // Pages are aliased where they are: only pages adjacent in host memory can be mapped as one
   // range.
   for (uint64_t p = firstPage + 1; p < firstPage + pageCount; ++p)
   {
      if (pages[p].host() != pages[p - 1].host() + kPageSize)
      {
         return nullptr;
      }
   }
   uint8_t* address = pages[firstPage].host();
   // The mapping is remembered by its start address alone, so unmapping needs exactly the address
   // returned here. An address further inside the range is not found.
   pageList->kernelMappings.insert(reinterpret_cast<uintptr_t>(address));
   ++counters().pageListKernelMappings;
   return address;
}

// Serves both unmap entry points. Since mappings are kept by address only, a one-page mapping and
// a longer one are given back in the same way.
void unmapPages(nQVOXM_tPageList pageList, void* address, const char* operation)
{
   std::lock_guard<std::mutex> lock(dmaObjects().mutex);
   if (!validPageList(pageList, operation))
   {
      return;
   }
   auto it = pageList->kernelMappings.find(reinterpret_cast<uintptr_t>(address));
   if (it == pageList->kernelMappings.end())
   {
      reportMisuse("%s(%p) of no kernel mapping of page list %p", operation, address,
                   (void*)pageList);
      return;
   }
   // Erasing through the iterator removes a single entry, which matches the single step of the
   // counter.
   pageList->kernelMappings.erase(it);
   --counters().pageListKernelMappings;
}

}  // namespace

extern "C" void* nQVOXM220_tPageList_mapToKernel(nQVOXM_tPageList pageList, uint64_t firstPage,
                                                 uint64_t pageCount)
{
   if (qvsim::faults::shouldFail("tPageList_mapToKernel"))
   {
      return nullptr;
   }
   return mapPages(pageList, firstPage, pageCount, "nQVOXM220_tPageList_mapToKernel");
}

extern "C" void nQVOXM220_tPageList_unmapFromKernel(nQVOXM_tPageList pageList, void* address)
{
   unmapPages(pageList, address, "nQVOXM220_tPageList_unmapFromKernel");
}

extern "C" void* nQVOXM220_tPageList_mapOnePageToKernel(nQVOXM_tPageList pageList, uint64_t page)
{
   if (qvsim::faults::shouldFail("tPageList_mapOnePageToKernel"))
   {
      return nullptr;
   }
   // A one-page range has no neighbour to compare with, so it can be mapped wherever the page
   // lies, even when the list as a whole is scattered.
   return mapPages(pageList, page, 1, "nQVOXM220_tPageList_mapOnePageToKernel");
}

extern "C" void nQVOXM220_tPageList_unmapOnePageFromKernel(nQVOXM_tPageList pageList, void* address)
{
   unmapPages(pageList, address, "nQVOXM220_tPageList_unmapOnePageFromKernel");
}
