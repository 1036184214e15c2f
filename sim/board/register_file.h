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
// Per-bit behaviour on writes (ReadWrite unless said otherwise):
//  - strobeMask: a 1 written there acts (the hook sees it) but is never stored: reads give 0;
//  - selfClearMask: a 1 written there is stored (the hook sees it in the value) and clears
//    by itself `selfClearReads` reads later (0: right after the write hook);
//  - writeOneToClearMask (ReadWrite and WriteOnly): a 1 written there clears the read side's
//    bit (a latched status bit), a 0 leaves it; the bit is never set by a write;
//  - reservedMask: the bits keep their reset value whatever is written; a write that puts
//    anything else there is logged as stray (strays()).
// Per-bit behaviour on reads:
//  - clearOnReadMask: a read returns the bits, then clears those of the bytes it covered.
// A strapped register takes its reset value from the board's configuration (an identity word,
// a strap) rather than from the chip's reset; the check of the board against the generated
// register maps (tests/simboard/register_truth.h) does not compare its reset value.
// Hooks: onWrite runs after the write was applied, with the part written; onRead runs before
// the value is taken, so the model can update it (a busy bit that counts down, a done bit);
// onReset runs after the register went back to its reset state.
// Hooks run inside the access, under the BAR's lock, and may change any register of the
// board through the model's own methods.
//
// Access sizes: a file accepts accesses of the widths set in acceptWidths() (all four by
// default). An access of another width reaches no register: a read answers `unclaimedByte`
// in every byte, a write is dropped; both are logged as stray.
//
// A file whose behaviour is not modelled yet beyond its registers may keep its unclaimed bytes
// as plain memory (storeUnclaimedBytes()): they then read back what was written.
//
// Declaring registers: the factories and modifiers of RegisterDefinition, for example
//    file.define(RegisterDefinition::readWrite("IrqStatus", 0x40, 4)
//                    .withWriteOneToClear(0x0000FFFF)
//                    .withReserved(0xFFFF0000));
//    file.define(RegisterDefinition::readOnly("FifoErrors", 0x44, 4).withClearOnRead(0xFF));
//    file.acceptWidths(kAccess32);  // a block that takes 32-bit accesses only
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

// The access widths a register file accepts, one bit per width in bytes.
enum AccessWidths : unsigned
{
   kAccess8 = 1,
   kAccess16 = 2,
   kAccess32 = 4,
   kAccess64 = 8,
   kAnyAccess = kAccess8 | kAccess16 | kAccess32 | kAccess64,
};

// An access that the file refused or that wrote reserved bits.
struct StrayAccess
{
   enum class Kind
   {
      ReservedBits,  // a write put other values than their reset value into reserved bits
      RefusedWidth,  // an access of a width the file does not accept
   };
   Kind kind = Kind::ReservedBits;
   bool write = true;
   uint64_t offset = 0;  // of the access, in the file
   unsigned width = 0;   // bytes
   uint64_t value = 0;   // written, or returned by a refused read
   uint64_t bits = 0;    // ReservedBits: the reserved bits written otherwise, in register position
   std::string name;     // ReservedBits: the register
};

struct RegisterDefinition
{
   // Factories of the three access kinds and modifiers that return a changed copy.
   // A 32-bit register of the given access and reset value.
   static RegisterDefinition word(std::string name, uint64_t offset, Access access,
                                  uint64_t reset = 0);
   static RegisterDefinition readWrite(std::string name, uint64_t offset, unsigned width,
                                 uint64_t reset = 0);
   static RegisterDefinition readOnly(std::string name, uint64_t offset, unsigned width,
                                uint64_t value = 0);
   // Write side and read side apart; the read side starts at 0.
   static RegisterDefinition writeOnly(std::string name, uint64_t offset, unsigned width,
                                 uint64_t writeReset = 0);
   RegisterDefinition withStrobes(uint64_t mask) const;
   RegisterDefinition withWritable(uint64_t mask) const;
   RegisterDefinition withWriteOneToClear(uint64_t mask) const;
   RegisterDefinition withClearOnRead(uint64_t mask) const;
   RegisterDefinition withReserved(uint64_t mask) const;
   RegisterDefinition withStrapped() const;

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
   uint64_t writeOneToClearMask = 0;
   uint64_t clearOnReadMask = 0;
   uint64_t reservedMask = 0;
   bool strapped = false;
   std::function<void(Register&, const WriteEvent&)> onWrite;
   std::function<void(Register&)> onRead;
   // Runs at the end of reset(), for a model that keeps state of its own beside the register.
   std::function<void(Register&)> onReset;
};

class Register
{
public:
   explicit Register(RegisterDefinition definition);

   const RegisterDefinition& definition() const { return definition_; }
   const std::string& name() const { return definition_.name; }
   uint64_t offset() const { return definition_.offset; }
   unsigned width() const { return definition_.width; }
   uint64_t widthMask() const;

   // Read side and write side, without side effects.
   uint64_t value() const { return value_; }
   uint64_t written() const { return written_; }
   // Model and test access: sets the read side as it is (no masks, no hooks).
   void setValue(uint64_t value) { value_ = value & widthMask(); }
   void setBits(uint64_t mask, bool on) { setValue(on ? (value_ | mask) : (value_ & ~mask)); }

   void setOnWrite(std::function<void(Register&, const WriteEvent&)> hook)
   {
      definition_.onWrite = std::move(hook);
   }
   void setOnRead(std::function<void(Register&)> hook) { definition_.onRead = std::move(hook); }

   uint64_t writeCount() const { return writes_; }
   uint64_t readCount() const { return reads_; }
   uint64_t ignoredWrites() const { return ignoredWrites_; }

   // The reserved bits that a write of `value` (`width` bytes at byte `part`) puts at other
   // values than their reset value, in register position.
   uint64_t strayBits(unsigned part, unsigned width, uint64_t value) const;

   void reset();

   // An access of `width` bytes at byte `part` of the register (the caller keeps it inside).
   // The read is inline: it is the step of every register read of the board.
   uint64_t read(unsigned part, unsigned width)
   {
      ++reads_;
      if (definition_.onRead)
      {
         definition_.onRead(*this);
      }
      const uint64_t mask = kWidthMasks[width];
      const uint64_t result = (value_ >> (8 * part)) & mask;
      if (pendingSelfClear_ != 0 && selfClearReadsLeft_ != 0 && --selfClearReadsLeft_ == 0)
      {
         value_ &= ~pendingSelfClear_;
         pendingSelfClear_ = 0;
      }
      value_ &= ~(definition_.clearOnReadMask & (mask << (8 * part)));
      return result;
   }
   void write(unsigned part, unsigned width, uint64_t value);

private:
   // The mask of an access width in bytes (1, 2, 4 or 8), by table.
   static constexpr uint64_t kWidthMasks[9] = {0,
                                               0xFF,
                                               0xFFFF,
                                               0xFFFFFF,
                                               0xFFFFFFFF,
                                               0xFFFFFFFFFF,
                                               0xFFFFFFFFFFFF,
                                               0xFFFFFFFFFFFFFF,
                                               ~0ull};

   RegisterDefinition definition_;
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
   RegisterFile* registerFile() override { return this; }
   const RegisterFile* registerFile() const override { return this; }
   uint64_t size() const { return size_; }
   uint64_t read(uint64_t offset, unsigned width) override;
   void write(uint64_t offset, unsigned width, uint64_t value) override;

   // Adds a register, or replaces the one at the same offset (a later model refining a
   // register of an earlier one). Registers must not overlap and must lie inside the block;
   // a refused definition throws std::invalid_argument and changes nothing. O(log n).
   Register& define(RegisterDefinition definition);
   void define(const std::vector<RegisterDefinition>& definitions);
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

   // The access widths the file accepts (AccessWidths bits; kAnyAccess by default).
   void acceptWidths(unsigned widths) { acceptedWidths_ = widths; }
   unsigned acceptedWidths() const { return acceptedWidths_; }
   // Bytes of no register read back what was written (0 after a reset) and are not counted
   // as unclaimed.
   void storeUnclaimedBytes() { storage_.assign(size_, 0); }

   // The register that holds byte `offset`, or null.
   const Register* containing(uint64_t offset) const;

   // Every register back to its reset state; the counters and the stray log restart.
   void reset();
   uint64_t unclaimedAccesses() const { return unclaimed_; }
   const std::vector<StrayAccess>& strays() const { return strays_; }
   void clearStrays() { strays_.clear(); }

private:
   // The register that holds byte `offset`, or null: the one found last when it does (accesses
   // come in runs on one register), else the search.
   Register* find(uint64_t offset)
   {
      // Below its start the difference wraps to a large number, so one compare checks both ends.
      if (last_ != nullptr && offset - last_->offset() < last_->width())
      {
         return last_;
      }
      return search(offset);
   }
   Register* search(uint64_t offset);
   // The ordered lookup table, rebuilt after define() changed the registers.
   void index();
   uint64_t readParts(uint64_t offset, unsigned width);
   void writeParts(uint64_t offset, unsigned width, uint64_t value);
   uint8_t unclaimedRead(uint64_t offset) const;
   void unclaimedWrite(uint64_t offset, uint8_t byte);
   bool accepts(bool write, uint64_t offset, unsigned width, uint64_t value);
   void noteReservedBits(const Register& reg, uint64_t offset, unsigned part, unsigned width,
                         uint64_t value);

   std::string name_;
   uint64_t size_;
   uint8_t unclaimedByte_;
   std::map<uint64_t, Register> registers_;
   // The registers by offset in one flat array (starts_[i] is ordered_[i]'s offset), so an
   // access finds its register by a binary search over a contiguous array; accesses come in
   // runs on one register (polls, data ports), so the one found last is tried first. Built at
   // the first access after define(); accesses run under the BAR's lock.
   std::vector<uint64_t> starts_;
   std::vector<Register*> ordered_;
   Register* last_ = nullptr;
   bool indexed_ = false;
   unsigned acceptedWidths_ = kAnyAccess;
   uint64_t unclaimed_ = 0;
   std::vector<StrayAccess> strays_;
   std::vector<uint8_t> storage_;  // storeUnclaimedBytes(): the bytes of no register
};

}  // namespace qvsim::board
