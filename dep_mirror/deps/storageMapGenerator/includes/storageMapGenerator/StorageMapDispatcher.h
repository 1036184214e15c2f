// The storage-map dispatcher: every storage map of the board, registered under its name,
// reached from user mode by name.
//
// Every map entry point takes the call's event descriptor, the user-space address and length
// of the map name (optionally with a "_Ver" version suffix, checked against the map's
// versions), its own arguments and the call's status, and returns at once when the status
// already holds an error. It looks the map up by the name in the caller's memory and holds
// the registration's mutex around the one map operation, so that concurrent calls on one map
// do not interleave: a flush stores the checksum and writes the map under that mutex (and
// under the window's lock, so neither a raw write to the window by name can slip in between
// and leave a stored checksum that does not match the content). Raw data passes through a zero-filled kernel buffer in both
// directions, allocated only after the request has been checked against the field's count
// and element size: user memory is never touched while the map is read or written, and
// nothing is copied back after a failure.
//
// The dispatcher does not own the maps, only the registrations; its destruction removes
// every registration still present and leaves the maps alone.
#pragma once

#include <stdint.h>

#include <qvRegiTools/Dispatcher.h>
#include <qvbral/protons/driver/tEventDescriptor.h>
#include <qvbral/quarks/status/status.h>
#include <storageMapGenerator/StorageMapInterface.h>

namespace storagemap
{

class StorageMapDispatcher : public qvregitools::Dispatcher<StorageMapInterface>
{
   typedef qvregitools::Dispatcher<StorageMapInterface> Base;

public:
   // Result of getElementCount and getElementSize when the lookup failed.
   static constexpr uint64_t kLookupFailedValue = 0xFFFFFFFFull;

   StorageMapDispatcher() {}
   ~StorageMapDispatcher() override {}

   // The registrations themselves (no map name), both forms each (user-mode calls take the
   // event descriptor and a status).
   using Base::getNumberOfRegistrations;
   using Base::getRegistrationNames;

   void flush(const nQVBRAL000::tEventDescriptor& call, uint64_t nameAddress, uint64_t nameLength,
              bool force, nQVBRALS100::tStatus& status);
   void refresh(const nQVBRAL000::tEventDescriptor& call, uint64_t nameAddress, uint64_t nameLength,
                nQVBRALS100::tStatus& status);
   uint64_t getElementCount(const nQVBRAL000::tEventDescriptor& call, uint64_t nameAddress,
                            uint64_t nameLength, uint32_t fieldId, nQVBRALS100::tStatus& status);
   uint64_t getElementSize(const nQVBRAL000::tEventDescriptor& call, uint64_t nameAddress,
                           uint64_t nameLength, uint32_t fieldId, nQVBRALS100::tStatus& status);
   // count x elementSize bytes between the caller's data address and the field: an element size of
   // 0, or a product that does not fit in 64 bits, gives kStatusElementRange before the lookup.
   void setRaw(const nQVBRAL000::tEventDescriptor& call, uint64_t nameAddress, uint64_t nameLength,
               uint32_t fieldId, uint64_t firstIndex, uint64_t count, uint64_t dataAddress,
               uint64_t elementSize, nQVBRALS100::tStatus& status);
   void getRaw(const nQVBRAL000::tEventDescriptor& call, uint64_t nameAddress, uint64_t nameLength,
               uint32_t fieldId, uint64_t firstIndex, uint64_t count, uint64_t dataAddress,
               uint64_t elementSize, nQVBRALS100::tStatus& status);
   // False when the lookup failed.
   bool isChecksumValid(const nQVBRAL000::tEventDescriptor& call, uint64_t nameAddress,
                        uint64_t nameLength, nQVBRALS100::tStatus& status);

private:
   // Every use of a map by name holds its registration's mutex.
   static constexpr Locking kHold = Locking::kHoldRegistrationMutex;
   // The map's own checks of a raw request that the transfer's buffer depends on: the field
   // (kStatusUnknownField), the element range (kStatusElementRange) and the element size
   // (kStatusFieldSizeMismatch), in the map's order.
   static void checkRawRequest(StorageMapInterface& map, uint32_t fieldId, uint64_t firstIndex,
                               uint64_t count, uint64_t elementSize, nQVBRALS100::tStatus& status);
   // The raw transfer shared by setRaw and getRaw.
   void transferRaw(const nQVBRAL000::tEventDescriptor& call, uint64_t nameAddress,
                    uint64_t nameLength, uint32_t fieldId, uint64_t firstIndex, uint64_t count,
                    uint64_t dataAddress, uint64_t elementSize, bool toMap,
                    nQVBRALS100::tStatus& status);
};

}  // namespace storagemap
