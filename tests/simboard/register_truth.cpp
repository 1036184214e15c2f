/*
 * Checks what a register map describes against the registers the board model holds, and returns
 * each mismatch as a line of text. disagreements() drives it: claims() locates each record of a
 * map on the board through the map's Space, then a shape check compares place and width, and only
 * records that pass it have their reset value and self-clearing bits compared. The bar0() and
 * inFile() factories build the Spaces that turn a record's address into a register file and an
 * offset. The refusing accessors stand in for hardware, so a map that touches it fails the running
 * test. describedMapFiles() works apart from this and lists the headers named by .regmap files on
 * disk.
 */
#include "register_truth.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <mutex>

namespace register_truth
{

using qvsim::board::Access;
using qvsim::board::Register;

namespace
{

std::string hex(uint64_t value)
{
   // Room for "0x", the 16 digits of a full 64-bit value and the terminator, 19 characters in all.
   char text[24];
   std::snprintf(text, sizeof text, "0x%llX", static_cast<unsigned long long>(value));
   return text;
}

uint64_t bytesMask(unsigned bytes)
{
   // Eight bytes need their own case because shifting a 64-bit value by 64 is undefined;
   // bytesMask(2) gives 0xFFFF.
   return bytes >= 8 ? ~0ull : ((1ull << (8 * bytes)) - 1);
}

class RefusingMemory : public drevantsharedsource::MemorySpaceAccessorInterface
{
public:
   uint8_t read8(uint32_t) override { return refuse(); }
   uint16_t read16(uint32_t) override { return refuse(); }
   uint32_t read32(uint32_t) override { return refuse(); }
   uint64_t read64(uint32_t) override { return refuse(); }
   void write8(uint32_t, uint8_t) override { refuse(); }
   void write16(uint32_t, uint16_t) override { refuse(); }
   void write32(uint32_t, uint32_t) override { refuse(); }
   void write64(uint32_t, uint64_t) override { refuse(); }

private:
   static uint8_t refuse()
   {
      // ADD_FAILURE marks the test as failed without leaving the function, so the caller carries
      // on with a 0.
      ADD_FAILURE() << "the register truth check accessed a map's hardware";
      return 0;
   }
};

class RefusingFrontEnd : public drevantsharedsource::FrontEndAccessorInterface
{
public:
   void write32(uint32_t, uint32_t, nQVBRALS100::tStatus&) override { refuse(); }
   uint32_t read32(uint32_t, nQVBRALS100::tStatus&) override { return refuse(); }

private:
   static uint32_t refuse()
   {
      ADD_FAILURE() << "the register truth check accessed a map's hardware";
      return 0;
   }
};

const char* kindName(arm::AccessKind kind)
{
   // Indexed by the enumerator's value, so the order must follow arm::AccessKind.
   static const char* const names[] = {"ro", "rw", "w", "wo", "rw direct", "ro direct"};
   return names[static_cast<unsigned>(kind)];
}

// One record of a placed map, located on the board.
struct Claim
{
   // Points into the map's own description, so a claim must not outlive the placed map.
   const arm::RegisterDescription* description;
   Location location;
   const Register* board;  // the board register holding its first byte, or null
   unsigned bytes;
   std::string what;  // "<map> record <i> (<ID>, <kind>, <width> bits) at <where>"
};

std::vector<Claim> claims(Board& board, const PlacedMap& placed)
{
   const arm::RegisterMapEngine& map = *placed.map;
   const arm::MapDescription& description = map.getDescription();
   const bool windowed = (description.flags & arm::kMapWindowed) != 0;
   std::vector<Claim> out;
   for (uint16_t i = 0; i < description.registerCount; ++i)
   {
      const arm::RegisterRecord& record = map.getRecord(i);
      // The window test counts only for maps flagged as windowed; in other maps no record is
      // skipped.
      if (windowed && !record.isInWindow())
      {
         continue;
      }
      Claim c;
      c.description = &description.registers[i];
      c.location = placed.space.locate(board, record.getAddress());
      c.bytes = c.description->width / 8;
      // The look-up goes by the first byte alone; whether the last byte still fits is left to
      // shapeDisagreement().
      c.board = c.location.file != nullptr ? c.location.file->containing(c.location.offset)
                                           : nullptr;
      c.what = placed.name + " record " + std::to_string(i) + " (ID " + hex(c.description->id) +
               ", " + kindName(c.description->access) + ", " +
               std::to_string(c.description->width) + " bits) at " + c.location.text;
      out.push_back(std::move(c));
   }
   return out;
}

// Another record of the map covers the board register whole.
bool describedWhole(const std::vector<Claim>& all, const Register& reg)
{
   return std::any_of(all.begin(), all.end(),
                      [&](const Claim& c)
                      {
                         return c.board == &reg && c.location.offset == reg.offset() &&
                                c.bytes == reg.width();
                      });
}

// Returns the first mismatch found, or an empty string when the shape agrees. The two null checks
// come first because the later ones dereference the file and the register.
std::string shapeDisagreement(const std::vector<Claim>& all, const Claim& c)
{
   if (c.location.file == nullptr)
   {
      return "no register file of the board holds it";
   }
   if (c.board == nullptr)
   {
      return "no register of " + c.location.file->name() + " claims it";
   }
   const Register& reg = *c.board;
   const std::string boardText = "the board's " + reg.name() + " has " +
                                 std::to_string(reg.width() * 8) + " bits at " +
                                 hex(reg.offset()) + " of " + c.location.file->name();
   // A 4-byte record at 0x12 over a 4-byte register at 0x10 ends at 0x16, past the register's end
   // at 0x14.
   if (c.location.offset + c.bytes > reg.offset() + reg.width())
   {
      return "it runs past the end of the register: " + boardText;
   }
   const bool same = c.location.offset == reg.offset() && c.bytes == reg.width();
   // A record may cover just part of a register if the same map also has one for the whole: 2
   // bytes at 0x12 pass when a 4-byte record sits at 0x10.
   if (!same && !describedWhole(all, reg))
   {
      return "offset or width differ and no record of the map describes the register whole: " +
             boardText;
   }
   return {};
}

// The reset value of the side a write reaches, cut to the record's part of the register.
uint64_t boardWrittenReset(const Claim& c)
{
   const qvsim::board::RegisterDefinition& definition = c.board->definition();
   const uint64_t side = definition.access == Access::WriteOnly ? definition.writeReset : definition.reset;
   // Byte distance into the register. With a reset of 0xA5A50000, a 2-byte record at distance 2
   // shifts by 16 and yields 0xA5A5.
   const unsigned part = static_cast<unsigned>(c.location.offset - c.board->offset());
   return (side >> (8 * part)) & bytesMask(c.bytes);
}

// Needs a claim that passed shapeDisagreement(), since c.board is dereferenced unchecked. Both
// checks may report, so up to two lines come back.
std::vector<std::string> behaviourDisagreements(const Claim& c)
{
   std::vector<std::string> out;
   const qvsim::board::RegisterDefinition& definition = c.board->definition();
   const arm::RegisterDescription& d = *c.description;
   const bool flushed = d.access == arm::AccessKind::kRW || d.access == arm::AccessKind::kW;
   // A flush writes the soft copy whole: where the board stores what is written, the soft copy
   // must start as the board's reset value.
   if (flushed && definition.access != Access::ReadOnly && !definition.strapped &&
       boardWrittenReset(c) != d.reset)
   {
      out.push_back("reset " + hex(d.reset) + " in the map, " + hex(boardWrittenReset(c)) +
                    " on the board's " + definition.name);
   }
   const unsigned part = static_cast<unsigned>(c.location.offset - c.board->offset());
   // Bits absent from keepMask, cut to the record's width: a 4-byte record with keepMask
   // 0xFFFFFFFE gives 0x1.
   const uint64_t cleared = bytesMask(c.bytes) & ~d.keepMask;
   const uint64_t strobes = (definition.strobeMask >> (8 * part)) & bytesMask(c.bytes);
   // Each bit the map clears must be a strobe on the board: cleared 0x3 against strobes 0x1 is
   // reported. Strobes the map does not clear are not.
   if (cleared != 0 && definition.access == Access::ReadWrite && (strobes & cleared) != cleared)
   {
      out.push_back("bits " + hex(cleared) + " clear after every write in the map, the board's " +
                    definition.name + " stores them (strobes " + hex(strobes) + ")");
   }
   return out;
}

}  // namespace

drevantsharedsource::MemorySpaceAccessorInterface& refusingMemory()
{
   static RefusingMemory memory;
   return memory;
}

drevantsharedsource::FrontEndAccessorInterface& refusingFrontEnd()
{
   static RefusingFrontEnd frontEnd;
   return frontEnd;
}

Space bar0(uint64_t windowOffset)
{
   // The lambda selects the overload below, which does the locating.
   return bar0([windowOffset](Board&) { return windowOffset; });
}

Space bar0(std::function<uint64_t(Board&)> windowOffset)
{
   // The window offset is asked for at every look-up, so a window that moves is followed.
   return {[windowOffset](Board& board, uint64_t address)
           {
              Location at;
              const uint64_t barOffset = windowOffset(board) + address;
              // Set before the look-up, so a report can name the place even when no block is found
              // there.
              at.text = "BAR 0 " + hex(barOffset);
              uint64_t start = 0;
              std::shared_ptr<qvsim::board::Block> block = board.blockContaining(barOffset, &start);
              if (block != nullptr && block->registerFile() != nullptr)
              {
                 at.file = block->registerFile();
                 at.offset = barOffset - start;
              }
              return at;
           }};
}

Space inFile(std::string name, std::function<const RegisterFile*(Board&)> file, uint64_t base)
{
   // A null from the callback is passed on and ends up as a "no register file" report.
   return {[name, file, base](Board& board, uint64_t address)
           {
              Location at;
              at.file = file(board);
              at.offset = base + address;
              at.text = name + " " + hex(at.offset);
              return at;
           }};
}

std::vector<std::string> disagreements(Board& board, const PlacedMap& placed)
{
   // Held until the return because the claims keep pointers into the board's registers.
   std::lock_guard<qvsim::board::BoardLock> guard(board.lock());
   const std::vector<Claim> all = claims(board, placed);
   std::vector<std::string> out;
   for (const Claim& c : all)
   {
      const std::string shape = shapeDisagreement(all, c);
      if (!shape.empty())
      {
         out.push_back(c.what + ": " + shape);
         // The behaviour checks rely on a register that holds the whole record, so they are
         // skipped here.
         continue;
      }
      for (const std::string& text : behaviourDisagreements(c))
      {
         out.push_back(c.what + ": " + text);
      }
   }
   return out;
}

std::vector<std::string> describedMapFiles(const std::string& root)
{
   namespace fs = std::filesystem;
   std::vector<std::string> out;
   for (const fs::directory_entry& library : fs::directory_iterator(root + "/dep_mirror/deps"))
   {
      const fs::path maps = library.path() / "regmaps";
      if (!fs::is_directory(maps))
      {
         continue;
      }
      for (const fs::directory_entry& file : fs::directory_iterator(maps))
      {
         if (file.path().extension() != ".regmap")
         {
            continue;
         }
         std::ifstream in(file.path());
         std::string line;
         std::string libraryName;
         std::string header;
         while (std::getline(in, line))
         {
            char key[64];
            char value[256];
            // Takes "key = value" lines and skips those that do not yield both parts. The value
            // ends at the first white space, and the widths leave room for the terminators.
            if (std::sscanf(line.c_str(), " %63[a-z_] = %255s", key, value) != 2)
            {
               continue;
            }
            if (std::string(key) == "library")
            {
               libraryName = value;
            }
            else if (std::string(key) == "header")
            {
               header = value;
            }
         }
         // The library's name comes from the file's contents, not from its directory, and the path
         // is relative to root.
         out.push_back("dep_mirror/deps/" + libraryName + "/includes/" + header);
      }
   }
   // Directory iteration has no specified order; sorting makes the result repeatable.
   std::sort(out.begin(), out.end());
   return out;
}

}  // namespace register_truth
