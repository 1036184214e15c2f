// A storage map: a named, versioned record at a fixed offset of the calibration flash, whose
// fields are addressed by field ID (the field's byte offset).
//
// Every operation that takes a status takes it last and returns at once, changing nothing,
// when the status already holds an error. The map works on its window's soft copy: flush
// commits it (with a fresh checksum), refresh reloads it from the device.
#pragma once

#include <stdint.h>

#include <qvbral/quarks/status/status.h>
#include <storageMapGenerator/statusCodes.h>

namespace storagemap
{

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
   // Copy count elements of elementSize bytes each, starting at element firstIndex, between a
   // packed kernel block and the field (kStatusFieldSizeMismatch for a size other than the field's,
   // kStatusElementRange past the field's elements, kStatusNullPointer for a null data pointer).
   virtual void setRaw(uint32_t fieldId, uint64_t firstIndex, uint64_t count, const void* data,
                       uint64_t elementSize, nQVBRALS100::tStatus& status) = 0;
   virtual void getRaw(uint32_t fieldId, uint64_t firstIndex, uint64_t count, void* data,
                       uint64_t elementSize, nQVBRALS100::tStatus& status) = 0;
   // True when the stored checksum equals a freshly computed one; false after any failure.
   virtual bool isChecksumValid(nQVBRALS100::tStatus& status) = 0;
};

}  // namespace storagemap
