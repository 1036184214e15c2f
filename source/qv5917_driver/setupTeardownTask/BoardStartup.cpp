// Level 14: board start-up.

#include <qv5917_driver/setupTeardownTask/BoardStartup.h>

#include <drevantSharedSource/statusCodes.h>
#include <qvbral/protons/memory/tUserBuffer.h>
#include <qvsdbg/qvsdbg.h>

#include <qv5917_driver/setupTeardownTask/IsolatedObjects.h>
#include <qv5917_driver/setupTeardownTask/NonIsolatedObjects.h>
#include <qv5917_driver/setupTeardownTask/SubroutinePackageRegister.h>
#include <qv5917_driver/statusCodes.h>

namespace qv5917_driver
{

namespace
{

// Bits 16-63 of an entry: the channels it names.
constexpr uint32_t kEntryChannelShift = 16;

}  // namespace

// Each step returns early on a fatal status, so a failed disableErrors skips the binding and the
// start-up program but still reaches the end, where startupRan is set. Only a status that is
// already fatal on entry leaves startupRan false, and teardown then does nothing.
BoardStartup::BoardStartup(IsolatedObjects* isolatedObjects,
                           NonIsolatedObjects* nonIsolatedObjects, TMX9Objects* tmx9Objects,
                           SubroutinePackageRegister* subroutinePackageRegister,
                           const nQVBRAL000::tEventDescriptor& eventDescriptor,
                           uint64_t errorsToDisable, uint64_t errorsToDisableCount,
                           bool ignoreBoardStartupFailure, nQVBRALS100::tStatus& status)
    : isolatedObjectsPtr(isolatedObjects), startupRan(false)
{
   (void)eventDescriptor;
   QV_RETURN_IF_FATAL(status);
   QVSDBG_ASSERT(isolatedObjects != nullptr);
   QVSDBG_ASSERT(nonIsolatedObjects != nullptr);
   QVSDBG_ASSERT(tmx9Objects != nullptr);
   QVSDBG_ASSERT(subroutinePackageRegister != nullptr);
   if (errorsToDisableCount != 0)
   {
      disableErrors(*nonIsolatedObjects, errorsToDisable, errorsToDisableCount, status);
   }
   bindSources(*subroutinePackageRegister, status);
   // This check keeps errors from the disabling and binding steps away from the clear below, so
   // the ignore flag can drop only a failure of running or awaiting kStartupProgram.
   if (status.isNotFatal())
   {
      SubroutineDispatcher& dispatcher = isolatedObjects->getSubroutineDispatcher();
      dispatcher.runSubroutine(kProgramSource, kStartupProgram, status);
      dispatcher.waitForSubroutine(kProgramSource, kStartupWait,
                                   static_cast<int32_t>(kStatusBoardStartupTimeout), status);
      if (ignoreBoardStartupFailure && status.isFatal())
      {
         status.clear();
      }
   }
   startupRan = true;
}

void BoardStartup::disableErrors(NonIsolatedObjects& nonIsolatedObjects, uint64_t address,
                                 uint64_t count, nQVBRALS100::tStatus& status)
{
   QV_RETURN_IF_FATAL(status);
   // The count limit also bounds the size computed below: at most 4096 x 8 = 32768 bytes, so the
   // product cannot wrap.
   if (address == 0 || count > kMaxErrorsToDisable)
   {
      QV_SET_STATUS(status, nQVBRALS100::kStatusInvalidParameter);
      return;
   }
   qvhtl::Vector<uint64_t> errors(count, status);
   const uint64_t bytes = count * sizeof(uint64_t);
   // The vector reports its construction through status, so user memory is copied only once the
   // destination exists.
   if (status.isNotFatal())
   {
      nQVBRAL000::tUserBuffer(address, bytes).read(0, errors.begin(), bytes, status);
   }
   QV_RETURN_IF_FATAL(status);
   IsolatedControllers& controllers = isolatedObjectsPtr->getControllers();
   const uint64_t channelCount = controllers.getErrorControllers().getChannelControllers().size();
   // The whole list is checked before either controller is called, so one bad entry leaves both
   // untouched.
   for (uint64_t entry : errors)
   {
      // The first shift leaves 48 channel bits, and the second drops those that have a controller.
      // With 4 channels, entry bit 19 (channel 3) shifts out and passes, while bit 20 (channel 4)
      // leaves 1 and is rejected. From 48 channels on no bit can be out of range, and skipping the
      // second shift also avoids a shift by 64 or more, which C++ leaves undefined.
      if (channelCount < 48 && ((entry >> kEntryChannelShift) >> channelCount) != 0)
      {
         QV_SET_STATUS(status, drevantsharedsource::kStatusInvalidChannel);
         return;
      }
   }
   {
      nQVBRALS100::tLocalStatus local(status);
      nonIsolatedObjects.getNonIsolatedControllers().getBoardErrorController().disableErrors(
          errors, local);
   }
   IsolatedControllers::tHardwareErrorController* hardwareErrors =
       controllers.getHardwareErrorController();
   // The non-isolated controller has already been given the list by now, and this return does not
   // undo that.
   if (hardwareErrors == nullptr)
   {
      QV_SET_STATUS(status, nQVBRALS100::kStatusNotSupported);
      return;
   }
   nQVBRALS100::tLocalStatus local(status);
   hardwareErrors->disableIsoErrors(errors, local);
}

void BoardStartup::bindSources(SubroutinePackageRegister& subroutinePackageRegister,
                               nQVBRALS100::tStatus& status)
{
   QV_RETURN_IF_FATAL(status);
   brenictools::SubroutineRegistrarInterface& registrar =
       *subroutinePackageRegister.subroutineRegistrarPtr;
   InterruptGeneratorController& interrupts =
       isolatedObjectsPtr->getInterruptGeneratorController();
   // The position in this array is the interrupt source number, so the order of the two programs
   // matters.
   const brenictools::SubroutineId programs[] = {kSource0Program, kSource1Program};
   for (uint32_t source = 0; source < 2; ++source)
   {
      const uint32_t address = registrar.getSubroutineAddress(programs[source], status);
      interrupts.configureInterruptSource(source, address, status);
   }
}

void BoardStartup::teardown()
{
   if (!startupRan)
   {
      return;
   }
   nQVBRALS100::tStatus dropped;
   SubroutineDispatcher& dispatcher = isolatedObjectsPtr->getSubroutineDispatcher();
   {
      // The inner scope ends the run's status before the wait gets its own, so a failed run does
      // not keep the wait from being tried.
      nQVBRALS100::tLocalStatus local(dropped);
      dispatcher.runSubroutine(kProgramSource, kShutdownProgram, local);
   }
   nQVBRALS100::tLocalStatus local(dropped);
   dispatcher.waitForSubroutine(kProgramSource, kShutdownWait,
                                static_cast<int32_t>(kStatusBoardShutdownTimeout), local);
}

}  // namespace qv5917_driver
