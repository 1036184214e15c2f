/*
 * Assembles the isolated side's controllers over the register maps and hooks their error reporting
 * into the board's hardware-state checkers. The initialiser list passes one status through the
 * controllers and gives those that take a register lock the same mailbox mutex, so their register
 * accesses exclude one another. Later members hold references to earlier ones, so the declaration
 * order in the class is a dependency order. The hardware-error controller and its checker come
 * last, from the constructor body, because they point into the finished error-controller
 * collection, and the destructor takes them down first.
 */
#include <qv5917_driver/controllers/IsolatedControllers.h>

#include <qvbral/protons/memory/memory.h>

#include <qv5917_driver/regMaps/NonIsolatedRegMaps.h>

namespace qv5917_driver
{

namespace
{

// The lock under which every writer of the channel's registers sets, writes and refreshes
// them: the mailbox's, which the maps' users by name hold too.
nQVBRAL000::tMutex* registerLockOf(IsolatedRegMaps& regMaps)
{
   // The mutex stays the property of the mailbox accessor inside the maps. Callers keep the bare
   // pointer, so the maps must outlive every controller built with it.
   return &regMaps.getMailboxAccessor().getMutex();
}

}  // namespace

// C++ initialises members in declaration order whatever this list says, so a new member must be
// declared after those it uses. For example, the dispatcher takes the interrupt generator by
// reference, and the sequence engine takes the dispatcher's address.
IsolatedControllers::IsolatedControllers(
    IsolatedRegMaps& regMaps, NonIsolatedRegMaps& nonIsolatedRegMaps,
    const qvhtl::SharedPtr<brenictools::SubroutineRegistrarInterface>& registrar,
    tavik_shared::ErrorControllerInterface& nisoBoardErrorController,
    dravk::HardwareStateCheckerComposite& checkers, const nQVBRAL000::tDeviceCore* device,
    nQVBRALS100::tStatus& status)
    : _localRAMController(regMaps.getIsoFpgaRegMap(), status),
      _interruptGenerator(regMaps.getIsoFpgaRegMap(), status),
      _subroutineDispatcher(registrar, _interruptGenerator, regMaps.getIsoFpgaRegMap(), device,
                            status),
      _sequenceEngine(&regMaps.getIsoFpgaRegMap(), &checkers, &_subroutineDispatcher,
                      registerLockOf(regMaps), status),
      _measureUnit(&regMaps.getIsoFpgaRegMap().IsoChannel, &regMaps.getDesiredState(),
                   registerLockOf(regMaps), status),
      _calibration(&regMaps.getIsoFpgaRegMap(), status),
      _eventLatchStatusReg(&regMaps.getIsoFpgaRegMap().IsoChannel.ChannelEventLatchStatusReg),
      _eventLatchClearReg(&regMaps.getIsoFpgaRegMap().IsoChannel.ChannelEventLatchClearReg),
      _registerLock(registerLockOf(regMaps)),
      _measureFIFOOverflow(&regMaps.getIsoFpgaRegMap().IsoChannel,
                           registerLockOf(regMaps), status),
      _errorMap(),
      _startOverride(&regMaps.getIsoFpgaRegMap().IsoChannel,
                     &regMaps.getIsoFpgaRegMap().IsoChannel.IsoChannelConfigReg,
                     &regMaps.getIsoFpgaRegMap().IsoChannel.SoftwareInterruptAndOverrideReg,
                     registerLockOf(regMaps), status),
      _sourceOverride(&regMaps.getIsoFpgaRegMap().IsoChannel,
                      &regMaps.getIsoFpgaRegMap().IsoChannel.IsoChannelConfigReg,
                      &regMaps.getIsoFpgaRegMap().IsoChannel.SoftwareInterruptAndOverrideReg,
                      registerLockOf(regMaps), status),
      _sequenceAdvanceOverride(
          &regMaps.getIsoFpgaRegMap().IsoChannel,
          &regMaps.getIsoFpgaRegMap().IsoChannel.IsoChannelConfigReg,
          &regMaps.getIsoFpgaRegMap().IsoChannel.SoftwareInterruptAndOverrideReg,
          registerLockOf(regMaps), status),
      _mainMeasureOverride(&regMaps.getIsoFpgaRegMap().IsoChannel,
                           &regMaps.getIsoFpgaRegMap().IsoChannel.IsoChannelConfigReg,
                           &regMaps.getIsoFpgaRegMap().IsoChannel.SoftwareInterruptAndOverrideReg,
                           registerLockOf(regMaps), status),
      _boardInputMap(),
      _channelInputMap(),
      _errorControllerFactory(&nonIsolatedRegMaps.getNisoFpgaRegMap(), &regMaps.getIsoFpgaRegMap(),
                              regMaps.getIsoChannelRegMap(),
                              registerLockOf(regMaps), &_boardInputMap,
                              &_channelInputMap, &_errorMap),
      _errorControllers(_errorControllerFactory,
                        drevantsharedsource::PhysicalChannelBitmask(kChannels), status),
      _hardwareErrorController(),
      _hardwareErrorChecker(),
      _channel(regMaps.getIsoChannelRegMap(), status),
      _checkers(&checkers),
      _checkerRegistration()
{
   // This waits for the body because it reads _checkers, which is declared after the two pointers
   // it fills. Called from their initialisers, it would see that member unset.
   buildHardwareErrorController(nisoBoardErrorController,
                                registerLockOf(regMaps), status);
}

// Builds the controller, then the checker over it, then registers the checker. Each step runs only
// if the status is still clean after the one before.
void IsolatedControllers::buildHardwareErrorController(
    tavik_shared::ErrorControllerInterface& nisoBoardController, nQVBRAL000::tMutex* mailboxLock,
    nQVBRALS100::tStatus& status)
{
   // With an earlier error both pointers stay empty and nothing joins the checkers.
   QV_RETURN_IF_FATAL(status);
   // The controller receives addresses inside _errorControllers rather than copies, so it must be
   // gone before that collection is destroyed.
   _hardwareErrorController = qvhtl::SharedPtr<tHardwareErrorController>(
       new (status, false) tavik_shared::HardwareErrorController(
           &nisoBoardController, _errorControllers.getBoardController(),
           &_errorControllers.getChannelControllers(),
           &_errorControllers.getInterruptControllers(), mailboxLock, status),
       status);
   QV_RETURN_IF_FATAL(status);
   // The checker gets a plain pointer and does not keep the controller alive. The channel mask is
   // 1, so only bit 0 is set, which selects channel 0.
   _hardwareErrorChecker = qvhtl::SharedPtr<dravk::HardwareStateCheckerInterface>(
       new (status, false) tavik_shared::HardwareErrorChecker(
           tavik_shared::HardwareErrorChecker::tController::tChannels(kChannels),
           _hardwareErrorController.get()),
       status);
   // A failed allocation leaves this pointer empty, so it is tested before being dereferenced.
   if (_hardwareErrorChecker)
   {
      _checkerRegistration.add(*_checkers, *_hardwareErrorChecker, status);
   }
}

IsolatedControllers::~IsolatedControllers()
{
   // Unregistering comes first so that the composite no longer refers to the checker when it is
   // freed. The checker then goes before the controller it points to, while the error controllers
   // beneath both still exist, since members are destroyed after this body.
   _checkerRegistration.remove();
   _hardwareErrorChecker.reset();
   _hardwareErrorController.reset();
}

}  // namespace qv5917_driver
