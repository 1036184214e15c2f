// The host program's subroutine step: the package's subroutine list and one subroutine run on
// the board's sequencer through the subroutine calls.
#pragma once

#include <board/board.h>
#include <qvsim/loader.h>

#include "client.h"

namespace host
{

// Asks for the number of subroutines and their list, runs the first one and checks that the
// board's sequencer ran it to its end; prints the calls. False (counted in checks) otherwise.
bool runFirstSubroutine(qvsim::Loader& loader, qvsim::SessionId session,
                        qvsim::board::Board& board, Checks& checks);

}  // namespace host
