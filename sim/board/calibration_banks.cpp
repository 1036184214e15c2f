/*
 * Gives chosen words of a register bank one stored value per range, by way of register hooks.
 * kBankedRanges ties each run of words to the index register and mask that pick the set.
 * defineRangeIndexedWords() hangs hooks on those words, and rangeBankValue() reads another range
 * through the same hooks by changing the index for a moment.
 */
#include <board/calibration_banks.h>

#include <array>
#include <memory>
#include <stdexcept>

namespace qvsim::board
{

namespace
{

struct BankedRange
{
   // Both ends are inclusive, so a row with first equal to last covers a single word.
   uint16_t first;
   uint16_t last;
   uint16_t index;      // word offset of the range-index register
   uint32_t indexMask;  // the index register's range bits
};

const BankedRange kBankedRanges[] = {
    {0x19, 0x24, 0x10, 0x3}, {0x60, 0x63, 0x10, 0x3}, {0x2A, 0x2D, 0x25, 0xF},
    {0x50, 0x57, 0x2E, 0x3}, {0x5E, 0x5F, 0x2E, 0x3}, {0x16, 0x16, 0x2F, 0xF},
    {0x26, 0x29, 0x2F, 0xF}, {0x5D, 0x5D, 0x2F, 0xF},
};

const BankedRange* bankedRange(uint16_t word)
{
   for (const BankedRange& r : kBankedRanges)
   {
      if (word >= r.first && word <= r.last)
      {
         return &r;
      }
   }
   return nullptr;
}

// Turns a word address into the register file's byte address: word 0x10 is at 0x40.
uint64_t at(uint64_t address)
{
   return 4 * address;
}

}  // namespace

uint16_t rangeIndexOf(uint16_t word)
{
   const BankedRange* r = bankedRange(word);
   // 0 can mean "not banked" because no row has its index register at word 0.
   return r == nullptr ? 0 : r->index;
}

void defineRangeIndexedWords(RegisterFile& space, uint16_t bankBase)
{
   for (const BankedRange& r : kBankedRanges)
   {
      const uint64_t index = at(bankBase + r.index);
      const uint32_t mask = r.indexMask;
      RegisterFile* file = &space;
      for (uint16_t word = r.first; word <= r.last; ++word)
      {
         // One set per value the index can take; the hooks run under the board's lock.
         auto sets = std::make_shared<std::array<uint32_t, 16>>();
         RegisterDefinition definition = space.at(at(bankBase + word)).definition();
         // The widest mask is 0xF, so the subscript stays inside the 16 entries; under mask 0x3 an
         // index value of 5 picks set 1.
         definition.onWrite = [sets, file, index, mask](Register& reg, const WriteEvent&)
         { (*sets)[file->value(index) & mask] = static_cast<uint32_t>(reg.value()); };
         definition.onRead = [sets, file, index, mask](Register& reg)
         { reg.setValue((*sets)[file->value(index) & mask]); };
         definition.onReset = [sets](Register&) { sets->fill(0); };
         space.define(definition);
      }
   }
}

uint32_t rangeBankValue(RegisterFile& space, uint16_t bankBase, uint16_t word, unsigned range)
{
   const BankedRange* r = bankedRange(word);
   if (r == nullptr)
   {
      throw std::invalid_argument("not a range-indexed word");
   }
   Register& index = space.at(at(bankBase + r->index));
   const uint64_t saved = index.value();
   // Replaces the range bits alone: with mask 0x3, a saved 0x84 and range 2 give 0x86.
   index.setValue((saved & ~uint64_t(r->indexMask)) | (range & r->indexMask));
   const uint32_t value = static_cast<uint32_t>(space.read(at(bankBase + word), 4));
   index.setValue(saved);
   return value;
}

}  // namespace qvsim::board
