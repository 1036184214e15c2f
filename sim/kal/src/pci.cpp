// Stand-in kernel layer: simulated PCI functions (configuration space, BARs, DMA mask, bus
// walk). Their kernel-layer calls are in pci_kernel.cpp, interrupts and MSI in
// pci_interrupts.cpp.
#include <qvoxm/pci.h>
#include <qvsim/faults.h>
#include <qvsim/pci.h>

#include <pthread.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <map>
#include <set>
#include <stdexcept>

#include "common_internal.h"
#include "pci_function.h"
#include "pci_internal.h"

namespace qvsim
{

using detail::counters;
using detail::reportMisuse;

namespace
{

// Gives a BAR's range back to the registry. Caller holds the registry mutex.
void forgetBarRange(const PciFunction::Impl::Bar& bar)
{
   // A slot that was never set has size 0 and owns no range. Its address of 0 must not be looked
   // up in either map.
   if (bar.size == 0)
   {
      return;
   }
   // Memory and IO ranges live in separate maps, both keyed by start address. The Bar must
   // therefore still hold its old address and kind when this runs.
   if (bar.io)
   {
      registry().ioRanges.erase(bar.address);
   }
   else
   {
      registry().memoryBars.erase(bar.address);
   }
}

// First fit of an aligned range in [start, end) that overlaps none of `used`.
uint64_t findFreeRange(const std::map<uint64_t, uint64_t>& used, uint64_t start, uint64_t end,
                       uint64_t size, uint64_t alignment)
{
   uint64_t candidate = start;
   for (;;)
   {
      // Rounds up to the next multiple of alignment, which must be a power of two for the mask to
      // work. With alignment 0x1000, 0x1100 becomes 0x2000 and 0x2000 stays as it is.
      candidate = (candidate + alignment - 1) & ~(alignment - 1);
      // A result of 0 means that no room is left. It cannot be mistaken for an address, because
      // both spaces searched start above 0.
      if (candidate + size > end)
      {
         return 0;
      }
      bool clash = false;
      for (const auto& [usedStart, usedSize] : used)
      {
         // Both ranges are half-open, so ranges that only touch do not clash.
         if (candidate < usedStart + usedSize && usedStart < candidate + size)
         {
            // The search moves to the end of the clashing range and starts over, because aligning
            // again may push the candidate into another range. Each clash moves it forward, so the
            // loop ends.
            candidate = usedStart + usedSize;
            clash = true;
            break;
         }
      }
      if (!clash)
      {
         return candidate;
      }
   }
}

// The smallest power of two that is not below value: 5000 gives 8192, 4096 stays 4096, and 0 gives
// 1.
uint64_t roundUpPowerOfTwo(uint64_t value)
{
   uint64_t result = 1;
   while (result < value)
   {
      result <<= 1;
   }
   return result;
}

}  // namespace

// The static is built on the first call, and C++ makes concurrent first calls wait for it. As it
// is never deleted, functions destroyed late in the process can still use it.
Registry& registry()
{
   static auto* instance = new Registry();  // lives until the process ends
   return *instance;
}

PciFunction::Impl* findByLine(uint32_t line)
{
   // Caller holds the registry mutex.
   for (PciFunction::Impl* impl : registry().functions)
   {
      if (line != 0 && impl->currentLine() == line)
      {
         return impl;
      }
   }
   return nullptr;
}

// ---- BarDevice models ----

MemoryBar::MemoryBar(uint64_t size) : bytes_(size, 0) {}

// An access that does not fit in the BAR reads as 0 but is logged like any other. The value is
// built from the low bytes up, so width may be at most 8. On a little-endian host, bytes 34 12
// with width 2 read as 0x1234.
uint64_t MemoryBar::read(uint64_t offset, unsigned width)
{
   std::lock_guard<std::mutex> lock(mutex_);
   uint64_t value = 0;
   if (offset + width <= bytes_.size())
   {
      std::memcpy(&value, bytes_.data() + offset, width);
   }
   log_.push_back({false, offset, width, value});
   return value;
}

// A write outside the BAR changes nothing but still appears in the log. The log keeps the full
// value passed in, even if only its low bytes were stored.
void MemoryBar::write(uint64_t offset, unsigned width, uint64_t value)
{
   std::lock_guard<std::mutex> lock(mutex_);
   if (offset + width <= bytes_.size())
   {
      std::memcpy(bytes_.data() + offset, &value, width);
   }
   log_.push_back({true, offset, width, value});
}

// Reads like read() but leaves no log entry, so looking at the contents does not disturb the
// record of accesses.
uint64_t MemoryBar::peek(uint64_t offset, unsigned width) const
{
   std::lock_guard<std::mutex> lock(mutex_);
   uint64_t value = 0;
   if (offset + width <= bytes_.size())
   {
      std::memcpy(&value, bytes_.data() + offset, width);
   }
   return value;
}

void MemoryBar::poke(uint64_t offset, unsigned width, uint64_t value)
{
   std::lock_guard<std::mutex> lock(mutex_);
   if (offset + width <= bytes_.size())
   {
      std::memcpy(bytes_.data() + offset, &value, width);
   }
}

std::vector<MemoryBar::Access> MemoryBar::log() const
{
   std::lock_guard<std::mutex> lock(mutex_);
   // Returns a copy made under the lock, so the caller can walk it while accesses go on.
   return log_;
}

void MemoryBar::clearLog()
{
   std::lock_guard<std::mutex> lock(mutex_);
   log_.clear();
}

// ---- PciFunction ----

PciFunction::PciFunction(const PciFunctionConfig& config)
    : config_(config), impl_(std::make_shared<Impl>()), pin_(std::make_shared<InterruptPin>())
{
   // The pin is shared and may outlive the function. The destructor clears this pointer, after
   // which the pin does nothing.
   pin_->function_ = this;
   Impl& s = *impl_;
   s.owner = this;
   {
      std::lock_guard<std::mutex> lock(registry().mutex);
      if (config.hasInterruptLine)
      {
         // Lines are handed out by counting up from kFirstLegacyLine and are not given back, so
         // two functions do not share one.
         legacyLine_ = registry().nextLegacyLine++;
      }
   }

   // Type-0 header.
   s.put16(0x00, config.vendorID);
   // The optional third argument of the put functions is the mask of writable bits; without it the
   // register is marked read-only.
   s.put16(0x02, config.deviceID);
   s.put16(0x04, 0x0000, 0x0547);  // command: IO, memory, bus master, parity, SERR, INTx off
   s.put16(0x06, 0x0010);          // status: capability list
   s.put8(0x08, config.revision);
   s.put8(0x09, 0x00);        // programming interface
   s.put8(0x0A, 0x80);        // subclass: other
   s.put8(0x0B, 0x11);        // class: data acquisition and signal processing
   s.put8(0x0C, 0x10, 0xFF);  // cache line size
   s.put8(0x0E, 0x00);        // header type 0
   s.put16(0x2C, config.subsystemVendorID);
   s.put16(0x2E, config.subsystemID);
   // Only the low 8 bits of the line number fit in this register.
   s.put8(0x3C, static_cast<uint8_t>(legacyLine_), 0xFF);
   // In the PCI header, 1 stands for INTA# and 0 for no interrupt pin.
   s.put8(0x3D, config.hasInterruptLine ? 1 : 0);

   // Capability list: power management, MSI, PCI Express.
   std::vector<uint8_t> caps{0x40};
   // The offsets collected here also tell the loop below which capability to build, so each
   // capability has a fixed place whether or not the others exist.
   if (config.msiCapable)
   {
      caps.push_back(0x50);
   }
   if (config.pciExpress)
   {
      caps.push_back(0x60);
   }
   s.put8(0x34, caps.front());
   for (size_t i = 0; i < caps.size(); ++i)
   {
      // Each capability points to the next one and the last holds 0. With all three, 0x41 holds
      // 0x50, 0x51 holds 0x60 and 0x61 holds 0. Without MSI, 0x41 holds 0x60 directly.
      uint8_t next = i + 1 < caps.size() ? caps[i + 1] : 0;
      uint8_t at = caps[i];
      if (at == 0x40)
      {
         s.put8(0x40, 0x01);  // power management
         s.put8(0x41, next);
         s.put16(0x42, 0x0003);
         s.put16(0x44, 0x0000, 0x0003);
      }
      else if (at == 0x50)
      {
         s.put8(0x50, 0x05);  // MSI
         s.put8(0x51, next);
         s.put16(0x52, 0x0080, 0x0071);  // 64-bit capable; enable and vector count writable
         // The two lowest address bits stay read-only, since an MSI address is aligned to 4 bytes.
         s.put32(0x54, 0, 0xFFFFFFFC);
         s.put32(0x58, 0, 0xFFFFFFFF);
         s.put16(0x5C, 0, 0xFFFF);
      }
      else
      {
         s.put8(0x60, 0x10);  // PCI Express
         s.put8(0x61, next);
         s.put16(0x62, 0x0002);          // version 2, endpoint
         s.put32(0x64, 0x00008000);      // device capabilities
         s.put16(0x68, 0x2810, 0xFFFF);  // device control
         s.put16(0x6A, 0x0000);
         // Speed goes into bits 0 to 3 and width into bits 4 to 9: speed 2 with width 4 gives
         // 0x42. The link status below uses the same layout for the current values.
         s.put32(0x6C, (config.maxLinkSpeed & 0xF) | ((config.maxLinkWidth & 0x3F) << 4));
         s.put16(0x70, 0x0000, 0x0FFF);  // link control
         s.put16(0x72, (config.linkSpeed & 0xF) | ((config.linkWidth & 0x3F) << 4));
      }
   }

   {
      std::lock_guard<std::mutex> lock(registry().mutex);
      // The function is registered only after its configuration space is complete. That is why the
      // writes above need no function mutex and why a walk of the registry sees no half-built
      // header.
      registry().functions.insert(impl_.get());
   }
   // Started last, because the thread uses the state set up above from its first moment.
   thread_ = std::thread([this] { interruptThread(); });
}

PciFunction::~PciFunction()
{
   {
      // The pin is cut off first. InterruptPin::set and wake read function_ under this mutex, so a
      // later call on the pin finds null and returns.
      std::lock_guard<std::mutex> lock(pin_->mutex_);
      pin_->function_ = nullptr;
   }
   {
      std::lock_guard<std::mutex> lock(impl_->irqMutex);
      // Set under irqMutex, so the thread cannot miss it between testing its condition and going
      // to sleep. The thread leaves only once its queue is empty, so messages already queued are
      // still delivered.
      impl_->irqStop = true;
      impl_->irqWork.notify_all();
   }
   // No lock is held here, because the thread needs irqMutex to finish. After the join no
   // interrupt routine of this function is running, and the reservation can be dropped.
   thread_.join();
   std::lock_guard<std::mutex> lock(registry().mutex);
   if (impl_->reservation != nullptr)
   {
      reportMisuse("PCI function %04X:%04X destroyed with its interrupt still reserved",
                   config_.vendorID, config_.deviceID);
      impl_->reservation = nullptr;
      --counters().interruptReservations;
   }
   if (impl_->attachedDevices != 0)
   {
      reportMisuse("PCI function %04X:%04X destroyed while a loaded device uses it",
                   config_.vendorID, config_.deviceID);
   }
   // From here on functionFromHandle rejects the handle. The BAR ranges go under the same lock, so
   // the registry keeps no pointer to this function.
   registry().functions.erase(impl_.get());
   for (const Impl::Bar& bar : impl_->bars)
   {
      forgetBarRange(bar);
   }
}

nQVOXM_tPCIHandle PciFunction::handle()
{
   // The handle is the address of the state object. functionFromHandle turns it back and checks it
   // against the registry.
   return reinterpret_cast<nQVOXM_tPCIHandle>(impl_.get());
}

void PciFunction::setBar(unsigned index, uint64_t size, std::shared_ptr<BarDevice> device)
{
   if (index >= 6 || size == 0 || !device)
   {
      throw std::invalid_argument("PciFunction::setBar: bad index, size or device");
   }
   // A BAR takes at least one page and a power of two, because the span is also the alignment
   // passed to findFreeRange. With 4096-byte pages, a size of 5000 takes 8192 bytes.
   uint64_t span = roundUpPowerOfTwo(std::max<uint64_t>(size, detail::kPageSize));
   std::lock_guard<std::mutex> lock(registry().mutex);
   std::map<uint64_t, uint64_t> used;
   for (const auto& [start, owner] : registry().memoryBars)
   {
      // memoryBars holds only the owner and index, so the size is fetched from the owner's slot.
      used[start] = owner.first->bars[owner.second].size;
   }
   // The old range of this slot still counts as used, so a replacement BAR gets a different
   // address. If there is no room, the exception leaves the old BAR in place.
   uint64_t address = findFreeRange(used, kBarSpaceStart, kBarSpaceEnd, span, span);
   if (address == 0)
   {
      throw std::runtime_error("PciFunction::setBar: no room for the BAR");
   }
   Impl::Bar& bar = impl_->bars[index];
   // Must run before the slot is overwritten, since the old address and kind say which entry to
   // erase.
   forgetBarRange(bar);
   bar = Impl::Bar{address, span, false, std::move(device)};
   registry().memoryBars[address] = {impl_.get(), index};
   std::lock_guard<std::mutex> configLock(impl_->mutex);
   // The search space ends at 4 GB, so the address fits in one 32-bit register. Its zero low bits
   // mark a 32-bit memory BAR. Index 2 goes to offset 0x18.
   impl_->put32(0x10 + 4 * index, static_cast<uint32_t>(address));
}

void PciFunction::setIoBar(unsigned index, uint64_t size)
{
   if (index >= 6 || size == 0)
   {
      throw std::invalid_argument("PciFunction::setIoBar: bad index or size");
   }
   uint64_t span = roundUpPowerOfTwo(std::max<uint64_t>(size, 4));
   std::lock_guard<std::mutex> lock(registry().mutex);
   // ioRanges already maps start to size, so it can be searched as it is.
   uint64_t port = findFreeRange(registry().ioRanges, kIoSpaceStart, kIoSpaceEnd, span, span);
   if (port == 0)
   {
      throw std::runtime_error("PciFunction::setIoBar: no room for the IO range");
   }
   Impl::Bar& bar = impl_->bars[index];
   forgetBarRange(bar);
   bar = Impl::Bar{port, span, true, nullptr};
   registry().ioRanges[port] = span;
   std::lock_guard<std::mutex> configLock(impl_->mutex);
   // Bit 0 marks an IO BAR. The alignment of at least 4 keeps that bit free in the port number:
   // port 0x1000 is stored as 0x1001.
   impl_->put32(0x10 + 4 * index, static_cast<uint32_t>(port) | 1);
}

uint64_t PciFunction::barAddress(unsigned index) const
{
   std::lock_guard<std::mutex> lock(impl_->mutex);
   // An index out of range gives 0, the same as a slot without a BAR.
   return index < 6 ? impl_->bars[index].address : 0;
}

uint64_t PciFunction::barSize(unsigned index) const
{
   std::lock_guard<std::mutex> lock(impl_->mutex);
   return index < 6 ? impl_->bars[index].size : 0;
}

std::shared_ptr<BarDevice> PciFunction::barDevice(unsigned index) const
{
   std::lock_guard<std::mutex> lock(impl_->mutex);
   return index < 6 ? impl_->bars[index].device : nullptr;
}

uint8_t PciFunction::configByte(uint32_t offset) const
{
   std::lock_guard<std::mutex> lock(impl_->mutex);
   // Offsets past the end read as all ones, as reads without an answer do on PCI.
   return offset < kConfigSize ? impl_->config[offset] : 0xFF;
}

// Sets the byte directly, without regard to the writable mask, so read-only registers can be
// changed too. It has no side effects: setting the enable bit at 0x52 does not turn MSI on. An
// offset past the end is ignored.
void PciFunction::setConfigByte(uint32_t offset, uint8_t value)
{
   std::lock_guard<std::mutex> lock(impl_->mutex);
   if (offset < kConfigSize)
   {
      impl_->config[offset] = value;
   }
}

uint16_t PciFunction::configWord(uint32_t offset) const
{
   // The low byte comes first, as in PCI configuration space. At the last offset, 4095, the high
   // byte reads as 0xFF.
   return configByte(offset) | (configByte(offset + 1) << 8);
}

void PciFunction::setConfigWord(uint32_t offset, uint16_t value)
{
   setConfigByte(offset, value & 0xFF);
   setConfigByte(offset + 1, value >> 8);
}

void PciFunction::setConfigAccessFails(bool fails)
{
   std::lock_guard<std::mutex> lock(impl_->mutex);
   impl_->configFails = fails;
}

// Makes later calls of nQVOXM230_pciRequestMSI fail as not supported. MSI that is already on stays
// on.
void PciFunction::setMsiRefused(bool refused)
{
   std::lock_guard<std::mutex> lock(impl_->mutex);
   impl_->msiRefused = refused;
}

bool PciFunction::msiEnabled() const
{
   std::lock_guard<std::mutex> lock(impl_->mutex);
   return impl_->msiEnabled;
}

void PciFunction::setRefuse64BitDma(bool refuse)
{
   std::lock_guard<std::mutex> lock(impl_->mutex);
   impl_->refuse64 = refuse;
}

uint64_t PciFunction::dmaMask() const
{
   std::lock_guard<std::mutex> lock(impl_->mutex);
   return impl_->dmaMask;
}

uint32_t PciFunction::currentLine() const
{
   return impl_->currentLine();
}

void addPciBridge(const nQVOXM_tPCIBridgeRecord& bridge)
{
   std::lock_guard<std::mutex> lock(registry().mutex);
   registry().bridges.push_back(bridge);
}

void clearPciBridges()
{
   std::lock_guard<std::mutex> lock(registry().mutex);
   registry().bridges.clear();
}

// ---- internals for the other families ----

namespace detail
{

PciFunction::Impl* functionFromHandle(nQVOXM_tPCIHandle handle, const char* operation)
{
   auto* impl = reinterpret_cast<PciFunction::Impl*>(handle);
   std::lock_guard<std::mutex> lock(registry().mutex);
   // The pointer is only compared with the live functions and not followed, so a stale or made-up
   // handle is reported without touching its memory. The lock ends with the call, so the caller
   // must make sure the function lives on.
   if (registry().functions.count(impl) == 0)
   {
      reportMisuse("%s with an unknown PCI handle %p", operation, (void*)handle);
      return nullptr;
   }
   return impl;
}

// Both a null handle and an unknown one get the 32-bit mask, but only the unknown one is reported
// as misuse.
uint64_t dmaMaskOf(nQVOXM_tPCIHandle handle)
{
   if (handle == nullptr)
   {
      return 0xFFFFFFFFull;
   }
   PciFunction::Impl* impl = functionFromHandle(handle, "nQVOXM220_tSGL_map");
   if (impl == nullptr)
   {
      return 0xFFFFFFFFull;
   }
   std::lock_guard<std::mutex> lock(impl->mutex);
   return impl->dmaMask;
}

bool findBarWindow(uint64_t physical, uint64_t size, BarWindow* window)
{
   std::lock_guard<std::mutex> lock(registry().mutex);
   // upper_bound finds the first BAR that starts after the address, so the one before it is the
   // only one that can contain it. With BARs at 0xC0000000 and 0xC0010000, address 0xC0000800
   // finds the second and steps back to the first.
   auto it = registry().memoryBars.upper_bound(physical);
   if (it == registry().memoryBars.begin())
   {
      return false;
   }
   --it;
   PciFunction::Impl* impl = it->second.first;
   std::lock_guard<std::mutex> configLock(impl->mutex);
   const PciFunction::Impl::Bar& bar = impl->bars[it->second.second];
   // Refuses an empty range, one that wraps around, and one that runs past the end of the BAR,
   // even if another BAR follows directly. The window is left untouched in these cases.
   if (size == 0 || physical + size < physical || physical + size > bar.address + bar.size)
   {
      return false;
   }
   // The shared_ptr keeps the device model alive after the locks are released. The function
   // pointer below gives no such hold.
   window->device = bar.device;
   window->offset = physical - bar.address;
   window->function = impl;
   return true;
}

void attachFunction(PciFunction& function)
{
   std::lock_guard<std::mutex> lock(registry().mutex);
   // Balanced by releaseFunction. The destructor reports a function whose count is not back at 0.
   ++reinterpret_cast<PciFunction::Impl*>(function.handle())->attachedDevices;
}

void releaseFunction(PciFunction& function)
{
   PciFunction::Impl& s = *reinterpret_cast<PciFunction::Impl*>(function.handle());
   {
      std::lock_guard<std::mutex> lock(registry().mutex);
      --s.attachedDevices;
   }
   std::lock_guard<std::mutex> lock(s.mutex);
   // The flags, the vector and the enable bit in configuration space change under one lock, so
   // they agree. currentLine then returns the legacy line again. The vector number is not reused;
   // a later MSI request gets a new one.
   s.msiEnabled = false;
   s.msiLive = false;
   s.msiVector = 0;
   s.config[0x52] &= ~0x01;
}

void addPciRecordFields(PciFunction& function, nQVOXM_tPCIDevice* record)
{
   const PciFunctionConfig& config = function.config();
   // Clearing the record first leaves the resources of unused BARs at zero, since the loop below
   // fills only slots that have a size.
   std::memset(record, 0, sizeof *record);
   record->handle = function.handle();
   record->bus = config.bus;
   record->device = config.device;
   record->function = config.function;
   record->vendorID = config.vendorID;
   record->deviceID = config.deviceID;
   record->subsystemVendorID = config.subsystemVendorID;
   record->subsystemID = config.subsystemID;
   record->revision = config.revision;
   record->hasInterrupt = function.legacyLine() != 0 ? 1 : 0;
   // This is the legacy line. A successful nQVOXM230_pciRequestMSI replaces it in the record with
   // the vector.
   record->interruptNumber = function.legacyLine();
   PciFunction::Impl& s = *reinterpret_cast<PciFunction::Impl*>(function.handle());
   std::lock_guard<std::mutex> lock(s.mutex);
   for (unsigned i = 0; i < 6; ++i)
   {
      if (s.bars[i].size != 0)
      {
         // A resource keeps the index of its BAR, so a gap between BARs stays as an empty entry.
         record->resources[i].start = s.bars[i].address;
         record->resources[i].size = s.bars[i].size;
         record->resources[i].flags =
             s.bars[i].io ? nQVOXM_kPCIResourceIO : nQVOXM_kPCIResourceMemory;
      }
   }
}

}  // namespace detail
}  // namespace qvsim
