// The host program's DMA step: a buffer streamed from the device on channel 0 through the DMA
// calls, every byte checked against the board's producer pattern.
#pragma once

#include <cstdint>

#include <board/board.h>
#include <qvsim/loader.h>

#include "client.h"

namespace host
{

// Streams `bytes` on channel 0 into a user buffer of the session and checks them; prints the
// calls and the bytes checked. False (with the failure counted in checks) when anything differs.
bool streamChannelZero(qvsim::Loader& loader, qvsim::SessionId session,
                       qvsim::board::Board& board, uint64_t bytes, Checks& checks);

}  // namespace host
