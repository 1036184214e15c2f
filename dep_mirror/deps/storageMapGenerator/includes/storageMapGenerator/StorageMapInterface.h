// A storage map: a named, versioned record at a fixed offset of a device window (the
// calibration flash), whose fields are addressed by field ID (the field's byte offset).
//
// Every operation that takes a status takes it last and returns at once, changing nothing,
// when the status already holds an error. The map works on its window's soft copy: flush
// commits it (with a fresh checksum), refresh reloads it from the device.
#pragma once

#include <stdint.h>

#include <qvbral/quarks/status/status.h>
#include <storageMapGenerator/statusCodes.h>
#include <storageMapGenerator/storageMapTypes.h>

namespace storagemap
{

// The static description of one field; one constant record per field of a generated map.
struct FieldInfo
{
   const char* name;
   uint32_t id;            // equals the field's byte offset on this board
   uint64_t offset;        // byte offset of element 0 from the map's base
   uint64_t count;         // number of elements; 1 for a scalar field
   uint64_t stride;        // bytes from one element to the next
   uint32_t type;          // storageMapTypes
   uint64_t elementSize;   // bytes of one element
   bool reverseWordOrder;  // 16-byte word-order reversal on every transfer
};

class StorageMapInterface
{
public:
   virtual ~StorageMapInterface() {}

   // The version texts given at construction (for example "1.0.0d11"); read once, when the
   // map is registered.
   virtual const char* getVersion() const = 0;
   virtual const char* getOldestCompatibleVersion() const = 0;
   // Stores a fresh checksum (maps that have one), then writes the map's range to the device.
   virtual void flush(bool force, nQVBRALS100::tStatus& status) = 0;
   // Reloads the map's range of the soft copy from the device.
   virtual void refresh(nQVBRALS100::tStatus& status) = 0;
   // The field's number of elements, or its element size; 0 after a failure.
   virtual uint64_t getElementCount(uint32_t fieldId, nQVBRALS100::tStatus& status) = 0;
   virtual uint64_t getElementSize(uint32_t fieldId, nQVBRALS100::tStatus& status) = 0;
   // Copy count elements of elementSize bytes each, starting at element firstIndex, between
   // a packed kernel block and the field, whatever its type (kStatusUnknownField,
   // kStatusNullPointer for null data, kStatusElementRange past the field's elements,
   // kStatusFieldSizeMismatch for a size other than the field's; setRaw also
   // kStatusChecksumFieldWrite on the checksum field).
   virtual void setRaw(uint32_t fieldId, uint64_t firstIndex, uint64_t count, const void* data,
                       uint64_t elementSize, nQVBRALS100::tStatus& status) = 0;
   virtual void getRaw(uint32_t fieldId, uint64_t firstIndex, uint64_t count, void* data,
                       uint64_t elementSize, nQVBRALS100::tStatus& status) = 0;

   // Typed sets, one per type code (9, 14, 12, 13, 4, 6, 2, 7, 11, 8, 0, 5): count values
   // packed at the field's element size (kStatusUnknownField, kStatusNullPointer,
   // kStatusElementRange, kStatusChecksumFieldWrite on the checksum field,
   // kStatusWrongFieldType on a field of another code).
   virtual void setUInt8(uint32_t fieldId, uint64_t firstIndex, uint64_t count,
                         const uint8_t* values, nQVBRALS100::tStatus& status) = 0;
   virtual void setUInt16(uint32_t fieldId, uint64_t firstIndex, uint64_t count,
                          const uint16_t* values, nQVBRALS100::tStatus& status) = 0;
   virtual void setUInt32(uint32_t fieldId, uint64_t firstIndex, uint64_t count,
                          const uint32_t* values, nQVBRALS100::tStatus& status) = 0;
   virtual void setUInt64(uint32_t fieldId, uint64_t firstIndex, uint64_t count,
                          const uint64_t* values, nQVBRALS100::tStatus& status) = 0;
   virtual void setInt8(uint32_t fieldId, uint64_t firstIndex, uint64_t count, const int8_t* values,
                        nQVBRALS100::tStatus& status) = 0;
   virtual void setInt16(uint32_t fieldId, uint64_t firstIndex, uint64_t count,
                         const int16_t* values, nQVBRALS100::tStatus& status) = 0;
   virtual void setInt32(uint32_t fieldId, uint64_t firstIndex, uint64_t count,
                         const int32_t* values, nQVBRALS100::tStatus& status) = 0;
   virtual void setInt64(uint32_t fieldId, uint64_t firstIndex, uint64_t count,
                         const int64_t* values, nQVBRALS100::tStatus& status) = 0;
   virtual void setBool(uint32_t fieldId, uint64_t firstIndex, uint64_t count, const bool* values,
                        nQVBRALS100::tStatus& status) = 0;
   virtual void setTimestamp(uint32_t fieldId, uint64_t firstIndex, uint64_t count,
                             const Timestamp* values, nQVBRALS100::tStatus& status) = 0;
   virtual void setFixedPoint(uint32_t fieldId, uint64_t firstIndex, uint64_t count,
                              const FixedPoint* values, nQVBRALS100::tStatus& status) = 0;
   virtual void setVersionWord(uint32_t fieldId, uint64_t firstIndex, uint64_t count,
                               const uint32_t* values, nQVBRALS100::tStatus& status) = 0;
   // Writes count strings, each NUL-padded to the element size; a string as long as the
   // element or longer gives kStatusElementRange and stops there (earlier strings stay written).
   virtual void setString(uint32_t fieldId, uint64_t firstIndex, uint64_t count,
                          const String* strings, nQVBRALS100::tStatus& status) = 0;

   // Typed gets, in the same code order; the same checks except the checksum one.
   virtual void getUInt8(uint32_t fieldId, uint64_t firstIndex, uint64_t count, uint8_t* values,
                         nQVBRALS100::tStatus& status) = 0;
   virtual void getUInt16(uint32_t fieldId, uint64_t firstIndex, uint64_t count, uint16_t* values,
                          nQVBRALS100::tStatus& status) = 0;
   virtual void getUInt32(uint32_t fieldId, uint64_t firstIndex, uint64_t count, uint32_t* values,
                          nQVBRALS100::tStatus& status) = 0;
   virtual void getUInt64(uint32_t fieldId, uint64_t firstIndex, uint64_t count, uint64_t* values,
                          nQVBRALS100::tStatus& status) = 0;
   virtual void getInt8(uint32_t fieldId, uint64_t firstIndex, uint64_t count, int8_t* values,
                        nQVBRALS100::tStatus& status) = 0;
   virtual void getInt16(uint32_t fieldId, uint64_t firstIndex, uint64_t count, int16_t* values,
                         nQVBRALS100::tStatus& status) = 0;
   virtual void getInt32(uint32_t fieldId, uint64_t firstIndex, uint64_t count, int32_t* values,
                         nQVBRALS100::tStatus& status) = 0;
   virtual void getInt64(uint32_t fieldId, uint64_t firstIndex, uint64_t count, int64_t* values,
                         nQVBRALS100::tStatus& status) = 0;
   virtual void getBool(uint32_t fieldId, uint64_t firstIndex, uint64_t count, bool* values,
                        nQVBRALS100::tStatus& status) = 0;
   virtual void getTimestamp(uint32_t fieldId, uint64_t firstIndex, uint64_t count,
                             Timestamp* values, nQVBRALS100::tStatus& status) = 0;
   virtual void getFixedPoint(uint32_t fieldId, uint64_t firstIndex, uint64_t count,
                              FixedPoint* values, nQVBRALS100::tStatus& status) = 0;
   virtual void getVersionWord(uint32_t fieldId, uint64_t firstIndex, uint64_t count,
                               uint32_t* values, nQVBRALS100::tStatus& status) = 0;
   // Reads count strings: the characters before the element's first NUL; an element that
   // starts with NUL or holds none reads as "".
   virtual void getString(uint32_t fieldId, uint64_t firstIndex, uint64_t count, String* strings,
                          nQVBRALS100::tStatus& status) = 0;

   // True when the stored checksum equals a freshly computed one; false after any failure
   // (kStatusNoChecksum for a map without a checksum).
   virtual bool isChecksumValid(nQVBRALS100::tStatus& status) = 0;
   // The field's record; null and kStatusUnknownField for an ID the map does not have.
   virtual const FieldInfo* getFieldInfo(uint32_t fieldId, nQVBRALS100::tStatus& status) = 0;
};

}  // namespace storagemap
