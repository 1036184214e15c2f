// The host program's calibration-field step: one field of a calibration storage map read
// through the storage-map calls and checked against the board's calibration flash.
#pragma once

#include <board/board.h>
#include <qvsim/loader.h>

#include "client.h"

namespace host
{

// Reads the charge-balance offsets of the self-calibration map (the map the bring-up loaded
// into the channel): the map's checksum, the field's element count and size, and its
// elements; prints them. False (counted in checks) when a call fails or the bytes differ from
// the flash's.
bool readCalibrationField(qvsim::Loader& loader, qvsim::SessionId session,
                          qvsim::board::Board& board, Checks& checks);

}  // namespace host
