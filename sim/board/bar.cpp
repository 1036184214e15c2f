/*
 * Routes each access to the block whose region wholly contains it, and keeps the log and counters
 * that callers can query. read() and write() take the lock, run due scheduler events, look the
 * region up and pass the block an offset relative to its region's start. The lookup remembers the
 * last region it found, so code that changes regions_ must also clear that pointer. Logging can be
 * switched off, but unclaimed accesses are still counted.
 */
#include <board/bar.h>

#include <stdexcept>

namespace qvsim::board
{

Bar::Bar(uint64_t size) : size_(size) {}

// upper_bound gives the first region starting past the offset, so the one before it is the only
// candidate. With regions at 0x0 and 0x1000, offset 0xFFC steps back to 0x0 and offset 0x1000 to
// the second.
const Bar::Region* Bar::findRegion(uint64_t offset, unsigned width, uint64_t* start) const
{
   auto it = regions_.upper_bound(offset);
   if (it == regions_.begin())
   {
      return nullptr;
   }
   --it;
   // An access that runs past the region's end is refused even when another region follows
   // directly: 4 bytes at 0xFFE of a 0x1000-byte region end at 0x1002.
   if (offset + width > it->first + it->second.size)
   {
      return nullptr;
   }
   *start = it->first;
   lastStart_ = it->first;
   lastRegion_ = &it->second;
   return &it->second;
}

void Bar::record(bool write, uint64_t offset, unsigned width, uint64_t value, const Region* region)
{
   if (region == nullptr)
   {
      ++unclaimed_;
   }
   if (!logging_)
   {
      return;
   }
   if (log_.size() >= kLogCapacity)
   {
      ++dropped_;
      return;
   }
   log_.push_back({write, offset, width, value, region != nullptr ? region->block->name() : ""});
}

uint64_t Bar::read(uint64_t offset, unsigned width)
{
   // An interrupt that the access raises wakes its thread once the lock is let go.
   qvsim::InterruptWakeDeferral deferral;
   std::lock_guard<BoardLock> guard(mutex_);
   scheduler_.runDue();
   uint64_t start = 0;
   const Region* region = removed_ ? nullptr : find(offset, width, &start);
   // The shift trims all ones to the access width: 4 bytes give ~0 >> 32, which is 0xFFFFFFFF. A
   // width of 0 would shift by 64, which C++ leaves undefined.
   const uint64_t value =
       region != nullptr ? region->block->read(offset - start, width) : (~0ull >> (64 - 8 * width));
   if (region == nullptr || logging_)
   {
      record(false, offset, width, value, region);
   }
   return value;
}

void Bar::write(uint64_t offset, unsigned width, uint64_t value)
{
   // An interrupt that the access raises wakes its thread once the lock is let go.
   qvsim::InterruptWakeDeferral deferral;
   std::lock_guard<BoardLock> guard(mutex_);
   scheduler_.runDue();
   uint64_t start = 0;
   const Region* region = removed_ ? nullptr : find(offset, width, &start);
   // Logged before the block acts, so that what a write starts shows up after it.
   if (region == nullptr || logging_)
   {
      record(true, offset, width, value, region);
   }
   if (region != nullptr)
   {
      region->block->write(offset - start, width, value);
   }
}

void Bar::setRemoved(bool removed)
{
   std::lock_guard<BoardLock> guard(mutex_);
   removed_ = removed;
}

void Bar::map(uint64_t start, uint64_t size, std::shared_ptr<Block> block)
{
   // start + size < start catches a sum that wraps past 64 bits, which the comparison with size_
   // alone would let through.
   if (!block || size == 0 || start + size < start || start + size > size_)
   {
      throw std::invalid_argument("Bar::map: region outside the BAR, empty or without a block");
   }
   std::lock_guard<BoardLock> guard(mutex_);
   for (auto it = regions_.begin(); it != regions_.end();)
   {
      const uint64_t otherStart = it->first;
      const uint64_t otherEnd = otherStart + it->second.size;
      const bool overlaps = otherStart < start + size && start < otherEnd;
      if (!overlaps)
      {
         ++it;
         continue;
      }
      if (otherStart < start || otherEnd > start + size)
      {
         throw std::invalid_argument("Bar::map: region overlaps " + it->second.block->name() +
                                     " partly");
      }
      it = regions_.erase(it);
   }
   lastRegion_ = nullptr;
   regions_[start] = Region{size, std::move(block)};
}

void Bar::unmap(uint64_t start)
{
   std::lock_guard<BoardLock> guard(mutex_);
   lastRegion_ = nullptr;
   regions_.erase(start);
}

std::shared_ptr<Block> Bar::blockAt(uint64_t start) const
{
   std::lock_guard<BoardLock> guard(mutex_);
   auto it = regions_.find(start);
   return it != regions_.end() ? it->second.block : nullptr;
}

std::shared_ptr<Block> Bar::blockContaining(uint64_t offset, uint64_t* start) const
{
   std::lock_guard<BoardLock> guard(mutex_);
   const Region* region = find(offset, 1, start);
   return region != nullptr ? region->block : nullptr;
}

std::vector<BarAccess> Bar::log() const
{
   std::lock_guard<BoardLock> guard(mutex_);
   return log_;
}

std::vector<BarAccess> Bar::log(uint64_t start, uint64_t size) const
{
   std::lock_guard<BoardLock> guard(mutex_);
   std::vector<BarAccess> out;
   for (const BarAccess& access : log_)
   {
      // Subtracting start, after checking that the offset is not below it, avoids the overflow
      // that start + size could have. Only an access's first byte is tested.
      if (access.offset >= start && access.offset - start < size)
      {
         out.push_back(access);
      }
   }
   return out;
}

// The unclaimed count survives, since only the log and its dropped count are cleared.
void Bar::clearLog()
{
   std::lock_guard<BoardLock> guard(mutex_);
   log_.clear();
   dropped_ = 0;
}

void Bar::setLogging(bool on)
{
   std::lock_guard<BoardLock> guard(mutex_);
   logging_ = on;
}

uint64_t Bar::droppedLogEntries() const
{
   std::lock_guard<BoardLock> guard(mutex_);
   return dropped_;
}

uint64_t Bar::recordedAccesses() const
{
   std::lock_guard<BoardLock> guard(mutex_);
   return log_.size() + dropped_;
}

uint64_t Bar::unclaimedAccesses() const
{
   std::lock_guard<BoardLock> guard(mutex_);
   return unclaimed_;
}

}  // namespace qvsim::board
