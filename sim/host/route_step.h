// The host program's routing step: a route from terminal 6 to PXI trigger line 0 (terminal 21)
// calculated, reserved, programmed and released through the routing calls, with the board's
// trigger mux checked after each change.
#pragma once

#include <board/board.h>
#include <qvsim/loader.h>

#include "client.h"

namespace host
{

// False (with the failure counted in checks) when anything differs.
bool routeToPxiLineZero(qvsim::Loader& loader, qvsim::SessionId session,
                        qvsim::board::Board& board, Checks& checks);

}  // namespace host
