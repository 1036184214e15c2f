// Stand-in kernel layer: scatter-gather lists for PCI DMA and the bus-address translation used
// by device models (page lists: page_list.cpp; simulated physical memory:
// physical_memory.cpp).
// Fault points: "tSGL_createForPCI", "tSGL_map".
#include <qvoxm/dma.h>
#include <qvsim/dma.h>
#include <qvsim/faults.h>

#include <algorithm>
#include <cstring>
#include <iterator>

#include "common_internal.h"
#include "dma_objects.h"
#include "pci_internal.h"
#include "physical_memory.h"
#include "sync_internal.h"

using qvsim::detail::counters;
using qvsim::detail::kPageSize;
using qvsim::detail::MemoryBlock;
using qvsim::detail::dmaObjects;
using qvsim::detail::PageRef;
using qvsim::detail::reportMisuse;
using qvsim::detail::validPageList;
using qvsim::detail::Translation;
using qvsim::detail::unmapLocked;
using qvsim::detail::validSgl;

namespace
{

using qvsim::detail::kBus32End;
using qvsim::detail::kBus32Start;
using qvsim::detail::DmaObjects;

// Caller holds dmaObjects().mutex. A bus range of `size` bytes for a segment that starts
// `pageOffset` bytes into a page.
uint64_t allocateBus(bool wide, uint64_t pageOffset, uint64_t size)
{
   DmaObjects& o = dmaObjects();
   // Whole pages that cover the segment, plus one page left unmapped, so that an access running
   // past the end meets no neighbour. With 4096-byte pages, offset 0x10 and size 0x20 give 0x1000
   // + 0x1000 = 0x2000.
   uint64_t span = (pageOffset + size + kPageSize - 1) / kPageSize * kPageSize + kPageSize;
   if (wide)
   {
      // The 64-bit cursor only moves forward, so its ranges are not reused and need no search for
      // clashes.
      uint64_t base = o.nextBus64;
      o.nextBus64 += span;
      return base + pageOffset;
   }
   // The first pass searches from the cursor to the end of the 32-bit window, the second the whole
   // window from its start. The cursor moves on after a clash too, so both passes end.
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
         // The first translation at or above base clashes when it starts inside the span.
         if (it != o.translations.end() && it->first < base + span)
         {
            clash = true;
         }
         if (it != o.translations.begin())
         {
            auto previous = std::prev(it);
            // The one below clashes when it, with its spare page, reaches past base.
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
   // Zero means that no range is free. It cannot be a real address, as both bus ranges start above
   // it.
   return 0;
}

// Under ThreadSanitizer, the calling thread's memory accesses are not recorded or checked while
// an IgnoredAccesses(true) lives.
#if defined(QVSIM_THREAD_SANITIZER)
extern "C" void AnnotateIgnoreReadsBegin(const char* file, int line);
extern "C" void AnnotateIgnoreReadsEnd(const char* file, int line);
extern "C" void AnnotateIgnoreWritesBegin(const char* file, int line);
extern "C" void AnnotateIgnoreWritesEnd(const char* file, int line);
// Tied to a scope so that each begin gets its end however the scope is left. Copying is deleted
// because a copy would end the ignoring twice.
class IgnoredAccesses
{
public:
   explicit IgnoredAccesses(bool ignore) : ignore_(ignore)
   {
      if (ignore_)
      {
         AnnotateIgnoreReadsBegin(__FILE__, __LINE__);
         AnnotateIgnoreWritesBegin(__FILE__, __LINE__);
      }
   }
   ~IgnoredAccesses()
   {
      if (ignore_)
      {
         AnnotateIgnoreWritesEnd(__FILE__, __LINE__);
         AnnotateIgnoreReadsEnd(__FILE__, __LINE__);
      }
   }
   IgnoredAccesses(const IgnoredAccesses&) = delete;
   IgnoredAccesses& operator=(const IgnoredAccesses&) = delete;

private:
   bool ignore_;
};
#else
// Lets deviceAccess() stay the same in builds without ThreadSanitizer.
struct IgnoredAccesses
{
   explicit IgnoredAccesses(bool) {}
};
#endif

// One access by the device, checked against the translations and then done as a plain copy. The
// lock is held through the copy, so the segment cannot be unmapped under it. A refused access
// copies nothing, not even the part that would fit, and is kept as a fault.
bool deviceAccess(uint64_t busAddress, uint8_t* buffer, uint64_t size, bool write)
{
   DmaObjects& o = dmaObjects();
   std::lock_guard<std::mutex> lock(o.mutex);
   auto fault = [&](const char* reason)
   {
      o.faults.push_back(qvsim::dma::Fault{busAddress, size, write, reason});
      return false;
   };
   // The segment that could hold the address is the last one that starts at or below it: one step
   // back from the first that starts above it.
   auto it = o.translations.upper_bound(busAddress);
   if (it == o.translations.begin())
   {
      return fault("no mapped segment at the bus address");
   }
   --it;
   const Translation& t = it->second;
   uint64_t offset = busAddress - it->first;
   // Compares with the bytes left, as offset + size could wrap. In a segment of 0x100 bytes,
   // offset 0xF0 leaves 0x10, so a size of 0x20 is refused.
   if (offset >= t.size || size > t.size - offset)
   {
      return fault(offset >= t.size ? "no mapped segment at the bus address"
                                    : "access runs past the end of its segment");
   }
   // A mapping serves one direction: the device writes when it was mapped with fromDevice, and
   // reads otherwise.
   if (write != t.fromDevice)
   {
      return fault(write ? "device write to memory mapped to the device"
                         : "device read of memory mapped from the device");
   }
   // The device's accesses of a client's pinned pages race the client's own accesses of them
   // as DMA does, outside any memory model of the processors: the client's business, and no
   // data race of the driver, which never touches those pages but through the copies of the
   // kernel layer. The device's accesses of kernel memory stay checked.
   const IgnoredAccesses ignored(t.user);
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

// ---- qvsim::dma controls ----

namespace qvsim::dma
{

bool read(uint64_t busAddress, void* destination, uint64_t size)
{
   return deviceAccess(busAddress, static_cast<uint8_t*>(destination), size, false);
}

bool write(uint64_t busAddress, const void* source, uint64_t size)
{
   // The cast is for the shared signature; with write set, deviceAccess() only reads from the
   // buffer.
   return deviceAccess(busAddress, static_cast<uint8_t*>(const_cast<void*>(source)), size, true);
}

std::vector<Fault> faults()
{
   std::lock_guard<std::mutex> lock(dmaObjects().mutex);
   return dmaObjects().faults;
}

void clearFaults()
{
   std::lock_guard<std::mutex> lock(dmaObjects().mutex);
   dmaObjects().faults.clear();
}

// The segments of all mapped lists together, in rising order of bus address.
std::vector<Segment> mappedSegments()
{
   std::lock_guard<std::mutex> lock(dmaObjects().mutex);
   std::vector<Segment> segments;
   for (const auto& [bus, t] : dmaObjects().translations)
   {
      segments.push_back(Segment{bus, t.size, t.fromDevice});
   }
   return segments;
}

}  // namespace qvsim::dma

// ---- scatter-gather lists ----

extern "C" nQVOXM_tSGL nQVOXM220_tSGL_createForPCI(nQVOXM_tPCIHandle device, uint64_t maxSegments)
{
   if (qvsim::faults::shouldFail("tSGL_createForPCI") || maxSegments == 0)
   {
      return nullptr;
   }
   // A null device is accepted and skips the handle lookup.
   if (device != nullptr &&
       qvsim::detail::functionFromHandle(device, "nQVOXM220_tSGL_createForPCI") == nullptr)
   {
      return nullptr;
   }
   auto* sgl = new nQVOXM_tSGLObject();
   sgl->device = device;
   sgl->capacity = maxSegments;
   std::lock_guard<std::mutex> lock(dmaObjects().mutex);
   dmaObjects().sgls.insert(sgl);
   ++counters().sgls;
   return sgl;
}

extern "C" void nQVOXM220_tSGL_destroy(nQVOXM_tSGL sgl)
{
   if (sgl == nullptr)
   {
      return;
   }
   std::lock_guard<std::mutex> lock(dmaObjects().mutex);
   if (!validSgl(sgl, "nQVOXM220_tSGL_destroy"))
   {
      return;
   }
   // Unmapped here as well as reported, so that no translation and no count in the page list
   // outlives the list.
   if (sgl->mapped)
   {
      reportMisuse("scatter-gather list %p destroyed while mapped", (void*)sgl);
      unmapLocked(sgl);
   }
   dmaObjects().sgls.erase(sgl);
   delete sgl;
   --counters().sgls;
}

// Maps [offset, offset + size) of the page list for one direction. The arguments are checked
// first, then the range is cut into fragments, and only then are bus addresses given out, so a
// refusal before that point leaves the list as it was. A size of 0 within the list maps it with no
// segments.
extern "C" int32_t nQVOXM220_tSGL_map(nQVOXM_tSGL sgl, nQVOXM_tPageList pageList, uint64_t offset,
                                      uint64_t size, uint32_t fromDevice)
{
   if (qvsim::faults::shouldFail("tSGL_map"))
   {
      return qvsim::kStatusFailure;
   }
   nQVOXM_tPCIHandle device = nullptr;
   {
      std::lock_guard<std::mutex> lock(dmaObjects().mutex);
      if (!validSgl(sgl, "nQVOXM220_tSGL_map"))
      {
         return qvsim::kStatusInvalidArgument;
      }
      device = sgl->device;
   }
   // A mask of exactly 0xFFFFFFFF still gets 32-bit bus addresses; a larger one gets the range
   // that starts at 64 GiB.
   bool wide = qvsim::detail::dmaMaskOf(device) > 0xFFFFFFFFull;

   std::lock_guard<std::mutex> lock(dmaObjects().mutex);
   if (!validPageList(pageList, "nQVOXM220_tSGL_map"))
   {
      return qvsim::kStatusInvalidArgument;
   }
   // A second mapping would add its segments to those of the first, so the caller must unmap in
   // between.
   if (sgl->mapped)
   {
      reportMisuse("nQVOXM220_tSGL_map on a scatter-gather list that is mapped");
      return qvsim::kStatusBusy;
   }
   if (fromDevice != 0 && !pageList->deviceMayWrite)
   {
      reportMisuse("nQVOXM220_tSGL_map of user pages pinned for reading, for a device that "
                   "writes them");
      return qvsim::kStatusInvalidArgument;
   }
   const auto& pages = pageList->pages;
   uint64_t listSize = pages.size() * kPageSize;
   // The first test catches a sum that wraps: offset 0xFFFFFFFFFFFFF000 with size 0x2000 gives
   // 0x1000, which could pass the second test alone.
   if (offset + size < offset || offset + size > listSize)
   {
      return qvsim::kStatusInvalidArgument;
   }

   // One segment per run of pages that are contiguous both physically and in host memory.
   struct Fragment
   {
      uint64_t physical;
      uint8_t* host;
      uint64_t size;
      std::shared_ptr<MemoryBlock> keep;
   };
   std::vector<Fragment> fragments;
   for (uint64_t position = offset; position < offset + size;)
   {
      const PageRef& page = pages[position / kPageSize];
      uint64_t within = position % kPageSize;
      // Up to the end of the page or of the range, whichever comes first. With 4096-byte pages,
      // offset 0x800 and size 0x1000 give two chunks of 0x800.
      uint64_t chunk = std::min(kPageSize - within, offset + size - position);
      uint64_t physical = page.physical() + within;
      uint8_t* host = page.host() + within;
      // Both must continue: a translation has a single host pointer, so pages adjacent only
      // physically would send the device's copy to the wrong host memory.
      if (!fragments.empty() && fragments.back().physical + fragments.back().size == physical &&
          fragments.back().host + fragments.back().size == host)
      {
         fragments.back().size += chunk;
      }
      else
      {
         fragments.push_back(Fragment{physical, host, chunk, page.block});
      }
      position += chunk;
   }
   // Counted after joining, so a range of many pages fits a list of capacity 1 when the pages are
   // contiguous.
   if (fragments.size() > sgl->capacity)
   {
      return qvsim::kStatusInvalidArgument;
   }
   for (const Fragment& fragment : fragments)
   {
      // The bus address keeps the offset within the page that the physical address has.
      uint64_t bus = allocateBus(wide, fragment.physical % kPageSize, fragment.size);
      if (bus == 0)
      {
         // Takes back the segments made so far. The list is not marked mapped yet, so
         // unmapLocked() leaves the mapping counts alone.
         unmapLocked(sgl);
         return qvsim::kStatusNoMemory;
      }
      dmaObjects().translations[bus] =
          Translation{fragment.size, fragment.host, fromDevice != 0, fragment.keep, pageList->user};
      sgl->segments.push_back({bus, fragment.size});
   }
   // Set once all segments exist. From here unmapLocked() also lowers the two counts raised below.
   sgl->mapped = true;
   sgl->pageList = pageList;
   sgl->iterator = 0;
   ++pageList->sglMappings;
   ++counters().mappedSgls;
   return 0;
}

// For a list that is not mapped this changes no count. After it, device accesses to the old bus
// addresses are recorded as faults.
extern "C" void nQVOXM220_tSGL_unmap(nQVOXM_tSGL sgl)
{
   std::lock_guard<std::mutex> lock(dmaObjects().mutex);
   if (validSgl(sgl, "nQVOXM220_tSGL_unmap"))
   {
      unmapLocked(sgl);
   }
}

// The device model copies straight to and from host memory, so there is nothing to synchronise and
// the handle check is all that is left.
extern "C" void nQVOXM220_tSGL_prepareForDMA(nQVOXM_tSGL sgl)
{
   std::lock_guard<std::mutex> lock(dmaObjects().mutex);
   validSgl(sgl, "nQVOXM220_tSGL_prepareForDMA");
}

extern "C" void nQVOXM220_tSGL_completeDMA(nQVOXM_tSGL sgl, uint64_t transferred)
{
   std::lock_guard<std::mutex> lock(dmaObjects().mutex);
   validSgl(sgl, "nQVOXM220_tSGL_completeDMA");
}

extern "C" uint64_t nQVOXM220_tSGL_numSegments(nQVOXM_tSGL sgl)
{
   std::lock_guard<std::mutex> lock(dmaObjects().mutex);
   return validSgl(sgl, "nQVOXM220_tSGL_numSegments") ? sgl->segments.size() : 0;
}

// Starts a walk over the segments: read address and size, call nextSegment, and stop when the
// address is 0. Mapping sets the same start.
extern "C" void nQVOXM220_tSGL_iterate(nQVOXM_tSGL sgl)
{
   std::lock_guard<std::mutex> lock(dmaObjects().mutex);
   if (validSgl(sgl, "nQVOXM220_tSGL_iterate"))
   {
      sgl->iterator = 0;
   }
}

extern "C" uint64_t nQVOXM220_tSGL_getSegmentAddress(nQVOXM_tSGL sgl)
{
   std::lock_guard<std::mutex> lock(dmaObjects().mutex);
   if (!validSgl(sgl, "nQVOXM220_tSGL_getSegmentAddress") || sgl->iterator >= sgl->segments.size())
   {
      return 0;
   }
   return sgl->segments[sgl->iterator].bus;
}

extern "C" uint64_t nQVOXM220_tSGL_getSegmentSize(nQVOXM_tSGL sgl)
{
   std::lock_guard<std::mutex> lock(dmaObjects().mutex);
   if (!validSgl(sgl, "nQVOXM220_tSGL_getSegmentSize") || sgl->iterator >= sgl->segments.size())
   {
      return 0;
   }
   return sgl->segments[sgl->iterator].size;
}

extern "C" void nQVOXM220_tSGL_nextSegment(nQVOXM_tSGL sgl)
{
   std::lock_guard<std::mutex> lock(dmaObjects().mutex);
   // The cursor stops one past the last segment, where both getters return 0, so further calls do
   // no harm.
   if (validSgl(sgl, "nQVOXM220_tSGL_nextSegment") && sgl->iterator < sgl->segments.size())
   {
      ++sgl->iterator;
   }
}
