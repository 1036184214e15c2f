// The common base of every generated storage map: field lookup (through the generated
// getFieldInfo), typed, string and raw element access with their checks, the optional
// CRC-32 checksum field, and flush and refresh of the map's byte range through its window.
//
// A map holds no data of its own: its state is the byte range [base, base + size) of the
// window's soft copy. Element k of a field lives at base + offset + k * stride and is one
// element size long. Reads and writes touch only the soft copy; flush stores a fresh checksum
// (maps that have one) and writes the range to the device, refresh reloads it.
//
// Checks, in order, each leaving its code and stopping before anything is written:
//   typed set, setString: field (kStatusUnknownField), null values (kStatusNullPointer),
//                         range (kStatusElementRange), checksum field
//                         (kStatusChecksumFieldWrite), type code (kStatusWrongFieldType)
//   typed get, getString: the same without the checksum check
//   setRaw:               field, null data, range, element size (kStatusFieldSizeMismatch),
//                         checksum field
//   getRaw:               field, null data, range, element size
// The range check is first index < count and count <= field count - first index, so it
// never wraps. A multi-element transfer stops at the first window call that fails; elements
// already moved stay moved.
//
// With byte-order flag 1 the bytes of each non-string element are reversed between the
// caller's value and the window (elements of at most 16 bytes); a field's word-order flag
// reverses the four 32-bit words of a 16-byte element. Every map of this board uses byte
// order 0 and no word-order flag, so elements move unchanged.
//
// The framework takes no lock of its own: each window call is serialised by the window, and a
// flush holds the window's lock from the checksum to the end of the write, so no raw write to
// the window lands between them; isChecksumValid holds it from the first byte gathered to the
// stored checksum, so a raw write that replaces a valid record by another never makes it
// report a mixture of the two. Callers that need several other calls to be atomic serialise
// them; the storage-map dispatcher holds the registration's mutex around every map operation.
#pragma once

#include <stdint.h>

#include <deviceWindow/DeviceWindow.h>
#include <qvbral/quarks/status/status.h>
#include <storageMapGenerator/CRC32Checksum.h>
#include <storageMapGenerator/StorageMapInterface.h>

namespace storagemap
{

// Field IDs of the three header fields that every map with a checksum starts with.
constexpr uint32_t kChecksumFieldId = 0;
constexpr uint32_t kMapVersionFieldId = 4;
constexpr uint32_t kOldestCompatibleMapVersionFieldId = 8;

class StorageMapCommon : public StorageMapInterface
{
public:
   typedef storagemap::FieldInfo FieldInfo;

   // checksumInterfacePtr and checksumFieldInfoPtr are both null (no checksum) or both set
   // (asserted). Touches neither the window nor the device; the window is not owned.
   StorageMapCommon(const char* version, const char* oldestCompatibleVersion, uint32_t byteOrder,
                    uint64_t base, uint64_t size, CRC32Checksum* checksumInterfacePtr,
                    const FieldInfo* checksumFieldInfoPtr, devicewindow::DeviceWindow* window);
   ~StorageMapCommon() override {}

   const char* getVersion() const override { return _version; }
   const char* getOldestCompatibleVersion() const override { return _oldestCompatibleVersion; }
   void flush(bool force, nQVBRALS100::tStatus& status) override;
   void refresh(nQVBRALS100::tStatus& status) override;
   uint64_t getElementCount(uint32_t fieldId, nQVBRALS100::tStatus& status) override;
   uint64_t getElementSize(uint32_t fieldId, nQVBRALS100::tStatus& status) override;
   void setRaw(uint32_t fieldId, uint64_t firstIndex, uint64_t count, const void* data,
               uint64_t elementSize, nQVBRALS100::tStatus& status) override;
   void getRaw(uint32_t fieldId, uint64_t firstIndex, uint64_t count, void* data,
               uint64_t elementSize, nQVBRALS100::tStatus& status) override;

   void setUInt8(uint32_t fieldId, uint64_t firstIndex, uint64_t count, const uint8_t* values,
                 nQVBRALS100::tStatus& status) override;
   void setUInt16(uint32_t fieldId, uint64_t firstIndex, uint64_t count, const uint16_t* values,
                  nQVBRALS100::tStatus& status) override;
   void setUInt32(uint32_t fieldId, uint64_t firstIndex, uint64_t count, const uint32_t* values,
                  nQVBRALS100::tStatus& status) override;
   void setUInt64(uint32_t fieldId, uint64_t firstIndex, uint64_t count, const uint64_t* values,
                  nQVBRALS100::tStatus& status) override;
   void setInt8(uint32_t fieldId, uint64_t firstIndex, uint64_t count, const int8_t* values,
                nQVBRALS100::tStatus& status) override;
   void setInt16(uint32_t fieldId, uint64_t firstIndex, uint64_t count, const int16_t* values,
                 nQVBRALS100::tStatus& status) override;
   void setInt32(uint32_t fieldId, uint64_t firstIndex, uint64_t count, const int32_t* values,
                 nQVBRALS100::tStatus& status) override;
   void setInt64(uint32_t fieldId, uint64_t firstIndex, uint64_t count, const int64_t* values,
                 nQVBRALS100::tStatus& status) override;
   void setBool(uint32_t fieldId, uint64_t firstIndex, uint64_t count, const bool* values,
                nQVBRALS100::tStatus& status) override;
   void setTimestamp(uint32_t fieldId, uint64_t firstIndex, uint64_t count, const Timestamp* values,
                     nQVBRALS100::tStatus& status) override;
   void setFixedPoint(uint32_t fieldId, uint64_t firstIndex, uint64_t count,
                      const FixedPoint* values, nQVBRALS100::tStatus& status) override;
   void setVersionWord(uint32_t fieldId, uint64_t firstIndex, uint64_t count,
                       const uint32_t* values, nQVBRALS100::tStatus& status) override;
   void setString(uint32_t fieldId, uint64_t firstIndex, uint64_t count, const String* strings,
                  nQVBRALS100::tStatus& status) override;

   void getUInt8(uint32_t fieldId, uint64_t firstIndex, uint64_t count, uint8_t* values,
                 nQVBRALS100::tStatus& status) override;
   void getUInt16(uint32_t fieldId, uint64_t firstIndex, uint64_t count, uint16_t* values,
                  nQVBRALS100::tStatus& status) override;
   void getUInt32(uint32_t fieldId, uint64_t firstIndex, uint64_t count, uint32_t* values,
                  nQVBRALS100::tStatus& status) override;
   void getUInt64(uint32_t fieldId, uint64_t firstIndex, uint64_t count, uint64_t* values,
                  nQVBRALS100::tStatus& status) override;
   void getInt8(uint32_t fieldId, uint64_t firstIndex, uint64_t count, int8_t* values,
                nQVBRALS100::tStatus& status) override;
   void getInt16(uint32_t fieldId, uint64_t firstIndex, uint64_t count, int16_t* values,
                 nQVBRALS100::tStatus& status) override;
   void getInt32(uint32_t fieldId, uint64_t firstIndex, uint64_t count, int32_t* values,
                 nQVBRALS100::tStatus& status) override;
   void getInt64(uint32_t fieldId, uint64_t firstIndex, uint64_t count, int64_t* values,
                 nQVBRALS100::tStatus& status) override;
   void getBool(uint32_t fieldId, uint64_t firstIndex, uint64_t count, bool* values,
                nQVBRALS100::tStatus& status) override;
   void getTimestamp(uint32_t fieldId, uint64_t firstIndex, uint64_t count, Timestamp* values,
                     nQVBRALS100::tStatus& status) override;
   void getFixedPoint(uint32_t fieldId, uint64_t firstIndex, uint64_t count, FixedPoint* values,
                      nQVBRALS100::tStatus& status) override;
   void getVersionWord(uint32_t fieldId, uint64_t firstIndex, uint64_t count, uint32_t* values,
                       nQVBRALS100::tStatus& status) override;
   void getString(uint32_t fieldId, uint64_t firstIndex, uint64_t count, String* strings,
                  nQVBRALS100::tStatus& status) override;

   bool isChecksumValid(nQVBRALS100::tStatus& status) override;

   uint64_t getBase() const { return _base; }
   uint64_t getSize() const { return _size; }
   bool hasChecksum() const { return _checksumField != nullptr; }
   // The window the map lives in (not owned).
   devicewindow::DeviceWindow* getWindow() const { return _window; }

   // Rewrites a 16-byte value's four 32-bit words w0 w1 w2 w3 as w3 w2 w1 w0 (asserts a size
   // of 16).
   static void reverseWordOrderForGPLCompatibility(uint8_t* value, uint64_t size);

private:
   enum class Direction
   {
      kGet,
      kSet
   };

   // Field lookup, null pointer and range checks; the field, or null with the status set.
   const FieldInfo* checkElements(uint32_t fieldId, uint64_t firstIndex, uint64_t count,
                                  const void* values, nQVBRALS100::tStatus& status);
   // The checks of a typed or string operation; the field, or null with the status set.
   const FieldInfo* checkTyped(uint32_t fieldId, uint64_t firstIndex, uint64_t count,
                               const void* values, uint32_t type, Direction direction,
                               nQVBRALS100::tStatus& status);
   template <typename T>
   void setTyped(uint32_t type, uint32_t fieldId, uint64_t firstIndex, uint64_t count,
                 const T* values, nQVBRALS100::tStatus& status);
   template <typename T>
   void getTyped(uint32_t type, uint32_t fieldId, uint64_t firstIndex, uint64_t count, T* values,
                 nQVBRALS100::tStatus& status);

   // count elements between the caller's packed array and the window, after the checks.
   void writeElements(const FieldInfo& field, uint64_t firstIndex, uint64_t count,
                      const uint8_t* source, nQVBRALS100::tStatus& status);
   void readElements(const FieldInfo& field, uint64_t firstIndex, uint64_t count,
                     uint8_t* destination, nQVBRALS100::tStatus& status);
   bool transformsElements(const FieldInfo& field) const;
   void transformElement(const FieldInfo& field, uint8_t* value) const;

   // The CRC-32 of the map's bytes without the checksum field's, from the soft copy.
   uint32_t computeChecksum(nQVBRALS100::tStatus& status);
   uint32_t extendChecksum(uint32_t crc, uint64_t from, uint64_t to, nQVBRALS100::tStatus& status);

   uint32_t _byteOrder;
   uint64_t _base;
   uint64_t _size;
   CRC32Checksum* _checksum;
   const FieldInfo* _checksumField;
   devicewindow::DeviceWindow* _window;
   const char* _version;
   const char* _oldestCompatibleVersion;

   StorageMapCommon(const StorageMapCommon&) = delete;
   StorageMapCommon& operator=(const StorageMapCommon&) = delete;
};

}  // namespace storagemap
