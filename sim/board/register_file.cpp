#include <board/register_file.h>

#include <algorithm>
#include <stdexcept>

namespace qvsim::board
{

namespace
{

uint64_t bytesMask(unsigned bytes)
{
   return bytes >= 8 ? ~0ull : ((1ull << (8 * bytes)) - 1);
}

}  // namespace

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
   if (spec_.access == Access::ReadWrite)
   {
      const uint64_t effective = covered & spec_.writableMask & ~spec_.strobeMask;
      value_ = (value_ & ~effective) | (data & effective);
      selfClearing = data & effective & spec_.selfClearMask;
      if (selfClearing != 0 && spec_.selfClearReads != 0)
      {
         pendingSelfClear_ |= selfClearing;
         selfClearReadsLeft_ = spec_.selfClearReads;
      }
   }
   if (spec_.onWrite)
   {
      spec_.onWrite(*this, event);
   }
   if (selfClearing != 0 && spec_.selfClearReads == 0)
   {
      value_ &= ~selfClearing;
   }
}

// ---- RegisterFile ----

RegisterFile::RegisterFile(std::string name, uint64_t size, uint8_t unclaimedByte)
    : name_(std::move(name)), size_(size), unclaimedByte_(unclaimedByte)
{
}

Register* RegisterFile::find(uint64_t offset)
{
   auto it = registers_.upper_bound(offset);
   if (it == registers_.begin())
   {
      return nullptr;
   }
   --it;
   Register& reg = it->second;
   return offset < reg.offset() + reg.width() ? &reg : nullptr;
}

uint64_t RegisterFile::read(uint64_t offset, unsigned width)
{
   uint64_t result = 0;
   bool unclaimed = false;
   for (uint64_t at = offset, end = offset + width; at < end;)
   {
      Register* reg = find(at);
      if (reg == nullptr)
      {
         result |= static_cast<uint64_t>(unclaimedByte_) << (8 * (at - offset));
         unclaimed = true;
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
   bool unclaimed = false;
   for (uint64_t at = offset, end = offset + width; at < end;)
   {
      Register* reg = find(at);
      if (reg == nullptr)
      {
         unclaimed = true;
         ++at;
         continue;
      }
      const uint64_t stop = std::min(end, reg->offset() + reg->width());
      const unsigned part = static_cast<unsigned>(at - reg->offset());
      const unsigned bytes = static_cast<unsigned>(stop - at);
      reg->write(part, bytes, (value >> (8 * (at - offset))) & bytesMask(bytes));
      at = stop;
   }
   if (unclaimed)
   {
      ++unclaimed_;
   }
}

Register& RegisterFile::define(RegisterSpec spec)
{
   const uint64_t offset = spec.offset;
   const uint64_t end = offset + spec.width;
   if (end > size_)
   {
      throw std::invalid_argument(name_ + ": register " + spec.name + " lies outside the block");
   }
   registers_.erase(offset);
   for (const auto& [start, reg] : registers_)
   {
      if (start < end && offset < start + reg.width())
      {
         throw std::invalid_argument(name_ + ": register " + spec.name + " overlaps " + reg.name());
      }
   }
   return registers_.emplace(offset, Register(std::move(spec))).first->second;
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
}

}  // namespace qvsim::board
