// The hardware-error controller of this board's report (HardwareErrors): the non-isolated
// board's error controller, the isolated board's, and one per isolated channel with the
// channels' interrupt controllers (entry i of both vectors is channel i; interrupt entries may
// be empty). It owns none of them, only its lock, the first-error cache (one entry per channel
// controller) and the re-entry counter.
//
//   disableIsoErrors        every entry is checked first: a channel bit without a controller
//                           gives kStatusInvalidChannel with nothing disabled; then, entry by
//                           entry, the isolated board controller and each named channel
//                           controller disable it (each skips IDs that are not its own)
//   enableIsoErrorManagers  board, then every channel even after a failure; a failing channel's
//                           first error is kept in the cache
//   checkErrorState         non-isolated board first; then the channels, where a public code
//                           ends the walk and a generic hardware fault is reported after it
//   clearChannelErrors      clear each channel, then re-arm its interrupt controller if any
//   hasErrorOccurred        true on an incoming error, else whether a first error is latched
//   getErrors               the report; IDs outside a bitset's range set no bit
//
// Locking: every operation runs under the controller's recursive mutex, and the mailbox of
// the isolated FPGA (afterLock) is always taken after it, never before. A check reached on a
// thread that holds the mailbox but not this mutex (the mailbox ran the hardware-state
// checkers because it saw its fault bit) ends at once with kStatusHardwareError, the
// mailbox's own fault code, without waiting for this mutex. A check nested in a check on the
// same thread ends with kStatusHardwareError too (re-entry counter), so a mailbox fault during
// a check cannot recurse.
#pragma once

#include <stdint.h>

#include <qvbral/quarks/status/status.h>
#include <qvbral/quarks/synchronization/synchronization.h>
#include <qvhtl/SharedPtr.h>
#include <qvhtl/Vector.h>

#include <tavik_shared/ChannelInterruptControllerInterface.h>
#include <tavik_shared/ErrorControllerInterface.h>
#include <tavik_shared/HardwareErrorControllerInterface.h>
#include <tavik_shared/HardwareErrors.h>

namespace tavik_shared
{

class HardwareErrorController : public HardwareErrorControllerInterface<HardwareErrors>
{
public:
   typedef qvhtl::Vector<qvhtl::SharedPtr<ErrorControllerInterface>> tChannelControllers;
   typedef qvhtl::Vector<qvhtl::SharedPtr<ChannelInterruptControllerInterface>>
       tInterruptControllers;

   // Borrows every controller, both vectors and afterLock (may be null: no lock comes after
   // this one). Creates the mutex and the cache (kStatusMemoryFull when either fails).
   HardwareErrorController(ErrorControllerInterface* nisoBoardController,
                           ErrorControllerInterface* isoBoardController,
                           const tChannelControllers* channelControllers,
                           const tInterruptControllers* interruptControllers,
                           nQVBRAL000::tMutex* afterLock, nQVBRALS100::tStatus& status);
   ~HardwareErrorController() override;

   void disableIsoErrors(const qvhtl::Vector<uint64_t>& errors,
                         nQVBRALS100::tStatus& status) override;
   void enableIsoErrorManagers(nQVBRALS100::tStatus& status) override;
   void checkErrorState(tChannels channels, nQVBRALS100::tStatus& status) override;
   void clearChannelErrors(tChannels channels, nQVBRALS100::tStatus& status) override;
   [[nodiscard]] bool hasErrorOccurred(tChannels channels, nQVBRALS100::tStatus& status) override;
   [[nodiscard]] HardwareErrors getErrors(nQVBRALS100::tStatus& status) override;

   // Checks an errors-to-disable list without disabling anything: every channel bit must
   // name a channel with a controller (kStatusInvalidChannel).
   void validateErrorEntries(const qvhtl::Vector<uint64_t>& errors,
                             nQVBRALS100::tStatus& status) const;
   [[nodiscard]] uint32_t getChannelCount() const
   {
      return static_cast<uint32_t>(_channelControllers->size());
   }

private:
   // Whether this thread holds the lock that must be taken after this controller's.
   [[nodiscard]] bool holdsAfterLockOnly() const;

   ErrorControllerInterface* _nisoBoardController;
   ErrorControllerInterface* _isoBoardController;
   const tChannelControllers* _channelControllers;
   const tInterruptControllers* _interruptControllers;
   nQVBRAL000::tMutex _mutex;
   qvhtl::Vector<uint16_t> _firstErrorCache;
   int32_t _reentryCount;
   nQVBRAL000::tMutex* _afterLock;

   HardwareErrorController(const HardwareErrorController&) = delete;
   HardwareErrorController& operator=(const HardwareErrorController&) = delete;
};

}  // namespace tavik_shared
