// The cooling mode of the board: the value last applied and who applied it, kept in the board
// device's CoolingModeState so that it outlives every board helper (and so every reset).
//
// Sources: 1 an override by the instrument driver, 2 a plain set (the chassis cooling client).
// Once an override was applied, plain sets are accepted and ignored: only a further override
// changes the value again. A value that differs from the stored one is first handed to the
// listener (the power controller), which applies it to the hardware; when that fails the
// error stays in the status and nothing is stored.
//
// The setting's recursive mutex serialises the sets and getCoolingMode, and is held across
// the listener call. getRequestedCoolingMode reads a constant and takes no lock.
#pragma once

#include <stdint.h>

#include <qvbral/quarks/status/status.h>
#include <qvbral/quarks/synchronization/synchronization.h>

#include <qv5917_driver/CoolingModeState.h>

namespace qv5917_driver
{

// What applies a cooling mode to the hardware.
class CoolingModeListenerInterface
{
public:
   virtual ~CoolingModeListenerInterface() {}
   virtual void applyCoolingMode(uint8_t coolingMode, nQVBRALS100::tStatus& status) = 0;
};

class CoolingModeSetting
{
public:
   // requestedCoolingMode: the board's requested cooling mode (from its capability record).
   // listener: applies changed values; null applies nothing. state: the board device's cooling-mode
   // state (not owned; it outlives the setting). kStatusMemoryFull when the mutex cannot be
   // created.
   CoolingModeSetting(uint32_t requestedCoolingMode, CoolingModeListenerInterface* listener,
                      CoolingModeState* state, nQVBRALS100::tStatus& status);
   virtual ~CoolingModeSetting();

   // Sets the value (a byte) from the source; see the file comment. Nothing on a fatal status.
   void setCoolingMode(uint8_t coolingMode, uint32_t source, nQVBRALS100::tStatus& status);
   // The stored value, read under the mutex.
   [[nodiscard]] uint32_t getCoolingMode();
   // The board's requested cooling mode, fixed at construction.
   [[nodiscard]] uint32_t getRequestedCoolingMode() const { return requestedCoolingMode; }

private:
   uint32_t requestedCoolingMode;
   CoolingModeListenerInterface* listener;
   CoolingModeState* coolingModeStatePtr;
   nQVBRAL000::tMutex mutex;

   CoolingModeSetting(const CoolingModeSetting&) = delete;
   CoolingModeSetting& operator=(const CoolingModeSetting&) = delete;
};

}  // namespace qv5917_driver
