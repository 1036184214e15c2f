/*
 * Forwards calls to the controllers of one isolated set and adds what surrounds them: selector
 * translation, argument checks, register locking and the sessions' undo bookkeeping. Starting the
 * engine or arming the measure unit puts the session's undo in its cleanup list, and the matching
 * reset takes it out. Event-latch calls turn an event ID into a mask first, then use the status or
 * clear register under the set's register lock. Measurements are gathered in a local record and
 * copied to the user address only after success.
 */
#include <qv5917_driver/services/IsolatedOperations.h>

#include <string.h>

#include <qvbral/protons/memory/tUserBuffer.h>
#include <qvsdbg/qvsdbg.h>

#include <qv5917_driver/controllers/IsolatedControllers.h>
#include <qv5917_driver/statusCodes.h>

namespace qv5917_driver
{

// Event ID and its bit in the latch registers. The bit can't be computed from the ID: the IDs have
// gaps, and 0x130 has bit 18 while 0x12B has bit 19. Bits 1 to 28 are used once each.
const EventLatchEntry IsolatedOperations::kEventLatches[28] = {
    {0x000, 1},  {0x001, 2},  {0x012, 3},  {0x119, 4},  {0x11A, 5},  {0x11B, 6},  {0x11C, 7},
    {0x11D, 8},  {0x11E, 9},  {0x11F, 10}, {0x120, 11}, {0x121, 12}, {0x124, 13}, {0x127, 14},
    {0x128, 15}, {0x129, 16}, {0x12A, 17}, {0x130, 18}, {0x12B, 19}, {0x12C, 20}, {0x12D, 21},
    {0x12E, 22}, {0x12F, 23}, {0x131, 24}, {0x132, 25}, {0x133, 26}, {0x134, 27}, {0x136, 28},
};

namespace
{

// The four software triggers, in the order of their IDs 0x40A to 0x40D.
constexpr uint32_t kFirstTriggerId = 0x40A;
constexpr uint32_t kTriggerCount = 4;

// The type is deduced from each getter's result, so the four overrides need no common base.
template <class tOverride>
bool fire(tOverride& override, nQVBRALS100::tStatus& status)
{
   return override.getController().fire(status);
}

}  // namespace

// Scans the table for the ID: 0x124 has bit 13, so its mask is 0x2000. An unknown ID gives 0 and a
// fatal status, which callers must test before they use the mask.
uint32_t IsolatedOperations::eventMask(uint16_t eventId, nQVBRALS100::tStatus& status)
{
   for (const EventLatchEntry& entry : kEventLatches)
   {
      if ((entry.eventId & 0xFFFFu) == eventId)
      {
         return 1u << entry.bit;
      }
   }
   QV_SET_STATUS(status, kStatusInvalidSelector);
   return 0;
}

void IsolatedOperations::startSequenceEngine(uint64_t channelMask, uint32_t commandCount,
                                             dravk::CleanupOperationComposite& cleanup,
                                             SessionStartUndo& undo, nQVBRALS100::tStatus& status)
{
   QV_RETURN_IF_FATAL(status);
   // The same undo object goes to the controller and to the cleanup list, so it must stay alive
   // while the list holds it.
   _controllers->getSequenceEngineController().startSequenceEngine(commandCount, undo, status);
   // Once per session: an engine that stopped on its own may be started again, and the reset
   // that follows must leave nothing behind that a close would run later.
   cleanup.addUnlessHeld(&undo, status);
}

// The engine is reset before its undo leaves the list, so the list still covers the session until
// the reset call has returned. The undo must be the object given to the start, since the list is
// asked to remove it by address.
void IsolatedOperations::resetSequenceEngine(uint64_t channelMask,
                                             dravk::CleanupOperationComposite& cleanup,
                                             SessionStartUndo& undo, nQVBRALS100::tStatus& status)
{
   QV_RETURN_IF_FATAL(status);
   _controllers->getSequenceEngineController().resetSequenceEngine(status);
   cleanup.remove(&undo, status);
}

bool IsolatedOperations::isSequenceEngineRunning(uint64_t channelMask,
                                                 nQVBRALS100::tStatus& status)
{
   QV_RETURN_VALUE_IF_FATAL(status, false);
   return _controllers->getSequenceEngineController().isSequenceEngineRunning(status);
}

bool IsolatedOperations::overrideTrigger(uint32_t triggerId, nQVBRALS100::tStatus& status)
{
   QV_RETURN_VALUE_IF_FATAL(status, false);
   // The subtraction is unsigned: 0x40C gives 2, the main measure trigger, while an ID below the
   // first, such as 0x409, wraps to 0xFFFFFFFF and falls to the default.
   switch (triggerId - kFirstTriggerId)
   {
   case 0:
      return fire(_controllers->getStartTriggerOverride(), status);
   case 1:
      return fire(_controllers->getSourceTriggerOverride(), status);
   case 2:
      return fire(_controllers->getMainMeasureTriggerOverride(), status);
   case 3:
      return fire(_controllers->getSequenceAdvanceTriggerOverride(), status);
   default:
      static_assert(kTriggerCount == 4, "four software triggers");
      QV_SET_STATUS(status, nQVBRALS100::kStatusNotSupported);
      return false;
   }
}

bool IsolatedOperations::checkEventLatch(uint64_t channelMask, uint16_t eventId,
                                         nQVBRALS100::tStatus& status)
{
   QV_RETURN_VALUE_IF_FATAL(status, false);
   const uint32_t mask = eventMask(eventId, status);
   // Needed for the result too: with a mask of 0 the comparison at the end would be true for any
   // register value.
   QV_RETURN_VALUE_IF_FATAL(status, false);
   uint32_t value = 0;
   {
      // The read refreshes the soft copy that another call of the owner may refresh at once.
      nQVBRAL000::tMutexGuard registers(_controllers->getRegisterLock());
      value = _controllers->getEventLatchStatusReg()->readRegister(status);
   }
   // Works on the local copy, so the lock is held for the register read alone.
   return (value & mask) == mask;
}

void IsolatedOperations::writeEventLatchClear(uint32_t mask, nQVBRALS100::tStatus& status)
{
   IsolatedControllers::tEventLatchClearReg* clear = _controllers->getEventLatchClearReg();
   // The map clears the whole word in the soft copy after a write, so every clear writes. The
   // set and the write hold the register lock: two calls of the channel's owner at once would
   // otherwise write one mask twice and the other never.
   nQVBRAL000::tMutexGuard registers(_controllers->getRegisterLock());
   clear->setRegister(mask);
   clear->flush(status, false);
}

void IsolatedOperations::clearEventLatch(uint64_t channelMask, uint16_t eventId,
                                         nQVBRALS100::tStatus& status)
{
   QV_RETURN_IF_FATAL(status);
   const uint32_t mask = eventMask(eventId, status);
   // An unknown event stops here, before the clear register is touched.
   QV_RETURN_IF_FATAL(status);
   writeEventLatchClear(mask, status);
}

void IsolatedOperations::clearAllEventLatches(uint64_t channelMask, nQVBRALS100::tStatus& status)
{
   QV_RETURN_IF_FATAL(status);
   // Sets all 32 bits, including those that have no event in the table.
   writeEventLatchClear(0xFFFFFFFFu, status);
}

void IsolatedOperations::configureMeasureUnit(uint32_t kind, const uint8_t* configuration,
                                              bool armedMode, nQVBRALS100::tStatus& status)
{
   QV_RETURN_IF_FATAL(status);
   MeasureUnitConfiguration record;
   // The bytes may have any alignment, so they are copied rather than cast. No length comes with
   // the pointer: the caller must provide at least sizeof record bytes.
   memcpy(&record, configuration, sizeof record);
   _controllers->getMeasureUnitController().configureMeasureUnit(kind, record, armedMode, status);
}

void IsolatedOperations::armMeasureUnit(uint32_t channel, dravk::CleanupOperationComposite& cleanup,
                                        SessionStartUndo& undo, nQVBRALS100::tStatus& status)
{
   QV_RETURN_IF_FATAL(status);
   _controllers->getMeasureUnitController().armMeasureUnit(undo, status);
   // Once per session, however often the unit is armed (see startSequenceEngine).
   cleanup.addUnlessHeld(&undo, status);
}

// Follows resetSequenceEngine: the unit is reset first, then the undo that armMeasureUnit listed
// is removed.
void IsolatedOperations::resetMeasureUnit(uint32_t channel,
                                          dravk::CleanupOperationComposite& cleanup,
                                          SessionStartUndo& undo, nQVBRALS100::tStatus& status)
{
   QV_RETURN_IF_FATAL(status);
   _controllers->getMeasureUnitController().resetMeasureUnit(status);
   cleanup.remove(&undo, status);
}

void IsolatedOperations::getMeasurement(uint8_t channel, uint32_t kind, uint64_t bufferAddress,
                                        uint32_t bufferSize, nQVBRALS100::tStatus& status)
{
   QV_RETURN_IF_FATAL(status);
   // A bad address or size is refused before the controller is asked for a measurement.
   if (bufferAddress == 0 || bufferSize != kMeasurementSize)
   {
      QV_SET_STATUS(status, nQVBRALS100::kStatusInvalidParameter);
      return;
   }
   const MeasurementRecord record =
       _controllers->getMeasureUnitController().getMeasurement(kind, status);
   // Without this return, a failed measurement would go on to the user copy.
   QV_RETURN_IF_FATAL(status);
   nQVBRAL000::tUserBuffer(bufferAddress, kMeasurementSize)
       .write(0, &record, kMeasurementSize, status);
}

bool IsolatedOperations::queryInCompliance(uint8_t channel, nQVBRALS100::tStatus& status)
{
   QV_RETURN_VALUE_IF_FATAL(status, false);
   ChannelController& controller = _controllers->getChannelController();
   // True when either flag is set. The second is read only if the first is false, so the two are
   // not a snapshot of one instant.
   return controller.readFirstComplianceFlag(status) || controller.readSecondComplianceFlag(status);
}

void IsolatedOperations::checkMeasureFIFOOverflowStatus(uint64_t channelMask,
                                                        nQVBRALS100::tStatus& status)
{
   // The status is passed on as it came, even when already fatal; there is no early return here.
   _controllers->getMeasureFIFOOverflowController().checkMeasureFIFOOverflowStatus(channelMask,
                                                                                 status);
}

void IsolatedOperations::fetchChargeBalanceOffsetRawData(uint8_t channel, uint32_t index,
                                                         uint64_t* samples, uint32_t sampleCount,
                                                         nQVBRALS100::tStatus& status)
{
   QV_RETURN_IF_FATAL(status);
   QVSDBG_ASSERT(channel == 0);
   // Compared at full width before the cast to 16 bits, which would otherwise turn 0x10001 into 1.
   // kMaxModulatorIndex itself is accepted.
   if (index > kMaxModulatorIndex)
   {
      QV_SET_STATUS(status, nQVBRALS100::kStatusInvalidParameter);
      return;
   }
   // A local, since the controller takes the selector by address; it lives until the fetch
   // returns.
   const uint16_t selector = static_cast<uint16_t>(index);
   _controllers->getCalibrationControllers().getChargeBalanceController(0)
       ->fetchChargeBalanceOffsetRawData(&selector, samples, sampleCount, status);
}

}  // namespace qv5917_driver
