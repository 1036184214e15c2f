// Stand-in kernel layer: simulated physical memory. Host pages get simulated physical
// addresses, below 4 GiB on request (or when the machine has no memory above), with a gap
// page before every allocation and after every run of physicalRunPages() pages.
#include <qvoxm/dma.h>
#include <qvsim/dma.h>

#include <sys/mman.h>

#include <cstdlib>
#include <cstring>
#include <mutex>

#include "physical_memory.h"

namespace
{

using qvsim::detail::kPageSize;

constexpr uint64_t k4G = 0x100000000ull;
constexpr uint64_t kLowPhysicalStart = 0x10000000ull;
constexpr uint64_t kLowPhysicalEnd = 0xC0000000ull;  // BARs live above
// From this size on a block's host pages come straight from the system (see allocateBlock).
constexpr uint64_t kMappedBlockPages = 16;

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

}  // namespace

namespace qvsim::detail
{

MemoryBlock::~MemoryBlock()
{
   if (pages >= kMappedBlockPages)
   {
      munmap(host - kPageSize, (pages + 2) * kPageSize);
   }
   else
   {
      std::free(host);
   }
}

namespace
{

// A large block's host pages come straight from the system, zeroed when first touched, between
// two pages that fault on any access: a block costs the pages its users touch (a client's
// buffer of a megabyte that a call reads one page of), and an access past either end still
// ends the process. Small blocks come from the heap, zeroed.
uint8_t* allocateHost(uint64_t pages)
{
   if (pages < kMappedBlockPages)
   {
      void* host = std::aligned_alloc(kPageSize, pages * kPageSize);
      if (host != nullptr)
      {
         std::memset(host, 0, pages * kPageSize);
      }
      return static_cast<uint8_t*>(host);
   }
   void* base =
       mmap(nullptr, (pages + 2) * kPageSize, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
   if (base == MAP_FAILED)
   {
      return nullptr;
   }
   uint8_t* host = static_cast<uint8_t*>(base) + kPageSize;
   if (mprotect(host, pages * kPageSize, PROT_READ | PROT_WRITE) != 0)
   {
      munmap(base, (pages + 2) * kPageSize);
      return nullptr;
   }
   return host;
}

}  // namespace

std::shared_ptr<MemoryBlock> allocateBlock(uint64_t pages, bool below4G)
{
   if (pages == 0 || pages > (1ull << 40) / kPageSize)
   {
      return nullptr;
   }
   auto block = std::make_shared<MemoryBlock>();
   block->host = allocateHost(pages);
   if (block->host == nullptr)
   {
      return nullptr;
   }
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

}  // namespace qvsim::detail

// ---- machine controls ----

namespace qvsim::dma
{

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

extern "C" int32_t nQVOXM200_isAddressableMemOver4G(void)
{
   std::lock_guard<std::mutex> lock(machine().mutex);
   return machine().over4G ? 1 : 0;
}
