// The state of one simulated PCI function and the registry of live functions, shared by the
// PCI files of the stand-in kernel layer (pci.cpp: configuration space, BARs, DMA mask, bus
// walk; pci_interrupts.cpp: MSI, interrupt reservation and delivery).
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

#include <qvoxm/pci.h>
#include <qvsim/pci.h>

namespace qvsim
{

constexpr uint32_t kConfigSize = 4096;
constexpr uint64_t kBarSpaceStart = 0xC0000000ull;
constexpr uint64_t kBarSpaceEnd = 0x100000000ull;
constexpr uint64_t kIoSpaceStart = 0x1000;
constexpr uint64_t kIoSpaceEnd = 0x10000;
constexpr uint32_t kFirstLegacyLine = 16;
constexpr uint32_t kFirstMsiVector = 100;

struct PciFunction::Impl
{
   struct Bar
   {
      uint64_t address = 0;
      uint64_t size = 0;
      bool io = false;
      std::shared_ptr<BarDevice> device;
   };

   PciFunction* owner = nullptr;

   mutable std::mutex mutex;  // configuration space, BARs, MSI and DMA state
   uint8_t config[kConfigSize] = {};
   uint8_t writable[kConfigSize] = {};
   bool configFails = false;
   bool msiRefused = false;
   bool msiEnabled = false;
   // msiEnabled as the interrupt thread reads it at every wake-up (without `mutex`).
   std::atomic<bool> msiLive{false};
   uint32_t msiVector = 0;
   bool refuse64 = false;
   uint64_t dmaMask = 0xFFFFFFFFull;
   Bar bars[6];

   // Interrupt delivery.
   std::mutex irqMutex;
   std::condition_variable irqWork;
   std::condition_variable irqDone;
   std::deque<uint64_t> irqQueue;
   uint64_t irqNextSequence = 1;
   uint64_t irqCompleted = 0;               // highest sequence finished
   std::map<uint64_t, uint8_t> irqResults;  // results awaited by raiseInterruptAndWait
   std::set<uint64_t> irqAwaited;
   bool irqStop = false;
   bool irqBusy = false;
   // Line mode: the level the device drives, and whether the routine answered 0 to it (the
   // line is then not served again until it drops).
   bool lineAsserted = false;
   bool lineRefused = false;
   std::thread::id irqThread;
   nQVOXM_tInterruptRecord* reservation = nullptr;
   nQVOXM_tInterruptRoutine routine = nullptr;
   void* routineContext = nullptr;
   uint32_t reservedLine = 0;
   uint32_t attachedDevices = 0;  // loader devices using the function (registry mutex)
   std::atomic<uint64_t> handled{0};
   std::atomic<uint64_t> unhandled{0};

   uint32_t currentLine() const
   {
      std::lock_guard<std::mutex> lock(mutex);
      return msiEnabled ? msiVector : owner->legacyLine_;
   }

   void put8(uint32_t offset, uint8_t value, uint8_t mask = 0)
   {
      config[offset] = value;
      writable[offset] = mask;
   }
   void put16(uint32_t offset, uint16_t value, uint16_t mask = 0)
   {
      put8(offset, value & 0xFF, mask & 0xFF);
      put8(offset + 1, value >> 8, mask >> 8);
   }
   void put32(uint32_t offset, uint32_t value, uint32_t mask = 0)
   {
      put16(offset, value & 0xFFFF, mask & 0xFFFF);
      put16(offset + 2, value >> 16, mask >> 16);
   }
};

struct Registry
{
   std::mutex mutex;
   std::set<PciFunction::Impl*> functions;
   std::map<uint64_t, std::pair<PciFunction::Impl*, unsigned>> memoryBars;  // by start
   std::map<uint64_t, uint64_t> ioRanges;                                   // start -> size
   std::vector<nQVOXM_tPCIBridgeRecord> bridges;
   uint32_t nextLegacyLine = kFirstLegacyLine;
   uint32_t nextMsiVector = kFirstMsiVector;
};

// The registry; lives until the process ends.
Registry& registry();
// The function whose current line is `line` (the caller holds the registry mutex).
PciFunction::Impl* findByLine(uint32_t line);

}  // namespace qvsim
