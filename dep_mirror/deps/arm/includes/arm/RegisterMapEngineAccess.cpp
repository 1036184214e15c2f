// The register-level half of the engine: the record primitives on a soft copy, the hardware
// access by the register's width and path, and the steps that flush, refresh, read and write
// one register. Under the fuzzer this file gives its edges but not its comparisons (see the
// library's CMakeLists.txt).
#include <arm/RegisterMapEngine.h>
#include <arm/RegisterMapEngineInternal.h>

#include <qvsdbg/qvsdbg.h>

namespace arm
{

using namespace engine_detail;
// ---------------------------------------------------------------------------------------
// RegisterRecord primitives
// ---------------------------------------------------------------------------------------

uint64_t RegisterRecord::getBits(uint8_t lsb, uint8_t width) const
{
   return (_softCopy >> lsb) & widthMask(width);
}

// Only the soft copy changes here; the hardware sees the new value when flushStep writes the
// record. Bits outside the field keep their values.
void RegisterRecord::setBits(uint8_t lsb, uint8_t width, bool nonZeroRule, uint64_t value)
{
   // The non-zero rule turns any non-zero value of a one-bit field into 1. A value of 2 gives 1
   // under the rule, but 0 without it, because masking keeps only bit 0.
   const uint64_t fieldValue =
       (width == 1 && nonZeroRule) ? (value != 0 ? 1u : 0u) : (value & widthMask(width));
   const uint64_t mask = widthMask(width) << lsb;
   const uint64_t registerMask = widthMask(_owner->_description.registers[_index].width);
   // The field's old bits are cleared, the new ones inserted, and whatever lies past the
   // register's width is dropped. With lsb 4, width 3 and value 0xA, the field value is 2 and the
   // mask 0x70, so a soft copy of 0xFF becomes 0xAF.
   const uint64_t next = ((_softCopy & ~mask) | (fieldValue << lsb)) & registerMask;
   // Storing an equal value leaves the dirty flag as it was, so an unforced flush of a clean
   // record still skips the hardware write.
   if (next != _softCopy)
   {
      _softCopy = next;
      _dirty = 1;
   }
}

void RegisterRecord::setWhole(uint64_t value)
{
   const uint64_t next = value & widthMask(_owner->_description.registers[_index].width);
   if (next != _softCopy)
   {
      _softCopy = next;
      _dirty = 1;
   }
}

void RegisterRecord::flushRecord(nQVBRALS100::tStatus& status, bool force)
{
   _owner->flushStep(*this, status, force);
}

void RegisterRecord::refreshRecord(nQVBRALS100::tStatus& status)
{
   _owner->refreshStep(*this, status);
}

// If the refresh fails, the result is the soft copy as it stood before, so the status must be
// checked before the value is used.
uint64_t RegisterRecord::readRecord(nQVBRALS100::tStatus& status)
{
   _owner->refreshStep(*this, status);
   return _softCopy;
}

uint64_t RegisterRecord::directRead(nQVBRALS100::tStatus& status)
{
   return _owner->directReadStep(*this, status);
}

// The soft copy and its dirty flag stay unchanged, so a later getBits does not show the value
// written here.
void RegisterRecord::directWrite(uint64_t value, nQVBRALS100::tStatus& status)
{
   _owner->directWriteStep(*this, value & widthMask(_owner->_description.registers[_index].width),
                           status);
}

void RegisterRecord::directWriteBits(uint8_t lsb, uint8_t width, bool nonZeroRule, uint64_t value,
                                     nQVBRALS100::tStatus& status)
{
   const uint64_t fieldValue =
       (width == 1 && nonZeroRule) ? (value != 0 ? 1u : 0u) : (value & widthMask(width));
   // Nothing is merged in from the soft copy: bits outside the field go out as zero. With lsb 8,
   // width 4 and value 0x25, the word is 0x500.
   _owner->directWriteStep(*this, (fieldValue << lsb) & (widthMask(width) << lsb), status);
}

// ---------------------------------------------------------------------------------------
// Hardware access
// ---------------------------------------------------------------------------------------

uint64_t RegisterMapEngine::hardwareRead(const RegisterRecord& record, uint8_t width,
                                         nQVBRALS100::tStatus& status)
{
   // The front-end path transfers 32 bits whatever the register's width, and it is the only path
   // that is handed the status. The memory path leaves the status as it was.
   if (_description.flags & kMapFrontEndPath)
   {
      return _frontEnd->read32(record._address, status);
   }
   switch (width)
   {
      case 8:
         return _memory->read8(record._address);
      case 16:
         return _memory->read16(record._address);
      case 64:
         return _memory->read64(record._address);
      // A width other than 8, 16 or 64 is read as 32 bits; refreshInWindow and directReadStep then
      // mask off the surplus bits.
      default:
         return _memory->read32(record._address);
   }
}

void RegisterMapEngine::hardwareWrite(const RegisterRecord& record, uint64_t value,
                                      nQVBRALS100::tStatus& status)
{
   const uint8_t width = _description.registers[record._index].width;
   if (_description.flags & kMapFrontEndPath)
   {
      _frontEnd->write32(record._address, static_cast<uint32_t>(value), status);
      return;
   }
   switch (width)
   {
      case 8:
         _memory->write8(record._address, static_cast<uint8_t>(value));
         break;
      case 16:
         _memory->write16(record._address, static_cast<uint16_t>(value));
         break;
      case 64:
         _memory->write64(record._address, value);
         break;
      default:
         _memory->write32(record._address, static_cast<uint32_t>(value));
         break;
   }
}

// ---------------------------------------------------------------------------------------
// Register-level steps
// ---------------------------------------------------------------------------------------

uint64_t RegisterMapEngine::extract(uint64_t word, int32_t field) const
{
   // A negative field index stands for the whole register.
   if (field < 0)
   {
      return word;
   }
   const FieldDescription& f = _description.fields[field];
   return (word >> f.lsb) & widthMask(f.width);
}

// Unlike extract and applySet, this indexes the field table without testing for a negative field,
// so the caller must handle the whole register first.
uint64_t RegisterMapEngine::fieldWord(int32_t field, uint64_t value) const
{
   const FieldDescription& f = _description.fields[field];
   const uint64_t fieldValue = (f.width == 1 && (f.flags & kFieldFlagNonZero))
                                   ? (value != 0 ? 1u : 0u)
                                   : (value & widthMask(f.width));
   return fieldValue << f.lsb;
}

void RegisterMapEngine::applySet(RegisterRecord& record, int32_t field, uint64_t value)
{
   if (field < 0)
   {
      record.setWhole(value);
      return;
   }
   const FieldDescription& f = _description.fields[field];
   record.setBits(f.lsb, f.width, (f.flags & kFieldFlagNonZero) != 0, value);
}

void RegisterMapEngine::flushStep(RegisterRecord& record, nQVBRALS100::tStatus& status, bool force)
{
   QV_RETURN_IF_FATAL(status);
   if (!force && record._dirty == 0)
   {
      return;
   }
   // A record outside the window keeps its dirty flag, so its pending value can still go out in a
   // later flush.
   if (isOutsideWindow(record))
   {
      setRegisterError(status, nQVBRALS100::kStatusOutOfWindow, record._index);
      return;
   }
   hardwareWrite(record, record._softCopy, status);
   // Leaving before the flag is cleared keeps a failed write pending.
   QV_RETURN_IF_FATAL(status);
   // Bits absent from keepMask fall back to 0 once written. With a soft copy of 0x13 and a
   // keepMask of 0xF0, 0x10 remains, so setting the low bits to 3 again counts as a change and is
   // flushed again.
   record._softCopy &= _description.registers[record._index].keepMask;
   record._dirty = 0;
}

void RegisterMapEngine::refreshStep(RegisterRecord& record, nQVBRALS100::tStatus& status)
{
   QV_RETURN_IF_FATAL(status);
   if (isOutsideWindow(record))
   {
      setRegisterError(status, nQVBRALS100::kStatusOutOfWindow, record._index);
      return;
   }
   refreshInWindow(record, _description.registers[record._index].width, status);
}

// The caller must already have checked the status and the window; neither is tested before the
// hardware is read.
void RegisterMapEngine::refreshInWindow(RegisterRecord& record, uint8_t width,
                                        nQVBRALS100::tStatus& status)
{
   const uint64_t value = hardwareRead(record, width, status);
   QV_RETURN_IF_FATAL(status);
   // The hardware value replaces the whole soft copy, including changes not yet flushed, which is
   // why the record then counts as clean. A failed read returns earlier and loses nothing.
   record._softCopy = value & widthMask(width);
   record._dirty = 0;
}

uint64_t RegisterMapEngine::directReadStep(RegisterRecord& record, nQVBRALS100::tStatus& status)
{
   QV_RETURN_VALUE_IF_FATAL(status, 0);
   if (isOutsideWindow(record))
   {
      setRegisterError(status, nQVBRALS100::kStatusOutOfWindow, record._index);
      return 0;
   }
   const uint8_t width = _description.registers[record._index].width;
   const uint64_t value = hardwareRead(record, width, status);
   QV_RETURN_VALUE_IF_FATAL(status, 0);
   return value & widthMask(width);
}

void RegisterMapEngine::directWriteStep(RegisterRecord& record, uint64_t word,
                                        nQVBRALS100::tStatus& status)
{
   QV_RETURN_IF_FATAL(status);
   if (isOutsideWindow(record))
   {
      setRegisterError(status, nQVBRALS100::kStatusOutOfWindow, record._index);
      return;
   }
   hardwareWrite(record, word, status);
}

}  // namespace arm
