/*
 * Reads three facts of the board and prints them. The serial number comes from a device property,
 * without a driver call, while the temperature and the hardware state are requested through the
 * session. A failed reading is counted and the next one still runs.
 */
#include "board_facts.h"

#include <string>

#include <qv5917_driver/qvbralcodegen/qv5917CallBlocks.h>
#include <qvsim/registry.h>

namespace host
{

namespace calls = qv5917_driver::calls;

bool readBoardFacts(qvsim::Loader& loader, qvsim::SessionId session, void* deviceHandle,
                    Checks& checks)
{
   const auto serial = qvsim::findProperty(deviceHandle, "serialNumber");
   // A missing property prints as none and an empty one as a pair of quotes; both fail the check
   // that follows.
   line("serial number (device property): " +
        (serial ? quoted(serial->asText()) : std::string("none")));
   bool ok = checks.expect(serial.has_value() && !serial->asText().empty(),
                           "the board has no serial number");

   calls::tavik_readTemperatureSensor_Out temperature{};
   ok &= checks.expect(step(loader, session, "tavik_readTemperatureSensor",
                            calls::kCode_tavik_readTemperatureSensor,
                            calls::tavik_readTemperatureSensor_In{}, &temperature) == 0,
                       "the temperature sensor could not be read");
   // When no output block came back, step copies zeros into temperature and this prints 0x0.
   line("temperature sensor word " + hex(temperature.temperature));

   calls::dravk_checkHardwareState_Out state{};
   ok &= checks.expect(step(loader, session, "dravk_checkHardwareState",
                            calls::kCode_dravk_checkHardwareState,
                            calls::dravk_checkHardwareState_In{}, &state, "every checker passed") ==
                           0,
                       "the hardware state is not clean");
   return ok;
}

}  // namespace host
