// The board helper's operations on the isolated controller set that the sequencer and measure
// unit calls reach (the subroutine runs are the dispatcher's own; the hardware errors are
// HardwareErrorOperations):
//   start/resetSequenceEngine   the sequence-engine controller; after a start that succeeded
//                               the session's undo of its starts joins the session's list
//                               (once, however often the session starts), after a reset it
//                               leaves
//   overrideTrigger             kTriggerIds picks the override (another ID: kStatusNotSupported,
//                               false); true when the override was seen
//   check/clear...EventLatch    the event's bit from kEventLatches (an ID not there:
//                               kStatusInvalidSelector); the channel's event-latch word 0x196,
//                               read or set and written under the channel's register lock
//   arm/resetMeasureUnit        the measure unit controller, with the same cleanup bookkeeping
//   getMeasurement              the 40-byte record to the user address (a null address or a
//                               size other than 40: kStatusInvalidParameter, nothing read)
//   queryInCompliance           the first compliance flag, else the second
//   fetchChargeBalance...       a modulator index above 3: kStatusInvalidParameter
// The channel masks and channels were checked by the board device.
#pragma once

#include <stdint.h>

#include <qvbral/quarks/status/status.h>

#include <qv5917_driver/services/MeasureUnitService.h>
#include <qv5917_driver/services/SequencerService.h>

namespace qv5917_driver
{

class IsolatedControllers;

// One row of the event-latch table: the event ID (compared in its low 16 bits) and its bit.
struct EventLatchEntry
{
   uint32_t eventId;
   uint16_t bit;
};

class IsolatedOperations final : public SequencerService, public MeasureUnitService
{
public:
   static const EventLatchEntry kEventLatches[28];
   static constexpr uint32_t kMeasurementSize = 40;
   static constexpr uint32_t kMaxModulatorIndex = 3;

   explicit IsolatedOperations(IsolatedControllers& controllers) : _controllers(&controllers) {}
   ~IsolatedOperations() = default;

   // SequencerService
   void startSequenceEngine(uint64_t channelMask, uint32_t commandCount,
                            dravk::CleanupOperationComposite& cleanup, SessionStartUndo& undo,
                            nQVBRALS100::tStatus& status) override;
   void resetSequenceEngine(uint64_t channelMask, dravk::CleanupOperationComposite& cleanup,
                            SessionStartUndo& undo, nQVBRALS100::tStatus& status) override;
   [[nodiscard]] bool isSequenceEngineRunning(uint64_t channelMask,
                                              nQVBRALS100::tStatus& status) override;
   [[nodiscard]] bool overrideTrigger(uint32_t triggerId, nQVBRALS100::tStatus& status) override;
   [[nodiscard]] bool checkEventLatch(uint64_t channelMask, uint16_t eventId,
                                      nQVBRALS100::tStatus& status) override;
   void clearEventLatch(uint64_t channelMask, uint16_t eventId,
                        nQVBRALS100::tStatus& status) override;
   void clearAllEventLatches(uint64_t channelMask, nQVBRALS100::tStatus& status) override;

   // MeasureUnitService
   void configureMeasureUnit(uint32_t kind, const uint8_t* configuration, bool armedMode,
                             nQVBRALS100::tStatus& status) override;
   void armMeasureUnit(uint32_t channel, dravk::CleanupOperationComposite& cleanup,
                       SessionStartUndo& undo, nQVBRALS100::tStatus& status) override;
   void resetMeasureUnit(uint32_t channel, dravk::CleanupOperationComposite& cleanup,
                         SessionStartUndo& undo, nQVBRALS100::tStatus& status) override;
   void getMeasurement(uint8_t channel, uint32_t kind, uint64_t bufferAddress, uint32_t bufferSize,
                       nQVBRALS100::tStatus& status) override;
   [[nodiscard]] bool queryInCompliance(uint8_t channel, nQVBRALS100::tStatus& status) override;
   void checkMeasureFIFOOverflowStatus(uint64_t channelMask, nQVBRALS100::tStatus& status) override;
   void fetchChargeBalanceOffsetRawData(uint8_t channel, uint32_t index, uint64_t* samples,
                                        uint32_t sampleCount,
                                        nQVBRALS100::tStatus& status) override;

private:
   // The mask of an event's bit; kStatusInvalidSelector and 0 when the table lacks it.
   static uint32_t eventMask(uint16_t eventId, nQVBRALS100::tStatus& status);
   void writeEventLatchClear(uint32_t mask, nQVBRALS100::tStatus& status);

   IsolatedControllers* _controllers;

   IsolatedOperations(const IsolatedOperations&) = delete;
   IsolatedOperations& operator=(const IsolatedOperations&) = delete;
};

}  // namespace qv5917_driver
