/*
 * Combines the error state of two board controllers and the per-channel controllers into one
 * status or report. The isolated board's controller is used for disabling errors and enabling the
 * managers, the other one for reading errors. Operations that reach the controllers hold one
 * mutex, which also guards the re-entry count and the first-error cache; enabling fills that cache
 * and getErrors falls back on it. Channel numbers index the borrowed vectors directly.
 */
#include <tavik_shared/HardwareErrorController.h>

#include <drevantSharedSource/statusCodes.h>
#include <qvsdbg/qvsdbg.h>

#include <tavik_shared/statusCodes.h>

namespace tavik_shared
{

namespace
{

// Bits 16-63 of an errors-to-disable entry: the channel bitmask.
constexpr uint32_t kEntryChannelShift = 16;

// Entry 0x50123 gives mask 0x5, so error 0x0123 on channels 0 and 2.
drevantsharedsource::PhysicalChannelBitmask channelsOfEntry(uint64_t entry)
{
   return drevantsharedsource::PhysicalChannelBitmask(entry >> kEntryChannelShift);
}

// A relaxed load is enough because the answer concerns the calling thread alone: other threads may
// change the owner meanwhile, but not to this thread's handle.
bool heldByThisThread(const nQVBRAL000::tMutex& mutex)
{
   return __atomic_load_n(&mutex.mutexOwner, __ATOMIC_RELAXED) == nQVOXM100_getThreadHandle();
}

}  // namespace

HardwareErrorController::HardwareErrorController(ErrorControllerInterface* nisoBoardController,
                                                 ErrorControllerInterface* isoBoardController,
                                                 const tChannelControllers* channelControllers,
                                                 const tInterruptControllers* interruptControllers,
                                                 nQVBRAL000::tMutex* afterLock,
                                                 nQVBRALS100::tStatus& status)
    : _nisoBoardController(nisoBoardController),
      _isoBoardController(isoBoardController),
      _channelControllers(channelControllers),
      _interruptControllers(interruptControllers),
      _mutex(),
      _firstErrorCache(),
      _reentryCount(0),
      _afterLock(afterLock)
{
   QVSDBG_ASSERT(nisoBoardController != nullptr && isoBoardController != nullptr);
   QVSDBG_ASSERT(channelControllers != nullptr && interruptControllers != nullptr);
   _mutex.create(status);
   // Sized once from the vector as it is now, so the channel controllers must be in place before
   // this object is built.
   _firstErrorCache.resize(channelControllers->size(), status);
}

HardwareErrorController::~HardwareErrorController()
{
   _firstErrorCache.clear();
   _mutex.destroy();
}

bool HardwareErrorController::holdsAfterLockOnly() const
{
   // A thread that already holds _mutex as well is not caught here; checkErrorState handles it
   // through the re-entry count. A null _afterLock switches the test off.
   return _afterLock != nullptr && heldByThisThread(*_afterLock) && !heldByThisThread(_mutex);
}

void HardwareErrorController::validateErrorEntries(const qvhtl::Vector<uint64_t>& errors,
                                                   nQVBRALS100::tStatus& status) const
{
   QV_RETURN_IF_FATAL(status);
   const uint64_t channelCount = _channelControllers->size();
   // Two channels give 0b11, so an entry with mask 0b100 is refused. 64 channels need their own
   // case because shifting a 64-bit value by 64 is undefined.
   const uint64_t allowed = channelCount >= 64 ? ~0ull : (1ull << channelCount) - 1u;
   for (uint64_t entry : errors)
   {
      if ((channelsOfEntry(entry).getValue() & ~allowed) != 0)
      {
         QV_SET_STATUS(status, drevantsharedsource::kStatusInvalidChannel);
         return;
      }
   }
}

void HardwareErrorController::disableIsoErrors(const qvhtl::Vector<uint64_t>& errors,
                                               nQVBRALS100::tStatus& status)
{
   QV_RETURN_IF_FATAL(status);
   nQVBRAL000::tMutexGuard lock(_mutex);
   // All entries are checked before the first one is applied, so a bad channel in the last entry
   // leaves every error as it was. The indexing below relies on this check.
   validateErrorEntries(errors, status);
   for (uint64_t entry : errors)
   {
      QV_RETURN_IF_FATAL(status);
      // Each entry travels alone, because the channel controllers ignore the mask: given the whole
      // list, a channel would also disable errors listed for other channels only.
      qvhtl::Vector<uint64_t> one;
      one.append(entry, status);
      _isoBoardController->disableErrors(one, status);
      for (drevantsharedsource::ChannelBitmaskIterator it(channelsOfEntry(entry).getValue());
           !it.isDone(); it.next())
      {
         (*_channelControllers)[it.getIndex()]->disableErrors(one, status);
      }
   }
}

void HardwareErrorController::enableIsoErrorManagers(nQVBRALS100::tStatus& status)
{
   QV_RETURN_IF_FATAL(status);
   nQVBRAL000::tMutexGuard lock(_mutex);
   _isoBoardController->enableErrorManager(status);
   for (uint32_t i = 0; i < _channelControllers->size(); ++i)
   {
      ErrorControllerInterface& channel = *(*_channelControllers)[i];
      {
         // A separate status per channel, so that a failure on one does not keep the later ones
         // from being enabled.
         nQVBRALS100::tLocalStatus local(status);
         channel.enableErrorManager(local);
      }
      // The status stays fatal after a failure, so from then on the first error of each later
      // channel is cached too, with 0 where nothing is latched.
      if (status.isFatal())
      {
         // readErrorStatus does nothing on a fatal status, which is what the caller's status holds
         // here.
         nQVBRALS100::tLocalStatus local(status);
         _firstErrorCache[i] = channel.readErrorStatus(local);
      }
   }
}

void HardwareErrorController::checkErrorState(tChannels channels, nQVBRALS100::tStatus& status)
{
   QV_RETURN_IF_FATAL(status);
   if (holdsAfterLockOnly())
   {
      // Reached from the mailbox's fault handling on a thread that holds the mailbox: taking
      // this lock now would reverse the lock order. The mailbox's fault is the answer.
      QV_SET_STATUS(status, kStatusHardwareError);
      return;
   }
   nQVBRAL000::tMutexGuard lock(_mutex);
   // The count changes only under the mutex, so a nonzero value seen here means that this same
   // thread has come back in from a check still running. It gets the generic error instead of
   // recursing.
   if (_reentryCount >= 1)
   {
      QV_SET_STATUS(status, kStatusHardwareError);
      return;
   }
   // Must be matched by the decrement at the end. A return added in between would leave the count
   // raised, and later checks would report a hardware error without reading anything.
   ++_reentryCount;
   _nisoBoardController->checkErrorState(status);
   bool genericFault = false;
   for (drevantsharedsource::ChannelBitmaskIterator it(channels.getValue());
        status.isNotFatal() && !it.isDone(); it.next())
   {
      // A fresh status per channel lets the generic code be held back while the search goes on. If
      // channel 0 reports kStatusHardwareError and channel 1 a specific code, the caller gets the
      // specific one, which also ends the loop.
      nQVBRALS100::tStatus local;
      (*_channelControllers)[it.getIndex()]->checkErrorState(local);
      if (local.getCode() == kStatusHardwareError)
      {
         genericFault = true;
      }
      else if (local.isFatal())
      {
         status.merge(local);
      }
   }
   // The generic code is used only when neither the board nor a channel gave a more specific one.
   if (genericFault && status.isNotFatal())
   {
      QV_SET_STATUS(status, kStatusHardwareError);
   }
   --_reentryCount;
}

void HardwareErrorController::clearChannelErrors(tChannels channels, nQVBRALS100::tStatus& status)
{
   QV_RETURN_IF_FATAL(status);
   nQVBRAL000::tMutexGuard lock(_mutex);
   for (drevantsharedsource::ChannelBitmaskIterator it(channels.getValue()); !it.isDone();
        it.next())
   {
      const uint32_t index = it.getIndex();
      (*_channelControllers)[index]->clearErrors(status);
      // Latches are cleared before re-arming, since a summary still latched would make the mux
      // controller disable the inputs again. A channel beyond the vector or with an empty pointer
      // has no interrupt controller and is skipped.
      if (index < _interruptControllers->size() && (*_interruptControllers)[index])
      {
         (*_interruptControllers)[index]->rearmInterrupts(status);
      }
   }
}

bool HardwareErrorController::hasErrorOccurred(tChannels channels, nQVBRALS100::tStatus& status)
{
   // An incoming error counts as an error that has occurred, so the hardware is not read.
   QV_RETURN_VALUE_IF_FATAL(status, true);
   nQVBRAL000::tMutexGuard lock(_mutex);
   if (_nisoBoardController->readErrorStatus(status) != 0)
   {
      return true;
   }
   for (drevantsharedsource::ChannelBitmaskIterator it(channels.getValue()); !it.isDone();
        it.next())
   {
      if ((*_channelControllers)[it.getIndex()]->readErrorStatus(status) != 0)
      {
         return true;
      }
   }
   return false;
}

HardwareErrors HardwareErrorController::getErrors(nQVBRALS100::tStatus& status)
{
   HardwareErrors report = {};
   QV_RETURN_VALUE_IF_FATAL(status, report);
   nQVBRAL000::tMutexGuard lock(_mutex);
   report.boardFirstError = _nisoBoardController->readErrorStatus(status);
   {
      qvhtl::Vector<uint16_t> ids;
      _nisoBoardController->getLatchedErrors(ids, status);
      for (uint16_t id : ids)
      {
         report.boardErrors.set(id);
      }
   }
   // The channels are read only while the board itself reports no first error. Otherwise
   // channelErrorsValid stays 0 and channelErrors stays empty.
   if (report.boardFirstError == 0)
   {
      report.channelErrorsValid = 1;
      for (uint32_t i = 0; i < _channelControllers->size(); ++i)
      {
         ErrorControllerInterface& channel = *(*_channelControllers)[i];
         report.channelFirstError = channel.readErrorStatus(status);
         qvhtl::Vector<uint16_t> ids;
         channel.getLatchedErrors(ids, status);
         for (uint16_t id : ids)
         {
            report.channelErrors.set(id);
         }
      }
   }
   else if (_firstErrorCache.size() != 0)
   {
      // This value dates from enabling the managers and is not a fresh read. The size test above
      // keeps index 0 in range when there are no channels.
      report.channelFirstError = _firstErrorCache[0];
   }
   return report;
}

}  // namespace tavik_shared
