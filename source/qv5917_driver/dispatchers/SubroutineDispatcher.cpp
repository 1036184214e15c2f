#include <qv5917_driver/dispatchers/SubroutineDispatcher.h>

#include <qvbral/quarks/time/time.h>
#include <qvoxm/time.h>

#include <qv5917_driver/statusCodes.h>

namespace qv5917_driver
{

namespace
{

// The software-general-use registers of the isolated channel map that the trampoline reads:
// the target subroutine's start address and the interrupt source.
template <class tChannelMap>
auto& targetAddressRegister(tChannelMap& channel)
{
   return channel.SoftwareGeneralUseRegType_0x580;
}
template <class tChannelMap>
auto& sourceRegister(tChannelMap& channel)
{
   return channel.SoftwareGeneralUseRegType_0x581;
}

// now + timeout microseconds on the precise timebase, saturating.
uint64_t deadlineAfter(uint32_t timeout)
{
   const uint64_t now = nQVBRAL000::tTimebasePrecise::now();
   const uint64_t span = nQVBRAL200_convertTime(timeout, nQVBRAL200_kMicroseconds,
                                                nQVBRAL000::tTimebasePrecise::getUnit());
   return (now > UINT64_MAX - span) ? UINT64_MAX : now + span;
}

}  // namespace

SubroutineDispatcher::SubroutineDispatcher(
    const qvhtl::SharedPtr<brenictools::SubroutineRegistrarInterface>& registrar,
    InterruptGeneratorController& interruptGenerator_,
    qv5917_regmaps::tQuelvarIsoFpgaRegMap& isoFpgaRegMap_, const nQVBRAL000::tDeviceCore* device_,
    nQVBRALS100::tStatus& status)
    : subroutineRegistrarPtr(registrar),
      interruptGenerator(interruptGenerator_),
      isoFpgaRegMap(isoFpgaRegMap_),
      device(device_)
{
   mutex.create(status);
}

SubroutineDispatcher::~SubroutineDispatcher()
{
   mutex.destroy();
}

void SubroutineDispatcher::runSubroutine(uint32_t source, brenictools::SubroutineId id,
                                         nQVBRALS100::tStatus& status)
{
   QV_RETURN_IF_FATAL(status);
   nQVBRAL000::tMutexGuard lock(mutex);
   brenictools::SubroutineRegistrarInterface* const registrar = subroutineRegistrarPtr.get();
   QVSDBG_ASSERT(registrar != nullptr);
   const uint32_t targetAddress = registrar->getSubroutineAddress(id, status);
   const uint32_t trampolineAddress = registrar->getSubroutineAddress(kTrampolineId, status);
   if (status.isNotFatal())
   {
      targetAddressRegister(isoFpgaRegMap.IsoChannel).writeRegister(targetAddress, status, false);
      sourceRegister(isoFpgaRegMap.IsoChannel).writeRegister(source, status, false);
   }
   interruptGenerator.configureInterruptSource(source, trampolineAddress, status);
   interruptGenerator.forceInterrupt(source, status);
}

void SubroutineDispatcher::waitForSubroutine(uint32_t source, uint32_t timeout,
                                             int32_t timeoutStatus, nQVBRALS100::tStatus& status)
{
   // Only a wait that began while IO ran is cut short when IO stops: the waits of set-up and
   // teardown (IO gated off from their start) run to their own deadline.
   const bool cutWhenIOStops =
       device != nullptr && device->getIOState() == nQVBRAL000::tDeviceCore::kIOStateRunning;
   waitUntilIdle(source, timeout, timeoutStatus, cutWhenIOStops, status);
}

void SubroutineDispatcher::waitUntilIdle(uint32_t source, uint32_t timeout, int32_t timeoutStatus,
                                         bool cutWhenIOStops, nQVBRALS100::tStatus& status)
{
   QV_RETURN_IF_FATAL(status);
   const uint64_t deadline = deadlineAfter(timeout);
   uint64_t sleep = kFirstSleep;
   for (;;)
   {
      const bool deadlinePassed = nQVBRAL000::tTimebasePrecise::now() >= deadline;
      const bool pending = interruptGenerator.isInterruptPending(source, status);
      QV_RETURN_IF_FATAL(status);
      if (!pending)
      {
         return;
      }
      // IO stopped under the wait answers before the deadline: a reset's own waits may carry
      // the clock past the deadline before this thread runs its next test.
      if (cutWhenIOStops && device->getIOState() != nQVBRAL000::tDeviceCore::kIOStateRunning)
      {
         QV_SET_STATUS(status, kStatusSessionInvalid);
         return;
      }
      if (deadlinePassed)
      {
         QV_SET_STATUS(status, timeoutStatus);
         return;
      }
      nQVOXM250_sleepTimeout(static_cast<int32_t>(sleep));
      sleep = (sleep * 2 > kLongestSleep) ? kLongestSleep : sleep * 2;
   }
}

void SubroutineDispatcher::executeSubroutine(uint32_t subroutineId, uint32_t timeout,
                                             nQVBRALS100::tStatus& status)
{
   runSubroutine(kUserSource, subroutineId, status);
   // The user's call passed its IO gate while IO ran, so its wait is cut whenever IO does not
   // run, also when IO stopped between the gate and the wait (a reset or a power suspension
   // that came while the run was being set going): otherwise a hung program and a long time-out
   // would hold that reset's drain, or a later one, for the whole time-out.
   waitUntilIdle(kUserSource, timeout, static_cast<int32_t>(kStatusSubroutineTimeout),
                 device != nullptr, status);
}

}  // namespace qv5917_driver
