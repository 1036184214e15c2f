// The host program's board-facts step: what a user reads of the board before using it.
#pragma once

#include <qvsim/loader.h>

#include "client.h"

namespace host
{

// Reads the board's serial number property, its temperature sensor and its hardware state
// through the session; prints them. False (counted in checks) when one of them failed.
bool readBoardFacts(qvsim::Loader& loader, qvsim::SessionId session, void* deviceHandle,
                    Checks& checks);

}  // namespace host
