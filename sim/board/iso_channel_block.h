// The isolated FPGA's measurement-channel block: 267 words at isolated addresses 0x1000-0x15BF
// (word offsets 0x000-0x5BF from the block's base), reached through the mailbox.
//
// Each word is one 32-bit register of the isolated space:
//  - a control word (write-only) keeps what is written on its write side; where a status
//    register shares the word (interrupts, DAC and ADC configuration, DPA lanes, channel event
//    latches, channel configuration, measure units, live monitors, autorange, occurrence
//    muxes) reads give the status side, which the model or a test sets;
//  - a status word (read-only) reads what the model or a test sets;
//  - a read-write word reads back what was written (the 0x309 stream-selection word too).
// Words that no register of the block names are not defined.
#pragma once

#include <cstdint>

#include <board/register_file.h>

namespace qvsim::board
{

// The isolated address of the block's first word.
constexpr uint16_t kIsoChannelBlockBase = 0x1000;

// Defines the block's words in an isolated space (a register file of 32-bit words, one per
// isolated address, at file offset 4 * address).
void defineIsolatedChannelBlock(RegisterFile& space, uint16_t base = kIsoChannelBlockBase);

}  // namespace qvsim::board
