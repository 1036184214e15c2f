// The contract operations of the engine: by-ID access and the whole-map operations.
#include <arm/RegisterMapEngine.h>
#include <arm/RegisterMapEngineInternal.h>

#include <qvsdbg/qvsdbg.h>

namespace arm
{

using namespace engine_detail;

// ---------------------------------------------------------------------------------------
// Contract operations
// ---------------------------------------------------------------------------------------

void RegisterMapEngine::get(uint32_t id, uint64_t& value, nQVBRALS100::tStatus& status, uint32_t)
{
   // With an error already in the status, the operation does nothing and value keeps what the
   // caller had in it.
   QV_RETURN_IF_FATAL(status);
   uint16_t record = 0;
   int32_t field = -1;
   // The lookup must come first, since the access test uses the record index it fills in.
   // Registers without a soft copy are refused because there is no stored value to return.
   if (!findByValueId(id, record, field) || !hasSoftCopy(_description.registers[record].access))
   {
      setError(status, nQVBRALS100::kStatusInvalidParameter, kOpGet);
      value = 0;
      return;
   }
   // This is the last stored value, which may differ from the hardware; read is the operation that
   // refreshes first.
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
   // The change waits in the soft copy until a flush; write does both steps in one call.
   applySet(*_records[record], field, value);
}

void RegisterMapEngine::read(uint32_t id, uint64_t& value, nQVBRALS100::tStatus& status, uint32_t)
{
   QV_RETURN_IF_FATAL(status);
   uint16_t record = 0;
   int32_t field = -1;
   // The refusal flag applies to a single field only: a read of the whole register still returns
   // that field's bits.
   if (!findByValueId(id, record, field) ||
       (field >= 0 && (_description.fields[field].flags & kFieldFlagReadRefused) != 0))
   {
      setError(status, nQVBRALS100::kStatusInvalidParameter, kOpRead);
      value = 0;
      return;
   }
   RegisterRecord& rec = *_records[record];
   const RegisterDescription& reg = _description.registers[record];
   if (isSoftReadable(reg.access))
   {
      // The window is tested here and not left to refreshStep, because the value handed back with
      // the error depends on a map flag: either 0 or the last soft copy.
      if (isOutsideWindow(rec))
      {
         setRegisterError(status, nQVBRALS100::kStatusOutOfWindow, record);
         value = (_description.flags & kMapReadOutOfWindowGivesZero)
                     ? 0
                     : extract(rec._softCopy, field);
         return;
      }
      // The status holds no error (checked on entry) and the register is in the window.
      refreshInWindow(rec, reg.width, status);
      value = extract(rec._softCopy, field);
      return;
   }
   if (isDirectReadable(reg.access))
   {
      // A failed direct read returns 0, so the extracted field is 0 as well.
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
      // The flush sends the whole soft copy, so changes to other fields still pending in this
      // register go out too. Without force, writing the value already held by a clean record
      // causes no hardware access. If the flush fails, the new value stays in the soft copy.
      applySet(rec, field, value);
      flushStep(rec, status, force);
      return;
   }
   if (isDirectWritable(reg.access))
   {
      // Without a soft copy to merge with, a field write sends zeros in the register's other bits.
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
   // Registers that can only be read end here, with or without a soft copy.
   setError(status, nQVBRALS100::kStatusInvalidParameter, kOpFlush);
}

void RegisterMapEngine::refresh(uint32_t id, nQVBRALS100::tStatus& status, uint32_t)
{
   QV_RETURN_IF_FATAL(status);
   uint16_t record = 0;
   // Having a soft copy is not enough: a kW register has one but cannot be read back, so it is
   // refused.
   if (!findByRegisterId(id, record) || !isSoftReadable(_description.registers[record].access))
   {
      setError(status, nQVBRALS100::kStatusInvalidParameter, kOpRefresh);
      return;
   }
   refreshStep(*_records[record], status);
}

// On entry count is the capacity of both arrays; on success it becomes the number of entries
// filled.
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
   // Through an alias (the only register IDs with bit 30) some fields stay out of the format.
   const RegisterDescription& reg = _description.registers[record];
   // For an ID without the alias bit the mask is 0, so no field tests as hidden.
   const uint8_t hidden = (id & kAliasBit) != 0 ? kFieldFlagHiddenByAlias : 0;
   uint32_t reported = 0;
   for (uint32_t i = 0; i < reg.fieldCount; ++i)
   {
      reported += (_description.fields[reg.firstField + i].flags & hidden) == 0 ? 1 : 0;
   }
   // Counting before filling means that arrays too small are left untouched, and count keeps the
   // caller's capacity.
   if (count < reported)
   {
      setRegisterError(status, nQVBRALS100::kStatusBufferTooSmall, record);
      return;
   }
   uint32_t entry = 0;
   for (uint32_t i = 0; i < reg.fieldCount; ++i)
   {
      const FieldDescription& f = _description.fields[reg.firstField + i];
      if ((f.flags & hidden) != 0)
      {
         continue;
      }
      types[entry] = fieldTypeOfWidth(f.width);
      // The mask sits at the field's place in the register: lsb 8 and width 4 give 0xF00.
      masks[entry] = widthMask(f.width) << f.lsb;
      ++entry;
   }
   count = reported;
}

void RegisterMapEngine::flushRegMap(bool force, nQVBRALS100::tStatus& status)
{
   QV_RETURN_IF_FATAL(status);
   // Every step runs with a fresh status of its own; the first error reaches the caller.
   for (uint16_t i = 0; i < _description.flushCount; ++i)
   {
      nQVBRALS100::tLocalStatus local(status);
      // Registers go out in the order of flushOrder, not of their index, and before any sub-map.
      // One that fails does not stop those after it.
      flushStep(*_records[_description.flushOrder[i]], local, force);
   }
   for (uint16_t i = 0; i < _subMapCount; ++i)
   {
      if (_subMaps[i].flags & kSubMapFlush)
      {
         nQVBRALS100::tLocalStatus local(status);
         // The sub-map flushes its own flagged sub-maps in turn, so maps linked this way must not
         // form a cycle.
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
      // Pending changes in the listed registers are overwritten by the hardware values.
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
         // The values stay as they are; the mark makes the next unforced flush write them even
         // though nothing changed. A refresh before that flush removes the mark again.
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

// Picks the smallest type that holds the width: 1 bit gives bool, 9 bits give u16, and from 17
// bits on the result is u32.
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
