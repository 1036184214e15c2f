// How the board's DMA engine moves bytes: a step walks a channel's list for up to a budget of
// bytes. Register accesses (a read of the transfer count) and pump() step under the board's
// lock and copy at once. The engine thread moves a batch in three phases, so that the copy,
// most of its time, does not hold the board's lock: it plans the batch under the lock (the
// walk passes its runs and marks the channel in flight), copies the runs without the lock, and
// commits under the lock (the count grows, the end the walk reached shows, the progress hook
// runs). A channel in flight is not stepped by anyone else, and whatever changes a channel or
// reads the sink first settles the batch: it waits for the copy and commits it, so that a stop
// or a reset that returned leaves no copy behind it.

#include <board/dma_engine.h>

#include <algorithm>
#include <chrono>

#include <board/dma_channel.h>
#include <board/niso_fpga.h>
#include <board/stream_pattern.h>
#include <qvsim/dma.h>
#include <qvsim/hop_probe.h>
#include <qvsim/pci.h>

namespace qvsim::board
{

namespace
{

// Bytes one batch of the engine thread moves per channel.
constexpr uint64_t kEngineChunk = 1ull << 20;
// Links read in one step without a byte moved before the step gives up (a list of empty links).
constexpr unsigned kMaxEmptyLinks = 64;
constexpr const char* kUnmappedRun = "transfer entry names memory not mapped for this direction";

}  // namespace

void DmaEngine::restartProducerOnFifoReset(Channel& c)
{
   const uint64_t resets = niso_.fifo(dma::kMeasureFifo[c.number]).resets();
   if (resets != c.fifoResets)
   {
      c.fifoResets = resets;
      c.produced = 0;
   }
}

bool DmaEngine::move(Channel& c, uint64_t bus, uint64_t size)
{
   if (c.deviceToHost)
   {
      const uint8_t* table = patternTable(c.number);
      uint64_t done = 0;
      while (done < size)
      {
         const uint64_t at = (c.produced + done) % kPatternBytes;
         const uint64_t run = std::min(size - done, kPatternBytes - at);
         if (planning_)
         {
            c.runs.push_back({bus + done, table + at, 0, run});
         }
         else if (!qvsim::dma::write(bus + done, table + at, run))
         {
            return false;
         }
         done += run;
      }
      c.produced += size;
      return true;
   }
   const bool toSink = sink_.size() + size <= sinkLimit_;
   if (toSink)
   {
      sink_.resize(sink_.size() + size);
   }
   if (planning_)
   {
      c.runs.push_back(
          {bus, nullptr, toSink ? sink_.size() - size : Channel::kPastSinkLimit, size});
      return true;
   }
   uint8_t* target;
   if (toSink)
   {
      target = sink_.data() + sink_.size() - size;
   }
   else
   {
      scratch_.resize(size);
      target = scratch_.data();
   }
   if (!qvsim::dma::read(bus, target, size))
   {
      if (toSink)
      {
         sink_.resize(sink_.size() - size);
      }
      return false;
   }
   sinkCount_ += size;
   return true;
}

uint64_t DmaEngine::step(Channel& c, uint64_t budget)
{
   if (c.inFlight || !c.walking || c.circuit == nullptr ||
       (c.circuit->value() & dma::kDataTransferEnable) == 0 || !creditsRunning(c.number))
   {
      return 0;
   }
   if (c.deviceToHost)
   {
      restartProducerOnFifoReset(c);
   }
   uint64_t moved = 0;
   unsigned emptyLinks = 0;
   while (moved < budget && c.walking)
   {
      if (c.entry >= c.link.entries.size())
      {
         if (!c.link.hasNext())
         {
            end(c, dma::kStatusListEnd);
            break;
         }
         if (moved == 0 && ++emptyLinks > kMaxEmptyLinks)
         {
            break;
         }
         loadLink(c, c.link.nextLinkAddress, c.link.nextLinkSize);
         continue;
      }
      const LinkEntry& e = c.link.entries[c.entry];
      if (!e.transfer)
      {
         ++c.entry;
         continue;
      }
      const uint64_t n = std::min<uint64_t>(e.size - c.entryOffset, budget - moved);
      if (!move(c, e.address + c.entryOffset, n))
      {
         end(c, dma::kStatusError, kUnmappedRun);
         break;
      }
      c.entryOffset += n;
      moved += n;
      if (!planning_)
      {
         c.count += n;
      }
      if (c.entryOffset == e.size)
      {
         ++c.entry;
         c.entryOffset = 0;
      }
   }
   if (moved != 0 && !planning_ && hook_)
   {
      hook_(c.number, c.count);
   }
   return moved;
}

uint64_t DmaEngine::pump(uint64_t budget)
{
   // A progress interrupt raised here wakes its thread once the lock is let go.
   qvsim::InterruptWakeDeferral deferral;
   std::lock_guard<BoardLock> guard(lock_);
   settle();
   uint64_t moved = 0;
   for (auto& c : channels_)
   {
      moved += step(*c, budget);
   }
   QVSIM_HOP(kPumpReturned);
   return moved;
}

void DmaEngine::kick()
{
   {
      std::lock_guard<std::mutex> guard(wakeMutex_);
      kicked_ = true;
      if (!thread_.joinable() && !quit_)
      {
         thread_ = std::thread([this] { runLoop(); });
      }
   }
   wake_.notify_all();
}

bool DmaEngine::planBatch()
{
   bool any = false;
   for (auto& owned : channels_)
   {
      Channel& c = *owned;
      if (c.inFlight)
      {
         continue;
      }
      c.runs.clear();
      c.pendingEnd = 0;
      c.pendingError.clear();
      if (c.deviceToHost && c.walking)
      {
         restartProducerOnFifoReset(c);
      }
      c.producedBefore = c.produced;
      c.sinkBefore = sink_.size();
      planning_ = true;
      step(c, kEngineChunk);
      planning_ = false;
      if (!c.runs.empty())
      {
         c.inFlight = true;
         any = true;
      }
      else if (c.pendingEnd != 0)
      {
         end(c, c.pendingEnd, c.pendingError);  // nothing to copy before the end shows
      }
   }
   if (any)
   {
      std::lock_guard<std::mutex> guard(flightMutex_);
      batchInFlight_ = true;
      batchCopied_ = false;
   }
   return any;
}

void DmaEngine::copyBatch()
{
   for (auto& owned : channels_)
   {
      Channel& c = *owned;
      if (!c.inFlight)
      {
         continue;
      }
      c.copied = 0;
      c.copiedToSink = 0;
      c.copyFailed = false;
      for (const Channel::Run& run : c.runs)
      {
         bool ok;
         if (c.deviceToHost)
         {
            ok = qvsim::dma::write(run.bus, run.source, run.size);
         }
         else if (run.sinkOffset != Channel::kPastSinkLimit)
         {
            ok = qvsim::dma::read(run.bus, sink_.data() + run.sinkOffset, run.size);
            c.copiedToSink += ok ? run.size : 0;
         }
         else
         {
            copyScratch_.resize(std::max<size_t>(copyScratch_.size(), run.size));
            ok = qvsim::dma::read(run.bus, copyScratch_.data(), run.size);
         }
         if (!ok)
         {
            c.copyFailed = true;
            break;
         }
         c.copied += run.size;
      }
   }
   {
      std::lock_guard<std::mutex> guard(flightMutex_);
      batchCopied_ = true;
   }
   flightDone_.notify_all();
}

uint64_t DmaEngine::commitBatch()
{
   uint64_t moved = 0;
   for (auto& owned : channels_)
   {
      Channel& c = *owned;
      if (!c.inFlight)
      {
         continue;
      }
      c.inFlight = false;
      c.count += c.copied;
      moved += c.copied;
      if (c.deviceToHost)
      {
         c.produced = c.producedBefore + c.copied;
      }
      else
      {
         sinkCount_ += c.copied;
         sink_.resize(c.sinkBefore + c.copiedToSink);
      }
      if (c.copyFailed)
      {
         end(c, dma::kStatusError, kUnmappedRun);
      }
      else if (c.pendingEnd != 0)
      {
         end(c, c.pendingEnd, c.pendingError);
      }
      c.runs.clear();
      if (c.copied != 0 && hook_)
      {
         hook_(c.number, c.count);
      }
   }
   std::lock_guard<std::mutex> guard(flightMutex_);
   batchInFlight_ = false;
   return moved;
}

void DmaEngine::settle()
{
   std::unique_lock<std::mutex> flight(flightMutex_);
   if (!batchInFlight_)
   {
      return;
   }
   flightDone_.wait(flight, [this] { return batchCopied_; });
   flight.unlock();
   commitBatch();
}

uint64_t DmaEngine::runBatch()
{
   // A progress interrupt that the commit raises wakes its thread once the lock is let go.
   qvsim::InterruptWakeDeferral deferral;
   {
      // Decided under the board's lock, so that nothing moves once setAutoRun(false) returned.
      std::lock_guard<BoardLock> guard(lock_);
      if (!autoRun_ || !planBatch())
      {
         return 0;
      }
   }
   copyBatch();
   std::lock_guard<BoardLock> guard(lock_);
   std::unique_lock<std::mutex> flight(flightMutex_);
   const bool mine = batchInFlight_;  // else a settle committed it
   flight.unlock();
   return mine ? commitBatch() : 1;
}

void DmaEngine::runLoop()
{
   std::unique_lock<std::mutex> wakeLock(wakeMutex_);
   while (!quit_)
   {
      kicked_ = false;
      wakeLock.unlock();
      const uint64_t moved = runBatch();
      wakeLock.lock();
      if (moved == 0 && !quit_ && !kicked_)
      {
         wake_.wait_for(wakeLock, std::chrono::milliseconds(1));
      }
   }
}

}  // namespace qvsim::board
