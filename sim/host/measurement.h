// The host program's measurement step: a measure unit configured and armed through the measure
// unit calls, one 40-byte measurement record taken from the board's live monitor, its fields
// printed and checked against the data words the board holds.
#pragma once

#include <board/board.h>
#include <qvsim/loader.h>

#include "client.h"

namespace host
{

// Reserves channel 0 for the session, configures unit 1 for one record per measurement, arms
// the main unit, takes unit 1's record and disarms the main unit again; prints the calls and
// the record's fields. False (counted in checks) when a call fails or a field differs from the
// board's data words.
bool takeMeasurement(qvsim::Loader& loader, qvsim::SessionId session, qvsim::board::Board& board,
                     Checks& checks);

}  // namespace host
