// Shared internals of the stand-in kernel layer families (DPC, PCI, MMIO, DMA, user memory,
// registration, loader).
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

#include <qvoxm/dma.h>
#include <qvoxm/driver.h>
#include <qvoxm/pci.h>
#include <qvoxm/usermem.h>
#include <qvsim/kal.h>
#include <qvsim/pci.h>
#include <qvsim/usermem.h>

namespace qvsim::detail
{

constexpr uint64_t kPageSize = 4096;

// Reports a misuse of the layer (printf-style); see qvsim::misuseReports().
void reportMisuse(const char* format, ...) __attribute__((format(printf, 1, 2)));

struct Counters
{
   std::atomic<uint64_t> dpcs{0};
   std::atomic<uint64_t> threads{0};
   std::atomic<uint64_t> pageLists{0};
   std::atomic<uint64_t> pageListKernelMappings{0};
   std::atomic<uint64_t> sgls{0};
   std::atomic<uint64_t> mappedSgls{0};
   std::atomic<uint64_t> kernelMappings{0};
   std::atomic<uint64_t> interruptReservations{0};
   std::atomic<uint64_t> socketBuffers{0};
   std::atomic<uint64_t> registeredDrivers{0};
   std::atomic<uint64_t> interfaces{0};
   std::atomic<uint64_t> properties{0};
   std::atomic<uint64_t> userMemMaps{0};
};
Counters& counters();

// Marks the calling thread as running in a context while it lives.
class ContextScope
{
public:
   explicit ContextScope(ExecutionContext context);
   ~ContextScope();

private:
   ExecutionContext previous_;
};

// ---- simulated physical memory ----

// Zeroed, page-aligned host pages with a simulated physical address per page.
struct MemoryBlock
{
   uint8_t* host = nullptr;
   uint64_t pages = 0;
   std::vector<uint64_t> physical;
   ~MemoryBlock();
};
// Null when host memory cannot be had.
std::shared_ptr<MemoryBlock> allocateBlock(uint64_t pages, bool below4G);

// One page of a block.
struct PageRef
{
   std::shared_ptr<MemoryBlock> block;
   uint64_t index = 0;
   uint8_t* host() const { return block->host + index * kPageSize; }
   uint64_t physical() const { return block->physical[index]; }
};

// Pages [firstPage, firstPage + pageCount) of a page list when they are consecutive pages of
// one block: the block and the index of the first; false otherwise.
bool pageListRange(nQVOXM_tPageList pageList, uint64_t firstPage, uint64_t pageCount,
                   std::shared_ptr<MemoryBlock>* block, uint64_t* index);

// ---- PCI ----

// The function behind a handle; null (and a misuse report naming `operation`) when the
// handle is not a live function.
PciFunction::Impl* functionFromHandle(nQVOXM_tPCIHandle handle, const char* operation);
uint64_t dmaMaskOf(nQVOXM_tPCIHandle handle);
// The device model behind [physical, physical + size) when the range lies inside one memory
// BAR of a live function.
struct BarWindow
{
   std::shared_ptr<BarDevice> device;
   uint64_t offset = 0;  // of `physical` within the BAR
   PciFunction::Impl* function = nullptr;
};
bool findBarWindow(uint64_t physical, uint64_t size, BarWindow* window);
// Kernel mappings (nQVOXM230_mapPhysicalToKernel) of the function's BARs alive now.
uint64_t kernelMappingsOf(const PciFunction::Impl* function);
// A loader's device takes the function (attach) and gives it back with MSI off (release).
void attachFunction(PciFunction& function);
void releaseFunction(PciFunction& function);
void addPciRecordFields(PciFunction& function, nQVOXM_tPCIDevice* record);

// ---- user memory ----

// Pins the pages [address, address + pages * page size) of a user space; false when a page is
// not mapped to memory.
bool pinUserPages(UserSpace& space, uint64_t address, uint64_t pages, std::vector<PageRef>* out);
// A user memory map: a reserved, unbacked range of a user space.
nQVOXM_tUserMemMap createUserMemMap(UserSpace& space, uint64_t size, uint32_t accessMode);
void destroyUserMemMap(nQVOXM_tUserMemMap map);

// ---- loader ----

// Called by nQVOXM200_unregisterDriver after the record was forgotten.
void driverUnregistered(nQVOXM_tDriver* driver);

}  // namespace qvsim::detail
