#include <board/dma_engine.h>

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
// Measure FIFO of each device-to-host channel (NonIsolatedFpga::fifo index).
constexpr unsigned kMeasureFifo[dma::kChannels] = {0, 1, 2};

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

struct DmaEngine::Channel
{
   unsigned number = 0;
   bool deviceToHost = true;
   Register* linkLow = nullptr;
   Register* linkHigh = nullptr;
   Register* linkSize = nullptr;
   Register* control = nullptr;
   Register* statusReg = nullptr;
   Register* thresholdLow = nullptr;
   Register* thresholdHigh = nullptr;
   Register* countLow = nullptr;
   Register* countHigh = nullptr;
   Register* circuit = nullptr;

   bool walking = false;
   Link link;
   size_t entry = 0;
   uint64_t entryOffset = 0;
   uint64_t count = 0;
   uint64_t produced = 0;
   uint64_t fifoResets = 0;
   bool armed = false;
   uint64_t starts = 0;
   std::string error;

   bool neverReady = false;
   bool neverDone = false;
   bool listError = false;

   uint32_t status() const { return static_cast<uint32_t>(statusReg->value()); }
   void setStatus(uint32_t v) { statusReg->setValue(v); }
};

DmaEngine::DmaEngine(std::recursive_mutex& lock, NonIsolatedFpga& niso) : lock_(lock), niso_(niso)
{
   for (unsigned n = 0; n < dma::kChannels; ++n)
   {
      auto c = std::make_unique<Channel>();
      c->number = n;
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
   c.statusReg = &window.define(word("ChannelStatus", dma::kStatus, Access::ReadOnly, n));
   c.thresholdLow = &window.define(word("ProgressThreshold", dma::kThreshold));
   c.thresholdHigh = &window.define(word("ProgressThresholdHigh", dma::kThreshold + 4));
   // A 64-bit read of the count reaches the low word first: it moves bytes, then both words
   // give the count of that moment.
   RegisterSpec low = word("ChannelA0", dma::kTransferCount, Access::ReadOnly);
   low.onRead = [this, n](Register& reg)
   {
      Channel& ch = *channels_[n];
      step(ch, kCountReadChunk);
      reg.setValue(ch.count & 0xFFFFFFFFu);
   };
   c.countLow = &window.define(low);
   RegisterSpec high = word("ChannelA4", dma::kTransferCount + 4, Access::ReadOnly);
   high.onRead = [this, n](Register& reg) { reg.setValue(channels_[n]->count >> 32); };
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
   c.count = 0;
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

uint64_t DmaEngine::step(Channel& c, uint64_t budget)
{
   if (!c.walking || c.circuit == nullptr ||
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
         end(c, dma::kStatusError, "transfer entry names memory not mapped for this direction");
         break;
      }
      c.entryOffset += n;
      moved += n;
      c.count += n;
      if (c.entryOffset == e.size)
      {
         ++c.entry;
         c.entryOffset = 0;
      }
   }
   if (moved != 0 && hook_)
   {
      hook_(c.number, c.count);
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

void DmaEngine::runLoop()
{
   std::unique_lock<std::mutex> wakeLock(wakeMutex_);
   while (!quit_)
   {
      kicked_ = false;
      wakeLock.unlock();
      uint64_t moved = 0;
      {
         // Decided under the board's lock, so that nothing moves once setAutoRun(false) returned.
         std::lock_guard<std::recursive_mutex> guard(lock_);
         moved = autoRun_ ? pump(kEngineChunk) : 0;
      }
      if (moved != 0)
      {
         // A moment off the board's lock after each chunk: a ring that never runs dry would
         // otherwise take the lock back before any register access waiting on it gets it.
         std::this_thread::sleep_for(std::chrono::microseconds(50));
      }
      wakeLock.lock();
      if (moved == 0 && !quit_ && !kicked_)
      {
         wake_.wait_for(wakeLock, std::chrono::milliseconds(1));
      }
   }
}

void DmaEngine::setNeverReady(unsigned n, bool on)
{
   std::lock_guard<std::recursive_mutex> guard(lock_);
   channels_.at(n)->neverReady = on;
}

void DmaEngine::setNeverDone(unsigned n, bool on)
{
   std::lock_guard<std::recursive_mutex> guard(lock_);
   channels_.at(n)->neverDone = on;
}

void DmaEngine::setListError(unsigned n, bool on)
{
   std::lock_guard<std::recursive_mutex> guard(lock_);
   channels_.at(n)->listError = on;
}

void DmaEngine::setAutoRun(bool on)
{
   {
      std::lock_guard<std::recursive_mutex> guard(lock_);
      autoRun_ = on;
   }
   kick();
}

uint64_t DmaEngine::transferCount(unsigned n) const
{
   std::lock_guard<std::recursive_mutex> guard(lock_);
   return channels_.at(n)->count;
}

uint32_t DmaEngine::status(unsigned n) const
{
   std::lock_guard<std::recursive_mutex> guard(lock_);
   return channels_.at(n)->status();
}

bool DmaEngine::walking(unsigned n) const
{
   std::lock_guard<std::recursive_mutex> guard(lock_);
   return channels_.at(n)->walking;
}

bool DmaEngine::transferring(unsigned n) const
{
   std::lock_guard<std::recursive_mutex> guard(lock_);
   const Channel& c = *channels_.at(n);
   return c.circuit != nullptr && (c.circuit->value() & dma::kDataTransferEnable) != 0;
}

uint64_t DmaEngine::threshold(unsigned n) const
{
   std::lock_guard<std::recursive_mutex> guard(lock_);
   const Channel& c = *channels_.at(n);
   return c.thresholdLow->value() | (c.thresholdHigh->value() << 32);
}

uint32_t DmaEngine::control(unsigned n) const
{
   std::lock_guard<std::recursive_mutex> guard(lock_);
   return static_cast<uint32_t>(channels_.at(n)->control->value());
}

bool DmaEngine::progressArmed(unsigned n) const
{
   std::lock_guard<std::recursive_mutex> guard(lock_);
   return channels_.at(n)->armed;
}

void DmaEngine::disarmProgress(unsigned n)
{
   std::lock_guard<std::recursive_mutex> guard(lock_);
   channels_.at(n)->armed = false;
}

std::string DmaEngine::lastError(unsigned n) const
{
   std::lock_guard<std::recursive_mutex> guard(lock_);
   return channels_.at(n)->error;
}

uint64_t DmaEngine::starts(unsigned n) const
{
   std::lock_guard<std::recursive_mutex> guard(lock_);
   return channels_.at(n)->starts;
}

void DmaEngine::setProgressHook(ProgressHook hook)
{
   std::lock_guard<std::recursive_mutex> guard(lock_);
   hook_ = std::move(hook);
}

std::vector<uint8_t> DmaEngine::sinkBytes() const
{
   std::lock_guard<std::recursive_mutex> guard(lock_);
   return sink_;
}

uint64_t DmaEngine::sinkCount() const
{
   std::lock_guard<std::recursive_mutex> guard(lock_);
   return sinkCount_;
}

void DmaEngine::setSinkLimit(uint64_t bytes)
{
   std::lock_guard<std::recursive_mutex> guard(lock_);
   sinkLimit_ = bytes;
}

void DmaEngine::clearSink()
{
   std::lock_guard<std::recursive_mutex> guard(lock_);
   sink_.clear();
   sinkCount_ = 0;
}

void DmaEngine::reset()
{
   std::lock_guard<std::recursive_mutex> guard(lock_);
   for (auto& c : channels_)
   {
      c->walking = false;
      c->link = Link{};
      c->entry = 0;
      c->entryOffset = 0;
      c->count = 0;
      c->produced = 0;
      c->armed = false;
      c->error.clear();
      c->neverReady = c->neverDone = c->listError = false;
      c->fifoResets = niso_.fifo(kMeasureFifo[c->number]).resets();
   }
   sink_.clear();
   sinkCount_ = 0;
}

}  // namespace qvsim::board
