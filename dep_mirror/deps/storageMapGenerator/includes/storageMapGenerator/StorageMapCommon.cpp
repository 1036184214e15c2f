/*
 * Moves field elements between a caller's arrays and a device window, refusing bad requests first,
 * and keeps a CRC-32 over the map's bytes. A typed, string or raw call looks up its field
 * descriptor and runs the checks; typed and raw calls then share writeElements and readElements,
 * while strings have their own loops because of their padding. The status argument carries failure
 * through the whole chain: a fatal one makes the later steps return without touching the window.
 * Setters leave the stored checksum as it was, so it matches changed bytes again only after flush,
 * which recomputes it before the device write.
 */
#include <storageMapGenerator/StorageMapCommon.h>

#include <deviceWindow/WindowLock.h>

#include <qvhtl/Vector.h>
#include <qvsdbg/qvsdbg.h>

namespace storagemap
{

namespace
{

// Bytes moved per window call while the checksum is gathered and while string elements are
// padded: small enough for a kernel stack.
constexpr uint64_t kChunkSize = 512;
// Sizes the stack scratch in writeElements, so an element that gets transformed must not be larger
// than this.
constexpr uint64_t kLargestTransformedElement = 16;

// Source of the padding in setString; each write from it must stay within kChunkSize bytes.
const uint8_t kZeros[kChunkSize] = {};

}  // namespace

// Stores the pointers as given, the version strings included, so everything they point to has to
// outlive the map.
StorageMapCommon::StorageMapCommon(const char* version, const char* oldestCompatibleVersion,
                                   uint32_t byteOrder, uint64_t base, uint64_t size,
                                   CRC32Checksum* checksumInterfacePtr,
                                   const FieldInfo* checksumFieldInfoPtr,
                                   devicewindow::DeviceWindow* window)
    : _byteOrder(byteOrder),
      _base(base),
      _size(size),
      _checksum(checksumInterfacePtr),
      _checksumField(checksumFieldInfoPtr),
      _window(window),
      _version(version),
      _oldestCompatibleVersion(oldestCompatibleVersion)
{
   // flush and isChecksumValid look at _checksumField alone to decide whether the map has a
   // checksum, which is why the two pointers have to agree.
   QVSDBG_ASSERT_MSG((checksumInterfacePtr == nullptr) == (checksumFieldInfoPtr == nullptr),
                     " Failed: checksumInterfacePtr and checksumFieldInfoPtr pointers must either "
                     "be both NULL or both not NULL.");
   QVSDBG_ASSERT(window != nullptr);
}

// ---- checks ----

const StorageMapCommon::FieldInfo* StorageMapCommon::checkElements(uint32_t fieldId,
                                                                   uint64_t firstIndex,
                                                                   uint64_t count,
                                                                   const void* values,
                                                                   nQVBRALS100::tStatus& status)
{
   // The returned pointer is not tested here: an unknown field ID has to come back from
   // getFieldInfo with a fatal status, or the range check below would dereference null.
   const FieldInfo* const field = getFieldInfo(fieldId, status);
   QV_RETURN_VALUE_IF_FATAL(status, nullptr);
   if (values == nullptr)
   {
      QV_SET_STATUS(status, kStatusNullPointer);
      return nullptr;
   }
   // The first test guards the subtraction in the second. With 8 elements, first index 6 accepts a
   // count of 2 and refuses 3. A count of 0 passes at index 7 but not at index 8, so an empty
   // transfer still needs a valid first index.
   if (firstIndex >= field->count || count > field->count - firstIndex)
   {
      QV_SET_STATUS(status, kStatusElementRange);
      return nullptr;
   }
   return field;
}

// Callers test only the status afterwards and then dereference the field, so each refusal has to
// leave a fatal code.
const StorageMapCommon::FieldInfo* StorageMapCommon::checkTyped(uint32_t fieldId,
                                                                uint64_t firstIndex, uint64_t count,
                                                                const void* values, uint32_t type,
                                                                Direction direction,
                                                                nQVBRALS100::tStatus& status)
{
   // Keeps an earlier failure's code from being replaced by one from the checks below.
   QV_RETURN_VALUE_IF_FATAL(status, nullptr);
   const FieldInfo* const field = checkElements(fieldId, firstIndex, count, values, status);
   QV_RETURN_VALUE_IF_FATAL(status, nullptr);
   // Compares descriptor addresses, not IDs: getFieldInfo has to return the very object that was
   // given to the constructor. In a map without a checksum the pointer is null and matches no
   // field found.
   if (direction == Direction::kSet && field == _checksumField)
   {
      QV_SET_STATUS(status, kStatusChecksumFieldWrite);
      return nullptr;
   }
   if (field->type != type)
   {
      QV_SET_STATUS(status, kStatusWrongFieldType);
      return nullptr;
   }
   return field;
}

// ---- element transfer ----

bool StorageMapCommon::transformsElements(const FieldInfo& field) const
{
   // When this is false, elements are moved byte for byte, and a field without gaps can go in a
   // single window call. The byte-order flag leaves strings out, as their characters are single
   // bytes.
   return (_byteOrder == 1 && field.type != kString) || field.reverseWordOrder;
}

// Each of the two steps undoes itself and their order does not matter, so the same method serves
// writing and reading. With both active on bytes b0 to b15, the reversal gives b15 to b0 and the
// word swap then gives b3 b2 b1 b0, b7 b6 b5 b4 and so on: the words keep their places and only
// the bytes inside each are reversed.
void StorageMapCommon::transformElement(const FieldInfo& field, uint8_t* value) const
{
   if (_byteOrder == 1 && field.type != kString)
   {
      QVSDBG_ASSERT(field.elementSize <= kLargestTransformedElement);
      // Half the size is enough because each pass swaps a pair: 11 22 33 44 becomes 44 33 22 11 in
      // two passes, and a one-byte element is left alone.
      for (uint64_t i = 0; i < field.elementSize / 2; ++i)
      {
         const uint8_t swapped = value[i];
         value[i] = value[field.elementSize - 1 - i];
         value[field.elementSize - 1 - i] = swapped;
      }
   }
   if (field.reverseWordOrder)
   {
      reverseWordOrderForGPLCompatibility(value, field.elementSize);
   }
}

void StorageMapCommon::reverseWordOrderForGPLCompatibility(uint8_t* value, uint64_t size)
{
   QVSDBG_ASSERT_MSG(size == 16, " Only 16 byte types are supported.");
   // Word 0 trades places with word 3 and word 1 with word 2; running on to four words would swap
   // them back.
   for (uint64_t word = 0; word < 2; ++word)
   {
      for (uint64_t b = 0; b < 4; ++b)
      {
         const uint8_t swapped = value[word * 4 + b];
         value[word * 4 + b] = value[(3 - word) * 4 + b];
         value[(3 - word) * 4 + b] = swapped;
      }
   }
}

// Does no checking of its own, which lets flush use it for the checksum field that the public
// setters refuse.
void StorageMapCommon::writeElements(const FieldInfo& field, uint64_t firstIndex, uint64_t count,
                                     const uint8_t* source, nQVBRALS100::tStatus& status)
{
   // With base 0x100, offset 0x20, stride 8 and first index 3, the transfer starts at 0x138.
   const uint64_t start = _base + field.offset + firstIndex * field.stride;
   // Only when elements touch each other and need no change does the window range have the same
   // layout as the caller's array, so that one call can move it all.
   if (!transformsElements(field) && field.stride == field.elementSize)
   {
      if (count != 0)
      {
         _window->set(source, start, count * field.elementSize, status);
      }
      return;
   }
   // The caller's array advances by element size and the window by stride: with size 4 and stride
   // 16, element 2 goes from source byte 8 to start + 32. The gap bytes in the window are not
   // written.
   for (uint64_t k = 0; k < count && status.isNotFatal(); ++k)
   {
      const uint8_t* const element = source + k * field.elementSize;
      if (!transformsElements(field))
      {
         _window->set(element, start + k * field.stride, field.elementSize, status);
         continue;
      }
      // The source belongs to the caller and is const, so the transformation works on a copy.
      uint8_t scratch[kLargestTransformedElement];
      QVSDBG_ASSERT(field.elementSize <= kLargestTransformedElement);
      __builtin_memcpy(scratch, element, field.elementSize);
      transformElement(field, scratch);
      _window->set(scratch, start + k * field.stride, field.elementSize, status);
   }
}

void StorageMapCommon::readElements(const FieldInfo& field, uint64_t firstIndex, uint64_t count,
                                    uint8_t* destination, nQVBRALS100::tStatus& status)
{
   const uint64_t start = _base + field.offset + firstIndex * field.stride;
   if (!transformsElements(field) && field.stride == field.elementSize)
   {
      if (count != 0)
      {
         _window->get(start, count * field.elementSize, destination, status);
      }
      return;
   }
   // The caller's buffer is writable, so elements are transformed in place without a scratch copy.
   for (uint64_t k = 0; k < count && status.isNotFatal(); ++k)
   {
      uint8_t* const element = destination + k * field.elementSize;
      _window->get(start + k * field.stride, field.elementSize, element, status);
      // After a failed read the element may not hold window data, so it is not transformed.
      if (status.isNotFatal() && transformsElements(field))
      {
         transformElement(field, element);
      }
   }
}

// ---- typed access ----

template <typename T>
void StorageMapCommon::setTyped(uint32_t type, uint32_t fieldId, uint64_t firstIndex,
                                uint64_t count, const T* values, nQVBRALS100::tStatus& status)
{
   const FieldInfo* const field =
       checkTyped(fieldId, firstIndex, count, values, type, Direction::kSet, status);
   QV_RETURN_IF_FATAL(status);
   // The type code does not prove the size. The transfer steps through the caller's array by the
   // descriptor's element size, so a descriptor that disagreed with T would run over or fall short
   // of the array.
   QVSDBG_ASSERT(field->elementSize == sizeof(T));
   writeElements(*field, firstIndex, count, reinterpret_cast<const uint8_t*>(values), status);
}

template <typename T>
void StorageMapCommon::getTyped(uint32_t type, uint32_t fieldId, uint64_t firstIndex,
                                uint64_t count, T* values, nQVBRALS100::tStatus& status)
{
   const FieldInfo* const field =
       checkTyped(fieldId, firstIndex, count, values, type, Direction::kGet, status);
   QV_RETURN_IF_FATAL(status);
   QVSDBG_ASSERT(field->elementSize == sizeof(T));
   readElements(*field, firstIndex, count, reinterpret_cast<uint8_t*>(values), status);
}

// Defines the set and get pair for one type; the code, not the C++ type, selects which fields are
// accepted.
#define QV_STORAGE_MAP_TYPED_OPERATIONS(Name, Type, Code)                                  \
   void StorageMapCommon::set##Name(uint32_t fieldId, uint64_t firstIndex, uint64_t count, \
                                    const Type* values, nQVBRALS100::tStatus& status)      \
   {                                                                                       \
      setTyped<Type>(Code, fieldId, firstIndex, count, values, status);                    \
   }                                                                                       \
   void StorageMapCommon::get##Name(uint32_t fieldId, uint64_t firstIndex, uint64_t count, \
                                    Type* values, nQVBRALS100::tStatus& status)            \
   {                                                                                       \
      getTyped<Type>(Code, fieldId, firstIndex, count, values, status);                    \
   }

// UInt32 and VersionWord both carry uint32_t but have different codes, so setUInt32 on a version
// word field ends in kStatusWrongFieldType.
QV_STORAGE_MAP_TYPED_OPERATIONS(UInt8, uint8_t, kUInt8)
QV_STORAGE_MAP_TYPED_OPERATIONS(UInt16, uint16_t, kUInt16)
QV_STORAGE_MAP_TYPED_OPERATIONS(UInt32, uint32_t, kUInt32)
QV_STORAGE_MAP_TYPED_OPERATIONS(UInt64, uint64_t, kUInt64)
QV_STORAGE_MAP_TYPED_OPERATIONS(Int8, int8_t, kInt8)
QV_STORAGE_MAP_TYPED_OPERATIONS(Int16, int16_t, kInt16)
QV_STORAGE_MAP_TYPED_OPERATIONS(Int32, int32_t, kInt32)
QV_STORAGE_MAP_TYPED_OPERATIONS(Int64, int64_t, kInt64)
QV_STORAGE_MAP_TYPED_OPERATIONS(Bool, bool, kBool)
QV_STORAGE_MAP_TYPED_OPERATIONS(Timestamp, Timestamp, kTimestamp)
QV_STORAGE_MAP_TYPED_OPERATIONS(FixedPoint, FixedPoint, kFixedPoint)
QV_STORAGE_MAP_TYPED_OPERATIONS(VersionWord, uint32_t, kVersionWord)

#undef QV_STORAGE_MAP_TYPED_OPERATIONS

// ---- strings ----

void StorageMapCommon::setString(uint32_t fieldId, uint64_t firstIndex, uint64_t count,
                                 const String* strings, nQVBRALS100::tStatus& status)
{
   const FieldInfo* const field =
       checkTyped(fieldId, firstIndex, count, strings, kString, Direction::kSet, status);
   QV_RETURN_IF_FATAL(status);
   for (uint64_t k = 0; k < count && status.isNotFatal(); ++k)
   {
      const String& text = strings[k];
      // The length must be strictly smaller so that at least one NUL follows: a 16-byte element
      // takes up to 15 characters. Lengths are checked as the loop reaches them, so strings before
      // one that is too long have already been written.
      if (text.length() >= field->elementSize)
      {
         QV_SET_STATUS(status, kStatusElementRange);
         return;
      }
      const uint64_t start = _base + field->offset + (firstIndex + k) * field->stride;
      if (text.length() != 0)
      {
         _window->set(text.begin(), start, text.length(), status);
      }
      // NUL padding up to the element's last byte.
      for (uint64_t at = text.length(); at < field->elementSize && status.isNotFatal();)
      {
         // Padding overwrites what is left of a longer earlier string. For a 1200-byte element and
         // 100 characters, the pieces are 512, 512 and 76 bytes.
         const uint64_t n =
             field->elementSize - at < kChunkSize ? field->elementSize - at : kChunkSize;
         _window->set(kZeros, start + at, n, status);
         at += n;
      }
   }
}

void StorageMapCommon::getString(uint32_t fieldId, uint64_t firstIndex, uint64_t count,
                                 String* strings, nQVBRALS100::tStatus& status)
{
   const FieldInfo* const field =
       checkTyped(fieldId, firstIndex, count, strings, kString, Direction::kGet, status);
   QV_RETURN_IF_FATAL(status);
   // One element's worth of buffer, reused for each string; if creating it makes the status fatal,
   // the loop is not entered.
   qvhtl::Vector<char> scratch(field->elementSize, status);
   for (uint64_t k = 0; k < count && status.isNotFatal(); ++k)
   {
      for (uint64_t i = 0; i < field->elementSize; ++i)
      {
         scratch[i] = '\0';
      }
      const uint64_t start = _base + field->offset + (firstIndex + k) * field->stride;
      _window->get(start, field->elementSize, scratch.begin(), status);
      QV_RETURN_IF_FATAL(status);
      uint64_t length = 0;
      // The bound is tested before the character, so an element without a NUL ends the scan at its
      // size. setString leaves a NUL in each element it completes, so that case comes from bytes
      // stored some other way.
      while (length < field->elementSize && scratch[length] != '\0')
      {
         ++length;
      }
      // No NUL inside the element reads as an empty string, as does a NUL at position 0.
      if (length == field->elementSize)
      {
         length = 0;
      }
      strings[k].assign(scratch.begin(), length, status);
   }
}

// ---- raw access ----

void StorageMapCommon::setRaw(uint32_t fieldId, uint64_t firstIndex, uint64_t count,
                              const void* data, uint64_t elementSize, nQVBRALS100::tStatus& status)
{
   QV_RETURN_IF_FATAL(status);
   const FieldInfo* const field = checkElements(fieldId, firstIndex, count, data, status);
   QV_RETURN_IF_FATAL(status);
   // Guards the caller's buffer, whose layout is known here only through the size passed in.
   if (elementSize != field->elementSize)
   {
      QV_SET_STATUS(status, kStatusFieldSizeMismatch);
      return;
   }
   if (field == _checksumField)
   {
      QV_SET_STATUS(status, kStatusChecksumFieldWrite);
      return;
   }
   // Raw data takes the same path as typed values, so byte and word order are applied to it too.
   writeElements(*field, firstIndex, count, static_cast<const uint8_t*>(data), status);
}

// Unlike setRaw, this accepts the checksum field, so the stored value can be read.
void StorageMapCommon::getRaw(uint32_t fieldId, uint64_t firstIndex, uint64_t count, void* data,
                              uint64_t elementSize, nQVBRALS100::tStatus& status)
{
   QV_RETURN_IF_FATAL(status);
   const FieldInfo* const field = checkElements(fieldId, firstIndex, count, data, status);
   QV_RETURN_IF_FATAL(status);
   if (elementSize != field->elementSize)
   {
      QV_SET_STATUS(status, kStatusFieldSizeMismatch);
      return;
   }
   readElements(*field, firstIndex, count, static_cast<uint8_t*>(data), status);
}

uint64_t StorageMapCommon::getElementCount(uint32_t fieldId, nQVBRALS100::tStatus& status)
{
   QV_RETURN_VALUE_IF_FATAL(status, 0);
   const FieldInfo* const field = getFieldInfo(fieldId, status);
   // A result of 0 may mean a failed lookup, so the caller has to look at the status.
   return field != nullptr && status.isNotFatal() ? field->count : 0;
}

uint64_t StorageMapCommon::getElementSize(uint32_t fieldId, nQVBRALS100::tStatus& status)
{
   QV_RETURN_VALUE_IF_FATAL(status, 0);
   const FieldInfo* const field = getFieldInfo(fieldId, status);
   return field != nullptr && status.isNotFatal() ? field->elementSize : 0;
}

// ---- checksum, flush and refresh ----

uint32_t StorageMapCommon::extendChecksum(uint32_t crc, uint64_t from, uint64_t to,
                                          nQVBRALS100::tStatus& status)
{
   // from and to are offsets within the map. The pieces do not affect the result, as each
   // continues the CRC of the last: 1300 bytes go as 512, 512 and 276. An empty range returns crc
   // unchanged, and a failed read returns a partial value that is only meaningful together with
   // the status.
   uint8_t chunk[kChunkSize];
   for (uint64_t at = from; at < to && status.isNotFatal();)
   {
      const uint64_t n = to - at < kChunkSize ? to - at : kChunkSize;
      _window->get(_base + at, n, chunk, status);
      QV_RETURN_VALUE_IF_FATAL(status, crc);
      crc = CRC32Checksum::extend(crc, chunk, n);
      at += n;
   }
   return crc;
}

uint32_t StorageMapCommon::computeChecksum(nQVBRALS100::tStatus& status)
{
   QVSDBG_ASSERT_MSG(_checksum != nullptr && _checksumField != nullptr,
                     " Failed - A checksumInterface and checksumFieldInfo are both required when "
                     "trying to compute a new checksum.");
   // The field is left out because its own value cannot be part of what it sums; the runs before
   // and after it are joined as if adjacent. For a 4-byte field at offset 0 in a 256-byte map, the
   // first run is empty and the CRC covers bytes 4 to 255.
   const uint64_t fieldStart = _checksumField->offset;
   const uint64_t fieldEnd = fieldStart + _checksumField->count * _checksumField->stride;
   uint32_t crc = extendChecksum(0, 0, fieldStart, status);
   crc = extendChecksum(crc, fieldEnd, _size, status);
   return crc;
}

bool StorageMapCommon::isChecksumValid(nQVBRALS100::tStatus& status)
{
   QV_RETURN_VALUE_IF_FATAL(status, false);
   if (_checksumField == nullptr)
   {
      QV_SET_STATUS(status, kStatusNoChecksum);
      return false;
   }
   // The map's bytes and its stored checksum as one: no other user of the window (a raw write
   // by name that replaces the record) changes the range between the reads.
   devicewindow::WindowHold hold(*_window);
   // The window calls from here on are made while the hold is in place, so it has to let its own
   // thread through.
   const uint32_t computed = computeChecksum(status);
   uint32_t stored = 0xFFFFFFFFu;
   if (status.isNotFatal())
   {
      // Going through readElements undoes the byte order that flush applied when storing. The
      // value lands in a uint32_t, so the checksum field's elements have to be 4 bytes.
      readElements(*_checksumField, 0, 1, reinterpret_cast<uint8_t*>(&stored), status);
   }
   // False with a good status means a mismatch; false with a fatal one means that no comparison
   // was made.
   return status.isNotFatal() && stored == computed;
}

void StorageMapCommon::flush(bool force, nQVBRALS100::tStatus& status)
{
   QV_RETURN_IF_FATAL(status);
   // The checksum and the write as one: no other user of the window (a raw write by name, a
   // map over the same bytes) changes the range between them.
   devicewindow::WindowHold hold(*_window);
   if (_checksumField != nullptr)
   {
      // The checksum has to reach the soft copy before the window flush below, or the device would
      // receive new data with the old checksum.
      const uint32_t crc = computeChecksum(status);
      QV_RETURN_IF_FATAL(status);
      writeElements(*_checksumField, 0, 1, reinterpret_cast<const uint8_t*>(&crc), status);
   }
   // If storing the checksum failed, nothing is sent to the device.
   QV_RETURN_IF_FATAL(status);
   _window->flush(_base, _size, force, status);
}

// Does not verify what was loaded; a caller that needs this calls isChecksumValid afterwards.
void StorageMapCommon::refresh(nQVBRALS100::tStatus& status)
{
   QV_RETURN_IF_FATAL(status);
   _window->refresh(_base, _size, status);
}

}  // namespace storagemap
