/*
 * Models a block of device registers addressed by byte offset. An access of an accepted width that
 * fits inside one register goes straight to it; other accesses are split into register fragments
 * and unclaimed bytes, or refused and recorded as strays. A Register applies its definition's
 * masks to the fragment and runs its hooks. The map owns the registers, while a sorted index and
 * the last hit, both dropped by define(), speed up the lookup.
 */
#include <board/register_file.h>

#include <algorithm>
#include <iterator>
#include <stdexcept>
#include <utility>

namespace qvsim::board
{

namespace
{

uint64_t bytesMask(unsigned bytes)
{
   // Eight bytes are handled apart because shifting a 64-bit value by 64 is undefined. Two bytes
   // give 0xFFFF.
   return bytes >= 8 ? ~0ull : ((1ull << (8 * bytes)) - 1);
}

uint64_t replicated(uint8_t byte, unsigned width)
{
   // The quotient is 0x0101010101010101, so multiplying copies the byte into every position: 0xAB
   // at width 2 gives 0xABAB.
   return (~0ull / 0xFF) * byte & bytesMask(width);
}

}  // namespace

// ---- RegisterDefinition ----

RegisterDefinition RegisterDefinition::word(std::string name, uint64_t offset, Access access,
                                            uint64_t reset)
{
   RegisterDefinition definition;
   definition.name = std::move(name);
   definition.offset = offset;
   definition.width = 4;
   definition.access = access;
   definition.reset = reset;
   return definition;
}

RegisterDefinition RegisterDefinition::readWrite(std::string name, uint64_t offset, unsigned width,
                                     uint64_t reset)
{
   RegisterDefinition definition;
   definition.name = std::move(name);
   definition.offset = offset;
   definition.width = width;
   definition.access = Access::ReadWrite;
   definition.reset = reset;
   return definition;
}

RegisterDefinition RegisterDefinition::readOnly(std::string name, uint64_t offset, unsigned width,
                                    uint64_t value)
{
   RegisterDefinition definition = readWrite(std::move(name), offset, width, value);
   definition.access = Access::ReadOnly;
   return definition;
}

RegisterDefinition RegisterDefinition::writeOnly(std::string name, uint64_t offset, unsigned width,
                                     uint64_t writeReset)
{
   // The readable value resets to 0; writeReset only seeds the record of what was last written.
   RegisterDefinition definition = readWrite(std::move(name), offset, width, 0);
   definition.access = Access::WriteOnly;
   definition.writeReset = writeReset;
   return definition;
}

RegisterDefinition RegisterDefinition::withStrobes(uint64_t mask) const
{
   // The change is made on a copy, so calls can be chained and a shared definition stays as it
   // was.
   RegisterDefinition definition = *this;
   definition.strobeMask = mask;
   return definition;
}

RegisterDefinition RegisterDefinition::withWritable(uint64_t mask) const
{
   RegisterDefinition definition = *this;
   definition.writableMask = mask;
   return definition;
}

RegisterDefinition RegisterDefinition::withWriteOneToClear(uint64_t mask) const
{
   RegisterDefinition definition = *this;
   definition.writeOneToClearMask = mask;
   return definition;
}

RegisterDefinition RegisterDefinition::withClearOnRead(uint64_t mask) const
{
   RegisterDefinition definition = *this;
   definition.clearOnReadMask = mask;
   return definition;
}

RegisterDefinition RegisterDefinition::withReserved(uint64_t mask) const
{
   RegisterDefinition definition = *this;
   definition.reservedMask = mask;
   return definition;
}

RegisterDefinition RegisterDefinition::withStrapped() const
{
   RegisterDefinition definition = *this;
   definition.strapped = true;
   return definition;
}

// ---- Register ----

Register::Register(RegisterDefinition definition) : definition_(std::move(definition))
{
   // Checked before reset(), whose masks are built from the width.
   if (definition_.width != 1 && definition_.width != 2 && definition_.width != 4 && definition_.width != 8)
   {
      throw std::invalid_argument("register " + definition_.name + ": width must be 1, 2, 4 or 8");
   }
   reset();
}

uint64_t Register::widthMask() const
{
   return bytesMask(definition_.width);
}

void Register::reset()
{
   value_ = definition_.reset & widthMask();
   written_ = (definition_.access == Access::WriteOnly ? definition_.writeReset : definition_.reset) & widthMask();
   pendingSelfClear_ = 0;
   selfClearReadsLeft_ = 0;
   writes_ = 0;
   reads_ = 0;
   ignoredWrites_ = 0;
   // The hook runs last, so it sees the reset state and what it sets is kept.
   if (definition_.onReset)
   {
      definition_.onReset(*this);
   }
}

void Register::write(unsigned part, unsigned width, uint64_t value)
{
   ++writes_;
   // The attempt counts as a write, but the written record stays and no write hook runs.
   if (definition_.access == Access::ReadOnly)
   {
      ++ignoredWrites_;
      return;
   }
   // part is the fragment's first byte within the register. Writing 0x5A at part 1, width 1,
   // covers 0xFF00 and gives data 0x5A00; bytes outside the mask keep their state.
   const uint64_t covered = bytesMask(width) << (8 * part);
   const uint64_t data = (value << (8 * part)) & covered;
   // This keeps the raw bits, including strobes and reserved ones that never reach value_ below.
   written_ = (written_ & ~covered) | data;

   WriteEvent event;
   event.data = data;
   event.byteMask = covered;
   event.strobes = data & definition_.strobeMask;
   event.width = width;

   uint64_t selfClearing = 0;
   const uint64_t fixedBits =
       definition_.strobeMask | definition_.writeOneToClearMask | definition_.reservedMask;
   // A write-only register skips this step, so its value_ does not take the written data; hooks
   // use written() or the event.
   if (definition_.access == Access::ReadWrite)
   {
      // With writable mask 0xFF and strobe mask 0x01, a one-byte write of 0x03 stores only 0x02.
      const uint64_t effective = covered & definition_.writableMask & ~fixedBits;
      value_ = (value_ & ~effective) | (data & effective);
      selfClearing = data & effective & definition_.selfClearMask;
      // A nonzero read count defers the clearing, and a new write of such bits starts the count
      // again.
      if (selfClearing != 0 && definition_.selfClearReads != 0)
      {
         pendingSelfClear_ |= selfClearing;
         selfClearReadsLeft_ = definition_.selfClearReads;
      }
   }
   // Ones clear and zeros leave alone: value 0x0F with 0x05 written becomes 0x0A where the mask
   // covers those bits. Reserved bits are exempt.
   value_ &= ~(data & definition_.writeOneToClearMask & ~definition_.reservedMask);
   if (definition_.onWrite)
   {
      definition_.onWrite(*this, event);
   }
   // Clearing waits until after the hook, so the hook still sees these bits set in the value.
   if (selfClearing != 0 && definition_.selfClearReads == 0)
   {
      value_ &= ~selfClearing;
   }
}

uint64_t Register::strayBits(unsigned part, unsigned width, uint64_t value) const
{
   const uint64_t covered = bytesMask(width) << (8 * part);
   const uint64_t data = (value << (8 * part)) & covered;
   // A reserved bit is stray when it differs from its reset value, not merely when it is set. With
   // reset 0x10 and reserved mask 0xF0, writing 0x30 reports 0x20.
   return (data ^ definition_.reset) & definition_.reservedMask & covered & widthMask();
}

// ---- RegisterFile ----

RegisterFile::RegisterFile(std::string name, uint64_t size, uint8_t unclaimedByte)
    : name_(std::move(name)), size_(size), unclaimedByte_(unclaimedByte)
{
}

const Register* RegisterFile::containing(uint64_t offset) const
{
   // upper_bound finds the first register that starts after the offset, so the one before it is
   // the only candidate.
   auto it = registers_.upper_bound(offset);
   if (it == registers_.begin())
   {
      return nullptr;
   }
   --it;
   const Register& reg = it->second;
   return offset < reg.offset() + reg.width() ? &reg : nullptr;
}

void RegisterFile::index()
{
   starts_.clear();
   ordered_.clear();
   starts_.reserve(registers_.size());
   ordered_.reserve(registers_.size());
   for (auto& [offset, reg] : registers_)
   {
      starts_.push_back(offset);
      // Pointers to map elements stay valid when other registers are added. Walking the map also
      // leaves starts_ sorted, as the binary search needs.
      ordered_.push_back(&reg);
   }
   indexed_ = true;
}

Register* RegisterFile::search(uint64_t offset)
{
   // The index is built on the first search after a define(), so defining many registers does not
   // rebuild it each time.
   if (!indexed_)
   {
      index();
   }
   const auto it = std::upper_bound(starts_.begin(), starts_.end(), offset);
   if (it == starts_.begin())
   {
      return nullptr;
   }
   Register* reg = ordered_[static_cast<size_t>(it - starts_.begin()) - 1];
   // The search ensures that the register starts at or before the offset, so the subtraction
   // cannot wrap.
   if (offset - reg->offset() >= reg->width())
   {
      return nullptr;
   }
   last_ = reg;
   return reg;
}

uint8_t RegisterFile::unclaimedRead(uint64_t offset) const
{
   return storage_.empty() ? unclaimedByte_ : storage_[offset];
}

void RegisterFile::unclaimedWrite(uint64_t offset, uint8_t byte)
{
   if (!storage_.empty())
   {
      storage_[offset] = byte;
   }
}

bool RegisterFile::accepts(bool write, uint64_t offset, unsigned width, uint64_t value)
{
   // Widths 1, 2, 4 and 8 are single bits, so the accepted set is a mask: 0xC takes 4 and 8 only.
   if ((acceptedWidths_ & width) != 0)
   {
      return true;
   }
   StrayAccess stray;
   stray.kind = StrayAccess::Kind::RefusedWidth;
   stray.write = write;
   stray.offset = offset;
   stray.width = width;
   stray.value = value;
   strays_.push_back(stray);
   return false;
}

void RegisterFile::noteReservedBits(const Register& reg, uint64_t offset, unsigned part,
                                    unsigned width, uint64_t value)
{
   const uint64_t bits = reg.strayBits(part, width, value);
   if (bits == 0)
   {
      return;
   }
   StrayAccess stray;
   stray.kind = StrayAccess::Kind::ReservedBits;
   stray.offset = offset;
   stray.width = width;
   stray.value = value;
   stray.bits = bits;
   stray.name = reg.name();
   strays_.push_back(stray);
}

uint64_t RegisterFile::read(uint64_t offset, unsigned width)
{
   // The common access: an accepted width inside one register.
   if ((acceptedWidths_ & width) != 0)
   {
      Register* reg = find(offset);
      // An access that runs past the register's end must be split, so it falls through to
      // readParts().
      if (reg != nullptr && offset + width <= reg->offset() + reg->width())
      {
         return reg->read(static_cast<unsigned>(offset - reg->offset()), width);
      }
   }
   return readParts(offset, width);
}

uint64_t RegisterFile::readParts(uint64_t offset, unsigned width)
{
   // A refused read records the fill pattern it returns, and no register or read hook is touched.
   if (!accepts(false, offset, width, replicated(unclaimedByte_, width)))
   {
      return replicated(unclaimedByte_, width);
   }
   uint64_t result = 0;
   bool unclaimed = false;
   // Reading 4 bytes at 0x10 with a 2-byte register there and nothing after it takes two bytes in
   // the first pass, then the bytes at 0x12 and 0x13, shifted by 16 and 24.
   for (uint64_t at = offset, end = offset + width; at < end;)
   {
      Register* reg = find(at);
      if (reg == nullptr)
      {
         result |= static_cast<uint64_t>(unclaimedRead(at)) << (8 * (at - offset));
         // Bytes backed by storage are not unclaimed. The flag makes an access count once, however
         // many bytes miss.
         unclaimed = unclaimed || storage_.empty();
         ++at;
         continue;
      }
      const uint64_t stop = std::min(end, reg->offset() + reg->width());
      const unsigned part = static_cast<unsigned>(at - reg->offset());
      const unsigned bytes = static_cast<unsigned>(stop - at);
      result |= reg->read(part, bytes) << (8 * (at - offset));
      at = stop;
   }
   if (unclaimed)
   {
      ++unclaimed_;
   }
   return result;
}

void RegisterFile::write(uint64_t offset, unsigned width, uint64_t value)
{
   if ((acceptedWidths_ & width) != 0)
   {
      Register* reg = find(offset);
      if (reg != nullptr && offset + width <= reg->offset() + reg->width())
      {
         const unsigned part = static_cast<unsigned>(offset - reg->offset());
         // Bits above the access width are dropped, so they cannot show up as reserved-bit strays.
         const uint64_t fragment = value & bytesMask(width);
         noteReservedBits(*reg, offset, part, width, fragment);
         reg->write(part, width, fragment);
         return;
      }
   }
   writeParts(offset, width, value);
}

void RegisterFile::writeParts(uint64_t offset, unsigned width, uint64_t value)
{
   if (!accepts(true, offset, width, value))
   {
      return;
   }
   bool unclaimed = false;
   for (uint64_t at = offset, end = offset + width; at < end;)
   {
      Register* reg = find(at);
      if (reg == nullptr)
      {
         unclaimedWrite(at, static_cast<uint8_t>(value >> (8 * (at - offset))));
         unclaimed = unclaimed || storage_.empty();
         ++at;
         continue;
      }
      const uint64_t stop = std::min(end, reg->offset() + reg->width());
      const unsigned part = static_cast<unsigned>(at - reg->offset());
      const unsigned bytes = static_cast<unsigned>(stop - at);
      // Each fragment is moved down to bit 0: if 0x11223344 is split after two bytes, the second
      // fragment is 0x1122.
      const uint64_t fragment = (value >> (8 * (at - offset))) & bytesMask(bytes);
      noteReservedBits(*reg, at, part, bytes, fragment);
      reg->write(part, bytes, fragment);
      at = stop;
   }
   if (unclaimed)
   {
      ++unclaimed_;
   }
}

Register& RegisterFile::define(RegisterDefinition definition)
{
   Register added(std::move(definition));
   const uint64_t offset = added.offset();
   const uint64_t end = offset + added.width();
   // The checks come before the map is changed, so a definition that throws leaves the block as it
   // was.
   if (end > size_)
   {
      throw std::invalid_argument(name_ + ": register " + added.name() + " lies outside the block");
   }
   // Only the neighbours can overlap: the register that starts before `offset` and the
   // first one after it (a register at `offset` itself is replaced).
   auto next = registers_.lower_bound(offset);
   if (next != registers_.begin())
   {
      const Register& before = std::prev(next)->second;
      if (before.offset() + before.width() > offset)
      {
         throw std::invalid_argument(name_ + ": register " + added.name() + " overlaps " +
                                     before.name());
      }
   }
   // The replaced register is skipped, but its follower still counts: a 4-byte register at 0x10 is
   // refused if another starts at 0x12.
   auto after = (next != registers_.end() && next->first == offset) ? std::next(next) : next;
   if (after != registers_.end() && after->first < end)
   {
      throw std::invalid_argument(name_ + ": register " + added.name() + " overlaps " +
                                  after->second.name());
   }
   // Without this, search() would miss the new register.
   indexed_ = false;
   last_ = nullptr;
   // The reference stays good as other registers are added; defining the same offset again assigns
   // to this same object.
   return registers_.insert_or_assign(offset, std::move(added)).first->second;
}

void RegisterFile::define(const std::vector<RegisterDefinition>& definitions)
{
   for (const RegisterDefinition& definition : definitions)
   {
      // If one definition throws, those before it stay defined.
      define(definition);
   }
}

bool RegisterFile::has(uint64_t offset) const
{
   // Only a start offset matches: with a 4-byte register at 0x10, has(0x12) is false, while
   // containing(0x12) finds it.
   return registers_.count(offset) != 0;
}

Register& RegisterFile::at(uint64_t offset)
{
   auto it = registers_.find(offset);
   if (it == registers_.end())
   {
      throw std::out_of_range(name_ + ": no register at this offset");
   }
   return it->second;
}

const Register& RegisterFile::at(uint64_t offset) const
{
   auto it = registers_.find(offset);
   if (it == registers_.end())
   {
      throw std::out_of_range(name_ + ": no register at this offset");
   }
   return it->second;
}

std::vector<const Register*> RegisterFile::registers() const
{
   std::vector<const Register*> out;
   for (const auto& [offset, reg] : registers_)
   {
      out.push_back(&reg);
   }
   return out;
}

void RegisterFile::onWrite(uint64_t offset, std::function<void(Register&, const WriteEvent&)> hook)
{
   // The offset must be a register's start, or at() throws.
   at(offset).setOnWrite(std::move(hook));
}

void RegisterFile::onRead(uint64_t offset, std::function<void(Register&)> hook)
{
   at(offset).setOnRead(std::move(hook));
}

void RegisterFile::reset()
{
   // Registers reset in offset order, running their reset hooks, before the counter and strays are
   // cleared; traces those hooks leave there are dropped too.
   for (auto& [offset, reg] : registers_)
   {
      reg.reset();
   }
   unclaimed_ = 0;
   strays_.clear();
   // Storage returns to zero, not to the unclaimed fill byte, and keeps its size.
   std::fill(storage_.begin(), storage_.end(), 0);
}

}  // namespace qvsim::board
