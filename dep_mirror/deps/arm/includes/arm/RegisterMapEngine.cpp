#include <arm/RegisterMapEngine.h>

#include <qvsdbg/qvsdbg.h>

namespace arm
{

namespace
{

constexpr uint32_t kRegisterIdBit = 0x80000000u;
constexpr uint32_t kValueIdMask = 0xC0FFFFFFu;
constexpr uint32_t kRegisterFoldMask = 0x40FFFFFFu;

bool hasSoftCopy(AccessKind access)
{
   return access == AccessKind::kRO || access == AccessKind::kRW || access == AccessKind::kW;
}

bool isSoftWritable(AccessKind access)
{
   return access == AccessKind::kRW || access == AccessKind::kW;
}

bool isSoftReadable(AccessKind access)
{
   return access == AccessKind::kRO || access == AccessKind::kRW;
}

bool isDirectWritable(AccessKind access)
{
   return access == AccessKind::kWT || access == AccessKind::kDRW;
}

bool isDirectReadable(AccessKind access)
{
   return access == AccessKind::kDRW || access == AccessKind::kDRO;
}

// Binary search in an ID index sorted by ID.
bool findId(const IdIndexEntry* entries, uint16_t count, uint32_t id, uint16_t& index)
{
   uint32_t low = 0;
   uint32_t high = count;
   while (low < high)
   {
      const uint32_t middle = (low + high) / 2;
      if (entries[middle].id < id)
      {
         low = middle + 1;
      }
      else
      {
         high = middle;
      }
   }
   if (low < count && entries[low].id == id)
   {
      index = entries[low].index;
      return true;
   }
   return false;
}

}  // namespace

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

// ---------------------------------------------------------------------------------------
// Contract operations
// ---------------------------------------------------------------------------------------

void RegisterMapEngine::get(uint32_t id, uint64_t& value, nQVBRALS100::tStatus& status, uint32_t)
{
   QV_RETURN_IF_FATAL(status);
   uint16_t record = 0;
   int32_t field = -1;
   if (!findByValueId(id, record, field) || !hasSoftCopy(_description.registers[record].access))
   {
      setError(status, nQVBRALS100::kStatusInvalidParameter, kOpGet);
      value = 0;
      return;
   }
   value = extract(_records[record]->_softCopy, field);
}

void RegisterMapEngine::set(uint32_t id, uint64_t value, nQVBRALS100::tStatus& status, uint32_t)
{
   QV_RETURN_IF_FATAL(status);
   uint16_t record = 0;
   int32_t field = -1;
   if (!findByValueId(id, record, field) || !isSoftWritable(_description.registers[record].access))
   {
      setError(status, nQVBRALS100::kStatusInvalidParameter, kOpSet);
      return;
   }
   applySet(*_records[record], field, value);
}

void RegisterMapEngine::read(uint32_t id, uint64_t& value, nQVBRALS100::tStatus& status, uint32_t)
{
   QV_RETURN_IF_FATAL(status);
   uint16_t record = 0;
   int32_t field = -1;
   if (!findByValueId(id, record, field))
   {
      setError(status, nQVBRALS100::kStatusInvalidParameter, kOpRead);
      value = 0;
      return;
   }
   RegisterRecord& rec = *_records[record];
   const AccessKind access = _description.registers[record].access;
   if (isSoftReadable(access))
   {
      if (isOutsideWindow(rec))
      {
         setRegisterError(status, nQVBRALS100::kStatusOutOfWindow, record);
         value = (_description.flags & kMapReadOutOfWindowGivesZero)
                     ? 0
                     : extract(rec._softCopy, field);
         return;
      }
      refreshStep(rec, status);
      value = extract(rec._softCopy, field);
      return;
   }
   if (isDirectReadable(access))
   {
      value = extract(directReadStep(rec, status), field);
      return;
   }
   setError(status, nQVBRALS100::kStatusInvalidParameter, kOpRead);
   value = 0;
}

void RegisterMapEngine::write(uint32_t id, uint64_t value, bool force, nQVBRALS100::tStatus& status,
                              uint32_t)
{
   QV_RETURN_IF_FATAL(status);
   uint16_t record = 0;
   int32_t field = -1;
   if (!findByValueId(id, record, field))
   {
      setError(status, nQVBRALS100::kStatusInvalidParameter, kOpWrite);
      return;
   }
   RegisterRecord& rec = *_records[record];
   const RegisterDescription& reg = _description.registers[record];
   if (isSoftWritable(reg.access))
   {
      applySet(rec, field, value);
      flushStep(rec, status, force);
      return;
   }
   if (isDirectWritable(reg.access))
   {
      const uint64_t word = field < 0 ? (value & widthMask(reg.width)) : fieldWord(field, value);
      directWriteStep(rec, word, status);
      return;
   }
   setError(status, nQVBRALS100::kStatusInvalidParameter, kOpWrite);
}

void RegisterMapEngine::flush(uint32_t id, bool force, nQVBRALS100::tStatus& status, uint32_t)
{
   QV_RETURN_IF_FATAL(status);
   uint16_t record = 0;
   if (!findByRegisterId(id, record))
   {
      setError(status, nQVBRALS100::kStatusInvalidParameter, kOpFlush);
      return;
   }
   const AccessKind access = _description.registers[record].access;
   if (isSoftWritable(access))
   {
      flushStep(*_records[record], status, force);
      return;
   }
   if (isDirectWritable(access))
   {
      return;  // nothing is held back for a register without soft copy
   }
   setError(status, nQVBRALS100::kStatusInvalidParameter, kOpFlush);
}

void RegisterMapEngine::refresh(uint32_t id, nQVBRALS100::tStatus& status, uint32_t)
{
   QV_RETURN_IF_FATAL(status);
   uint16_t record = 0;
   if (!findByRegisterId(id, record) || !isSoftReadable(_description.registers[record].access))
   {
      setError(status, nQVBRALS100::kStatusInvalidParameter, kOpRefresh);
      return;
   }
   refreshStep(*_records[record], status);
}

void RegisterMapEngine::getRegisterFormat(uint32_t id, uint32_t& count, FieldType* types,
                                          uint64_t* masks, nQVBRALS100::tStatus& status) const
{
   QV_RETURN_IF_FATAL(status);
   uint16_t record = 0;
   if (!findByRegisterId(id, record))
   {
      setError(status, nQVBRALS100::kStatusNotSupported, kOpFormat);
      count = 0;
      return;
   }
   const RegisterDescription& reg = _description.registers[record];
   if (count < reg.fieldCount)
   {
      setRegisterError(status, nQVBRALS100::kStatusBufferTooSmall, record);
      return;
   }
   for (uint32_t i = 0; i < reg.fieldCount; ++i)
   {
      const FieldDescription& f = _description.fields[reg.firstField + i];
      types[i] = fieldTypeOfWidth(f.width);
      masks[i] = widthMask(f.width) << f.lsb;
   }
   count = reg.fieldCount;
}

void RegisterMapEngine::flushRegMap(bool force, nQVBRALS100::tStatus& status)
{
   QV_RETURN_IF_FATAL(status);
   // Every step runs with a fresh status of its own; the first error reaches the caller.
   for (uint16_t i = 0; i < _description.flushCount; ++i)
   {
      nQVBRALS100::tLocalStatus local(status);
      flushStep(*_records[_description.flushOrder[i]], local, force);
   }
   for (uint16_t i = 0; i < _subMapCount; ++i)
   {
      if (_subMaps[i].flags & kSubMapFlush)
      {
         nQVBRALS100::tLocalStatus local(status);
         _subMaps[i].map->flushRegMap(force, local);
      }
   }
}

void RegisterMapEngine::refreshRegMap(nQVBRALS100::tStatus& status)
{
   QV_RETURN_IF_FATAL(status);
   // Every step runs with a fresh status of its own; the first error reaches the caller.
   for (uint16_t i = 0; i < _description.refreshCount; ++i)
   {
      nQVBRALS100::tLocalStatus local(status);
      refreshStep(*_records[_description.refreshOrder[i]], local);
   }
   for (uint16_t i = 0; i < _subMapCount; ++i)
   {
      if (_subMaps[i].flags & kSubMapRefresh)
      {
         nQVBRALS100::tLocalStatus local(status);
         _subMaps[i].map->refreshRegMap(local);
      }
   }
}

void RegisterMapEngine::markDirtyRegMap()
{
   for (uint16_t i = 0; i < _description.registerCount; ++i)
   {
      if (hasSoftCopy(_description.registers[i].access))
      {
         _records[i]->_dirty = 1;
      }
   }
   for (uint16_t i = 0; i < _subMapCount; ++i)
   {
      if (_subMaps[i].flags & kSubMapMarkDirty)
      {
         _subMaps[i].map->markDirtyRegMap();
      }
   }
}

const char* RegisterMapEngine::getVersion() const
{
   return _description.version;
}

const char* RegisterMapEngine::getOldestCompatibleVersion() const
{
   return _description.version;
}

FieldType RegisterMapEngine::fieldTypeOfWidth(uint8_t width)
{
   if (width <= 1)
   {
      return fieldType_bool;
   }
   if (width <= 8)
   {
      return fieldType_u8;
   }
   if (width <= 16)
   {
      return fieldType_u16;
   }
   return fieldType_u32;
}

}  // namespace arm
