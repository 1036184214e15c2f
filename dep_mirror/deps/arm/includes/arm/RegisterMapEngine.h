// The one implementation of the register-map contract behind every generated map.
//
// A generated map is a thin class: its registers as nested record types with typed
// accessors, plus constant tables (MapDescription) that say everything else: each
// register's key, ID, offset, width, access kind, reset value and keep mask, each field's
// position, width, ID and one-bit set rule, the orders of the whole-map operations, the
// version text and the file named by errors. This engine runs every contract operation
// over those tables.
//
// Access kinds (the soft copy is the value held for the register between accesses):
//   kRO   read-only, soft copy: read/refresh fill it, get returns it
//   kRW   read-write, soft copy: every operation
//   kW    writable, soft copy, never read from the hardware
//   kWT   write-through, no soft copy: only write reaches it, straight to the hardware;
//         flush accepts it and does nothing
//   kDRW  direct read and write, no soft copy: write as kWT, read makes one hardware read
//         and stores nothing
//   kDRO  direct read-only, no soft copy: read makes one hardware read
//
// Access paths: a map reaches its hardware either through a memory-space window (8-, 16-,
// 32- and 64-bit accesses that cannot fail) or through a front-end accessor (32-bit accesses
// that report failures in the status).
#pragma once

#include <stddef.h>
#include <stdint.h>

#include <arm/DynamicAccessInterfaceBase.h>
#include <drevantSharedSource/frontEndAccessors/FrontEndAccessorInterface.h>
#include <drevantSharedSource/frontEndAccessors/MemorySpaceAccessorInterface.h>
#include <qvbral/quarks/status/status.h>

namespace arm
{

enum class AccessKind : uint8_t
{
   kRO,
   kRW,
   kW,
   kWT,
   kDRW,
   kDRO,
};

// ---- description tables (constant data emitted by the generator) ----

struct FieldDescription
{
   uint32_t id;
   uint16_t record;  // index of the owning register in MapDescription::registers
   uint8_t lsb;
   uint8_t width;
   uint8_t flags;  // kFieldFlag...
};

enum : uint8_t
{
   // A one-bit field that takes 1 for any non-zero value (otherwise it takes bit 0).
   kFieldFlagNonZero = 0x01,
   // read by ID refuses the field's ID although its register is readable (a strobe).
   kFieldFlagReadRefused = 0x02,
   // The format query through the register's bit-30 alias leaves the field out.
   kFieldFlagHiddenByAlias = 0x04,
};

struct RegisterDescription
{
   uint64_t reset;       // soft copy after construction and reinitialize
   uint64_t keepMask;    // the soft copy is ANDed with it after every successful write
   uint32_t id;          // register ID; 0 for a register without one
   uint32_t offset;      // offset in the block (also the key of the address-keyed maps)
   uint32_t line;        // line of the register's nested type in the generated header
   uint16_t firstField;  // fields of the register, ascending lowest bit
   uint8_t fieldCount;
   uint8_t width;  // 8, 16, 32 or 64
   AccessKind access;
};

struct IdIndexEntry
{
   uint32_t id;
   uint16_t index;
};

// The hashed index of an ID table (open addressing, made by the generator): an ID's search
// starts at slot (id * multiplier, in 64 bits) >> shift and goes on slot after slot (wrapping
// with mask) up to the slot that holds the position of its entry in the table, or up to an
// empty slot (kNoIdSlot): the ID is not in the table. Every table has an empty slot; the
// generator picks the multiplier that makes the searches of the table's IDs shortest.
inline constexpr uint16_t kNoIdSlot = 0xFFFFu;

struct IdHash
{
   const uint16_t* slots;  // null for an empty table
   uint64_t multiplier;
   uint8_t shift;
   uint16_t mask;
};

// Lines reported with the ID-level errors of each operation.
struct OperationLines
{
   uint32_t get;
   uint32_t set;
   uint32_t read;
   uint32_t write;
   uint32_t flush;
   uint32_t refresh;
   uint32_t format;
};

enum : uint8_t
{
   // Records carry an in-window flag and the hardware operations report kStatusOutOfWindow for a
   // register outside the map's window.
   kMapWindowed = 0x01,
   // read of a register outside the window returns 0 instead of the soft copy's value.
   kMapReadOutOfWindowGivesZero = 0x02,
   // The map reaches its hardware through a front-end accessor (else a memory window).
   kMapFrontEndPath = 0x04,
};

struct MapDescription
{
   const char* file;     // the file that errors name
   const char* version;  // both version operations return it
   const RegisterDescription* registers;
   const FieldDescription* fields;
   const IdIndexEntry* registerIds;  // sorted by ID; register IDs and their aliases
   const IdIndexEntry* fieldIds;     // sorted by ID
   const uint16_t* flushOrder;       // records written by flushRegMap, in order
   const uint16_t* refreshOrder;     // records read by refreshRegMap, in order
   uint16_t registerCount;
   uint16_t fieldCount;
   uint16_t registerIdCount;
   uint16_t fieldIdCount;
   uint16_t flushCount;
   uint16_t refreshCount;
   uint8_t flags;  // kMap...
   OperationLines lines;
   IdHash registerIdHash;  // of registerIds
   IdHash fieldIdHash;     // of fieldIds
};

class RegisterMapEngine;

// ---- the register record: base of every generated nested register type ----

class RegisterRecord
{
public:
   RegisterRecord() : _owner(0), _softCopy(0), _address(0), _index(0), _dirty(0), _inWindow(1) {}

   uint32_t getAddress() const { return _address; }
   bool isDirty() const { return _dirty != 0; }
   bool isInWindow() const { return _inWindow != 0; }
   uint16_t getRecordIndex() const { return _index; }

protected:
   // The primitives the generated nested types build their methods from.
   uint64_t softCopy() const { return _softCopy; }
   uint64_t getBits(uint8_t lsb, uint8_t width) const;
   // Merges a field value into the soft copy by the set rule; dirty only on change.
   void setBits(uint8_t lsb, uint8_t width, bool nonZeroRule, uint64_t value);
   // Replaces the soft copy (cut to the register's width); dirty only on change.
   void setWhole(uint64_t value);
   void flushRecord(nQVBRALS100::tStatus& status, bool force);
   void refreshRecord(nQVBRALS100::tStatus& status);
   // refresh, then the soft copy (the old one when the refresh failed).
   uint64_t readRecord(nQVBRALS100::tStatus& status);
   // One hardware read of a register without soft copy; nothing stored. 0 on failure.
   uint64_t directRead(nQVBRALS100::tStatus& status);
   // One hardware write of a register without soft copy, the value cut to its width.
   void directWrite(uint64_t value, nQVBRALS100::tStatus& status);
   // One hardware write of a word that holds only one field, by its set rule.
   void directWriteBits(uint8_t lsb, uint8_t width, bool nonZeroRule, uint64_t value,
                        nQVBRALS100::tStatus& status);

private:
   friend class RegisterMapEngine;

   RegisterMapEngine* _owner;
   uint64_t _softCopy;
   uint32_t _address;
   uint16_t _index;
   uint8_t _dirty;
   uint8_t _inWindow;
};

// ---- the whole-register accessors of a record, by value type and access kind ----

// Base of every generated nested register type: the accessors of the whole register that its
// access kind allows (the nested type adds its constants and field accessors).
//   soft copy (kRO, kRW, kW): getRegister;
//   written soft copy (kRW, kW): setRegister, flush, writeRegister(value, status, force);
//   read soft copy (kRO, kRW): refresh, readRegister (a refresh, then the soft copy);
//   no soft copy: readRegister (one hardware read, kDRW, kDRO) and
//   writeRegister(value, status) (one hardware write, kWT, kDRW).
template <typename T, AccessKind K>
class TypedRecord : public RegisterRecord
{
   static constexpr bool kSoft = K == AccessKind::kRO || K == AccessKind::kRW || K == AccessKind::kW;
   static constexpr bool kWrittenSoft = K == AccessKind::kRW || K == AccessKind::kW;
   static constexpr bool kReadSoft = K == AccessKind::kRO || K == AccessKind::kRW;
   static constexpr bool kDirectRead = K == AccessKind::kDRW || K == AccessKind::kDRO;
   static constexpr bool kDirectWrite = K == AccessKind::kWT || K == AccessKind::kDRW;

public:
   T getRegister() const
      requires kSoft
   {
      return static_cast<T>(softCopy());
   }
   void setRegister(T value)
      requires kWrittenSoft
   {
      setWhole(value);
   }
   void flush(nQVBRALS100::tStatus& status, bool force)
      requires kWrittenSoft
   {
      flushRecord(status, force);
   }
   void writeRegister(T value, nQVBRALS100::tStatus& status, bool force)
      requires kWrittenSoft
   {
      if (status.isFatal())
      {
         return;
      }
      setWhole(value);
      flushRecord(status, force);
   }
   void refresh(nQVBRALS100::tStatus& status)
      requires kReadSoft
   {
      refreshRecord(status);
   }
   // One function for both forms, so that its address can be taken (a poller's read method).
   T readRegister(nQVBRALS100::tStatus& status)
      requires(kReadSoft || kDirectRead)
   {
      if constexpr (kReadSoft)
      {
         return static_cast<T>(readRecord(status));
      }
      else
      {
         return static_cast<T>(directRead(status));
      }
   }
   void writeRegister(T value, nQVBRALS100::tStatus& status)
      requires kDirectWrite
   {
      directWrite(value, status);
   }
};

// ---- the engine ----

class RegisterMapEngine : public DynamicAccessInterfaceBase
{
public:
   void get(uint32_t id, uint64_t& value, nQVBRALS100::tStatus& status, uint32_t index) override;
   void set(uint32_t id, uint64_t value, nQVBRALS100::tStatus& status, uint32_t index) override;
   void read(uint32_t id, uint64_t& value, nQVBRALS100::tStatus& status, uint32_t index) override;
   void write(uint32_t id, uint64_t value, bool force, nQVBRALS100::tStatus& status,
              uint32_t index) override;
   void flush(uint32_t id, bool force, nQVBRALS100::tStatus& status, uint32_t index) override;
   void refresh(uint32_t id, nQVBRALS100::tStatus& status, uint32_t index) override;
   void getRegisterFormat(uint32_t id, uint32_t& count, FieldType* types, uint64_t* masks,
                          nQVBRALS100::tStatus& status) const override;
   void flushRegMap(bool force, nQVBRALS100::tStatus& status) override;
   void refreshRegMap(nQVBRALS100::tStatus& status) override;
   void markDirtyRegMap() override;
   const char* getVersion() const override;
   const char* getOldestCompatibleVersion() const override;
   ~RegisterMapEngine() override;

   const MapDescription& getDescription() const { return _description; }
   const RegisterRecord& getRecord(uint16_t index) const { return *_records[index]; }
   uint32_t getBase() const { return _base; }
   uint32_t getWindowStart() const { return _windowStart; }
   uint32_t getWindowSize() const { return _windowSize; }

   // The width class the format query reports for a field of `width` bits.
   static FieldType fieldTypeOfWidth(uint8_t width);

   // The window size of a member map at word `offset` of an owner with this base and window,
   // the member spanning `span` words from its own window start 0: the part of the owner's
   // window that falls inside the span, computed in 64 bits (no wrap-around). 0 when the
   // owner's window starts above base + offset or ends at or before offset.
   static uint32_t memberWindowSize(uint32_t base, uint32_t windowStart, uint32_t windowSize,
                                    uint32_t offset, uint32_t span);

   // Records point at their map: a map is neither copied nor moved.
   RegisterMapEngine(const RegisterMapEngine&) = delete;
   RegisterMapEngine& operator=(const RegisterMapEngine&) = delete;

protected:
   // Inclusion of a member map in this map's whole-map operations.
   enum : uint8_t
   {
      kSubMapFlush = 0x01,         // flushRegMap calls the member's flushRegMap
      kSubMapRefresh = 0x02,       // refreshRegMap calls the member's refreshRegMap
      kSubMapMarkDirty = 0x04,     // markDirtyRegMap calls the member's markDirtyRegMap
      kSubMapReinitialize = 0x08,  // reinitializeRecords recomputes the member's records
   };
   struct SubMapLink
   {
      RegisterMapEngine* map;
      uint8_t flags;
   };

   RegisterMapEngine(const MapDescription& description,
                     drevantsharedsource::MemorySpaceAccessorInterface* memory,
                     drevantsharedsource::FrontEndAccessorInterface* frontEnd, uint32_t base,
                     uint32_t windowStart, uint32_t windowSize);

   // Called once by the generated constructor when every record and member map exists:
   // records[i] is the record of description register i. Computes every record as
   // reinitializeRecords does; touches no hardware.
   void attach(RegisterRecord* const* records, SubMapLink* subMaps, uint16_t subMapCount);

   // Recomputes every record from base, window start and window size: address, in-window
   // flag, reset value, dirty flag clear; then the member maps marked for it.
   void reinitializeRecords();

   // Leaves the listed records unplaced: address 0, soft copy 0, clean and outside the window,
   // so that every hardware access to them answers kStatusOutOfWindow until
   // reinitializeRecords places them.
   void leaveUnplaced(const uint16_t* records, uint16_t count);

private:
   friend class RegisterRecord;

   enum Operation : uint8_t
   {
      kOpGet,
      kOpSet,
      kOpRead,
      kOpWrite,
      kOpFlush,
      kOpRefresh,
      kOpFormat,
   };

   // Lookup of get, set, read and write: a register ID (masked with 0xC0FFFFFF) or an exact
   // field ID. Returns false when nothing matches.
   [[nodiscard]] bool findByValueId(uint32_t id, uint16_t& record, int32_t& field) const;
   // Lookup of flush, refresh and getRegisterFormat: (id & 0x40FFFFFF) | 0x80000000 among
   // the register IDs.
   [[nodiscard]] bool findByRegisterId(uint32_t id, uint16_t& record) const;

   void setError(nQVBRALS100::tStatus& status, int64_t code, Operation operation) const;
   void setRegisterError(nQVBRALS100::tStatus& status, int64_t code, uint16_t record) const;

   bool isWindowed() const { return (_description.flags & kMapWindowed) != 0; }
   bool isOutsideWindow(const RegisterRecord& record) const
   {
      return isWindowed() && record._inWindow == 0;
   }

   uint64_t hardwareRead(const RegisterRecord& record, uint8_t width, nQVBRALS100::tStatus& status);
   void hardwareWrite(const RegisterRecord& record, uint64_t value, nQVBRALS100::tStatus& status);

   // The register-level steps behind the ID operations and the nested types.
   void applySet(RegisterRecord& record, int32_t field, uint64_t value);
   void flushStep(RegisterRecord& record, nQVBRALS100::tStatus& status, bool force);
   void refreshStep(RegisterRecord& record, nQVBRALS100::tStatus& status);
   // The hardware read of refreshStep once its checks passed (a status without error, the
   // register inside the window): the soft copy takes the value.
   void refreshInWindow(RegisterRecord& record, uint8_t width, nQVBRALS100::tStatus& status);
   uint64_t directReadStep(RegisterRecord& record, nQVBRALS100::tStatus& status);
   void directWriteStep(RegisterRecord& record, uint64_t word, nQVBRALS100::tStatus& status);
   uint64_t fieldWord(int32_t field, uint64_t value) const;
   uint64_t extract(uint64_t word, int32_t field) const;

   const MapDescription& _description;
   drevantsharedsource::MemorySpaceAccessorInterface* _memory;
   drevantsharedsource::FrontEndAccessorInterface* _frontEnd;
   RegisterRecord* const* _records;
   SubMapLink* _subMaps;
   uint16_t _subMapCount;
   uint32_t _base;
   uint32_t _windowStart;
   uint32_t _windowSize;
};

// ---- helpers shared by the engine and the generated nested types ----

inline uint64_t widthMask(uint8_t width)
{
   return width >= 64 ? ~0ull : ((1ull << width) - 1u);
}

// The six-bit reversal of a bit position, as it appears in bits 24-29 of a field ID.
constexpr uint32_t reverseBitPosition(uint32_t position)
{
   uint32_t reversed = 0;
   for (uint32_t bit = 0; bit < 6; ++bit)
   {
      if (position & (1u << bit))
      {
         reversed |= 1u << (5 - bit);
      }
   }
   return reversed;
}

}  // namespace arm
