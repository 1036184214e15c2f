// The DMA engine's knobs, state accessors and reset (dma_engine.h): each under the board's
// lock, and the engine's own lock where it reads or changes the walk.
#include <board/dma_engine.h>

#include <board/niso_fpga.h>

#include "dma_channel.h"

namespace qvsim::board
{

// The board's lock is taken first and walkLock_ second, as in the other methods here that need
// both; the opposite order could deadlock. An n out of range throws from at(), and the guards
// release both locks.
void DmaEngine::setNeverReady(unsigned n, bool on)
{
   std::lock_guard<std::recursive_mutex> guard(lock_);
   std::lock_guard<std::mutex> walkGuard(walkLock_);
   channels_.at(n)->neverReady = on;
}

void DmaEngine::setNeverDone(unsigned n, bool on)
{
   std::lock_guard<std::recursive_mutex> guard(lock_);
   std::lock_guard<std::mutex> walkGuard(walkLock_);
   channels_.at(n)->neverDone = on;
}

// Two channels can differ in this knob, since it is kept per channel; reset() turns it off again.
void DmaEngine::setListError(unsigned n, bool on)
{
   std::lock_guard<std::recursive_mutex> guard(lock_);
   std::lock_guard<std::mutex> walkGuard(walkLock_);
   channels_.at(n)->listError = on;
}

void DmaEngine::setAutoRun(bool on)
{
   {
      // Once it returns, no chunk is in flight and none starts.
      std::lock_guard<std::recursive_mutex> guard(lock_);
      std::lock_guard<std::mutex> walkGuard(walkLock_);
      autoRun_ = on;
   }
   // Runs after both guards are gone, so kick() takes wakeMutex_ without them. It is called for
   // off as well as on.
   kick();
}

// Waits for walkLock_, so the count is not read in the middle of a change made under that lock.
uint64_t DmaEngine::transferCount(unsigned n) const
{
   std::lock_guard<std::recursive_mutex> guard(lock_);
   std::lock_guard<std::mutex> walkGuard(walkLock_);
   return channels_.at(n)->count;
}

uint32_t DmaEngine::status(unsigned n) const
{
   std::lock_guard<std::recursive_mutex> guard(lock_);
   std::lock_guard<std::mutex> walkGuard(walkLock_);
   return channels_.at(n)->status();
}

bool DmaEngine::walking(unsigned n) const
{
   std::lock_guard<std::recursive_mutex> guard(lock_);
   std::lock_guard<std::mutex> walkGuard(walkLock_);
   return channels_.at(n)->walking;
}

// Reads only a register, so the board's lock is enough. A channel without a stream register counts
// as not transferring.
bool DmaEngine::transferring(unsigned n) const
{
   std::lock_guard<std::recursive_mutex> guard(lock_);
   const Channel& c = *channels_.at(n);
   return c.circuit != nullptr && (c.circuit->value() & dma::kDataTransferEnable) != 0;
}

// Joins two 32-bit words: low 0x10 and high 1 give 0x100000010. Both pointers must have been set
// by attach().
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

// The flag belongs to the register side of the channel, so walkLock_ is not taken, the same as in
// progressArmed().
void DmaEngine::disarmProgress(unsigned n)
{
   std::lock_guard<std::recursive_mutex> guard(lock_);
   channels_.at(n)->armed = false;
}

// Returns a copy made under both locks, so the caller's string stays valid when the channel's
// error is cleared later.
std::string DmaEngine::lastError(unsigned n) const
{
   std::lock_guard<std::recursive_mutex> guard(lock_);
   std::lock_guard<std::mutex> walkGuard(walkLock_);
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

// Copies the whole recorded sink while both locks are held, so a large sink holds up other users
// of them for that long.
std::vector<uint8_t> DmaEngine::sinkBytes() const
{
   std::lock_guard<std::recursive_mutex> guard(lock_);
   std::lock_guard<std::mutex> walkGuard(walkLock_);
   return sink_;
}

uint64_t DmaEngine::sinkCount() const
{
   std::lock_guard<std::recursive_mutex> guard(lock_);
   std::lock_guard<std::mutex> walkGuard(walkLock_);
   return sinkCount_;
}

// Bytes already recorded stay, even if the new limit is below their number.
void DmaEngine::setSinkLimit(uint64_t bytes)
{
   std::lock_guard<std::recursive_mutex> guard(lock_);
   std::lock_guard<std::mutex> walkGuard(walkLock_);
   sinkLimit_ = bytes;
}

// Bytes and count go together under one hold of the locks, so no reader sees an empty sink with an
// old count.
void DmaEngine::clearSink()
{
   std::lock_guard<std::recursive_mutex> guard(lock_);
   std::lock_guard<std::mutex> walkGuard(walkLock_);
   sink_.clear();
   sinkCount_ = 0;
}

// Stops the walks, turns the knobs off and empties the sink in one hold of both locks. The sink
// limit, the hook and auto run keep their settings.
void DmaEngine::reset()
{
   std::lock_guard<std::recursive_mutex> guard(lock_);
   std::lock_guard<std::mutex> walkGuard(walkLock_);
   for (auto& c : channels_)
   {
      c->walking = false;
      c->link = Link{};
      c->entry = 0;
      c->entryOffset = 0;
      c->count.store(0);
      // Leaves the bare channel number, without ready or end bits: channel 2 goes back to 2.
      c->statusBits = c->number;
      c->produced = 0;
      c->armed = false;
      c->error.clear();
      c->neverReady = c->neverDone = c->listError = false;
      // Must match the FIFO's present reset number, or an earlier reset would look like a new one.
      c->fifoResets = niso_.fifo(kMeasureFifo[c->number]).resets();
   }
   sink_.clear();
   sinkCount_ = 0;
}

}  // namespace qvsim::board
