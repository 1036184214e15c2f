// Stand-in kernel layer: simulated user address spaces, the ioctl block copies and the pinning
// of user pages (the ranges of user memory maps: user_memory_map.cpp).
// Fault points: "replicateInboundIOControlBuffer", "replicateOutboundIOControlBuffer"
// (kStatusBadAddress).
#include <qvoxm/usermem.h>
#include <qvsim/faults.h>
#include <qvsim/usermem.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <map>
#include <stdexcept>
#include <thread>

#include "common_internal.h"
#include "copy_in_record.h"
#include "memcheck_internal.h"
#include "physical_memory.h"
#include "usermem_internal.h"

using qvsim::UserSpace;
using qvsim::detail::kPageSize;
using qvsim::detail::MemoryBlock;
using qvsim::detail::reportMisuse;

namespace
{

// User addresses are not canonical host addresses: a kernel-side dereference faults.
constexpr uint64_t kUserSpaceBase = 0x0A00000000000000ull;
constexpr uint64_t kUserSpaceStride = 0x0000010000000000ull;

std::atomic<uint64_t> gNextSpace{0};
thread_local UserSpace* tlCurrent = nullptr;

// A memory-backed region of one of the calling thread's last kernel copies, valid while its
// space's regions keep the generation they had (see UserSpace::Impl::kernelCopy).
struct CopyRegion
{
   uint64_t spaceBase = 0;  // the space's own base address: unique, never reused
   uint64_t generation = 1;  // odd: matches no space
   uint64_t start = 0;
   uint64_t size = 0;
   uint8_t* host = nullptr;
   bool writable = false;  // kernel copies to the user allowed
   bool readable = false;  // kernel copies from the user allowed
};
// A call's descriptor, input and output blocks are three regions, each copied once or more.
// The cache is direct-mapped by the page of the address copied, so a copy checks one entry.
struct CopyCache
{
   static constexpr unsigned kRegions = 8;
   static unsigned slot(uint64_t address)
   {
      return static_cast<unsigned>(((address / kPageSize) * 0x9E3779B97F4A7C15ull) >> 61);
   }
   CopyRegion regions[kRegions];
};
thread_local CopyCache tlCopy;

uint64_t pagesFor(uint64_t size)
{
   return size == 0 ? 1 : (size + kPageSize - 1) / kPageSize;
}

}  // namespace

namespace qvsim
{

struct UserSpace::Impl
{
   struct Region
   {
      uint64_t span = 0;  // the address range reserved: whole pages and the guard page after
      uint64_t size = 0;
      Access access = Access::ReadWrite;
      std::shared_ptr<MemoryBlock> block;  // memory backing
      uint64_t blockOffset = 0;
      std::shared_ptr<BarDevice> device;  // device-memory backing
      uint64_t deviceOffset = 0;
   };

   // A change of the regions (a mapping made, unmapped, protected or backed anew): holds the
   // mutex, makes the generation odd for its time and waits out the kernel copies that run
   // without the mutex. The regions change only under one.
   class Change
   {
   public:
      explicit Change(Impl& space) : space_(space), lock_(space.mutex)
      {
         space_.generation.fetch_add(1);
         while (space_.copiers.load() != 0)
         {
            std::this_thread::yield();
         }
      }
      ~Change() { space_.generation.fetch_add(1); }
      Change(const Change&) = delete;
      Change& operator=(const Change&) = delete;

   private:
      Impl& space_;
      std::lock_guard<std::mutex> lock_;
   };

   mutable std::mutex mutex;
   uint64_t base = 0;   // the space's range of addresses [base, limit)
   uint64_t limit = 0;
   uint64_t next = 0;   // where the search for a free range starts
   // Even while the regions stay as they are; every change adds two.
   std::atomic<uint64_t> generation{0};
   // Kernel copies in flight without the mutex.
   mutable std::atomic<uint32_t> copiers{0};

   // Caller holds the mutex.
   const std::map<uint64_t, Region>& regions() const { return regionMap; }
   std::map<uint64_t, Region>& regions(const Change&) { return regionMap; }

   // Caller holds the mutex. The region holding [address, address + size), or null.
   const Region* find(uint64_t address, uint64_t size, uint64_t* offset) const
   {
      auto it = regionMap.upper_bound(address);
      if (it == regionMap.begin())
      {
         return nullptr;
      }
      --it;
      uint64_t within = address - it->first;
      if (within >= it->second.size || size > it->second.size - within)
      {
         return nullptr;
      }
      *offset = within;
      return &it->second;
   }

   // Caller holds the mutex. The first free range of `span` bytes at or after `from` that ends
   // by the limit; 0 when there is none.
   uint64_t freeRangeFrom(uint64_t from, uint64_t span) const
   {
      uint64_t candidate = from;
      auto it = regionMap.upper_bound(candidate);
      if (it != regionMap.begin())
      {
         const auto before = std::prev(it);
         candidate = std::max(candidate, before->first + before->second.span);
      }
      for (; it != regionMap.end() && it->first < candidate + span; ++it)
      {
         candidate = std::max(candidate, it->first + it->second.span);
      }
      return candidate <= limit && span <= limit - candidate ? candidate : 0;
   }

   // Caller holds the mutex. Addresses are handed out upwards; at the end of the range the
   // search starts again from its base, so the ranges of unmapped mappings are used again (a
   // just-unmapped range only once the rest of the range is used up). Throws std::bad_alloc
   // when no free range is large enough.
   uint64_t reserve(const Change& change, uint64_t size, Access access)
   {
      const uint64_t span = (pagesFor(size) + 1) * kPageSize;  // one unmapped guard page after
      uint64_t address = freeRangeFrom(next, span);
      if (address == 0)
      {
         address = freeRangeFrom(base, span);
      }
      if (address == 0)
      {
         throw std::bad_alloc();
      }
      next = address + span;
      regions(change)[address] =
          Region{span, pagesFor(size) * kPageSize, access, nullptr, 0, nullptr, 0};
      return address;
   }

   // Caller holds the mutex.
   bool transfer(uint64_t address, uint8_t* buffer, uint64_t size, bool toUser, bool kernel) const
   {
      if (size == 0)
      {
         return true;
      }
      uint64_t offset = 0;
      const Region* region = find(address, size, &offset);
      if (region == nullptr)
      {
         return false;
      }
      if (kernel &&
          (region->access == Access::None || (toUser && region->access == Access::ReadOnly)))
      {
         return false;
      }
      if (region->block)
      {
         uint8_t* host = region->block->host + region->blockOffset + offset;
         std::memcpy(toUser ? host : buffer, toUser ? buffer : host, size);
         return true;
      }
      if (region->device)
      {
         for (uint64_t i = 0; i < size; ++i)
         {
            uint64_t at = region->deviceOffset + offset + i;
            if (toUser)
            {
               region->device->write(at, 1, buffer[i]);
            }
            else
            {
               buffer[i] = static_cast<uint8_t>(region->device->read(at, 1));
            }
         }
         return true;
      }
      return false;  // reserved for a user memory map that is not backed
   }

   // A kernel copy (the access mode applies). The ioctl blocks of a call go through here four
   // times or more, so a copy within a memory-backed region of the thread's last copies takes
   // no lock and no lookup: it counts itself among the copiers and checks that the regions
   // kept the generation it saw that region in; a change waits until no copier runs. Any
   // other copy is made under the mutex and remembers its region for the next.
   bool kernelCopy(uint64_t address, uint8_t* buffer, uint64_t size, bool toUser) const
   {
      if (size == 0)
      {
         return true;
      }
      CopyCache& cache = tlCopy;
      copiers.fetch_add(1);
      const uint64_t seen = generation.load();
      const CopyRegion& known = cache.regions[CopyCache::slot(address)];
      const uint64_t within = address - known.start;  // wraps below the start
      if (within < known.size && size <= known.size - within && known.generation == seen &&
          known.spaceBase == base && (toUser ? known.writable : known.readable))
      {
         uint8_t* host = known.host + within;
         std::memcpy(toUser ? host : buffer, toUser ? buffer : host, size);
         copiers.fetch_sub(1);
         return true;
      }
      copiers.fetch_sub(1);
      return kernelCopyLocked(address, buffer, size, toUser);
   }

   // A kernel copy under the mutex; a memory-backed region it copied within goes into the
   // thread's cache.
   [[gnu::noinline]] bool kernelCopyLocked(uint64_t address, uint8_t* buffer, uint64_t size,
                                           bool toUser) const
   {
      CopyCache& cache = tlCopy;
      std::lock_guard<std::mutex> lock(mutex);
      if (!transfer(address, buffer, size, toUser, true))
      {
         return false;
      }
      uint64_t offset = 0;
      const Region* region = find(address, size, &offset);
      if (region != nullptr && region->block)
      {
         cache.regions[CopyCache::slot(address)] = CopyRegion{base,
                                                generation.load(),
                                                address - offset,
                                                region->size,
                                                region->block->host + region->blockOffset,
                                                region->access == Access::ReadWrite,
                                                region->access != Access::None};
      }
      return true;
   }

private:
   std::map<uint64_t, Region> regionMap;  // by start address
};

UserSpace::UserSpace() : impl_(std::make_unique<Impl>())
{
   const uint64_t start = kUserSpaceBase + gNextSpace++ * kUserSpaceStride;
   impl_->base = start + 0x10000;
   impl_->limit = start + kUserSpaceStride;
   impl_->next = impl_->base;
}

UserSpace::~UserSpace()
{
   if (tlCurrent == this)
   {
      tlCurrent = nullptr;
   }
}

uint64_t UserSpace::map(uint64_t size, Access access)
{
   auto block = detail::allocateBlock(pagesFor(size), false);
   if (!block)
   {
      throw std::bad_alloc();
   }
   Impl::Change change(*impl_);
   uint64_t address = impl_->reserve(change, size, access);
   impl_->regions(change)[address].block = std::move(block);
   return address;
}

void UserSpace::unmap(uint64_t address)
{
   Impl::Change change(*impl_);
   if (impl_->regions(change).erase(address) == 0)
   {
      throw std::invalid_argument("UserSpace::unmap: no mapping starts at the address");
   }
}

void UserSpace::protect(uint64_t address, Access access)
{
   Impl::Change change(*impl_);
   auto it = impl_->regions(change).find(address);
   if (it == impl_->regions(change).end())
   {
      throw std::invalid_argument("UserSpace::protect: no mapping starts at the address");
   }
   it->second.access = access;
}

bool UserSpace::read(uint64_t address, void* destination, uint64_t size) const
{
   std::lock_guard<std::mutex> lock(impl_->mutex);
   return impl_->transfer(address, static_cast<uint8_t*>(destination), size, false, false);
}

bool UserSpace::write(uint64_t address, const void* source, uint64_t size)
{
   std::lock_guard<std::mutex> lock(impl_->mutex);
   return impl_->transfer(address, static_cast<uint8_t*>(const_cast<void*>(source)), size, true,
                          false);
}

void UserSpace::searchNearTheEnd(uint64_t bytesLeft)
{
   std::lock_guard<std::mutex> lock(impl_->mutex);
   impl_->next = impl_->limit - std::min(bytesLeft, impl_->limit - impl_->base);
}

uint64_t UserSpace::place(const void* bytes, uint64_t size)
{
   uint64_t address = map(size);
   write(address, bytes, size);
   return address;
}

uint64_t UserSpace::Staging::block(unsigned slot, uint64_t size)
{
   const uint64_t pages = pagesFor(size);
   if (address_[slot] == 0 || pages_[slot] != pages)
   {
      if (address_[slot] != 0)
      {
         space_.unmap(address_[slot]);
      }
      address_[slot] = space_.map(size);
      pages_[slot] = pages;
      used_[slot] = size;
      return address_[slot];
   }
   // What the last call may have left is cleared: the block reads as a fresh mapping.
   static const uint8_t kZeros[kPageSize] = {};
   for (uint64_t done = 0; done < used_[slot];)
   {
      const uint64_t chunk = std::min<uint64_t>(kPageSize, used_[slot] - done);
      space_.write(address_[slot] + done, kZeros, chunk);
      done += chunk;
   }
   used_[slot] = size;
   return address_[slot];
}

UserSpace::Staging* UserSpace::claimStaging()
{
   bool expected = false;
   return staging_busy_.compare_exchange_strong(expected, true, std::memory_order_acquire)
              ? &staging_
              : nullptr;
}

void UserSpace::releaseStaging()
{
   staging_busy_.store(false, std::memory_order_release);
}

bool UserSpace::copyIn(void* kernelDestination, uint64_t address, uint64_t size) const
{
   return impl_->kernelCopy(address, static_cast<uint8_t*>(kernelDestination), size, false);
}

bool UserSpace::kernelCanRead(uint64_t address, uint64_t size) const
{
   std::lock_guard<std::mutex> lock(impl_->mutex);
   uint64_t offset = 0;
   const Impl::Region* region = impl_->find(address, size, &offset);
   return size == 0 || (region != nullptr && region->access != Access::None);
}

bool UserSpace::copyOut(uint64_t address, const void* kernelSource, uint64_t size)
{
   return impl_->kernelCopy(address, static_cast<uint8_t*>(const_cast<void*>(kernelSource)),
                            size, true);
}

UserSpace* UserSpace::current()
{
   return tlCurrent;
}

UserSpace::Scope::Scope(UserSpace* space) : previous_(tlCurrent)
{
   tlCurrent = space;
}

UserSpace::Scope::~Scope()
{
   tlCurrent = previous_;
}

namespace detail
{

bool pinUserPages(UserSpace& space, uint64_t address, uint64_t pages, bool forWriting,
                  std::vector<PageRef>* out)
{
   UserSpace::Impl& s = space.impl();
   std::lock_guard<std::mutex> lock(s.mutex);
   out->clear();
   for (uint64_t i = 0; i < pages; ++i)
   {
      uint64_t offset = 0;
      const UserSpace::Impl::Region* region =
          s.find(address + i * kPageSize, kPageSize, &offset);
      if (region == nullptr || !region->block || region->access == UserSpace::Access::None ||
          (forWriting && region->access == UserSpace::Access::ReadOnly))
      {
         out->clear();
         return false;
      }
      out->push_back(PageRef{region->block, (region->blockOffset + offset) / kPageSize});
   }
   return true;
}

uint64_t reserveUserRange(UserSpace& space, uint64_t size, UserSpace::Access access)
{
   UserSpace::Impl::Change change(space.impl());
   return space.impl().reserve(change, size, access);
}

void releaseUserRange(UserSpace& space, uint64_t address)
{
   UserSpace::Impl::Change change(space.impl());
   space.impl().regions(change).erase(address);
}

void backUserRange(UserSpace& space, uint64_t address, std::shared_ptr<MemoryBlock> block,
                   uint64_t firstPage, uint64_t size)
{
   UserSpace::Impl& s = space.impl();
   UserSpace::Impl::Change change(s);
   UserSpace::Impl::Region& region = s.regions(change)[address];
   region.size = size;
   region.block = std::move(block);
   region.blockOffset = firstPage * kPageSize;
   region.device = nullptr;
}

void backUserRangeWithDevice(UserSpace& space, uint64_t address,
                             std::shared_ptr<BarDevice> device, uint64_t offset, uint64_t size)
{
   UserSpace::Impl& s = space.impl();
   UserSpace::Impl::Change change(s);
   UserSpace::Impl::Region& region = s.regions(change)[address];
   region.size = size;
   region.block = nullptr;
   region.device = std::move(device);
   region.deviceOffset = offset;
}

}  // namespace detail
}  // namespace qvsim

// ---- kernel layer functions ----

extern "C" int32_t nQVOXM100_replicateInboundIOControlBuffer(void* kernelDestination,
                                                             uint64_t userSource, uint32_t size)
{
   qvsim::detail::requireThreadContext("copy from user memory");
   static qvsim::faults::Point& point =
       qvsim::faults::resolvePoint("replicateInboundIOControlBuffer");
   if (qvsim::faults::shouldFail(point))
   {
      return qvsim::kStatusBadAddress;
   }
   if (kernelDestination == nullptr && size != 0)
   {
      reportMisuse("nQVOXM100_replicateInboundIOControlBuffer into a null kernel buffer");
      return qvsim::kStatusInvalidArgument;
   }
   qvsim::detail::noteCopyIn(userSource, size, __builtin_return_address(0));
   UserSpace* space = UserSpace::current();
   if (space == nullptr || !space->copyIn(kernelDestination, userSource, size))
   {
      if (size == 0)
      {
         return 0;
      }
      qvsim::detail::forgetCopyIn(userSource, size);
      return qvsim::kStatusBadAddress;
   }
   return 0;
}

extern "C" int32_t nQVOXM100_replicateOutboundIOControlBuffer(uint64_t userDestination,
                                                              const void* kernelSource,
                                                              uint32_t size)
{
   qvsim::detail::requireThreadContext("copy to user memory");
   static qvsim::faults::Point& point =
       qvsim::faults::resolvePoint("replicateOutboundIOControlBuffer");
   if (qvsim::faults::shouldFail(point))
   {
      return qvsim::kStatusBadAddress;
   }
   if (kernelSource == nullptr && size != 0)
   {
      reportMisuse("nQVOXM100_replicateOutboundIOControlBuffer from a null kernel buffer");
      return qvsim::kStatusInvalidArgument;
   }
   UserSpace* space = UserSpace::current();
   if (space == nullptr || !space->copyOut(userDestination, kernelSource, size))
   {
      return size == 0 ? 0 : qvsim::kStatusBadAddress;
   }
   // A byte handed out that was never written is kernel memory (stack or heap contents behind
   // a field or padding the driver never set) disclosed to the caller.
   if (const uintptr_t undefined = QVSIM_FIRST_UNDEFINED(kernelSource, size); undefined != 0)
   {
      reportMisuse("nQVOXM100_replicateOutboundIOControlBuffer hands out %u bytes of which byte "
                   "%zu was never written",
                   size, static_cast<size_t>(undefined - reinterpret_cast<uintptr_t>(kernelSource)));
   }
   return 0;
}
