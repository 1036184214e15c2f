// Stand-in kernel layer: interrupts of the simulated PCI functions: MSI, reservation of the
// interrupt line, and delivery on each function's interrupt thread (messages and the
// level-triggered line).
// Fault points: "pciRequestMSI", "reserveInterrupt".
#include <qvoxm/pci.h>
#include <qvsim/faults.h>
#include <qvsim/hop_probe.h>
#include <qvsim/pci.h>

#include <pthread.h>

#include <chrono>

#include "common_internal.h"
#include "pci_function.h"
#include "pci_internal.h"

namespace qvsim
{

using detail::counters;
using detail::reportMisuse;

namespace
{

// The line needs the routine: line mode, level high, not refused, a routine reserved. The
// caller holds irqMutex; `msi` is the function's MSI state.
bool lineNeedsService(const PciFunction::Impl& s, bool msi)
{
   return !msi && s.lineAsserted && !s.lineRefused && s.routine != nullptr;
}

bool msiOn(const PciFunction::Impl& s)
{
   std::lock_guard<std::mutex> lock(s.mutex);
   return s.msiEnabled;
}

}  // namespace

constinit thread_local InterruptWakeDeferral::State InterruptWakeDeferral::state{};

namespace
{

// A rise on a thread with a deferral open: the pin is woken when the outermost one closes
// (at once when the thread holds as many pins as it can).
bool deferWake(InterruptPin* pin)
{
   InterruptWakeDeferral::State& s = InterruptWakeDeferral::state;
   if (s.depth == 0)
   {
      return false;
   }
   for (unsigned i = 0; i < s.count; ++i)
   {
      if (s.pins[i] == pin)
      {
         return true;
      }
   }
   if (s.count == InterruptWakeDeferral::State::kPins)
   {
      return false;
   }
   s.pins[s.count++] = pin;
   return true;
}

}  // namespace

void wakeDeferredInterrupts()
{
   InterruptWakeDeferral::State& s = InterruptWakeDeferral::state;
   // Each pin leaves the list before its wake runs.
   while (s.count != 0)
   {
      s.pins[--s.count]->wake();
   }
}

// The pin's mutex keeps its function alive while it is read; the wake itself runs after the
// mutex is let go, on the function's state held by a reference of its own: a thread woken
// there may displace the waker at once, and the routine it runs moves the same pin.
void InterruptPin::set(bool asserted)
{
   std::shared_ptr<PciFunction::Impl> woken;
   {
      std::lock_guard<std::mutex> lock(mutex_);
      if (function_ == nullptr || !function_->changeInterruptLine(asserted) || deferWake(this))
      {
         return;
      }
      woken = function_->impl_;
   }
   PciFunction::wakeInterruptThread(*woken);
}

void InterruptPin::wake()
{
   std::shared_ptr<PciFunction::Impl> woken;
   {
      std::lock_guard<std::mutex> lock(mutex_);
      if (function_ == nullptr)
      {
         return;
      }
      woken = function_->impl_;
   }
   PciFunction::wakeInterruptThread(*woken);
}

void PciFunction::setInterruptLine(bool asserted)
{
   if (changeInterruptLine(asserted) && !deferWake(pin_.get()))
   {
      wakeInterruptThread(*impl_);
   }
}

bool PciFunction::changeInterruptLine(bool asserted)
{
   Impl& s = *impl_;
   const bool msi = msiOn(s);
   std::lock_guard<std::mutex> lock(s.irqMutex);
   const bool rising = asserted && !s.lineAsserted;
   s.lineAsserted = asserted;
   if (!asserted)
   {
      s.lineRefused = false;
   }
   if (msi && rising)
   {
      s.irqQueue.push_back(s.irqNextSequence++);
   }
   if (rising)
   {
      QVSIM_HOP(kLineRaised);
   }
   // Only a rise can give the interrupt thread work: a drop would wake it for nothing.
   return rising;
}

void PciFunction::wakeInterruptThread(Impl& s)
{
   // Woken after irqMutex is let go, so that the interrupt thread does not wake only to wait
   // for it.
   QVSIM_HOP(kLineWoken);
   s.irqWork.notify_one();
}

bool PciFunction::interruptLineAsserted() const
{
   std::lock_guard<std::mutex> lock(impl_->irqMutex);
   return impl_->lineAsserted;
}

bool PciFunction::interruptReserved() const
{
   std::lock_guard<std::mutex> lock(registry().mutex);
   return impl_->reservation != nullptr;
}

void PciFunction::raiseInterrupt()
{
   std::lock_guard<std::mutex> lock(impl_->irqMutex);
   impl_->irqQueue.push_back(impl_->irqNextSequence++);
   impl_->irqWork.notify_one();
}

uint8_t PciFunction::raiseInterruptAndWait()
{
   Impl& s = *impl_;
   std::unique_lock<std::mutex> lock(s.irqMutex);
   if (std::this_thread::get_id() == s.irqThread)
   {
      reportMisuse("raiseInterruptAndWait called on the interrupt thread");
      return 0;
   }
   uint64_t sequence = s.irqNextSequence++;
   s.irqAwaited.insert(sequence);
   s.irqQueue.push_back(sequence);
   s.irqWork.notify_one();
   s.irqDone.wait(lock, [&] { return s.irqResults.count(sequence) != 0; });
   uint8_t result = s.irqResults[sequence];
   s.irqResults.erase(sequence);
   return result;
}

bool PciFunction::waitForInterruptsIdle(int timeoutMs)
{
   Impl& s = *impl_;
   const bool msi = msiOn(s);
   std::unique_lock<std::mutex> lock(s.irqMutex);
   return s.irqDone.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                             [&]
                             {
                                return s.irqQueue.empty() && !s.irqBusy &&
                                       !lineNeedsService(s, msi);
                             });
}

uint64_t PciFunction::interruptsHandled() const
{
   return impl_->handled;
}

uint64_t PciFunction::interruptsUnhandled() const
{
   return impl_->unhandled;
}

void PciFunction::interruptThread()
{
   pthread_setname_np(pthread_self(), "qvsim-irq");
   detail::ContextScope context(ExecutionContext::Interrupt);
   Impl& s = *impl_;
   std::unique_lock<std::mutex> lock(s.irqMutex);
   s.irqThread = std::this_thread::get_id();
   for (;;)
   {
      // The MSI state changes only while the line is unreserved, but a thread asleep since a
      // device with MSI must serve the line of the device added after it without: the state
      // is read at every wake-up.
      s.irqWork.wait(lock, [&]
                     {
                        return s.irqStop || !s.irqQueue.empty() ||
                               lineNeedsService(s, s.msiLive.load());
                     });
      if (s.irqStop && s.irqQueue.empty())
      {
         break;
      }
      QVSIM_HOP(kIrqThreadWoke);
      const bool message = !s.irqQueue.empty();
      uint64_t sequence = 0;
      if (message)
      {
         sequence = s.irqQueue.front();
         s.irqQueue.pop_front();
      }
      s.irqBusy = true;
      nQVOXM_tInterruptRoutine routine = s.routine;
      void* routineContext = s.routineContext;
      lock.unlock();
      uint8_t result = routine != nullptr ? routine(routineContext) : 0;
      QVSIM_HOP(kRoutineDone);
      (result != 0 ? s.handled : s.unhandled)++;
      lock.lock();
      s.irqBusy = false;
      if (!message && result == 0 && s.lineAsserted)
      {
         s.lineRefused = true;
      }
      if (message && s.irqAwaited.erase(sequence) != 0)
      {
         s.irqResults[sequence] = result;
      }
      s.irqDone.notify_all();
   }
}

}  // namespace qvsim

// ---- kernel layer functions ----

using qvsim::PciFunction;
using qvsim::detail::functionFromHandle;
using qvsim::detail::reportMisuse;

extern "C" int32_t nQVOXM230_pciRequestMSI(nQVOXM_tPCIDevice* device, uint32_t count)
{
   if (qvsim::faults::shouldFail("pciRequestMSI"))
   {
      return qvsim::kStatusFailure;
   }
   PciFunction::Impl* impl =
       device != nullptr ? functionFromHandle(device->handle, "nQVOXM230_pciRequestMSI") : nullptr;
   if (impl == nullptr || count != 1)
   {
      return qvsim::kStatusInvalidArgument;
   }
   std::lock_guard<std::mutex> registryLock(qvsim::registry().mutex);
   std::lock_guard<std::mutex> lock(impl->mutex);
   if (!impl->owner->config().msiCapable || impl->msiRefused)
   {
      return qvsim::kStatusNotSupported;
   }
   if (impl->reservation != nullptr)
   {
      reportMisuse("nQVOXM230_pciRequestMSI while the interrupt line is reserved");
      return qvsim::kStatusBusy;
   }
   if (!impl->msiEnabled)
   {
      impl->msiEnabled = true;
      impl->msiLive = true;
      impl->msiVector = qvsim::registry().nextMsiVector++;
      impl->config[0x52] |= 0x01;
   }
   device->interruptNumber = impl->msiVector;
   return 0;
}

extern "C" int32_t nQVOXM1400_reserveInterrupt(uint32_t line, nQVOXM_tInterruptRecord* record,
                                               const char* name, uint32_t flags)
{
   if (qvsim::faults::shouldFail("reserveInterrupt"))
   {
      return qvsim::kStatusFailure;
   }
   if (record == nullptr || record->routine == nullptr)
   {
      reportMisuse("nQVOXM1400_reserveInterrupt without a record or routine");
      return qvsim::kStatusInvalidArgument;
   }
   std::lock_guard<std::mutex> registryLock(qvsim::registry().mutex);
   PciFunction::Impl* impl = qvsim::findByLine(line);
   if (impl == nullptr)
   {
      return qvsim::kStatusInvalidArgument;
   }
   std::lock_guard<std::mutex> lock(impl->irqMutex);
   if (impl->reservation != nullptr)
   {
      return qvsim::kStatusBusy;
   }
   impl->reservation = record;
   impl->routine = record->routine;
   impl->routineContext = record->context;
   impl->reservedLine = line;
   impl->lineRefused = false;
   impl->irqWork.notify_one();  // a level already high is served now
   ++qvsim::detail::counters().interruptReservations;
   return 0;
}

extern "C" void nQVOXM100_relinquishInterrupt(uint32_t line, nQVOXM_tInterruptRecord* record)
{
   PciFunction::Impl* impl = nullptr;
   {
      std::lock_guard<std::mutex> registryLock(qvsim::registry().mutex);
      for (PciFunction::Impl* candidate : qvsim::registry().functions)
      {
         if (candidate->reservation == record && candidate->reservedLine == line &&
             record != nullptr)
         {
            impl = candidate;
            candidate->reservation = nullptr;
            break;
         }
      }
   }
   if (impl == nullptr)
   {
      reportMisuse("nQVOXM100_relinquishInterrupt(%u, %p) without a matching reservation", line,
                   (void*)record);
      return;
   }
   std::unique_lock<std::mutex> lock(impl->irqMutex);
   impl->routine = nullptr;
   impl->routineContext = nullptr;
   impl->reservedLine = 0;
   if (std::this_thread::get_id() != impl->irqThread)
   {
      // Like the kernel: a routine that runs now finishes before the line is given back.
      impl->irqDone.wait(lock, [impl] { return !impl->irqBusy; });
   }
   --qvsim::detail::counters().interruptReservations;
}
