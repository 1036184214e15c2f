/*
 * Sets up the records of a register map, resolves IDs to table positions and fills in errors. The
 * constructor only stores its arguments; a map is usable once attach has handed over the record
 * table, tied each record to its engine and computed its state. reinitializeRecords repeats that
 * computation on demand and passes it on to marked member maps, while leaveUnplaced takes chosen
 * records out again.
 */
#include <arm/RegisterMapEngine.h>
#include <arm/RegisterMapEngineInternal.h>

#include <qvsdbg/qvsdbg.h>

namespace arm
{

using namespace engine_detail;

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
   // Both arrays are kept by pointer, not copied, so they must live as long as the map. They are
   // set first because the steps below work through them.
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
      // For base 0x1000, window start 0x100 and offset 0x180 the address is 0x1080. It is computed
      // for registers outside the window too; only the flag tells them apart.
      record._address = _base - _windowStart + reg.offset;
      // The first test keeps the unsigned subtraction from wrapping for offsets below the window,
      // and subtracting avoids a start plus size that could overflow.
      record._inWindow =
          (reg.offset >= _windowStart && reg.offset - _windowStart < _windowSize) ? 1 : 0;
      record._softCopy = hasSoftCopy(reg.access) ? reg.reset : 0;
      record._dirty = 0;
   }
   for (uint16_t i = 0; i < _subMapCount; ++i)
   {
      // Members recompute from their own base and window, and recurse into their own marked
      // members.
      if (_subMaps[i].flags & kSubMapReinitialize)
      {
         _subMaps[i].map->reinitializeRecords();
      }
   }
}

// Has to follow attach, which supplies the record table and would place the records again. The
// list holds record indices, which are not range-checked.
void RegisterMapEngine::leaveUnplaced(const uint16_t* records, uint16_t count)
{
   for (uint16_t i = 0; i < count; ++i)
   {
      RegisterRecord& record = *_records[records[i]];
      record._address = 0;
      record._softCopy = 0;
      record._dirty = 0;
      // isOutsideWindow looks at this flag only in maps marked kMapWindowed.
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
   // A window of 0x100 words from 0 and a member at 0xC0 leave 0x40 words: a span of 0x80 is cut
   // to 0x40, a span of 0x20 is kept whole.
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
      // -1 tells the caller that the ID names the whole register; otherwise field is an index into
      // the field table.
      field = -1;
      return findId(_description.registerIds, _description.registerIdHash, id & kValueIdMask,
                    record);
   }
   uint16_t fieldIndex = 0;
   if (!findId(_description.fieldIds, _description.fieldIdHash, id, fieldIndex))
   {
      return false;
   }
   field = fieldIndex;
   record = _description.fields[fieldIndex].record;
   return true;
}

bool RegisterMapEngine::findByRegisterId(uint32_t id, uint16_t& record) const
{
   // Folding drops the bit position and sets the register bit, so a field ID finds its register:
   // 0x05001234 becomes 0x80001234. Bit 30 is kept.
   return findId(_description.registerIds, _description.registerIdHash,
                 (id & kRegisterFoldMask) | kRegisterIdBit, record);
}

// Errors name the map's own file and the line its tables give for the operation, not a place in
// this engine.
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

}  // namespace arm
