// Simulated user address space of a client process (qvoxm/usermem.h).
//
// Ioctl descriptors, blocks and user buffers live at user addresses of a UserSpace. The
// kernel layer's copies, page-list pinning and user memory maps work on the current user
// space of the calling thread: the loader sets it for every per-file callback to the space of
// the session's client; tests calling the layer directly set it with UserSpace::Scope.
// User addresses are deliberately not host addresses (dereferencing one faults).
#pragma once

#include <atomic>
#include <cstdint>
#include <cstring>
#include <memory>
#include <mutex>
#include <vector>

namespace qvsim
{

class UserSpace
{
public:
   enum class Access
   {
      ReadWrite,
      ReadOnly,
      None,
   };

   UserSpace();
   ~UserSpace();
   UserSpace(const UserSpace&) = delete;
   UserSpace& operator=(const UserSpace&) = delete;

   // Maps `size` zeroed bytes (rounded up to whole pages) at a free page-aligned address of the
   // space's own range (1 TiB). Unmapped guard pages separate mappings. Addresses are handed out
   // upwards; past the end of the range the ranges of unmapped mappings are used again.
   uint64_t map(uint64_t size, Access access = Access::ReadWrite);
   // Test hook: the search for the next free range starts `bytesLeft` below the end of the
   // space's range.
   void searchNearTheEnd(uint64_t bytesLeft);
   // Unmaps the mapping that starts at address. Pages pinned by page lists stay valid for
   // them.
   void unmap(uint64_t address);
   // Changes the access of the mapping that starts at address, for the kernel-side copies and
   // for pins made afterwards (a pin for writing needs ReadWrite, one for reading ReadWrite or
   // ReadOnly); pages pinned before stay pinned as they were.
   void protect(uint64_t address, Access access);

   // Access from the client's side; false (nothing copied) when a byte of the range is not
   // mapped. The access mode does not apply to the client.
   bool read(uint64_t address, void* destination, uint64_t size) const;
   bool write(uint64_t address, const void* source, uint64_t size);
   template <typename T>
   T get(uint64_t address) const
   {
      T value{};
      read(address, &value, sizeof(T));
      return value;
   }
   template <typename T>
   void put(uint64_t address, const T& value)
   {
      write(address, &value, sizeof(T));
   }
   // Maps a copy of the bytes; returns its address.
   uint64_t place(const void* bytes, uint64_t size);

   // Reusable blocks of the client's calls (the loader's Loader::call): each slot is one
   // mapping, kept from call to call while its page count fits, handed out as if freshly
   // mapped (zeroed). A space stages one call at a time: claimStaging() answers null while
   // another thread stages one (that caller maps fresh blocks), releaseStaging() ends it.
   class Staging
   {
   public:
      static constexpr unsigned kSlots = 3;
      // A zeroed block of `size` bytes in slot's mapping; its address.
      uint64_t block(unsigned slot, uint64_t size);

   private:
      friend class UserSpace;
      explicit Staging(UserSpace& space) : space_(space) {}
      UserSpace& space_;
      uint64_t address_[kSlots] = {};
      uint64_t pages_[kSlots] = {};
      uint64_t used_[kSlots] = {};
   };
   Staging* claimStaging();
   void releaseStaging();

   // Kernel-side copies, as nQVOXM100_replicate... do them: the access mode applies.
   bool copyIn(void* kernelDestination, uint64_t address, uint64_t size) const;
   bool copyOut(uint64_t address, const void* kernelSource, uint64_t size);
   // Whether copyIn of the range would succeed now (every byte mapped with read access).
   bool kernelCanRead(uint64_t address, uint64_t size) const;

   // The user space of the calling thread (null when none is set).
   static UserSpace* current();
   class Scope
   {
   public:
      explicit Scope(UserSpace* space);
      ~Scope();
      Scope(const Scope&) = delete;
      Scope& operator=(const Scope&) = delete;

   private:
      UserSpace* previous_;
   };

   struct Impl;
   Impl& impl() { return *impl_; }

private:
   std::unique_ptr<Impl> impl_;
   Staging staging_{*this};
   std::atomic<bool> staging_busy_{false};
};

}  // namespace qvsim
