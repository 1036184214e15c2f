// The range-indexed calibration registers of a channel state bank of the isolated FPGA.
//
// The gains, offsets and saturation limits of a measurement path exist once per range; a
// range-index register selects the range whose set a following write fills and a read shows:
//   0x10  high-speed ADC voltage range (bits 0-1): 0x19-0x24, 0x60-0x63
//   0x25  high-speed ADC current range (bits 0-3): 0x2A-0x2D
//   0x2E  precision ADC voltage range (bits 0-1):  0x50-0x57, 0x5E-0x5F
//   0x2F  precision ADC current range (bits 0-3):  0x16, 0x26-0x29, 0x5D
// (word offsets in the bank). A write of a banked word lands in the set of the range the index
// register holds at that moment; a read returns that set's word. Every set starts at 0 and
// goes back to 0 when the isolated space is reset (a reload of the isolated FPGA).
#pragma once

#include <cstdint>

#include <board/register_file.h>

namespace qvsim::board
{

// Makes the banked words of the state bank at isolated address bankBase range-indexed (the
// words are defined already, read-write).
void defineRangeIndexedWords(RegisterFile& space, uint16_t bankBase);

// The word offset of the range-index register that selects the set of the banked word at
// offset word of a bank; 0 when the word is not banked.
uint16_t rangeIndexOf(uint16_t word);

// What the banked word at offset word of the bank at bankBase holds for range (test use: the
// index register is set and restored around one read of the word, hooks not run for it).
uint32_t rangeBankValue(RegisterFile& space, uint16_t bankBase, uint16_t word, unsigned range);

}  // namespace qvsim::board
