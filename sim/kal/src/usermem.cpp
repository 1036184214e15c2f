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

#include "common_internal.h"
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

   mutable std::mutex mutex;
   uint64_t base = 0;   // the space's range of addresses [base, limit)
   uint64_t limit = 0;
   uint64_t next = 0;   // where the search for a free range starts
   std::map<uint64_t, Region> regions;  // by start address

   // Caller holds the mutex. The region holding [address, address + size), or null.
   Region* find(uint64_t address, uint64_t size, uint64_t* offset)
   {
      auto it = regions.upper_bound(address);
      if (it == regions.begin())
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
      auto it = regions.upper_bound(candidate);
      if (it != regions.begin())
      {
         const auto before = std::prev(it);
         candidate = std::max(candidate, before->first + before->second.span);
      }
      for (; it != regions.end() && it->first < candidate + span; ++it)
      {
         candidate = std::max(candidate, it->first + it->second.span);
      }
      return candidate <= limit && span <= limit - candidate ? candidate : 0;
   }

   // Caller holds the mutex. Addresses are handed out upwards; at the end of the range the
   // search starts again from its base, so the ranges of unmapped mappings are used again (a
   // just-unmapped range only once the rest of the range is used up). Throws std::bad_alloc
   // when no free range is large enough.
   uint64_t reserve(uint64_t size, Access access)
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
      regions[address] = Region{span, pagesFor(size) * kPageSize, access, nullptr, 0, nullptr, 0};
      return address;
   }

   // Caller holds the mutex.
   bool transfer(uint64_t address, uint8_t* buffer, uint64_t size, bool toUser, bool kernel)
   {
      if (size == 0)
      {
         return true;
      }
      uint64_t offset = 0;
      Region* region = find(address, size, &offset);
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
   std::lock_guard<std::mutex> lock(impl_->mutex);
   uint64_t address = impl_->reserve(size, access);
   impl_->regions[address].block = std::move(block);
   return address;
}

void UserSpace::unmap(uint64_t address)
{
   std::lock_guard<std::mutex> lock(impl_->mutex);
   if (impl_->regions.erase(address) == 0)
   {
      throw std::invalid_argument("UserSpace::unmap: no mapping starts at the address");
   }
}

void UserSpace::protect(uint64_t address, Access access)
{
   std::lock_guard<std::mutex> lock(impl_->mutex);
   auto it = impl_->regions.find(address);
   if (it == impl_->regions.end())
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
   std::lock_guard<std::mutex> lock(impl_->mutex);
   return impl_->transfer(address, static_cast<uint8_t*>(kernelDestination), size, false, true);
}

bool UserSpace::copyOut(uint64_t address, const void* kernelSource, uint64_t size)
{
   std::lock_guard<std::mutex> lock(impl_->mutex);
   return impl_->transfer(address, static_cast<uint8_t*>(const_cast<void*>(kernelSource)), size,
                          true, true);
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
      UserSpace::Impl::Region* region = s.find(address + i * kPageSize, kPageSize, &offset);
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
   std::lock_guard<std::mutex> lock(space.impl().mutex);
   return space.impl().reserve(size, access);
}

void releaseUserRange(UserSpace& space, uint64_t address)
{
   std::lock_guard<std::mutex> lock(space.impl().mutex);
   space.impl().regions.erase(address);
}

void backUserRange(UserSpace& space, uint64_t address, std::shared_ptr<MemoryBlock> block,
                   uint64_t firstPage, uint64_t size)
{
   UserSpace::Impl& s = space.impl();
   std::lock_guard<std::mutex> lock(s.mutex);
   UserSpace::Impl::Region& region = s.regions[address];
   region.size = size;
   region.block = std::move(block);
   region.blockOffset = firstPage * kPageSize;
   region.device = nullptr;
}

void backUserRangeWithDevice(UserSpace& space, uint64_t address,
                             std::shared_ptr<BarDevice> device, uint64_t offset, uint64_t size)
{
   UserSpace::Impl& s = space.impl();
   std::lock_guard<std::mutex> lock(s.mutex);
   UserSpace::Impl::Region& region = s.regions[address];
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
   if (qvsim::faults::shouldFail("replicateInboundIOControlBuffer"))
   {
      return qvsim::kStatusBadAddress;
   }
   if (kernelDestination == nullptr && size != 0)
   {
      reportMisuse("nQVOXM100_replicateInboundIOControlBuffer into a null kernel buffer");
      return qvsim::kStatusInvalidArgument;
   }
   UserSpace* space = UserSpace::current();
   if (space == nullptr || !space->copyIn(kernelDestination, userSource, size))
   {
      return size == 0 ? 0 : qvsim::kStatusBadAddress;
   }
   return 0;
}

extern "C" int32_t nQVOXM100_replicateOutboundIOControlBuffer(uint64_t userDestination,
                                                              const void* kernelSource,
                                                              uint32_t size)
{
   if (qvsim::faults::shouldFail("replicateOutboundIOControlBuffer"))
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
   return 0;
}
