// Stand-in kernel layer: kernel mappings of BARs and MMIO accesses.
//
// A kernel mapping is a reserved, inaccessible range of the process's address space: an
// access through the returned address that bypasses nQVOXM100_memoryRead/Write faults at
// once. The memory functions look the address up and hand the access to the BAR's device
// model. An access outside every mapping is reported as misuse; a read then answers all ones,
// as a read that no device claims does on PCI.
//
// Each thread remembers the mapping of its last access: while no mapping was made or removed
// since, an access inside it goes to the device with no lock and no table walk (an FPGA image
// download is about a million accesses to one register). As on hardware, a mapping must not be
// removed while another thread still accesses it.
// Fault point: "mapPhysicalToKernel".
#include <qvoxm/mmio.h>
#include <qvsim/faults.h>

#include <sys/mman.h>

#include <atomic>
#include <map>
#include <mutex>
#include <shared_mutex>

#include "common_internal.h"
#include "pci_internal.h"

namespace
{

using qvsim::detail::BarWindow;
using qvsim::detail::kPageSize;
using qvsim::detail::reportMisuse;

struct KernelMapping
{
   uintptr_t reservation;  // start of the reserved pages
   uint64_t reservedSize;
   uint64_t size;  // bytes usable from the returned address
   uint32_t kind;
   BarWindow window;
};

struct Mappings
{
   std::shared_mutex mutex;
   std::map<uintptr_t, KernelMapping> byAddress;  // by returned address
};

Mappings& mappings()
{
   static auto* instance = new Mappings();  // lives until the process ends
   return *instance;
}

// Changed under the mappings' exclusive lock by every map and unmap. At namespace scope and
// constant-initialised, so an access reads it with one load and no guard.
std::atomic<uint64_t> gGeneration{1};

// The mapping of the calling thread's last access, valid while the generation is unchanged.
struct LastMapping
{
   uint64_t generation = 0;
   uintptr_t start = 0;
   uintptr_t end = 0;
   qvsim::BarDevice* device = nullptr;
   uint64_t offset = 0;  // BAR offset of `start`
};

thread_local LastMapping lastMapping;

// The table walk under the shared lock, for an access outside the thread's last mapping.
[[gnu::noinline]] bool lookupMapped(uintptr_t at, unsigned width, qvsim::BarDevice** device,
                                    uint64_t* offset)
{
   Mappings& all = mappings();
   std::shared_lock<std::shared_mutex> lock(all.mutex);
   auto it = all.byAddress.upper_bound(at);
   if (it == all.byAddress.begin())
   {
      return false;
   }
   --it;
   const KernelMapping& mapping = it->second;
   if (at + width > it->first + mapping.size)
   {
      return false;
   }
   lastMapping = LastMapping{gGeneration.load(std::memory_order_relaxed), it->first,
                             it->first + mapping.size, mapping.window.device.get(),
                             mapping.window.offset};
   *device = lastMapping.device;
   *offset = lastMapping.offset + (at - it->first);
   return true;
}

// The device and BAR offset of [address, address + width); false when no mapping holds it.
inline bool lookup(const void* address, unsigned width, qvsim::BarDevice** device,
                   uint64_t* offset)
{
   const auto at = reinterpret_cast<uintptr_t>(address);
   const LastMapping& last = lastMapping;
   if (last.generation == gGeneration.load(std::memory_order_acquire) && at >= last.start &&
       at + width <= last.end)
   {
      *device = last.device;
      *offset = last.offset + (at - last.start);
      return true;
   }
   return lookupMapped(at, width, device, offset);
}

[[gnu::noinline]] uint64_t unmappedRead(const void* address, unsigned width)
{
   reportMisuse("MMIO read of %u bytes at %p outside every kernel mapping", width, address);
   return ~0ull >> (64 - 8 * width);
}

[[gnu::noinline]] void unmappedWrite(const void* address, unsigned width)
{
   reportMisuse("MMIO write of %u bytes at %p outside every kernel mapping", width, address);
}

inline uint64_t readAt(const void* address, unsigned width)
{
   qvsim::BarDevice* device = nullptr;
   uint64_t offset = 0;
   if (!lookup(address, width, &device, &offset))
   {
      return unmappedRead(address, width);
   }
   return device->read(offset, width);
}

inline void writeAt(void* address, unsigned width, uint64_t value)
{
   qvsim::BarDevice* device = nullptr;
   uint64_t offset = 0;
   if (!lookup(address, width, &device, &offset))
   {
      unmappedWrite(address, width);
      return;
   }
   device->write(offset, width, value);
}

}  // namespace

namespace qvsim::detail
{

uint64_t kernelMappingsOf(const PciFunction::Impl* function)
{
   std::shared_lock<std::shared_mutex> lock(mappings().mutex);
   uint64_t count = 0;
   for (const auto& [address, mapping] : mappings().byAddress)
   {
      count += mapping.window.function == function ? 1 : 0;
   }
   return count;
}

}  // namespace qvsim::detail

extern "C" void* nQVOXM230_mapPhysicalToKernel(uint64_t physical, uint64_t size, uint32_t kind)
{
   if (qvsim::faults::shouldFail("mapPhysicalToKernel"))
   {
      return nullptr;
   }
   BarWindow window;
   if (!qvsim::detail::findBarWindow(physical, size, &window))
   {
      return nullptr;
   }
   uint64_t pageOffset = physical % kPageSize;
   uint64_t reservedSize = (pageOffset + size + kPageSize - 1) / kPageSize * kPageSize;
   void* reservation =
       mmap(nullptr, reservedSize, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
   if (reservation == MAP_FAILED)
   {
      return nullptr;
   }
   auto address = reinterpret_cast<uintptr_t>(reservation) + pageOffset;
   {
      std::unique_lock<std::shared_mutex> lock(mappings().mutex);
      mappings().byAddress[address] =
          KernelMapping{reinterpret_cast<uintptr_t>(reservation), reservedSize, size, kind, window};
      gGeneration.fetch_add(1, std::memory_order_release);
   }
   ++qvsim::detail::counters().kernelMappings;
   return reinterpret_cast<void*>(address);
}

extern "C" void nQVOXM230_unmapPhysicalFromKernel(void* address, uint32_t kind)
{
   KernelMapping mapping;
   {
      std::unique_lock<std::shared_mutex> lock(mappings().mutex);
      auto it = mappings().byAddress.find(reinterpret_cast<uintptr_t>(address));
      if (it == mappings().byAddress.end())
      {
         reportMisuse("nQVOXM230_unmapPhysicalFromKernel(%p) of no kernel mapping", address);
         return;
      }
      mapping = it->second;
      mappings().byAddress.erase(it);
      gGeneration.fetch_add(1, std::memory_order_release);
   }
   if (mapping.kind != kind)
   {
      reportMisuse("nQVOXM230_unmapPhysicalFromKernel(%p) with kind %u, mapped with kind %u",
                   address, kind, mapping.kind);
   }
   munmap(reinterpret_cast<void*>(mapping.reservation), mapping.reservedSize);
   --qvsim::detail::counters().kernelMappings;
}

extern "C" uint8_t nQVOXM100_memoryRead8(const void* address)
{
   return static_cast<uint8_t>(readAt(address, 1));
}

extern "C" uint16_t nQVOXM100_memoryRead16(const void* address)
{
   return static_cast<uint16_t>(readAt(address, 2));
}

extern "C" uint32_t nQVOXM100_memoryRead32(const void* address)
{
   return static_cast<uint32_t>(readAt(address, 4));
}

extern "C" uint64_t nQVOXM100_memoryRead64(const void* address)
{
   return readAt(address, 8);
}

extern "C" void nQVOXM100_memoryWrite8(void* address, uint8_t value)
{
   writeAt(address, 1, value);
}

extern "C" void nQVOXM100_memoryWrite16(void* address, uint16_t value)
{
   writeAt(address, 2, value);
}

extern "C" void nQVOXM100_memoryWrite32(void* address, uint32_t value)
{
   writeAt(address, 4, value);
}

extern "C" void nQVOXM100_memoryWrite64(void* address, uint64_t value)
{
   writeAt(address, 8, value);
}
