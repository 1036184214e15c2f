// One BAR of the simulated board, split into regions that block models answer.
//
// Every access through the kernel layer arrives here (read/write of qvsim::BarDevice), is
// logged, and goes to the block whose region holds it, with the offset made relative to the
// region. An access that no region holds wholly is unclaimed: a read answers all ones (as a
// read that no device claims does on PCI), a write is dropped; both are logged and counted.
//
// One lock (lock()) serialises every access and every hook a block runs inside an access. An
// interrupt that an access raises wakes the interrupt thread once the access let the lock go
// (qvsim::InterruptWakeDeferral), so that its routine's own accesses do not wait for it.
// Model and test code that reads or changes block state from outside an access holds it too;
// it is recursive, so hooks may call the same methods (BoardLock, board_lock.h).
//
// Adding a block (a later model: FPGA, mailbox, DMA engine, interrupts, flash window):
//    auto fpga = std::make_shared<MyFpga>(...);         // a Block, or a RegisterFile
//    bar.map(0x80000, 0x2000, fpga);                    // replaces what held that range
// map() replaces every region that lies inside the new one and refuses a partial overlap.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <board/block.h>
#include <board/board_lock.h>
#include <board/scheduler.h>
#include <qvsim/pci.h>

namespace qvsim::board
{

struct BarAccess
{
   bool write = false;
   uint64_t offset = 0;  // from the start of the BAR
   unsigned width = 0;   // bytes
   uint64_t value = 0;   // written, or returned by the read
   std::string block;    // name of the block that answered; empty when unclaimed

   bool operator==(const BarAccess& other) const
   {
      return write == other.write && offset == other.offset && width == other.width &&
             value == other.value;
   }
};

class Bar : public qvsim::BarDevice
{
public:
   explicit Bar(uint64_t size);

   uint64_t size() const { return size_; }
   uint64_t read(uint64_t offset, unsigned width) override;
   void write(uint64_t offset, unsigned width, uint64_t value) override;

   // Regions. map() throws std::invalid_argument for a range outside the BAR or one that
   // partly overlaps an existing region.
   void map(uint64_t start, uint64_t size, std::shared_ptr<Block> block);
   void unmap(uint64_t start);
   // The block whose region starts at `start` (null when none does).
   std::shared_ptr<Block> blockAt(uint64_t start) const;
   // The block whose region holds byte `offset` and the start of that region (null when none).
   std::shared_ptr<Block> blockContaining(uint64_t offset, uint64_t* start) const;

   // The access log, oldest first. It keeps at most kLogCapacity entries; later accesses
   // are counted in droppedLogEntries(). setLogging(false) stops recording (bulk transfers).
   static constexpr size_t kLogCapacity = 1000000;
   std::vector<BarAccess> log() const;
   // The entries of the log that lie in [start, start + size).
   std::vector<BarAccess> log(uint64_t start, uint64_t size) const;
   void clearLog();
   void setLogging(bool on);
   uint64_t droppedLogEntries() const;
   // The accesses recorded since the last clearLog(), those past the log's capacity included
   // (a count that never stops growing while logging is on, without copying the log).
   uint64_t recordedAccesses() const;
   uint64_t unclaimedAccesses() const;

   BoardLock& lock() const { return mutex_; }

   // The board's timed events (scheduler.h): every access first runs those that are due. Used
   // with lock() held.
   EventScheduler& scheduler() { return scheduler_; }

   // The device removed from the bus: no block answers, reads give all ones, writes are
   // dropped (both counted as unclaimed).
   void setRemoved(bool removed);

protected:
   // Whether the device is off the bus (setRemoved); with lock() held.
   bool removed() const { return removed_; }

private:
   struct Region
   {
      uint64_t size;
      std::shared_ptr<Block> block;
   };
   // The region holding [offset, offset + width), or null. Accesses come in runs on one
   // block: the region found last is tried first.
   const Region* find(uint64_t offset, unsigned width, uint64_t* start) const
   {
      if (lastRegion_ != nullptr && offset >= lastStart_ &&
          offset + width <= lastStart_ + lastRegion_->size)
      {
         *start = lastStart_;
         return lastRegion_;
      }
      return findRegion(offset, width, start);
   }
   const Region* findRegion(uint64_t offset, unsigned width, uint64_t* start) const;
   void record(bool write, uint64_t offset, unsigned width, uint64_t value, const Region* region);

   uint64_t size_;
   mutable BoardLock mutex_;
   EventScheduler scheduler_;
   std::map<uint64_t, Region> regions_;  // by start
   // The region find() returned last and its start (null after any change of the regions).
   mutable const Region* lastRegion_ = nullptr;
   mutable uint64_t lastStart_ = 0;
   std::vector<BarAccess> log_;
   bool logging_ = true;
   bool removed_ = false;
   uint64_t dropped_ = 0;
   uint64_t unclaimed_ = 0;
};

}  // namespace qvsim::board
