// The isolated FPGA's register space as loaded, behind the mailbox of the non-isolated FPGA:
// one 32-bit word per 16-bit isolated word address (the word at address a lies at offset
// 4 * a of the file, Mailbox::isolatedOffset). Every word of the space stores what is written
// (plain word storage); the registers of the design refine that:
//   0x000-0x703  the design's own registers: the signature (kIsolatedFpgaSignature) at 0x0,
//                read-only status words, read-write configuration, command words whose
//                write side lies over a status word that reads apart (0x4, 0x8, 0x20-0x22,
//                0x40, 0x90-0x9D, 0xB0, 0x100, 0x230) and write-only command words, among
//                them the words the map clears after writing them, which the board takes as
//                commands and never reads back; the GPIO action strobes (bits 2-3 of
//                0x58-0x5B) act and read back 0;
//   0x130-0x14C  the design's required registers over the dummy words: the signature again,
//                two workspace versions, two read-only words, two scratch words;
//   0x1000-0x15BF  the measurement channel (iso_channel_block.h);
//   0x1800-0x1928, 0x1C00-0x1D28  the desired and the actual channel state bank: their 137
//                readable registers read back what was written, their 66 write-only ones
//                keep the last write on their write side (0xB8 starts at 0x10000000).
// The access log of the space is the mailbox's transaction log (mailbox.h).
#pragma once

#include <cstdint>
#include <memory>

#include <board/register_file.h>

namespace qvsim::board
{

// The isolated FPGA design's signature word (isolated addresses 0x0 and 0x130). The driver
// compares it with its own constant; the board's tests keep the two equal.
constexpr uint32_t kIsolatedFpgaSignature = 0x5917150Au;

namespace iso
{
constexpr uint16_t kSignature = 0x0;
constexpr uint16_t kRequiredSignature = 0x130;
constexpr uint16_t kChannel = 0x1000;
constexpr uint16_t kChannelEnd = 0x15C0;
constexpr uint16_t kDesiredState = 0x1800;
constexpr uint16_t kActualState = 0x1C00;
constexpr uint16_t kStateBankWords = 0x129;
}  // namespace iso

// A new isolated space with the design's registers at their reset values.
std::shared_ptr<RegisterFile> makeIsolatedFpgaSpace();

}  // namespace qvsim::board
