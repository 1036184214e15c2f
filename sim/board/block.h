// Block models of the simulated board: each one answers the accesses to one region of a BAR.
//
// A Block sees offsets relative to the start of its region and accesses of 1, 2, 4 or 8
// bytes that lie wholly inside the region. The BAR that owns it (qvsim::board::Bar, bar.h)
// calls it under the BAR's lock, one access at a time, so a block keeps no lock of its own;
// test and model code that touches a block's state from outside an access takes the same
// lock (Bar::lock()).
#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace qvsim::board
{

class RegisterFile;

class Block
{
public:
   virtual ~Block() = default;
   // A short name, used in the access log ("bridge", "timing", ...).
   virtual std::string name() const = 0;
   // The block as a register file (register_file.h), or null when it is none.
   virtual RegisterFile* registerFile() { return nullptr; }
   virtual const RegisterFile* registerFile() const { return nullptr; }
   virtual uint64_t read(uint64_t offset, unsigned width) = 0;
   virtual void write(uint64_t offset, unsigned width, uint64_t value) = 0;
};

// Plain memory (little-endian): what is written reads back, nothing else happens. Used for
// regions whose behaviour a later model fills in.
class StorageBlock : public Block
{
public:
   StorageBlock(std::string name, uint64_t size) : name_(std::move(name)), bytes_(size, 0) {}

   std::string name() const override { return name_; }
   uint64_t read(uint64_t offset, unsigned width) override
   {
      uint64_t value = 0;
      if (offset + width <= bytes_.size())
      {
         std::memcpy(&value, bytes_.data() + offset, width);
      }
      return value;
   }
   void write(uint64_t offset, unsigned width, uint64_t value) override
   {
      if (offset + width <= bytes_.size())
      {
         std::memcpy(bytes_.data() + offset, &value, width);
      }
   }
   uint64_t size() const { return bytes_.size(); }

private:
   std::string name_;
   std::vector<uint8_t> bytes_;
};

}  // namespace qvsim::board
