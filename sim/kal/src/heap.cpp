// Stand-in kernel heap, memory copy and fill, and the process's plain operator new.
//
// Fault point: "malloc" (nQVOXM100_malloc returns null). A block larger than
// qvsim::heap::kLargestBlock is refused (null) as well.
//
// Kernel-heap blocks are tracked in a registry so tests can count live allocations. The
// registry uses malloc directly: it must not go through operator new/delete, which come
// back here.
//
// Large blocks (an FPGA image is several MB, made and freed on every bring-up) are kept for
// reuse when freed: a later request of exactly the same size gets the block back, with no
// fresh pages to fault in (under AddressSanitizer every large block is otherwise a new
// mapping). A kept block is poisoned for AddressSanitizer (no access for memcheck) until it is
// handed out again, and then holds, for memcheck, nothing its new owner wrote.
//
// User-space memory (tests, standard library, test framework) comes from the plain
// operator new below. Its blocks carry the driver's 16-byte allocation header with a
// marker kind, so the driver's global operator delete (which frees the block 16 bytes
// before the object through nQVOXM100_free) can release them too: nQVOXM100_free hands a
// block that is not a kernel block but carries the marker back to malloc's free.

#include <qvoxm/heap.h>
#include <qvsim/faults.h>
#include <qvsim/heap.h>

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <new>
#include <unordered_map>

#include <sanitizer/asan_interface.h>

#include "memcheck_internal.h"

namespace
{

constexpr uint64_t kUserSpaceKind = 0x7573657273706163ull;  // marker of user-space blocks
constexpr size_t kHeaderSize = 16;

template <typename T>
struct MallocAllocator
{
   using value_type = T;
   MallocAllocator() = default;
   template <typename U>
   MallocAllocator(const MallocAllocator<U>&)
   {
   }
   T* allocate(size_t n)
   {
      void* p = std::malloc(n * sizeof(T));
      if (p == nullptr)
      {
         std::abort();
      }
      return static_cast<T*>(p);
   }
   void deallocate(T* p, size_t) { std::free(p); }
   template <typename U>
   bool operator==(const MallocAllocator<U>&) const
   {
      return true;
   }
   template <typename U>
   bool operator!=(const MallocAllocator<U>&) const
   {
      return false;
   }
};

struct Registry
{
   std::mutex mutex;
   std::unordered_map<const void*, uint64_t, std::hash<const void*>, std::equal_to<const void*>,
                      MallocAllocator<std::pair<const void* const, uint64_t>>>
       blocks;
   uint64_t liveBytes = 0;
   std::atomic<uint64_t> mallocCalls{0};  // counted without the lock
   uint64_t freeCalls = 0;
   const void* lastFreed = nullptr;
   // Freed large blocks kept for reuse, oldest first (under the mutex).
   struct KeptBlock
   {
      void* block;
      size_t size;
   };
   KeptBlock kept[4] = {};
   size_t keptCount = 0;
};

// Blocks of at least this size are kept for reuse when freed.
constexpr size_t kKeptBlockMinimum = 1u << 20;

// Never destroyed: frees may arrive during static destruction.
Registry& registry()
{
   static Registry* instance = new (std::malloc(sizeof(Registry))) Registry;
   return *instance;
}

// A kept block of exactly `size` bytes, taken out of the kept ones; null when none is.
void* takeKeptBlock(Registry& r, size_t size)
{
   for (size_t i = 0; i < r.keptCount; ++i)
   {
      if (r.kept[i].size == size)
      {
         void* block = r.kept[i].block;
         for (size_t j = i + 1; j < r.keptCount; ++j)
         {
            r.kept[j - 1] = r.kept[j];
         }
         --r.keptCount;
         ASAN_UNPOISON_MEMORY_REGION(block, size);
         QVSIM_MARK_UNWRITTEN(block, size);
         return block;
      }
   }
   return nullptr;
}

// Keeps a freed large block; the oldest kept one goes back to malloc when all places are full.
void keepBlock(Registry& r, void* block, size_t size)
{
   constexpr size_t kPlaces = sizeof r.kept / sizeof r.kept[0];
   if (r.keptCount == kPlaces)
   {
      Registry::KeptBlock oldest = r.kept[0];
      for (size_t j = 1; j < kPlaces; ++j)
      {
         r.kept[j - 1] = r.kept[j];
      }
      --r.keptCount;
      ASAN_UNPOISON_MEMORY_REGION(oldest.block, oldest.size);
      std::free(oldest.block);
   }
   ASAN_POISON_MEMORY_REGION(block, size);
   QVSIM_MARK_NO_ACCESS(block, size);
   r.kept[r.keptCount++] = Registry::KeptBlock{block, size};
}

void* allocateUserSpace(size_t size)
{
   if (size > SIZE_MAX - kHeaderSize)
   {
      return nullptr;
   }
   uint64_t* block = static_cast<uint64_t*>(std::malloc(size + kHeaderSize));
   if (block == nullptr)
   {
      return nullptr;
   }
   block[0] = size + kHeaderSize;
   block[1] = kUserSpaceKind;
   return reinterpret_cast<char*>(block) + kHeaderSize;
}

void* allocateUserSpaceOrThrow(size_t size)
{
   void* p = allocateUserSpace(size);
   if (p == nullptr)
   {
      throw std::bad_alloc();
   }
   return p;
}

void releaseObject(void* object)
{
   if (object != nullptr)
   {
      nQVOXM100_free(static_cast<char*>(object) - kHeaderSize);
   }
}

}  // namespace

extern "C"
{
   void* nQVOXM100_malloc(size_t size)
   {
      Registry& r = registry();
      const bool fail = qvsim::faults::shouldFail("malloc");
      r.mallocCalls.fetch_add(1, std::memory_order_relaxed);
      // No kernel hands out a block this large: an absurd size fails like an empty heap.
      if (fail || size > qvsim::heap::kLargestBlock)
      {
         return nullptr;
      }
      std::lock_guard<std::mutex> lock(r.mutex);
      void* block = size >= kKeptBlockMinimum ? takeKeptBlock(r, size) : nullptr;
      if (block == nullptr)
      {
         block = std::malloc(size == 0 ? 1 : size);
      }
      if (block == nullptr)
      {
         return nullptr;
      }
      r.blocks.emplace(block, size);
      r.liveBytes += size;
      return block;
   }

   void nQVOXM100_free(void* block)
   {
      if (block == nullptr)
      {
         return;
      }
      Registry& r = registry();
      {
         std::lock_guard<std::mutex> lock(r.mutex);
         auto it = r.blocks.find(block);
         if (it != r.blocks.end())
         {
            const size_t size = static_cast<size_t>(it->second);
            r.liveBytes -= size;
            r.blocks.erase(it);
            ++r.freeCalls;
            r.lastFreed = block;
            if (size >= kKeptBlockMinimum)
            {
               keepBlock(r, block, size);
            }
            else
            {
               std::free(block);
            }
            return;
         }
      }
      if (static_cast<const uint64_t*>(block)[1] == kUserSpaceKind)
      {
         std::free(block);
         return;
      }
      std::fprintf(stderr, "nQVOXM100_free: %p is not a live kernel-heap block\n", block);
      std::abort();
   }

   void nQVOXM180_memCpy(void* destination, const void* source, size_t size)
   {
      if (size != 0)
      {
         std::memcpy(destination, source, size);
      }
   }

   void nQVOXM180_memMove(void* destination, const void* source, size_t size)
   {
      if (size != 0)
      {
         std::memmove(destination, source, size);
      }
   }

   void nQVOXM240_memSet(void* destination, int32_t value, size_t size)
   {
      if (size != 0)
      {
         std::memset(destination, value, size);
      }
   }

   size_t nQVOXM100_getPageSize(void)
   {
      return 4096;
   }

}  // extern "C"

namespace qvsim::heap
{

uint64_t liveCount()
{
   Registry& r = registry();
   std::lock_guard<std::mutex> lock(r.mutex);
   return r.blocks.size();
}

uint64_t liveBytes()
{
   Registry& r = registry();
   std::lock_guard<std::mutex> lock(r.mutex);
   return r.liveBytes;
}

uint64_t mallocCalls()
{
   return registry().mallocCalls.load();
}

uint64_t freeCalls()
{
   Registry& r = registry();
   std::lock_guard<std::mutex> lock(r.mutex);
   return r.freeCalls;
}

bool blockSize(const void* block, uint64_t* size)
{
   Registry& r = registry();
   std::lock_guard<std::mutex> lock(r.mutex);
   auto it = r.blocks.find(block);
   if (it == r.blocks.end())
   {
      return false;
   }
   if (size != nullptr)
   {
      *size = it->second;
   }
   return true;
}

bool isLive(const void* block)
{
   return blockSize(block, nullptr);
}

const void* lastFreed()
{
   Registry& r = registry();
   std::lock_guard<std::mutex> lock(r.mutex);
   return r.lastFreed;
}

void resetCounters()
{
   Registry& r = registry();
   std::lock_guard<std::mutex> lock(r.mutex);
   r.mallocCalls = 0;
   r.freeCalls = 0;
   r.lastFreed = nullptr;
}

}  // namespace qvsim::heap

// ---- user-space operator new of the process ----

void* operator new(size_t size)
{
   return allocateUserSpaceOrThrow(size);
}
void* operator new[](size_t size)
{
   return allocateUserSpaceOrThrow(size);
}
void* operator new(size_t size, const std::nothrow_t&) noexcept
{
   return allocateUserSpace(size);
}
void* operator new[](size_t size, const std::nothrow_t&) noexcept
{
   return allocateUserSpace(size);
}

// The driver defines the global delete operators (they free from the header). These weak
// copies do the same for programs that link no allocating driver code.
__attribute__((weak)) void operator delete(void* object) noexcept
{
   releaseObject(object);
}
__attribute__((weak)) void operator delete[](void* object) noexcept
{
   releaseObject(object);
}
__attribute__((weak)) void operator delete(void* object, size_t) noexcept
{
   releaseObject(object);
}
__attribute__((weak)) void operator delete[](void* object, size_t) noexcept
{
   releaseObject(object);
}
__attribute__((weak)) void operator delete(void* object, const std::nothrow_t&) noexcept
{
   releaseObject(object);
}
__attribute__((weak)) void operator delete[](void* object, const std::nothrow_t&) noexcept
{
   releaseObject(object);
}
