// The few argument changes between a call's inputs and the service method that serves it, each
// named once. A call description names them in its forward's arguments ("microseconds(timeout)",
// "deviceToHost()", "cleanupList(call)", "engineUndo(call)"); the generated forward calls them
// on the object that serves the calls, which is the board device (it derives from this class)
// or, in a test, a recording stand-in that keeps the pure adapters and replaces the session's
// own (cleanupList, engineUndo, measureUnitUndo).
#pragma once

#include <stdint.h>

#include <dravk_Utilities/cleanupOperation/CleanupOperationComposite.h>
#include <qvbral/protons/driver/tEventDescriptor.h>
#include <wexelTools/TransferDirection.h>

#include <qv5917_driver/CoolingModeState.h>
#include <qv5917_driver/KernelSession.h>

namespace qv5917_driver
{

struct CallAdapters
{
   // A time-out in milliseconds as microseconds, saturated at 2^32 - 1.
   [[nodiscard]] static constexpr uint32_t microseconds(uint32_t milliseconds)
   {
      const uint64_t value = static_cast<uint64_t>(milliseconds) * 1000u;
      return value > 0xFFFFFFFFull ? 0xFFFFFFFFu : static_cast<uint32_t>(value);
   }
   // A cooling mode is a byte: the low 8 bits of the call's word.
   [[nodiscard]] static constexpr uint8_t lowByte(uint32_t value)
   {
      return static_cast<uint8_t>(value & 0xFFu);
   }
   // A flag byte: any value other than 0 is set.
   [[nodiscard]] static constexpr bool isSet(uint8_t flag) { return flag != 0; }
   // The fixed direction and repeat count of the two add-transfer calls.
   [[nodiscard]] static constexpr uint32_t deviceToHost()
   {
      return wexeltools::transferDirectionDeviceToHost;
   }
   [[nodiscard]] static constexpr uint32_t hostToDevice()
   {
      return wexeltools::transferDirectionHostToDevice;
   }
   [[nodiscard]] static constexpr uint32_t once() { return 1; }
   // Where a cooling mode comes from: the main interface's override, the cooling client's set.
   [[nodiscard]] static constexpr uint32_t overrideSource() { return kCoolingModeSourceOverride; }
   [[nodiscard]] static constexpr uint32_t plainSetSource() { return kCoolingModeSourcePlainSet; }
   // The calling session's cleanup list (the event descriptor's session is a KernelSession).
   [[nodiscard]] static dravk::CleanupOperationComposite& cleanupList(
       const nQVBRAL000::tEventDescriptor& call)
   {
      return *static_cast<halvanesharedsource::KernelSession*>(call.getSession())
                  ->getCleanupOperationComposite();
   }
   // The calling session's undo of its starts of the sequence engine.
   [[nodiscard]] static SessionStartUndo& engineUndo(const nQVBRAL000::tEventDescriptor& call)
   {
      return static_cast<halvanesharedsource::KernelSession*>(call.getSession())
          ->getSequenceEngineUndo();
   }
   // The calling session's undo of its arms of the main measure unit.
   [[nodiscard]] static SessionStartUndo& measureUnitUndo(const nQVBRAL000::tEventDescriptor& call)
   {
      return static_cast<halvanesharedsource::KernelSession*>(call.getSession())
          ->getMeasureUnitUndo();
   }
};

}  // namespace qv5917_driver
