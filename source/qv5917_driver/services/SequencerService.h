// The sequence engine, the software triggers and the event latches (served by the level-9
// isolated controllers once they are built; until then the service is not set up). Running a
// subroutine is SubroutineRunService.
//
// Every operation takes the caller's status last and returns at once when it holds an error.
#pragma once

#include <stdint.h>

#include <dravk_Utilities/cleanupOperation/CleanupOperationComposite.h>
#include <qvbral/quarks/status/status.h>

#include <qv5917_driver/controllers/SessionStartUndo.h>

namespace qv5917_driver
{

class SequencerService
{
public:
   // Start adds the session's undo of its starts to the session's cleanup list, reset removes
   // it.
   virtual void startSequenceEngine(uint64_t channelMask, uint32_t commandCount,
                                    dravk::CleanupOperationComposite& cleanup,
                                    SessionStartUndo& undo, nQVBRALS100::tStatus& status) = 0;
   virtual void resetSequenceEngine(uint64_t channelMask, dravk::CleanupOperationComposite& cleanup,
                                    SessionStartUndo& undo, nQVBRALS100::tStatus& status) = 0;
   [[nodiscard]] virtual bool isSequenceEngineRunning(uint64_t channelMask,
                                                      nQVBRALS100::tStatus& status) = 0;
   // Fires the software trigger (0x40A to 0x40D); true when it was seen.
   [[nodiscard]] virtual bool overrideTrigger(uint32_t triggerId, nQVBRALS100::tStatus& status) = 0;
   // Whether the event's latch bit is set; an unknown event ID gives kStatusInvalidSelector.
   [[nodiscard]] virtual bool checkEventLatch(uint64_t channelMask, uint16_t eventId,
                                              nQVBRALS100::tStatus& status) = 0;
   virtual void clearEventLatch(uint64_t channelMask, uint16_t eventId,
                                nQVBRALS100::tStatus& status) = 0;
   virtual void clearAllEventLatches(uint64_t channelMask, nQVBRALS100::tStatus& status) = 0;

protected:
   ~SequencerService() = default;
};

}  // namespace qv5917_driver
