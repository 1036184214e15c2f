// One session's undo of its starts of the sequence engine. The engine is one for the whole board
// and any session may start it, so each session holds its own undo: it stops the engine at the
// session's close (or cleanup call) only while no start came after the session's last one. The
// engine may stop on its own, or another session may reset it; a run another session started
// after that is not this session's to stop. See SequenceEngineController.
#pragma once

#include <stdint.h>

#include <dravk_Utilities/cleanupOperation/CleanupOperationInterface.h>
#include <qvbral/quarks/status/status.h>

namespace qv5917_driver
{

class SequenceEngineController;

class SequenceEngineUndo : public dravk::CleanupOperationInterface
{
public:
   SequenceEngineUndo() = default;
   void cleanup(nQVBRALS100::tStatus& status) override;

private:
   friend class SequenceEngineController;
   // Set by the session's first start that succeeds, before the session's list holds the undo.
   SequenceEngineController* _engine = nullptr;
   // The number of the session's last start; under the controller's mutex.
   uint64_t _start = 0;

   SequenceEngineUndo(const SequenceEngineUndo&) = delete;
   SequenceEngineUndo& operator=(const SequenceEngineUndo&) = delete;
};

}  // namespace qv5917_driver
