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
   return bytes >= 8 ? ~0ull : ((1ull << (8 * bytes)) - 1);
}

uint64_t replicated(uint8_t byte, unsigned width)
{
   return (~0ull / 0xFF) * byte & bytesMask(width);
}

}  // namespace

// ---- RegisterSpec ----

RegisterSpec RegisterSpec::readWrite(std::string name, uint64_t offset, unsigned width,
                                     uint64_t reset)
{
   RegisterSpec spec;
   spec.name = std::move(name);
   spec.offset = offset;
   spec.width = width;
   spec.access = Access::ReadWrite;
   spec.reset = reset;
   return spec;
}

RegisterSpec RegisterSpec::readOnly(std::string name, uint64_t offset, unsigned width,
                                    uint64_t value)
{
   RegisterSpec spec = readWrite(std::move(name), offset, width, value);
   spec.access = Access::ReadOnly;
   return spec;
}

RegisterSpec RegisterSpec::writeOnly(std::string name, uint64_t offset, unsigned width,
                                     uint64_t writeReset)
{
   RegisterSpec spec = readWrite(std::move(name), offset, width, 0);
   spec.access = Access::WriteOnly;
   spec.writeReset = writeReset;
   return spec;
}

RegisterSpec RegisterSpec::withStrobes(uint64_t mask) const
{
   RegisterSpec spec = *this;
   spec.strobeMask = mask;
   return spec;
}

RegisterSpec RegisterSpec::withWritable(uint64_t mask) const
{
   RegisterSpec spec = *this;
   spec.writableMask = mask;
   return spec;
}

RegisterSpec RegisterSpec::withWriteOneToClear(uint64_t mask) const
{
   RegisterSpec spec = *this;
   spec.writeOneToClearMask = mask;
   return spec;
}

RegisterSpec RegisterSpec::withClearOnRead(uint64_t mask) const
{
   RegisterSpec spec = *this;
   spec.clearOnReadMask = mask;
   return spec;
}

RegisterSpec RegisterSpec::withReserved(uint64_t mask) const
{
   RegisterSpec spec = *this;
   spec.reservedMask = mask;
   return spec;
}

RegisterSpec RegisterSpec::withStrapped() const
{
   RegisterSpec spec = *this;
   spec.strapped = true;
   return spec;
}

// ---- Register ----

Register::Register(RegisterSpec spec) : spec_(std::move(spec))
{
   if (spec_.width != 1 && spec_.width != 2 && spec_.width != 4 && spec_.width != 8)
   {
      throw std::invalid_argument("register " + spec_.name + ": width must be 1, 2, 4 or 8");
   }
   reset();
}

uint64_t Register::widthMask() const
{
   return bytesMask(spec_.width);
}

void Register::reset()
{
   value_ = spec_.reset & widthMask();
   written_ = (spec_.access == Access::WriteOnly ? spec_.writeReset : spec_.reset) & widthMask();
   pendingSelfClear_ = 0;
   selfClearReadsLeft_ = 0;
   writes_ = 0;
   reads_ = 0;
   ignoredWrites_ = 0;
   if (spec_.onReset)
   {
      spec_.onReset(*this);
   }
}

uint64_t Register::read(unsigned part, unsigned width)
{
   ++reads_;
   if (spec_.onRead)
   {
      spec_.onRead(*this);
   }
   const uint64_t result = (value_ >> (8 * part)) & bytesMask(width);
   if (pendingSelfClear_ != 0 && selfClearReadsLeft_ != 0 && --selfClearReadsLeft_ == 0)
   {
      value_ &= ~pendingSelfClear_;
      pendingSelfClear_ = 0;
   }
   value_ &= ~(spec_.clearOnReadMask & (bytesMask(width) << (8 * part)));
   return result;
}

void Register::write(unsigned part, unsigned width, uint64_t value)
{
   ++writes_;
   if (spec_.access == Access::ReadOnly)
   {
      ++ignoredWrites_;
      return;
   }
   const uint64_t covered = bytesMask(width) << (8 * part);
   const uint64_t data = (value << (8 * part)) & covered;
   written_ = (written_ & ~covered) | data;

   WriteEvent event;
   event.data = data;
   event.byteMask = covered;
   event.strobes = data & spec_.strobeMask;
   event.width = width;

   uint64_t selfClearing = 0;
   const uint64_t fixedBits =
       spec_.strobeMask | spec_.writeOneToClearMask | spec_.reservedMask;
   if (spec_.access == Access::ReadWrite)
   {
      const uint64_t effective = covered & spec_.writableMask & ~fixedBits;
      value_ = (value_ & ~effective) | (data & effective);
      selfClearing = data & effective & spec_.selfClearMask;
      if (selfClearing != 0 && spec_.selfClearReads != 0)
      {
         pendingSelfClear_ |= selfClearing;
         selfClearReadsLeft_ = spec_.selfClearReads;
      }
   }
   value_ &= ~(data & spec_.writeOneToClearMask & ~spec_.reservedMask);
   if (spec_.onWrite)
   {
      spec_.onWrite(*this, event);
   }
   if (selfClearing != 0 && spec_.selfClearReads == 0)
   {
      value_ &= ~selfClearing;
   }
}

uint64_t Register::strayBits(unsigned part, unsigned width, uint64_t value) const
{
   const uint64_t covered = bytesMask(width) << (8 * part);
   const uint64_t data = (value << (8 * part)) & covered;
   return (data ^ spec_.reset) & spec_.reservedMask & covered & widthMask();
}

// ---- RegisterFile ----

RegisterFile::RegisterFile(std::string name, uint64_t size, uint8_t unclaimedByte)
    : name_(std::move(name)), size_(size), unclaimedByte_(unclaimedByte)
{
}

const Register* RegisterFile::containing(uint64_t offset) const
{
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
      ordered_.push_back(&reg);
   }
   indexed_ = true;
}

Register* RegisterFile::find(uint64_t offset)
{
   // Below its start the difference wraps to a large number, so one compare checks both ends.
   if (last_ != nullptr && offset - last_->offset() < last_->width())
   {
      return last_;
   }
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
      if (reg != nullptr && offset + width <= reg->offset() + reg->width())
      {
         return reg->read(static_cast<unsigned>(offset - reg->offset()), width);
      }
   }
   return readParts(offset, width);
}

uint64_t RegisterFile::readParts(uint64_t offset, unsigned width)
{
   if (!accepts(false, offset, width, replicated(unclaimedByte_, width)))
   {
      return replicated(unclaimedByte_, width);
   }
   uint64_t result = 0;
   bool unclaimed = false;
   for (uint64_t at = offset, end = offset + width; at < end;)
   {
      Register* reg = find(at);
      if (reg == nullptr)
      {
         result |= static_cast<uint64_t>(unclaimedRead(at)) << (8 * (at - offset));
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
         const uint64_t piece = value & bytesMask(width);
         noteReservedBits(*reg, offset, part, width, piece);
         reg->write(part, width, piece);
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
      const uint64_t piece = (value >> (8 * (at - offset))) & bytesMask(bytes);
      noteReservedBits(*reg, at, part, bytes, piece);
      reg->write(part, bytes, piece);
      at = stop;
   }
   if (unclaimed)
   {
      ++unclaimed_;
   }
}

Register& RegisterFile::define(RegisterSpec spec)
{
   Register added(std::move(spec));
   const uint64_t offset = added.offset();
   const uint64_t end = offset + added.width();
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
   auto after = (next != registers_.end() && next->first == offset) ? std::next(next) : next;
   if (after != registers_.end() && after->first < end)
   {
      throw std::invalid_argument(name_ + ": register " + added.name() + " overlaps " +
                                  after->second.name());
   }
   indexed_ = false;
   last_ = nullptr;
   return registers_.insert_or_assign(offset, std::move(added)).first->second;
}

void RegisterFile::define(const std::vector<RegisterSpec>& specs)
{
   for (const RegisterSpec& spec : specs)
   {
      define(spec);
   }
}

bool RegisterFile::has(uint64_t offset) const
{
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
   at(offset).setOnWrite(std::move(hook));
}

void RegisterFile::onRead(uint64_t offset, std::function<void(Register&)> hook)
{
   at(offset).setOnRead(std::move(hook));
}

void RegisterFile::reset()
{
   for (auto& [offset, reg] : registers_)
   {
      reg.reset();
   }
   unclaimed_ = 0;
   strays_.clear();
   std::fill(storage_.begin(), storage_.end(), 0);
}

}  // namespace qvsim::board
