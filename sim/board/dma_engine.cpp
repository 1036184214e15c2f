#include <board/dma_engine.h>

#include "dma_channel.h"

#include <algorithm>
#include <chrono>

#include <board/mailbox.h>
#include <board/niso_fpga.h>
#include <board/stream_pattern.h>
#include <qvsim/dma.h>

namespace qvsim::board
{

namespace
{

// Bytes one pass of the engine moves per channel before it lets the driver in again.
constexpr uint64_t kEngineChunk = 1ull << 20;
// Bytes a read of the transfer count lets a channel move first.
constexpr uint64_t kCountReadChunk = 256ull << 10;
// Links read in one step without a byte moved before the step gives up (a list of empty links).
constexpr unsigned kMaxEmptyLinks = 64;

RegisterSpec word(std::string name, uint64_t offset, Access access = Access::ReadWrite,
                  uint64_t reset = 0)
{
   RegisterSpec s;
   s.name = std::move(name);
   s.offset = offset;
   s.width = 4;
   s.access = access;
   s.reset = reset;
   return s;
}

}  // namespace

DmaEngine::DmaEngine(std::recursive_mutex& lock, NonIsolatedFpga& niso) : lock_(lock), niso_(niso)
{
   for (unsigned n = 0; n < dma::kChannels; ++n)
   {
      auto c = std::make_unique<Channel>();
      c->number = n;
      c->statusBits = n;
      c->deviceToHost = n != 1;
      channels_.push_back(std::move(c));
   }
   defineIsolatedCredits();
}

DmaEngine::~DmaEngine()
{
   {
      std::lock_guard<std::mutex> guard(wakeMutex_);
      quit_ = true;
   }
   wake_.notify_all();
   if (thread_.joinable())
   {
      thread_.join();
   }
}

void DmaEngine::defineIsolatedCredits()
{
   std::shared_ptr<RegisterFile> space = niso_.mailbox().isolatedSpace();
   for (unsigned n : {0u, 2u})
   {
      const uint64_t statusOffset = Mailbox::isolatedOffset(dma::kIsoCreditStatus[n]);
      const uint64_t controlOffset = Mailbox::isolatedOffset(dma::kIsoCreditControl[n]);
      // Stopped from reset: the producer waits for the driver's start strobe.
      Register& status = space->define(word("IsoTxCreditStatus" + std::to_string(n), statusOffset,
                                            Access::ReadOnly, dma::kCreditStopped));
      RegisterSpec control = word("IsoTxCreditControl" + std::to_string(n), controlOffset)
                                 .withStrobes(0xF0000);
      control.onWrite = [this, &status](Register&, const WriteEvent& event)
      {
         if (event.strobes & dma::kCreditStart)
         {
            status.setBits(dma::kCreditStopped, false);
         }
         if (event.strobes & dma::kCreditStop)
         {
            status.setBits(dma::kCreditStopped, true);
         }
         kick();
      };
      space->define(control);
   }
}

void DmaEngine::attach(unsigned n, RegisterFile& window)
{
   Channel& c = *channels_.at(n);
   c.linkLow = &window.define(word("FirstLinkAddress", dma::kLinkAddress));
   c.linkHigh = &window.define(word("FirstLinkAddressHigh", dma::kLinkAddress + 4));
   c.linkSize = &window.define(word("FirstLinkSize", dma::kLinkSize));
   c.control = &window.define(word("CHCR", dma::kControl));
   RegisterSpec op = word("ChannelStrobe", dma::kOperation, Access::WriteOnly);
   op.onWrite = [this, n](Register&, const WriteEvent& event)
   { operationWritten(n, static_cast<uint32_t>(event.data)); };
   window.define(op);
   RegisterSpec status = word("ChannelStatus", dma::kStatus, Access::ReadOnly, n);
   status.onRead = [this, n](Register& reg)
   {
      std::lock_guard<std::mutex> walkGuard(walkLock_);
      reg.setValue(channels_[n]->statusBits);
   };
   c.statusReg = &window.define(status);
   c.thresholdLow = &window.define(word("ProgressThreshold", dma::kThreshold));
   c.thresholdHigh = &window.define(word("ProgressThresholdHigh", dma::kThreshold + 4));
   // A 64-bit read of the count reaches the low word first: it moves bytes (unless the engine
   // thread is moving them), then both words give the count of that moment.
   RegisterSpec low = word("ChannelA0", dma::kTransferCount, Access::ReadOnly);
   low.onRead = [this, n](Register& reg)
   {
      Channel& ch = *channels_[n];
      if (!engineMoving_.load(std::memory_order_relaxed))
      {
         step(ch, kCountReadChunk);
      }
      const uint64_t count = ch.count.load(std::memory_order_acquire);
      countHigh_[n] = count >> 32;
      reg.setValue(count & 0xFFFFFFFFu);
   };
   c.countLow = &window.define(low);
   RegisterSpec high = word("ChannelA4", dma::kTransferCount + 4, Access::ReadOnly);
   high.onRead = [this, n](Register& reg) { reg.setValue(countHigh_[n]); };
   c.countHigh = &window.define(high);
   if (window.size() > dma::kStreamControlStatus)
   {
      RegisterSpec circuit = word("StreamControlStatus", dma::kStreamControlStatus);
      circuit.onWrite = [this, n](Register& reg, const WriteEvent& event)
      { circuitWritten(n, reg, static_cast<uint32_t>(event.data)); };
      c.circuit = &window.define(circuit);
   }
}

void DmaEngine::operationWritten(unsigned n, uint32_t op)
{
   Channel& c = *channels_[n];
   std::lock_guard<std::mutex> walkGuard(walkLock_);
   if (op & dma::kOpArmProgress)
   {
      c.armed = true;
   }
   if (op & dma::kOpStart)
   {
      start(c);
   }
   else if (op & dma::kOpStop)
   {
      stop(c);
   }
}

void DmaEngine::start(Channel& c)
{
   ++c.starts;
   c.count.store(0, std::memory_order_release);
   c.error.clear();
   c.setStatus(c.number | (c.neverReady ? 0 : dma::kStatusReady));
   const uint64_t first = c.linkLow->value() | (c.linkHigh->value() << 32);
   c.walking = loadLink(c, first, static_cast<uint32_t>(c.linkSize->value()));
   kick();
}

void DmaEngine::stop(Channel& c)
{
   if (c.neverDone)
   {
      c.walking = false;
      return;
   }
   if (c.walking)
   {
      end(c, dma::kStatusStopped);
   }
   else if ((c.status() & (dma::kStatusListEnd | dma::kStatusStopped | dma::kStatusError)) == 0)
   {
      c.setStatus(c.status() | dma::kStatusStopped);
   }
}

void DmaEngine::end(Channel& c, uint32_t bit, const std::string& error)
{
   c.walking = false;
   if (!error.empty())
   {
      c.error = error;
   }
   if (!c.neverDone || bit == dma::kStatusError)
   {
      c.setStatus(c.status() | bit);
   }
}

bool DmaEngine::loadLink(Channel& c, uint64_t address, uint32_t size)
{
   std::string error;
   if (c.listError)
   {
      error = "list error (knob)";
   }
   else if (readLink(address, size, &c.link, &error))
   {
      c.entry = 0;
      c.entryOffset = 0;
      return true;
   }
   end(c, dma::kStatusError, error);
   return false;
}

void DmaEngine::circuitWritten(unsigned n, Register& reg, uint32_t code)
{
   uint32_t v = static_cast<uint32_t>(channels_[n]->circuit->value());
   switch (code)
   {
      case 4:
         v = 0;
         break;
      case 1:
      case 2:
         v = code;
         break;
      case 0x100:
         v |= dma::kDataTransferEnable;
         break;
      case 0x800:
      case 0x200:
         v = (v & ~dma::kDataTransferEnable) | dma::kResetComplete;
         break;
      default:
         break;
   }
   reg.setValue(v);
   kick();
}

bool DmaEngine::creditsRunning(unsigned n) const
{
   std::lock_guard<std::recursive_mutex> guard(lock_);
   if (n == 1)
   {
      return (niso_.value(niso::kTxCreditControlStatus) & niso::kStreamStopped) == 0;
   }
   std::shared_ptr<RegisterFile> space = niso_.mailbox().isolatedSpace();
   const uint64_t offset = Mailbox::isolatedOffset(dma::kIsoCreditStatus[n]);
   // An isolated space without the credit words (another model's) lets the stream run.
   return !space->has(offset) || (space->value(offset) & dma::kCreditStopped) == 0;
}

void DmaEngine::restartProducerOnFifoReset(Channel& c)
{
   const uint64_t resets = niso_.fifo(kMeasureFifo[c.number]).resets();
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
         if (!qvsim::dma::write(bus + done, table + at, run))
         {
            return false;
         }
         done += run;
      }
      c.produced += size;
      return true;
   }
   uint8_t* target;
   if (sink_.size() + size <= sinkLimit_)
   {
      sink_.resize(sink_.size() + size);
      target = sink_.data() + sink_.size() - size;
   }
   else
   {
      scratch_.resize(size);
      target = scratch_.data();
   }
   if (!qvsim::dma::read(bus, target, size))
   {
      return false;
   }
   sinkCount_ += size;
   return true;
}

bool DmaEngine::mayMove(Channel& c)
{
   if (c.circuit == nullptr || (c.circuit->value() & dma::kDataTransferEnable) == 0 ||
       !creditsRunning(c.number))
   {
      return false;
   }
   std::lock_guard<std::mutex> walkGuard(walkLock_);
   if (c.deviceToHost)
   {
      restartProducerOnFifoReset(c);
   }
   return c.walking;
}

uint64_t DmaEngine::walk(Channel& c, uint64_t budget)
{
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
         end(c, dma::kStatusError, "transfer entry names memory not mapped for this direction");
         break;
      }
      c.entryOffset += n;
      moved += n;
      c.count.fetch_add(n, std::memory_order_release);
      if (c.entryOffset == e.size)
      {
         ++c.entry;
         c.entryOffset = 0;
      }
   }
   return moved;
}

uint64_t DmaEngine::step(Channel& c, uint64_t budget)
{
   if (!mayMove(c))
   {
      return 0;
   }
   uint64_t moved = 0;
   uint64_t count = 0;
   {
      std::lock_guard<std::mutex> walkGuard(walkLock_);
      moved = walk(c, budget);
      count = c.count.load(std::memory_order_relaxed);
   }
   if (moved != 0 && hook_)
   {
      hook_(c.number, count);
   }
   return moved;
}

uint64_t DmaEngine::pump(uint64_t budget)
{
   std::lock_guard<std::recursive_mutex> guard(lock_);
   uint64_t moved = 0;
   for (auto& c : channels_)
   {
      moved += step(*c, budget);
   }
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

uint64_t DmaEngine::runOnce()
{
   bool ready[dma::kChannels] = {};
   {
      // Decided under the board's lock, so that nothing moves once setAutoRun(false) returned.
      std::lock_guard<std::recursive_mutex> guard(lock_);
      if (!autoRun_)
      {
         return 0;
      }
      for (auto& c : channels_)
      {
         ready[c->number] = mayMove(*c);
      }
   }
   uint64_t moved[dma::kChannels] = {};
   uint64_t counts[dma::kChannels] = {};
   uint64_t starts[dma::kChannels] = {};
   uint64_t total = 0;
   {
      // The bytes move under the engine's lock only: register accesses go on meanwhile.
      std::lock_guard<std::mutex> walkGuard(walkLock_);
      engineMoving_.store(true, std::memory_order_relaxed);
      for (auto& c : channels_)
      {
         if (ready[c->number] && autoRun_)
         {
            moved[c->number] = walk(*c, kEngineChunk);
            counts[c->number] = c->count.load(std::memory_order_relaxed);
            starts[c->number] = c->starts;
            total += moved[c->number];
         }
      }
      engineMoving_.store(false, std::memory_order_relaxed);
   }
   if (total != 0)
   {
      std::lock_guard<std::recursive_mutex> guard(lock_);
      for (auto& c : channels_)
      {
         // A start since the chunk moved begins a new count: the old one is not reported.
         const unsigned n = c->number;
         if (moved[n] != 0 && hook_ && c->starts == starts[n])
         {
            hook_(n, counts[n]);
         }
      }
   }
   return total;
}

void DmaEngine::runLoop()
{
   std::unique_lock<std::mutex> wakeLock(wakeMutex_);
   while (!quit_)
   {
      kicked_ = false;
      wakeLock.unlock();
      const uint64_t moved = runOnce();
      wakeLock.lock();
      if (moved == 0 && !quit_ && !kicked_)
      {
         wake_.wait_for(wakeLock, std::chrono::milliseconds(1));
      }
   }
}

}  // namespace qvsim::board
