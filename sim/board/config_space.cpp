/*
 * Stores configuration space as a sparse map of aligned 32-bit words and shows one page of it
 * through a window. Accesses of other widths are put together byte by byte from word() and
 * setWord(). The window translates offsets with bridge registers that it reads anew at each
 * access, so a new selection counts at once.
 */
#include <board/config_space.h>

#include <board/board.h>

namespace qvsim::board
{

uint32_t ConfigSpace::word(uint32_t offset) const
{
   const auto it = words_.find(offset & ~3u);
   return it == words_.end() ? 0 : it->second;
}

void ConfigSpace::setWord(uint32_t offset, uint32_t value)
{
   words_[offset & ~3u] = value;
}

uint64_t ConfigSpace::read(uint32_t offset, unsigned width) const
{
   uint64_t value = 0;
   for (unsigned i = 0; i < width; ++i)
   {
      // Going by bytes lets an access cross words: four bytes at 0x0E take the upper half of word
      // 0x0C, then the lower half of 0x10.
      const uint32_t at = offset + i;
      const uint64_t byte = (word(at) >> (8 * (at & 3))) & 0xFF;
      value |= byte << (8 * i);
   }
   return value;
}

void ConfigSpace::write(uint32_t offset, unsigned width, uint64_t value)
{
   for (unsigned i = 0; i < width; ++i)
   {
      const uint32_t at = offset + i;
      const unsigned shift = 8 * (at & 3);
      const uint32_t byte = static_cast<uint32_t>((value >> (8 * i)) & 0xFF);
      // Keeps the word's other three bytes; a word never set counts as 0.
      setWord(at, (word(at) & ~(0xFFu << shift)) | (byte << shift));
   }
}

void loadCapabilityList(ConfigSpace& space, uint32_t geographicAddress)
{
   using namespace capability;
   // Drops every word set before, not just an older list.
   space.clear();
   space.setWord(kListPointer, kDirectory);
   space.setWord(kDirectory, 0);
   space.setWord(kFirstLow, kFirstRecord);
   space.setWord(kFirstRecord, header(kOtherID, kGeographicAddressRecord));
   space.setWord(kFirstRecord + 4, 0x00010001);
   space.setWord(kGeographicAddressRecord, header(kGeographicAddressID, 0));
   space.setWord(kGeographicAddressRecord + 4, kGeographicAddressRegister);
   space.setWord(kGeographicAddressRecord + 8, kGeographicAddressDescriptor);
   // Address 3 is stored as 0xA01F.
   space.write(kGeographicAddressRegister, 2, geographicAddressRegister(geographicAddress));
}

bool ConfigPortWindow::enabled() const
{
   return (bridge_.value(bridge::kConfigPortWindowControl) & 0x80) != 0;
}

uint32_t ConfigPortWindow::address(uint64_t offset) const
{
   const uint64_t select = bridge_.value(bridge::kConfigPortWindowSelect);
   // The mask needs a power-of-two size: select 0x1234 with size 0x1000 and offset 0x200 gives
   // 0x1200.
   return static_cast<uint32_t>((select & ~(size_ - 1)) + offset);
}

uint64_t ConfigPortWindow::read(uint64_t offset, unsigned width)
{
   if (!enabled())
   {
      // Width 8 is handled apart because shifting a 64-bit value by 64 is undefined.
      return width >= 8 ? ~0ull : ((1ull << (8 * width)) - 1);
   }
   return space_.read(address(offset), width);
}

void ConfigPortWindow::write(uint64_t offset, unsigned width, uint64_t value)
{
   if (enabled())
   {
      space_.write(address(offset), width, value);
   }
}

}  // namespace qvsim::board
