// A block made of registers, each with its own hardware behaviour.
//
// A register covers `width` bytes (1, 2, 4 or 8) at `offset` in the block. Accesses may be
// narrower than the register (a 16-bit read of a 32-bit register reads its low or high half,
// an 8-bit write changes one byte); an access that spans several registers is split into one
// part per register. Bytes that belong to no register read as `unclaimedByte` and ignore
// writes; those accesses are counted.
//
// Each register has two sides:
//  - the read side (`value`): what a read returns;
//  - the write side (`written`): the last value written, merged byte by byte.
// Access kinds:
//  - ReadWrite (write-through): a write changes the read side in the bits of `writableMask`
//    (the other bits are the hardware's own, e.g. a done bit) and reads return it;
//  - ReadOnly: writes are ignored (and counted); the model or a test sets the value;
//  - WriteOnly: writes reach only the write side; reads return the read side, which the
//    model or a test sets (a status word that shares its address with a command word, or 0).
// Per-bit behaviour on writes (ReadWrite):
//  - strobeMask: a 1 written there acts (the hook sees it) but is never stored: reads give 0;
//  - selfClearMask: a 1 written there is stored (the hook sees it in the value) and clears
//    by itself `selfClearReads` reads later (0: right after the write hook).
// Hooks: onWrite runs after the write was applied, with the part written; onRead runs before
// the value is taken, so the model can update it (a busy bit that counts down, a done bit).
// Hooks run inside the access, under the BAR's lock, and may change any register of the
// board through the model's own methods.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include <board/block.h>

namespace qvsim::board
{

enum class Access
{
   ReadWrite,
   ReadOnly,
   WriteOnly,
};

class Register;

// One write as a register's hook sees it: the bytes written, aligned to the register.
struct WriteEvent
{
   uint64_t data = 0;      // the written bytes in their register position
   uint64_t byteMask = 0;  // the register bits the access covered
   uint64_t strobes = 0;   // strobe bits written as 1
   unsigned width = 0;     // access width in bytes
};

struct RegisterSpec
{
   std::string name;
   uint64_t offset = 0;
   unsigned width = 4;
   Access access = Access::ReadWrite;
   uint64_t reset = 0;       // read side after reset (ReadWrite: also the write side)
   uint64_t writeReset = 0;  // WriteOnly: write side after reset
   uint64_t writableMask = ~0ull;
   uint64_t strobeMask = 0;
   uint64_t selfClearMask = 0;
   unsigned selfClearReads = 0;
   std::function<void(Register&, const WriteEvent&)> onWrite;
   std::function<void(Register&)> onRead;
};

class Register
{
public:
   explicit Register(RegisterSpec spec);

   const RegisterSpec& spec() const { return spec_; }
   const std::string& name() const { return spec_.name; }
   uint64_t offset() const { return spec_.offset; }
   unsigned width() const { return spec_.width; }
   uint64_t widthMask() const;

   // Read side and write side, without side effects.
   uint64_t value() const { return value_; }
   uint64_t written() const { return written_; }
   // Model and test access: sets the read side as it is (no masks, no hooks).
   void setValue(uint64_t value) { value_ = value & widthMask(); }
   void setBits(uint64_t mask, bool on) { setValue(on ? (value_ | mask) : (value_ & ~mask)); }

   void setOnWrite(std::function<void(Register&, const WriteEvent&)> hook)
   {
      spec_.onWrite = std::move(hook);
   }
   void setOnRead(std::function<void(Register&)> hook) { spec_.onRead = std::move(hook); }

   uint64_t writeCount() const { return writes_; }
   uint64_t readCount() const { return reads_; }
   uint64_t ignoredWrites() const { return ignoredWrites_; }

   void reset();

   // An access of `width` bytes at byte `part` of the register (the caller keeps it inside).
   uint64_t read(unsigned part, unsigned width);
   void write(unsigned part, unsigned width, uint64_t value);

private:
   RegisterSpec spec_;
   uint64_t value_ = 0;
   uint64_t written_ = 0;
   uint64_t pendingSelfClear_ = 0;
   unsigned selfClearReadsLeft_ = 0;
   uint64_t writes_ = 0;
   uint64_t reads_ = 0;
   uint64_t ignoredWrites_ = 0;
};

class RegisterFile : public Block
{
public:
   RegisterFile(std::string name, uint64_t size, uint8_t unclaimedByte = 0);

   std::string name() const override { return name_; }
   uint64_t size() const { return size_; }
   uint64_t read(uint64_t offset, unsigned width) override;
   void write(uint64_t offset, unsigned width, uint64_t value) override;

   // Adds a register, or replaces the one at the same offset (a later model refining a
   // register of an earlier one). Registers must not overlap and must lie inside the block.
   Register& define(RegisterSpec spec);
   void define(const std::vector<RegisterSpec>& specs);
   bool has(uint64_t offset) const;
   // The register at exactly this offset; throws std::out_of_range when there is none.
   Register& at(uint64_t offset);
   const Register& at(uint64_t offset) const;
   std::vector<const Register*> registers() const;

   // Hooks added after definition (replace the earlier hook of that kind).
   void onWrite(uint64_t offset, std::function<void(Register&, const WriteEvent&)> hook);
   void onRead(uint64_t offset, std::function<void(Register&)> hook);

   // Shorthands of at(offset).
   uint64_t value(uint64_t offset) const { return at(offset).value(); }
   uint64_t written(uint64_t offset) const { return at(offset).written(); }
   void setValue(uint64_t offset, uint64_t value) { at(offset).setValue(value); }

   // Every register back to its reset state; the counters restart.
   void reset();
   uint64_t unclaimedAccesses() const { return unclaimed_; }

private:
   Register* find(uint64_t offset);

   std::string name_;
   uint64_t size_;
   uint8_t unclaimedByte_;
   std::map<uint64_t, Register> registers_;
   uint64_t unclaimed_ = 0;
};

}  // namespace qvsim::board
