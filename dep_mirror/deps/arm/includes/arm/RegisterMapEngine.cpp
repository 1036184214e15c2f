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

void RegisterRecord::setBits(uint8_t lsb, uint8_t width, bool nonZeroRule, uint64_t value)
{
   const uint64_t fieldValue =
       (width == 1 && nonZeroRule) ? (value != 0 ? 1u : 0u) : (value & widthMask(width));
   const uint64_t mask = widthMask(width) << lsb;
   const uint64_t registerMask = widthMask(_owner->_description.registers[_index].width);
   const uint64_t next = ((_softCopy & ~mask) | (fieldValue << lsb)) & registerMask;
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

uint64_t RegisterRecord::readRecord(nQVBRALS100::tStatus& status)
{
   _owner->refreshStep(*this, status);
   return _softCopy;
}

uint64_t RegisterRecord::directRead(nQVBRALS100::tStatus& status)
{
   return _owner->directReadStep(*this, status);
}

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
   _owner->directWriteStep(*this, (fieldValue << lsb) & (widthMask(width) << lsb), status);
}

// ---------------------------------------------------------------------------------------
// Construction
// ---------------------------------------------------------------------------------------

RegisterMapEngine::RegisterMapEngine(const MapDescription& description,
                                     drevantsharedsource::MemorySpaceAccessorInterface* memory,
                                     drevantsharedsource::FrontEndAccessorInterface* frontEnd,
                                     uint32_t base, uint32_t windowStart, uint32_t windowSize)
    : _description(description),
      _memory(memory),
      _frontEnd(frontEnd),
      _records(0),
      _subMaps(0),
      _subMapCount(0),
      _base(base),
      _windowStart(windowStart),
      _windowSize(windowSize)
{
}

RegisterMapEngine::~RegisterMapEngine() {}

void RegisterMapEngine::attach(RegisterRecord* const* records, SubMapLink* subMaps,
                               uint16_t subMapCount)
{
   _records = records;
   _subMaps = subMaps;
   _subMapCount = subMapCount;
   for (uint16_t i = 0; i < _description.registerCount; ++i)
   {
      _records[i]->_owner = this;
      _records[i]->_index = i;
   }
   reinitializeRecords();
}

void RegisterMapEngine::reinitializeRecords()
{
   for (uint16_t i = 0; i < _description.registerCount; ++i)
   {
      const RegisterDescription& reg = _description.registers[i];
      RegisterRecord& record = *_records[i];
      record._address = _base - _windowStart + reg.offset;
      record._inWindow =
          (reg.offset >= _windowStart && reg.offset - _windowStart < _windowSize) ? 1 : 0;
      record._softCopy = hasSoftCopy(reg.access) ? reg.reset : 0;
      record._dirty = 0;
   }
   for (uint16_t i = 0; i < _subMapCount; ++i)
   {
      if (_subMaps[i].flags & kSubMapReinitialize)
      {
         _subMaps[i].map->reinitializeRecords();
      }
   }
}

void RegisterMapEngine::leaveUnplaced(const uint16_t* records, uint16_t count)
{
   for (uint16_t i = 0; i < count; ++i)
   {
      RegisterRecord& record = *_records[records[i]];
      record._address = 0;
      record._softCopy = 0;
      record._dirty = 0;
      record._inWindow = 0;
   }
}

uint32_t RegisterMapEngine::memberWindowSize(uint32_t base, uint32_t windowStart,
                                             uint32_t windowSize, uint32_t offset, uint32_t span)
{
   const uint64_t end = static_cast<uint64_t>(windowStart) + windowSize;
   if (windowStart > static_cast<uint64_t>(base) + offset || end <= offset)
   {
      return 0;
   }
   const uint64_t inside = end - offset;
   return inside < span ? static_cast<uint32_t>(inside) : span;
}

// ---------------------------------------------------------------------------------------
// Lookups and errors
// ---------------------------------------------------------------------------------------

bool RegisterMapEngine::findByValueId(uint32_t id, uint16_t& record, int32_t& field) const
{
   if (id & kRegisterIdBit)
   {
      field = -1;
      return findId(_description.registerIds, _description.registerIdCount, id & kValueIdMask,
                    record);
   }
   uint16_t fieldIndex = 0;
   if (!findId(_description.fieldIds, _description.fieldIdCount, id, fieldIndex))
   {
      return false;
   }
   field = fieldIndex;
   record = _description.fields[fieldIndex].record;
   return true;
}

bool RegisterMapEngine::findByRegisterId(uint32_t id, uint16_t& record) const
{
   return findId(_description.registerIds, _description.registerIdCount,
                 (id & kRegisterFoldMask) | kRegisterIdBit, record);
}

void RegisterMapEngine::setError(nQVBRALS100::tStatus& status, int64_t code,
                                 Operation operation) const
{
   const OperationLines& lines = _description.lines;
   uint32_t line = 0;
   switch (operation)
   {
      case kOpGet:
         line = lines.get;
         break;
      case kOpSet:
         line = lines.set;
         break;
      case kOpRead:
         line = lines.read;
         break;
      case kOpWrite:
         line = lines.write;
         break;
      case kOpFlush:
         line = lines.flush;
         break;
      case kOpRefresh:
         line = lines.refresh;
         break;
      case kOpFormat:
         line = lines.format;
         break;
   }
   status.setCode(code, QVSDBG_COMPONENT_NAME, _description.file, line);
}

void RegisterMapEngine::setRegisterError(nQVBRALS100::tStatus& status, int64_t code,
                                         uint16_t record) const
{
   status.setCode(code, QVSDBG_COMPONENT_NAME, _description.file,
                  _description.registers[record].line);
}

// ---------------------------------------------------------------------------------------
// Hardware access
// ---------------------------------------------------------------------------------------

uint64_t RegisterMapEngine::hardwareRead(const RegisterRecord& record, nQVBRALS100::tStatus& status)
{
   const uint8_t width = _description.registers[record._index].width;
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
   if (field < 0)
   {
      return word;
   }
   const FieldDescription& f = _description.fields[field];
   return (word >> f.lsb) & widthMask(f.width);
}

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
   if (isOutsideWindow(record))
   {
      setRegisterError(status, nQVBRALS100::kStatusOutOfWindow, record._index);
      return;
   }
   hardwareWrite(record, record._softCopy, status);
   QV_RETURN_IF_FATAL(status);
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
   const uint64_t value = hardwareRead(record, status);
   QV_RETURN_IF_FATAL(status);
   record._softCopy = value & widthMask(_description.registers[record._index].width);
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
   const uint64_t value = hardwareRead(record, status);
   QV_RETURN_VALUE_IF_FATAL(status, 0);
   return value & widthMask(_description.registers[record._index].width);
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
