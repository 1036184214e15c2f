// Simulated PCI functions of the stand-in kernel layer (qvoxm/pci.h, qvoxm/mmio.h).
//
// A PciFunction has a 4 KiB configuration space, up to six BARs backed by BarDevice models,
// an interrupt line with optional MSI, a DMA mask, a domain and a NUMA node. Its
// configuration space is a type-0 header with a capability list (status bit 4, pointer at
// 0x34): power management at 0x40, MSI at 0x50, PCI Express at 0x60 (Link Capabilities at
// +0x0C, Link Status at +0x12). Writes through the kernel layer reach only the writable bits
// (command, interrupt line, MSI control/address/data, PCI Express control registers); writes
// to read-only registers are ignored.
//
// Interrupts run the routine reserved for the function's current line (the MSI vector once MSI
// is granted, else the legacy line) on the function's own interrupt thread, in interrupt
// context, one interrupt at a time. A device model drives the function's interrupt pin
// (setInterruptLine, or the pin object that outlives the function):
//  - line mode (no MSI): level-triggered; while the level is high the routine runs again and
//    again (it must make the device drop the level); a routine that answers 0 is not called
//    again until the level drops and rises;
//  - MSI: each rise of the level sends one message, which runs the routine once.
// raiseInterrupt() sends one message whatever the mode (a test's stray interrupt).
// A rise wakes the interrupt thread at once, or, while the raising thread has an
// InterruptWakeDeferral open, when its outermost deferral closes (see below).
#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include <qvoxm/pci.h>

namespace qvsim
{

// Device model behind one BAR. Offsets are relative to the BAR's start; width is 1, 2, 4 or
// 8 bytes. Called from any thread and context (thread, DPC, interrupt), possibly at once.
class BarDevice
{
public:
   virtual ~BarDevice() = default;
   virtual uint64_t read(uint64_t offset, unsigned width) = 0;
   virtual void write(uint64_t offset, unsigned width, uint64_t value) = 0;
};

// A plain memory BAR (little-endian) that logs every access.
class MemoryBar : public BarDevice
{
public:
   struct Access
   {
      bool write;
      uint64_t offset;
      unsigned width;
      uint64_t value;
   };

   explicit MemoryBar(uint64_t size);
   uint64_t read(uint64_t offset, unsigned width) override;
   void write(uint64_t offset, unsigned width, uint64_t value) override;

   // Access without logging (tests).
   uint64_t peek(uint64_t offset, unsigned width) const;
   void poke(uint64_t offset, unsigned width, uint64_t value);

   std::vector<Access> log() const;
   void clearLog();

private:
   mutable std::mutex mutex_;
   std::vector<uint8_t> bytes_;
   std::vector<Access> log_;
};

struct PciFunctionConfig
{
   uint16_t vendorID = 0;
   uint16_t deviceID = 0;
   uint16_t subsystemVendorID = 0;
   uint16_t subsystemID = 0;
   uint8_t revision = 1;
   uint16_t domain = 0;
   uint8_t bus = 0;
   uint8_t device = 3;
   uint8_t function = 0;
   int32_t numaNode = 0;
   bool hasInterruptLine = true;
   bool msiCapable = true;
   bool pciExpress = true;
   uint8_t maxLinkSpeed = 2;  // codes as in the Link Capabilities register
   uint8_t maxLinkWidth = 4;
   uint8_t linkSpeed = 2;
   uint8_t linkWidth = 4;
};

class PciFunction;

// Wakes the interrupt threads of the rises that the calling thread's deferrals held back
// (InterruptWakeDeferral, below).
void wakeDeferredInterrupts();

// The interrupt pin of a function as its device model holds it. After the function is gone
// set() does nothing.
class InterruptPin
{
public:
   void set(bool asserted);

private:
   friend class PciFunction;
   friend void wakeDeferredInterrupts();
   // Wakes the function's interrupt thread (a rise whose wake was deferred).
   void wake();

   std::mutex mutex_;
   PciFunction* function_ = nullptr;
};

// While one is open on a thread, a rise of an interrupt pin that the thread makes is recorded
// at once (the level, an MSI message), but the function's interrupt thread is woken only when
// the thread's outermost deferral closes. A device model opens one around work that holds its
// own lock, before it takes the lock, so that the routine a rise wakes does not find that lock
// still held by the thread that raised it. The pins raised under a deferral must live until it
// closes (the device model that raises them holds them).
class InterruptWakeDeferral
{
public:
   InterruptWakeDeferral() { ++state.depth; }
   ~InterruptWakeDeferral()
   {
      if (--state.depth == 0 && state.count != 0)
      {
         wakeDeferredInterrupts();
      }
   }
   InterruptWakeDeferral(const InterruptWakeDeferral&) = delete;
   InterruptWakeDeferral& operator=(const InterruptWakeDeferral&) = delete;

   // The pins whose wake waits, per thread; a thread that raises more pins than it holds wakes
   // the others at once.
   struct State
   {
      static constexpr unsigned kPins = 4;
      unsigned depth;
      unsigned count;
      InterruptPin* pins[kPins];
   };
   static constinit thread_local State state;
};

class PciFunction
{
public:
   explicit PciFunction(const PciFunctionConfig& config = {});
   ~PciFunction();
   PciFunction(const PciFunction&) = delete;
   PciFunction& operator=(const PciFunction&) = delete;

   // The handle that the kernel layer hands out for this function.
   nQVOXM_tPCIHandle handle();
   const PciFunctionConfig& config() const { return config_; }

   // BARs. A memory BAR gets a physical address assigned (size rounded up to a power of two
   // of at least one page); an IO BAR a port range. Set them before the function is added.
   void setBar(unsigned index, uint64_t size, std::shared_ptr<BarDevice> device);
   void setIoBar(unsigned index, uint64_t size);
   uint64_t barAddress(unsigned index) const;
   uint64_t barSize(unsigned index) const;
   std::shared_ptr<BarDevice> barDevice(unsigned index) const;

   // Raw configuration space, bypassing the write mask.
   uint8_t configByte(uint32_t offset) const;
   void setConfigByte(uint32_t offset, uint8_t value);
   uint16_t configWord(uint32_t offset) const;
   void setConfigWord(uint32_t offset, uint16_t value);
   // Every configuration access through the kernel layer fails while set.
   void setConfigAccessFails(bool fails);

   // MSI and DMA mask.
   void setMsiRefused(bool refused);
   bool msiEnabled() const;
   void setRefuse64BitDma(bool refuse);
   uint64_t dmaMask() const;  // 0xFFFFFFFF until the driver sets one

   // Interrupt lines: the legacy line (0 without one) and the line interrupts arrive on now.
   uint32_t legacyLine() const { return legacyLine_; }
   uint32_t currentLine() const;
   bool interruptReserved() const;

   // The level of the interrupt pin (see above), and the pin for a device model.
   void setInterruptLine(bool asserted);
   bool interruptLineAsserted() const;
   std::shared_ptr<InterruptPin> interruptPin() const { return pin_; }

   // Queues one interrupt; it runs on the interrupt thread. Callable from any thread, also
   // from a BarDevice or an interrupt routine.
   void raiseInterrupt();
   // Queues one interrupt and waits until it ran; the routine's result (0 when no routine
   // is reserved). Not callable from the interrupt thread.
   uint8_t raiseInterruptAndWait();
   // Waits (real time) until every queued interrupt ran; false on time-out.
   bool waitForInterruptsIdle(int timeoutMs = 5000);
   uint64_t interruptsHandled() const;    // routines that answered nonzero
   uint64_t interruptsUnhandled() const;  // answered 0, or no routine reserved

   struct Impl;

private:
   friend class InterruptPin;
   void interruptThread();
   // Records a change of the level; true for a rise, which the interrupt thread must see.
   bool changeInterruptLine(bool asserted);
   static void wakeInterruptThread(Impl& s);

   PciFunctionConfig config_;
   uint32_t legacyLine_ = 0;
   // Shared with a pin's wake that is under way while the function goes.
   std::shared_ptr<Impl> impl_;
   std::shared_ptr<InterruptPin> pin_;
   std::thread thread_;
};

// Bridges reported by the bus walk (nQVOXM100_enumeratePCIBuses), in the order added.
void addPciBridge(const nQVOXM_tPCIBridgeRecord& bridge);
void clearPciBridges();

}  // namespace qvsim
