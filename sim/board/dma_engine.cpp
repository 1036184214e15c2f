/*
 * Turns register writes into channel state: each channel's window gets registers whose callbacks
 * start, stop or gate its list walk, while the transfer count read can move bytes itself. attach()
 * has to come before a channel is used, because its register pointers are null until then. Strobe
 * and stream writes first settle the batch in flight, then change the channel, and kick() wakes
 * the engine thread. While step() walks a list it comes back to loadLink() for the next link and
 * to end() when the walk finishes or fails. The channels, the sink and the hook are shared with
 * the engine thread under the board's lock.
 */
#include <board/dma_engine.h>

#include <board/dma_channel.h>

#include <algorithm>
#include <chrono>

#include <board/mailbox.h>
#include <board/niso_fpga.h>
#include <board/protocol_violations.h>
#include <board/stream_pattern.h>
#include <qvsim/dma.h>

namespace qvsim::board
{

namespace
{

// Bytes a read of the transfer count lets a channel move first.
constexpr uint64_t kCountReadChunk = 256ull << 10;

// Each register is 4 bytes wide, so a 64-bit quantity takes two of them, the high word at offset +
// 4.
RegisterDefinition word(std::string name, uint64_t offset, Access access = Access::ReadWrite,
                  uint64_t reset = 0)
{
   RegisterDefinition s;
   s.name = std::move(name);
   s.offset = offset;
   s.width = 4;
   s.access = access;
   s.reset = reset;
   return s;
}

}  // namespace

DmaEngine::DmaEngine(BoardLock& lock, NonIsolatedFpga& niso) : lock_(lock), niso_(niso)
{
   for (unsigned n = 0; n < dma::kChannels; ++n)
   {
      auto c = std::make_unique<Channel>();
      c->number = n;
      c->deviceToHost = n != 1;
      channels_.push_back(std::move(c));
   }
   // Reaches through niso into its mailbox, so the FPGA and its isolated space must exist before
   // the engine is built.
   defineIsolatedCredits();
}

DmaEngine::~DmaEngine()
{
   {
      // Set under the mutex that runLoop() holds between its test of quit_ and its wait, so the
      // wakeup cannot fall between the two. It also keeps a later kick() from starting a thread.
      std::lock_guard<std::mutex> guard(wakeMutex_);
      quit_ = true;
   }
   wake_.notify_all();
   // The first kick() creates the thread, so there may be none to join. The mutex is released by
   // now because runLoop() takes it again after its batch.
   if (thread_.joinable())
   {
      thread_.join();
   }
}

void DmaEngine::defineIsolatedCredits()
{
   std::shared_ptr<RegisterFile> space = niso_.mailbox().isolatedSpace();
   // Channel 1 is left out: creditsRunning() reads its credits from a register of the non-isolated
   // FPGA.
   for (unsigned n : {0u, 2u})
   {
      const uint64_t statusOffset = Mailbox::isolatedOffset(dma::kIsoCreditStatus[n]);
      const uint64_t controlOffset = Mailbox::isolatedOffset(dma::kIsoCreditControl[n]);
      // Stopped from reset: the producer waits for the driver's start strobe.
      Register& status = space->define(word("IsoTxCreditStatus" + std::to_string(n), statusOffset,
                                            Access::ReadOnly, dma::kCreditStopped));
      RegisterDefinition control = word("IsoTxCreditControl" + std::to_string(n), controlOffset)
                                 .withStrobes(0xF0000);
      // Holds the status register by reference, so that register must stay at its address for as
      // long as the control word can be written.
      control.onWrite = [this, &status](Register&, const WriteEvent& event)
      {
         if (event.strobes & dma::kCreditStart)
         {
            status.setBits(dma::kCreditStopped, false);
         }
         // Tested after the start bit, so a write with both strobes, 0x30000, leaves the stream
         // stopped.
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
   RegisterDefinition op = word("ChannelStrobe", dma::kOperation, Access::WriteOnly);
   op.onWrite = [this, n](Register&, const WriteEvent& event)
   { operationWritten(n, static_cast<uint32_t>(event.data)); };
   window.define(op);
   c.statusReg = &window.define(word("ChannelStatus", dma::kStatus, Access::ReadOnly, n));
   c.thresholdLow = &window.define(word("ProgressThreshold", dma::kThreshold));
   c.thresholdHigh = &window.define(word("ProgressThresholdHigh", dma::kThreshold + 4));
   // A 64-bit read of the count reaches the low word first: it moves bytes, then both words
   // give the count of that moment.
   RegisterDefinition low = word("ChannelA0", dma::kTransferCount, Access::ReadOnly);
   // step() does nothing for a channel in flight, so such a read returns the count committed so
   // far without waiting for the copy.
   low.onRead = [this, n](Register& reg)
   {
      Channel& ch = *channels_[n];
      if (countReadsMove_)
      {
         step(ch, kCountReadChunk);
      }
      reg.setValue(ch.count & 0xFFFFFFFFu);
   };
   c.countLow = &window.define(low);
   RegisterDefinition high = word("ChannelA4", dma::kTransferCount + 4, Access::ReadOnly);
   // Does not step, or the high word could belong to a later count than the low one. A count of
   // 0x100000010 reads as 0x10 here below and 1 above.
   high.onRead = [this, n](Register& reg) { reg.setValue(channels_[n]->count >> 32); };
   c.countHigh = &window.define(high);
   // A window too small for the stream register leaves circuit null; step() then moves nothing and
   // transferring() is false.
   if (window.size() > dma::kStreamControlStatus)
   {
      RegisterDefinition circuit = word("StreamControlStatus", dma::kStreamControlStatus);
      circuit.onWrite = [this, n](Register& reg, const WriteEvent& event)
      { circuitWritten(n, reg, static_cast<uint32_t>(event.data)); };
      c.circuit = &window.define(circuit);
   }
}

void DmaEngine::operationWritten(unsigned n, uint32_t op)
{
   Channel& c = *channels_[n];
   // Must come first: the commit adds the old batch's bytes to the count, which would spoil the
   // zero that start() sets.
   settle();
   if (op & dma::kOpArmProgress)
   {
      c.armed = true;
   }
   // Start is tested before stop, so 3 starts the channel. Arming is independent of both:
   // 0x2000001 arms and starts.
   if (op & dma::kOpStart)
   {
      start(c);
   }
   else if (op & dma::kOpStop)
   {
      stop(c);
   }
}

// Restarts the walk at the first link but leaves produced alone, so a measure channel's pattern
// continues where the last run left it.
void DmaEngine::start(Channel& c)
{
   ++c.starts;
   c.count = 0;
   c.error.clear();
   // Overwrites the end bits of the previous run; channel 2 shows 0x4002. It precedes loadLink(),
   // whose failure adds the error bit that this write would otherwise erase.
   c.setStatus(c.number | (c.neverReady ? 0 : dma::kStatusReady));
   const uint64_t first = c.linkLow->value() | (c.linkHigh->value() << 32);
   c.walking = loadLink(c, first, static_cast<uint32_t>(c.linkSize->value()));
   kick();
}

// A running walk ends with the stopped bit. An idle channel gets that bit only if no end bit shows
// yet, so a list that ended by itself keeps its own status.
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

// Finishes a walk, at once or, while a batch is planned, by parking the bit and text for
// commitBatch() or planBatch() to pass in again.
void DmaEngine::end(Channel& c, uint32_t bit, const std::string& error)
{
   if (planning_)
   {
      // The end shows once the batch's bytes before it are copied.
      c.walking = false;
      // The first end reached in a batch is the one kept.
      if (c.pendingEnd == 0)
      {
         c.pendingEnd = bit;
         c.pendingError = error;
      }
      return;
   }
   c.walking = false;
   if (!error.empty())
   {
      c.error = error;
      if (!c.listError)
      {
         reportProtocolViolation("dmaEngine",
                                 "channel " + std::to_string(c.number) + " ended in error: " + error);
      }
   }
   // The never-done knob hides list end and stop, but an error still shows.
   if (!c.neverDone || bit == dma::kStatusError)
   {
      c.setStatus(c.status() | bit);
   }
}

// Address and size are passed by value because step() hands in fields of c.link, which the read
// overwrites. On failure end() clears walking, which also stops the loop in step().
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

// The written value is a command code, matched whole. With v at 1, code 0x100 gives 0x101, and
// 0x200 then gives 0x401. Settling first means that no copy is still running once the enable bit
// clears.
void DmaEngine::circuitWritten(unsigned n, Register& reg, uint32_t code)
{
   settle();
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

// step() calls this with the board's lock already held, so the lock has to be recursive.
bool DmaEngine::creditsRunning(unsigned n) const
{
   std::lock_guard<BoardLock> guard(lock_);
   if (n == 1)
   {
      return (niso_.value(niso::kTxCreditControlStatus) & niso::kStreamStopped) == 0;
   }
   std::shared_ptr<RegisterFile> space = niso_.mailbox().isolatedSpace();
   const uint64_t offset = Mailbox::isolatedOffset(dma::kIsoCreditStatus[n]);
   // An isolated space without the credit words (another model's) lets the stream run.
   return !space->has(offset) || (space->value(offset) & dma::kCreditStopped) == 0;
}

// Takes effect at the next start; a ready bit already showing stays.
void DmaEngine::setNeverReady(unsigned n, bool on)
{
   std::lock_guard<BoardLock> guard(lock_);
   channels_.at(n)->neverReady = on;
}

void DmaEngine::setNeverDone(unsigned n, bool on)
{
   std::lock_guard<BoardLock> guard(lock_);
   channels_.at(n)->neverDone = on;
}

// A link already loaded is still walked to its end; the next load fails.
void DmaEngine::setListError(unsigned n, bool on)
{
   std::lock_guard<BoardLock> guard(lock_);
   channels_.at(n)->listError = on;
}

void DmaEngine::setAutoRun(bool on)
{
   {
      std::lock_guard<BoardLock> guard(lock_);
      settle();
      autoRun_ = on;
   }
   kick();
}

// Counts committed bytes only, so a batch in flight is not included yet.
uint64_t DmaEngine::transferCount(unsigned n) const
{
   std::lock_guard<BoardLock> guard(lock_);
   return channels_.at(n)->count;
}

uint32_t DmaEngine::status(unsigned n) const
{
   std::lock_guard<BoardLock> guard(lock_);
   return channels_.at(n)->status();
}

// Can be false before status() shows an end bit: planning clears it as soon as the walk ends, the
// bit waits for the commit.
bool DmaEngine::walking(unsigned n) const
{
   std::lock_guard<BoardLock> guard(lock_);
   return channels_.at(n)->walking;
}

bool DmaEngine::transferring(unsigned n) const
{
   std::lock_guard<BoardLock> guard(lock_);
   const Channel& c = *channels_.at(n);
   return c.circuit != nullptr && (c.circuit->value() & dma::kDataTransferEnable) != 0;
}

uint64_t DmaEngine::threshold(unsigned n) const
{
   std::lock_guard<BoardLock> guard(lock_);
   const Channel& c = *channels_.at(n);
   return c.thresholdLow->value() | (c.thresholdHigh->value() << 32);
}

uint32_t DmaEngine::control(unsigned n) const
{
   std::lock_guard<BoardLock> guard(lock_);
   return static_cast<uint32_t>(channels_.at(n)->control->value());
}

bool DmaEngine::progressArmed(unsigned n) const
{
   std::lock_guard<BoardLock> guard(lock_);
   return channels_.at(n)->armed;
}

// A start does not disarm; only this call and reset() do.
void DmaEngine::disarmProgress(unsigned n)
{
   std::lock_guard<BoardLock> guard(lock_);
   channels_.at(n)->armed = false;
}

std::string DmaEngine::lastError(unsigned n) const
{
   std::lock_guard<BoardLock> guard(lock_);
   return channels_.at(n)->error;
}

uint64_t DmaEngine::starts(unsigned n) const
{
   std::lock_guard<BoardLock> guard(lock_);
   return channels_.at(n)->starts;
}

// The hook is called with the board's lock held.
void DmaEngine::setProgressHook(ProgressHook hook)
{
   std::lock_guard<BoardLock> guard(lock_);
   hook_ = std::move(hook);
}

std::vector<uint8_t> DmaEngine::sinkBytes() const
{
   std::lock_guard<BoardLock> guard(lock_);
   const_cast<DmaEngine*>(this)->settle();  // the copy writes the sink
   return sink_;
}

uint64_t DmaEngine::sinkCount() const
{
   std::lock_guard<BoardLock> guard(lock_);
   return sinkCount_;
}

// Limits whole runs: with 80 bytes recorded and a limit of 100, a run of 30 is counted but not
// recorded, while a later run of 20 still fits.
void DmaEngine::setSinkLimit(uint64_t bytes)
{
   std::lock_guard<BoardLock> guard(lock_);
   settle();
   sinkLimit_ = bytes;
}

void DmaEngine::clearSink()
{
   std::lock_guard<BoardLock> guard(lock_);
   // A commit after the clear would resize the sink back to its old length.
   settle();
   sink_.clear();
   sinkCount_ = 0;
}

void DmaEngine::reset()
{
   std::lock_guard<BoardLock> guard(lock_);
   settle();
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
      // Takes the present number of resets as seen, so that only a later FIFO reset restarts the
      // producer.
      c->fifoResets = niso_.fifo(dma::kMeasureFifo[c->number]).resets();
   }
   sink_.clear();
   sinkCount_ = 0;
}

}  // namespace qvsim::board
