// The bridge chip's configuration space, and the configuration-port window through which
// BAR 0 shows one page of it.
//
// The configuration space is sparse word storage (little-endian; words never set read 0).
// The window is a block mapped at the BAR 0 offset and with the size that CPWBSR names at
// construction (BoardConfig::configPortWindowControl). While CPWBSR's enable bit (7) is set,
// window offset o reads and writes configuration address (select & ~(size - 1)) + o, where
// select is the window select register (0xE0); while it is clear, reads answer all ones and
// writes are dropped.
//
// The board's capability list (loadCapabilityList), in configuration space:
//    0x000C  pointer to the directory word                      kDirectory
//    0x0040  directory word 0: the first record's offset is at   0x0010
//    0x0010  first record                                         kFirstRecord
//    0x0100  a record of another kind (ID 0x4C4B), next 0x0180 (absolute)
//    0x0180  geographic-address record (ID 0x4741), last; +4 register 0x1200, +8 descriptor
//            0x00030204: configuration space, 16 bits, address in bits 3-7
//    0x1200  16-bit geographic-address register: 0xA007 | address << 3 (second window page)
#pragma once

#include <cstdint>
#include <map>
#include <string>

#include <board/block.h>
#include <board/register_file.h>

namespace qvsim::board
{

namespace capability
{
constexpr uint32_t kListPointer = 0x0C;
constexpr uint32_t kFirstLow = 0x10;
constexpr uint32_t kFirstHigh = 0x14;
constexpr uint32_t kDirectory = 0x40;
constexpr uint32_t kFirstRecord = 0x100;
constexpr uint16_t kOtherID = 0x4C4B;
constexpr uint32_t kGeographicAddressRecord = 0x180;
constexpr uint16_t kGeographicAddressID = 0x4741;
constexpr uint32_t kGeographicAddressRegister = 0x1200;
constexpr uint32_t kGeographicAddressDescriptor = 0x00030204;

// A record header: ID, next field and mode (0 absolute, 1 absolute with the upper half from the
// word before the header, 2 relative, 3 invalid).
constexpr uint32_t header(uint16_t id, uint32_t next, uint32_t mode = 0)
{
   return (static_cast<uint32_t>(id) << 16) | (next & 0xFFFC) | (mode & 3);
}
// The 16-bit register value that reports a geographic address.
constexpr uint16_t geographicAddressRegister(uint32_t address)
{
   return static_cast<uint16_t>(0xA007 | ((address & 0x1F) << 3));
}
}  // namespace capability

class ConfigSpace
{
public:
   uint32_t word(uint32_t offset) const;  // offset rounded down to a word
   void setWord(uint32_t offset, uint32_t value);
   // Accesses of 1, 2, 4 or 8 bytes at any byte offset.
   uint64_t read(uint32_t offset, unsigned width) const;
   void write(uint32_t offset, unsigned width, uint64_t value);
   void clear() { words_.clear(); }

private:
   std::map<uint32_t, uint32_t> words_;
};

// The board's list above with the given geographic address.
void loadCapabilityList(ConfigSpace& space, uint32_t geographicAddress);

class ConfigPortWindow : public Block
{
public:
   ConfigPortWindow(ConfigSpace& space, RegisterFile& bridge, uint64_t size)
       : space_(space), bridge_(bridge), size_(size)
   {
   }

   std::string name() const override { return "configPortWindow"; }
   uint64_t read(uint64_t offset, unsigned width) override;
   void write(uint64_t offset, unsigned width, uint64_t value) override;

private:
   bool enabled() const;
   uint32_t address(uint64_t offset) const;

   ConfigSpace& space_;
   RegisterFile& bridge_;
   uint64_t size_;
};

}  // namespace qvsim::board
