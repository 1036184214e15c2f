// Storage-map dispatcher: the per-call entry points.

#include <storageMapGenerator/StorageMapDispatcher.h>

#include <qvRegiTools/KernelBuffer.h>
#include <qvbral/protons/memory/tUserBuffer.h>
#include <qvbral/quarks/synchronization/synchronization.h>

namespace storagemap
{

// Resolves a storage map from a name in the caller's memory and runs one operation on it.
// Operations without bulk data pass a StorageMapInterface member pointer to callByName or
// valueByName, with kHold asking for the registration's mutex. Raw writes and reads share
// transferRaw, which does its own lookup and locking so that its copies to and from user memory
// stay outside the lock. One status runs through all the steps, and an error in it keeps the later
// ones from taking effect.
void StorageMapDispatcher::flush(const nQVBRAL000::tEventDescriptor& call, uint64_t nameAddress,
                                 uint64_t nameLength, bool force, nQVBRALS100::tStatus& status)
{
   // The first status serves the lookup; the second is the map operation's own last argument,
   // after force.
   callByName<&StorageMapInterface::flush, kHold>(call, nameAddress, nameLength, status, force,
                                                  status);
}

void StorageMapDispatcher::refresh(const nQVBRAL000::tEventDescriptor& call, uint64_t nameAddress,
                                   uint64_t nameLength, nQVBRALS100::tStatus& status)
{
   callByName<&StorageMapInterface::refresh, kHold>(call, nameAddress, nameLength, status, status);
}

uint64_t StorageMapDispatcher::getElementCount(const nQVBRAL000::tEventDescriptor& call,
                                               uint64_t nameAddress, uint64_t nameLength,
                                               uint32_t fieldId, nQVBRALS100::tStatus& status)
{
   // The fallback value stands for a failed lookup only. An unknown field ID is refused by the map
   // itself, which returns 0, so callers have to test status rather than one special result.
   return valueByName<&StorageMapInterface::getElementCount, kHold>(
       call, nameAddress, nameLength, kLookupFailedValue, status, fieldId, status);
}

uint64_t StorageMapDispatcher::getElementSize(const nQVBRAL000::tEventDescriptor& call,
                                              uint64_t nameAddress, uint64_t nameLength,
                                              uint32_t fieldId, nQVBRALS100::tStatus& status)
{
   return valueByName<&StorageMapInterface::getElementSize, kHold>(
       call, nameAddress, nameLength, kLookupFailedValue, status, fieldId, status);
}

void StorageMapDispatcher::transferRaw(const nQVBRAL000::tEventDescriptor& call,
                                       uint64_t nameAddress, uint64_t nameLength, uint32_t fieldId,
                                       uint64_t firstIndex, uint64_t count, uint64_t dataAddress,
                                       uint64_t elementSize, bool toMap,
                                       nQVBRALS100::tStatus& status)
{
   QV_RETURN_IF_FATAL(status);
   // The zero test comes first because the division needs a nonzero divisor, and dividing avoids
   // the overflow being tested for. With elementSize 16 the largest count accepted is 2^60 - 1; a
   // count of 2^60 would wrap the product to 0 and look like an empty request.
   if (elementSize == 0 || count > UINT64_MAX / elementSize)
   {
      QV_SET_STATUS(status, kStatusElementRange);
      return;
   }
   const uint64_t sizeInBytes = count * elementSize;
   nQVBRAL000::tMutex* mutex = nullptr;
   // The lookup also hands back the registration's mutex, which is not held yet; each direction
   // below locks it just around its map call.
   StorageMapInterface* const map = lookUpByUserName(call, nameAddress, nameLength, &mutex, status);
   if (map == nullptr)
   {
      return;
   }
   // The request is held against the field before a buffer of the caller's size exists, so
   // an oversized request gets the map's own code and allocates nothing. With count 0 no
   // buffer is allocated and the map refuses the absent data.
   if (sizeInBytes != 0)
   {
      checkRawRequest(*map, fieldId, firstIndex, count, elementSize, status);
      QV_RETURN_IF_FATAL(status);
   }
   // A failed allocation does not return here: it leaves its error in status, which skips the user
   // copies and makes the map call below do nothing.
   qvregitools::KernelBuffer buffer(sizeInBytes, status);
   if (toMap)
   {
      if (status.isNotFatal() && sizeInBytes != 0)
      {
         const nQVBRAL000::tUserBuffer source(dataAddress, sizeInBytes);
         source.read(0, buffer.get(), sizeInBytes, status);
      }
      nQVBRAL000::tMutexGuard lock(*mutex);
      // Also reached when the read from user memory failed; the map then sees the error in status
      // and leaves the field unchanged.
      map->setRaw(fieldId, firstIndex, count, buffer.get(), elementSize, status);
   }
   else
   {
      {
         // The inner block ends the guard's life before the copy to the caller starts.
         nQVBRAL000::tMutexGuard lock(*mutex);
         map->getRaw(fieldId, firstIndex, count, buffer.get(), elementSize, status);
      }
      if (status.isNotFatal() && sizeInBytes != 0)
      {
         const nQVBRAL000::tUserBuffer destination(dataAddress, sizeInBytes);
         destination.write(0, buffer.get(), sizeInBytes, status);
      }
   }
}

void StorageMapDispatcher::checkRawRequest(StorageMapInterface& map, uint32_t fieldId,
                                           uint64_t firstIndex, uint64_t count,
                                           uint64_t elementSize, nQVBRALS100::tStatus& status)
{
   const FieldInfo* const field = map.getFieldInfo(fieldId, status);
   // An unknown ID yields a null field, so this return must come before the first use of the
   // record.
   QV_RETURN_IF_FATAL(status);
   // The first test keeps the subtraction from going below zero, and subtracting avoids a wrap in
   // firstIndex + count. For a field of 10 elements, firstIndex 8 with count 3 fails because 3 >
   // 2, while count 2 passes.
   if (firstIndex >= field->count || count > field->count - firstIndex)
   {
      QV_SET_STATUS(status, kStatusElementRange);
   }
   else if (elementSize != field->elementSize)
   {
      QV_SET_STATUS(status, kStatusFieldSizeMismatch);
   }
}

void StorageMapDispatcher::setRaw(const nQVBRAL000::tEventDescriptor& call, uint64_t nameAddress,
                                  uint64_t nameLength, uint32_t fieldId, uint64_t firstIndex,
                                  uint64_t count, uint64_t dataAddress, uint64_t elementSize,
                                  nQVBRALS100::tStatus& status)
{
   transferRaw(call, nameAddress, nameLength, fieldId, firstIndex, count, dataAddress, elementSize,
               true, status);
}

void StorageMapDispatcher::getRaw(const nQVBRAL000::tEventDescriptor& call, uint64_t nameAddress,
                                  uint64_t nameLength, uint32_t fieldId, uint64_t firstIndex,
                                  uint64_t count, uint64_t dataAddress, uint64_t elementSize,
                                  nQVBRALS100::tStatus& status)
{
   transferRaw(call, nameAddress, nameLength, fieldId, firstIndex, count, dataAddress, elementSize,
               false, status);
}

bool StorageMapDispatcher::isChecksumValid(const nQVBRAL000::tEventDescriptor& call,
                                           uint64_t nameAddress, uint64_t nameLength,
                                           nQVBRALS100::tStatus& status)
{
   return valueByName<&StorageMapInterface::isChecksumValid, kHold>(call, nameAddress, nameLength,
                                                                    false, status, status);
}

}  // namespace storagemap
