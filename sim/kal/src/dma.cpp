// Stand-in kernel layer: simulated physical memory, page lists, scatter-gather lists for PCI
// DMA and the bus-address translation used by device models.
// Fault points: "tPageList_createFromUser", "tPageList_createFromAllocation",
// "tPageList_mapToKernel", "tPageList_mapOnePageToKernel", "tSGL_createForPCI", "tSGL_map".
#include <qvoxm/dma.h>
#include <qvsim/dma.h>
#include <qvsim/faults.h>

#include <algorithm>
#include <cstdlib>
#include <iterator>
#include <cstring>
#include <map>
#include <mutex>
#include <set>

#include "kal_internal.h"

using qvsim::detail::counters;
using qvsim::detail::kPageSize;
using qvsim::detail::MemoryBlock;
using qvsim::detail::PageRef;
using qvsim::detail::reportMisuse;

struct nQVOXM_tPageListObject
{
   std::vector<PageRef> pages;
   bool user = false;
   std::multiset<uintptr_t> kernelMappings;
   uint32_t sglMappings = 0;
};

struct nQVOXM_tSGLObject
{
   struct Segment
   {
      uint64_t bus;
      uint64_t size;
   };
   nQVOXM_tPCIHandle device = nullptr;
   uint64_t capacity = 0;
   bool mapped = false;
   nQVOXM_tPageList pageList = nullptr;
   std::vector<Segment> segments;
   size_t iterator = 0;
};

namespace
{

constexpr uint64_t k4G = 0x100000000ull;
constexpr uint64_t kLowPhysicalStart = 0x10000000ull;
constexpr uint64_t kLowPhysicalEnd = 0xC0000000ull;  // BARs live above
constexpr uint64_t kBus32Start = 0x40000000ull;
constexpr uint64_t kBus32End = 0xF0000000ull;
constexpr uint64_t kBus64Start = 0x1000000000ull;  // 64 GiB

struct Machine
{
   std::mutex mutex;
   bool over4G = true;
   uint32_t runPages = 4;
   uint64_t nextPhysical = k4G;
   uint64_t nextLowPhysical = kLowPhysicalStart;
};

Machine& machine()
{
   static auto* instance = new Machine();  // lives until the process ends
   return *instance;
}

struct Translation
{
   uint64_t size;
   uint8_t* host;
   bool fromDevice;
   std::shared_ptr<MemoryBlock> keep;  // the memory stays while mapped
};

struct Objects
{
   std::mutex mutex;
   std::set<nQVOXM_tPageList> pageLists;
   std::set<nQVOXM_tSGL> sgls;
   std::map<uint64_t, Translation> translations;  // by bus address
   std::vector<qvsim::dma::Fault> faults;
   uint64_t nextBus32 = kBus32Start;
   uint64_t nextBus64 = kBus64Start;
};

Objects& objects()
{
   static auto* instance = new Objects();  // lives until the process ends
   return *instance;
}

// Caller holds objects().mutex.
bool validPageList(nQVOXM_tPageList pageList, const char* operation)
{
   if (objects().pageLists.count(pageList) == 0)
   {
      reportMisuse("%s with an unknown page list %p", operation, (void*)pageList);
      return false;
   }
   return true;
}

bool validSgl(nQVOXM_tSGL sgl, const char* operation)
{
   if (objects().sgls.count(sgl) == 0)
   {
      reportMisuse("%s with an unknown scatter-gather list %p", operation, (void*)sgl);
      return false;
   }
   return true;
}

nQVOXM_tPageList newPageList(std::vector<PageRef> pages, bool user)
{
   auto* pageList = new nQVOXM_tPageListObject();
   pageList->pages = std::move(pages);
   pageList->user = user;
   std::lock_guard<std::mutex> lock(objects().mutex);
   objects().pageLists.insert(pageList);
   ++counters().pageLists;
   return pageList;
}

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
      pages.push_back(PageRef{block, i});
   }
   return newPageList(std::move(pages), false);
}

// Caller holds objects().mutex. A bus range of `size` bytes for a segment that starts
// `pageOffset` bytes into a page.
uint64_t allocateBus(bool wide, uint64_t pageOffset, uint64_t size)
{
   Objects& o = objects();
   uint64_t span = (pageOffset + size + kPageSize - 1) / kPageSize * kPageSize + kPageSize;
   if (wide)
   {
      uint64_t base = o.nextBus64;
      o.nextBus64 += span;
      return base + pageOffset;
   }
   for (int attempt = 0; attempt < 2; ++attempt)
   {
      for (;;)
      {
         uint64_t base = o.nextBus32;
         if (base + span > kBus32End)
         {
            o.nextBus32 = kBus32Start;  // wrap once, then skip what is still mapped
            break;
         }
         auto it = o.translations.lower_bound(base);
         bool clash = false;
         if (it != o.translations.end() && it->first < base + span)
         {
            clash = true;
         }
         if (it != o.translations.begin())
         {
            auto previous = std::prev(it);
            if (previous->first + previous->second.size + kPageSize > base)
            {
               clash = true;
            }
         }
         o.nextBus32 = base + span;
         if (!clash)
         {
            return base + pageOffset;
         }
      }
   }
   return 0;
}

// Caller holds objects().mutex.
void unmapLocked(nQVOXM_tSGL sgl)
{
   for (const auto& segment : sgl->segments)
   {
      objects().translations.erase(segment.bus);
   }
   sgl->segments.clear();
   sgl->iterator = 0;
   if (sgl->mapped)
   {
      sgl->mapped = false;
      --sgl->pageList->sglMappings;
      sgl->pageList = nullptr;
      --counters().mappedSgls;
   }
}

bool deviceAccess(uint64_t busAddress, uint8_t* buffer, uint64_t size, bool write)
{
   Objects& o = objects();
   std::lock_guard<std::mutex> lock(o.mutex);
   auto fault = [&](const char* reason)
   {
      o.faults.push_back(qvsim::dma::Fault{busAddress, size, write, reason});
      return false;
   };
   auto it = o.translations.upper_bound(busAddress);
   if (it == o.translations.begin())
   {
      return fault("no mapped segment at the bus address");
   }
   --it;
   const Translation& t = it->second;
   uint64_t offset = busAddress - it->first;
   if (offset >= t.size || size > t.size - offset)
   {
      return fault(offset >= t.size ? "no mapped segment at the bus address"
                                    : "access runs past the end of its segment");
   }
   if (write != t.fromDevice)
   {
      return fault(write ? "device write to memory mapped to the device"
                         : "device read of memory mapped from the device");
   }
   if (write)
   {
      std::memcpy(t.host + offset, buffer, size);
   }
   else
   {
      std::memcpy(buffer, t.host + offset, size);
   }
   return true;
}

}  // namespace

// ---- physical memory ----

namespace qvsim::detail
{

MemoryBlock::~MemoryBlock()
{
   std::free(host);
}

std::shared_ptr<MemoryBlock> allocateBlock(uint64_t pages, bool below4G)
{
   if (pages == 0 || pages > (1ull << 40) / kPageSize)
   {
      return nullptr;
   }
   auto block = std::make_shared<MemoryBlock>();
   block->host = static_cast<uint8_t*>(std::aligned_alloc(kPageSize, pages * kPageSize));
   if (block->host == nullptr)
   {
      return nullptr;
   }
   std::memset(block->host, 0, pages * kPageSize);
   block->pages = pages;
   Machine& m = machine();
   std::lock_guard<std::mutex> lock(m.mutex);
   bool low = below4G || !m.over4G;
   uint64_t& next = low ? m.nextLowPhysical : m.nextPhysical;
   if (low && next + (pages + pages / m.runPages + 2) * kPageSize > kLowPhysicalEnd)
   {
      next = kLowPhysicalStart;
   }
   // A gap page before every allocation and after every run: separate allocations and runs
   // are never physically contiguous.
   next += kPageSize;
   uint32_t run = 0;
   for (uint64_t i = 0; i < pages; ++i)
   {
      if (run == m.runPages)
      {
         next += kPageSize;
         run = 0;
      }
      block->physical.push_back(next);
      next += kPageSize;
      ++run;
   }
   return block;
}

bool pageListRange(nQVOXM_tPageList pageList, uint64_t firstPage, uint64_t pageCount,
                   std::shared_ptr<MemoryBlock>* block, uint64_t* index)
{
   std::lock_guard<std::mutex> lock(objects().mutex);
   if (!validPageList(pageList, "nQVOXM220_tUserMemMap_mapPageList"))
   {
      return false;
   }
   const auto& pages = pageList->pages;
   if (pageCount == 0 || firstPage >= pages.size() || pageCount > pages.size() - firstPage)
   {
      return false;
   }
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

// ---- qvsim::dma controls ----

namespace qvsim::dma
{

bool read(uint64_t busAddress, void* destination, uint64_t size)
{
   return deviceAccess(busAddress, static_cast<uint8_t*>(destination), size, false);
}

bool write(uint64_t busAddress, const void* source, uint64_t size)
{
   return deviceAccess(busAddress, static_cast<uint8_t*>(const_cast<void*>(source)), size, true);
}

std::vector<Fault> faults()
{
   std::lock_guard<std::mutex> lock(objects().mutex);
   return objects().faults;
}

void clearFaults()
{
   std::lock_guard<std::mutex> lock(objects().mutex);
   objects().faults.clear();
}

std::vector<Segment> mappedSegments()
{
   std::lock_guard<std::mutex> lock(objects().mutex);
   std::vector<Segment> segments;
   for (const auto& [bus, t] : objects().translations)
   {
      segments.push_back(Segment{bus, t.size, t.fromDevice});
   }
   return segments;
}

void setAddressableMemOver4G(bool over4G)
{
   std::lock_guard<std::mutex> lock(machine().mutex);
   machine().over4G = over4G;
}

void setPhysicalRunPages(uint32_t pages)
{
   std::lock_guard<std::mutex> lock(machine().mutex);
   machine().runPages = pages == 0 ? 1 : pages;
}

uint32_t physicalRunPages()
{
   std::lock_guard<std::mutex> lock(machine().mutex);
   return machine().runPages;
}

void setNextPhysicalAddress(uint64_t address)
{
   std::lock_guard<std::mutex> lock(machine().mutex);
   machine().nextPhysical = address / kPageSize * kPageSize;
}

void resetMachine()
{
   std::lock_guard<std::mutex> lock(machine().mutex);
   machine().over4G = true;
   machine().runPages = 4;
   machine().nextPhysical = k4G;
   machine().nextLowPhysical = kLowPhysicalStart;
}

}  // namespace qvsim::dma

// ---- page lists ----

extern "C" nQVOXM_tPageList nQVOXM220_tPageList_createFromUser(uint64_t userAddress,
                                                               uint64_t pageCount, uint32_t flags)
{
   if (qvsim::faults::shouldFail("tPageList_createFromUser"))
   {
      return nullptr;
   }
   qvsim::UserSpace* space = qvsim::UserSpace::current();
   if (space == nullptr || pageCount == 0 || userAddress % kPageSize != 0)
   {
      return nullptr;
   }
   std::vector<PageRef> pages;
   if (!qvsim::detail::pinUserPages(*space, userAddress, pageCount, &pages))
   {
      return nullptr;
   }
   return newPageList(std::move(pages), true);
}

extern "C" nQVOXM_tPageList nQVOXM220_tPageList_createFromAllocation(uint64_t pageCount,
                                                                     uint32_t flags)
{
   return allocatePageList(pageCount, flags);
}

extern "C" nQVOXM_tPageList nQVOXM1_tPageList_createFromAllocationNUMA(uint64_t pageCount,
                                                                       uint32_t flags, int32_t node)
{
   return allocatePageList(pageCount, flags);
}

extern "C" void nQVOXM220_tPageList_destroy(nQVOXM_tPageList pageList)
{
   if (pageList == nullptr)
   {
      return;
   }
   std::lock_guard<std::mutex> lock(objects().mutex);
   if (!validPageList(pageList, "nQVOXM220_tPageList_destroy"))
   {
      return;
   }
   if (!pageList->kernelMappings.empty() || pageList->sglMappings != 0)
   {
      reportMisuse("page list %p destroyed while mapped (%zu kernel mappings, %u SGL mappings)",
                   (void*)pageList, pageList->kernelMappings.size(), pageList->sglMappings);
      counters().pageListKernelMappings -= pageList->kernelMappings.size();
      for (nQVOXM_tSGL sgl : objects().sgls)
      {
         if (sgl->pageList == pageList)
         {
            unmapLocked(sgl);
         }
      }
   }
   objects().pageLists.erase(pageList);
   delete pageList;
   --counters().pageLists;
}

extern "C" uint64_t nQVOXM220_tPageList_getSize(nQVOXM_tPageList pageList)
{
   std::lock_guard<std::mutex> lock(objects().mutex);
   return validPageList(pageList, "nQVOXM220_tPageList_getSize")
              ? pageList->pages.size() * kPageSize
              : 0;
}

extern "C" uint64_t nQVOXM220_tPageList_getPhysicalAddress(nQVOXM_tPageList pageList,
                                                           uint64_t offset,
                                                           uint64_t* contiguousLength)
{
   std::lock_guard<std::mutex> lock(objects().mutex);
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

void* mapPages(nQVOXM_tPageList pageList, uint64_t firstPage, uint64_t pageCount,
               const char* operation)
{
   std::lock_guard<std::mutex> lock(objects().mutex);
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
   pageList->kernelMappings.insert(reinterpret_cast<uintptr_t>(address));
   ++counters().pageListKernelMappings;
   return address;
}

void unmapPages(nQVOXM_tPageList pageList, void* address, const char* operation)
{
   std::lock_guard<std::mutex> lock(objects().mutex);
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
   return mapPages(pageList, page, 1, "nQVOXM220_tPageList_mapOnePageToKernel");
}

extern "C" void nQVOXM220_tPageList_unmapOnePageFromKernel(nQVOXM_tPageList pageList, void* address)
{
   unmapPages(pageList, address, "nQVOXM220_tPageList_unmapOnePageFromKernel");
}

// ---- scatter-gather lists ----

extern "C" nQVOXM_tSGL nQVOXM220_tSGL_createForPCI(nQVOXM_tPCIHandle device, uint64_t maxSegments)
{
   if (qvsim::faults::shouldFail("tSGL_createForPCI") || maxSegments == 0)
   {
      return nullptr;
   }
   if (device != nullptr &&
       qvsim::detail::functionFromHandle(device, "nQVOXM220_tSGL_createForPCI") == nullptr)
   {
      return nullptr;
   }
   auto* sgl = new nQVOXM_tSGLObject();
   sgl->device = device;
   sgl->capacity = maxSegments;
   std::lock_guard<std::mutex> lock(objects().mutex);
   objects().sgls.insert(sgl);
   ++counters().sgls;
   return sgl;
}

extern "C" void nQVOXM220_tSGL_destroy(nQVOXM_tSGL sgl)
{
   if (sgl == nullptr)
   {
      return;
   }
   std::lock_guard<std::mutex> lock(objects().mutex);
   if (!validSgl(sgl, "nQVOXM220_tSGL_destroy"))
   {
      return;
   }
   if (sgl->mapped)
   {
      reportMisuse("scatter-gather list %p destroyed while mapped", (void*)sgl);
      unmapLocked(sgl);
   }
   objects().sgls.erase(sgl);
   delete sgl;
   --counters().sgls;
}

extern "C" int32_t nQVOXM220_tSGL_map(nQVOXM_tSGL sgl, nQVOXM_tPageList pageList, uint64_t offset,
                                      uint64_t size, uint32_t fromDevice)
{
   if (qvsim::faults::shouldFail("tSGL_map"))
   {
      return qvsim::kStatusFailure;
   }
   nQVOXM_tPCIHandle device = nullptr;
   {
      std::lock_guard<std::mutex> lock(objects().mutex);
      if (!validSgl(sgl, "nQVOXM220_tSGL_map"))
      {
         return qvsim::kStatusInvalidArgument;
      }
      device = sgl->device;
   }
   bool wide = qvsim::detail::dmaMaskOf(device) > 0xFFFFFFFFull;

   std::lock_guard<std::mutex> lock(objects().mutex);
   if (!validPageList(pageList, "nQVOXM220_tSGL_map"))
   {
      return qvsim::kStatusInvalidArgument;
   }
   if (sgl->mapped)
   {
      reportMisuse("nQVOXM220_tSGL_map on a scatter-gather list that is mapped");
      return qvsim::kStatusBusy;
   }
   const auto& pages = pageList->pages;
   uint64_t listSize = pages.size() * kPageSize;
   if (offset + size < offset || offset + size > listSize)
   {
      return qvsim::kStatusInvalidArgument;
   }

   // One segment per run of pages that are contiguous both physically and in host memory.
   struct Piece
   {
      uint64_t physical;
      uint8_t* host;
      uint64_t size;
      std::shared_ptr<MemoryBlock> keep;
   };
   std::vector<Piece> pieces;
   for (uint64_t position = offset; position < offset + size;)
   {
      const PageRef& page = pages[position / kPageSize];
      uint64_t within = position % kPageSize;
      uint64_t chunk = std::min(kPageSize - within, offset + size - position);
      uint64_t physical = page.physical() + within;
      uint8_t* host = page.host() + within;
      if (!pieces.empty() && pieces.back().physical + pieces.back().size == physical &&
          pieces.back().host + pieces.back().size == host)
      {
         pieces.back().size += chunk;
      }
      else
      {
         pieces.push_back(Piece{physical, host, chunk, page.block});
      }
      position += chunk;
   }
   if (pieces.size() > sgl->capacity)
   {
      return qvsim::kStatusInvalidArgument;
   }
   for (const Piece& piece : pieces)
   {
      uint64_t bus = allocateBus(wide, piece.physical % kPageSize, piece.size);
      if (bus == 0)
      {
         unmapLocked(sgl);
         return qvsim::kStatusNoMemory;
      }
      objects().translations[bus] =
          Translation{piece.size, piece.host, fromDevice != 0, piece.keep};
      sgl->segments.push_back({bus, piece.size});
   }
   sgl->mapped = true;
   sgl->pageList = pageList;
   sgl->iterator = 0;
   ++pageList->sglMappings;
   ++counters().mappedSgls;
   return 0;
}

extern "C" void nQVOXM220_tSGL_unmap(nQVOXM_tSGL sgl)
{
   std::lock_guard<std::mutex> lock(objects().mutex);
   if (validSgl(sgl, "nQVOXM220_tSGL_unmap"))
   {
      unmapLocked(sgl);
   }
}

extern "C" void nQVOXM220_tSGL_prepareForDMA(nQVOXM_tSGL sgl)
{
   std::lock_guard<std::mutex> lock(objects().mutex);
   validSgl(sgl, "nQVOXM220_tSGL_prepareForDMA");
}

extern "C" void nQVOXM220_tSGL_completeDMA(nQVOXM_tSGL sgl, uint64_t transferred)
{
   std::lock_guard<std::mutex> lock(objects().mutex);
   validSgl(sgl, "nQVOXM220_tSGL_completeDMA");
}

extern "C" uint64_t nQVOXM220_tSGL_numSegments(nQVOXM_tSGL sgl)
{
   std::lock_guard<std::mutex> lock(objects().mutex);
   return validSgl(sgl, "nQVOXM220_tSGL_numSegments") ? sgl->segments.size() : 0;
}

extern "C" void nQVOXM220_tSGL_iterate(nQVOXM_tSGL sgl)
{
   std::lock_guard<std::mutex> lock(objects().mutex);
   if (validSgl(sgl, "nQVOXM220_tSGL_iterate"))
   {
      sgl->iterator = 0;
   }
}

extern "C" uint64_t nQVOXM220_tSGL_getSegmentAddress(nQVOXM_tSGL sgl)
{
   std::lock_guard<std::mutex> lock(objects().mutex);
   if (!validSgl(sgl, "nQVOXM220_tSGL_getSegmentAddress") || sgl->iterator >= sgl->segments.size())
   {
      return 0;
   }
   return sgl->segments[sgl->iterator].bus;
}

extern "C" uint64_t nQVOXM220_tSGL_getSegmentSize(nQVOXM_tSGL sgl)
{
   std::lock_guard<std::mutex> lock(objects().mutex);
   if (!validSgl(sgl, "nQVOXM220_tSGL_getSegmentSize") || sgl->iterator >= sgl->segments.size())
   {
      return 0;
   }
   return sgl->segments[sgl->iterator].size;
}

extern "C" void nQVOXM220_tSGL_nextSegment(nQVOXM_tSGL sgl)
{
   std::lock_guard<std::mutex> lock(objects().mutex);
   if (validSgl(sgl, "nQVOXM220_tSGL_nextSegment") && sgl->iterator < sgl->segments.size())
   {
      ++sgl->iterator;
   }
}

extern "C" int32_t nQVOXM200_isAddressableMemOver4G(void)
{
   std::lock_guard<std::mutex> lock(machine().mutex);
   return machine().over4G ? 1 : 0;
}
