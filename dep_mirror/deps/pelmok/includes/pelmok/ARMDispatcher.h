// The register-access dispatcher: every register map of the board, registered under its map
// name, reached from user mode by map name and register or field ID.
//
// Every map entry point takes the call's event descriptor, the user-space address and the length of
// the map name (optionally with a version suffix, see qvregitools::Dispatcher), the call's own
// arguments and the call's status. It looks the map up, holds the registration's mutex around the
// one map operation and, for the format export, the copy out. Lookup errors end the call; the
// warning kStatusVersionNewer (newer version requested) lets it go on.
//
// Index: the "Ex" entry points take a 64-bit index that must be below 2^24 (else
// kStatusNotSupported and no register access); the others pass index 0.
// Narrowing: get and read answer 32 bits; a value that does not fit gives kStatusUnexpectedValue
// and 0.
#pragma once

#include <stdint.h>

#include <arm/DynamicAccessInterfaceBase.h>
#include <qvRegiTools/Dispatcher.h>
#include <qvbral/protons/driver/tEventDescriptor.h>
#include <qvbral/quarks/status/status.h>
#include <qvbral/quarks/synchronization/synchronization.h>

namespace pelmok
{

class ARMDispatcher : public qvregitools::Dispatcher<arm::DynamicAccessInterfaceBase>
{
   typedef qvregitools::Dispatcher<arm::DynamicAccessInterfaceBase> Base;

public:
   typedef arm::DynamicAccessInterfaceBase RegisterMap;

   // Most fields a register format can report, and the entries handed to the map.
   static constexpr uint32_t kMaxFieldCount = 64;
   // Highest index the "Ex" entry points accept, plus one.
   static constexpr uint64_t kIndexLimit = 1ull << 24;

   // The 64-bit index of an "Ex" call, resolved after the lookup into the 24-bit index the map
   // takes: kStatusNotSupported when a bit above bit 23 is set (the map is still called and,
   // the status being fatal, returns at once).
   struct MapIndex
   {
      uint64_t index;
      uint32_t resolve(nQVBRALS100::tStatus& status) const;
   };

   ARMDispatcher() {}
   ~ARMDispatcher() override {}

   // Both forms each (user-mode calls take the event descriptor and a status).
   using Base::getNumberOfRegistrations;
   using Base::getRegistrationList;
   using Base::getRegistrationNames;
   using Base::getSizeOfRegistrationList;

   // ---- register and field access ----
   uint32_t get(const nQVBRAL000::tEventDescriptor& call, uint64_t nameAddress, uint64_t nameLength,
                uint32_t registerId, nQVBRALS100::tStatus& status);
   uint64_t getEx(const nQVBRAL000::tEventDescriptor& call, uint64_t nameAddress,
                  uint64_t nameLength, uint32_t registerId, uint64_t index,
                  nQVBRALS100::tStatus& status);
   void set(const nQVBRAL000::tEventDescriptor& call, uint64_t nameAddress, uint64_t nameLength,
            uint32_t registerId, uint32_t value, nQVBRALS100::tStatus& status);
   void setEx(const nQVBRAL000::tEventDescriptor& call, uint64_t nameAddress, uint64_t nameLength,
              uint32_t registerId, uint64_t index, uint64_t value, nQVBRALS100::tStatus& status);
   uint32_t read(const nQVBRAL000::tEventDescriptor& call, uint64_t nameAddress,
                 uint64_t nameLength, uint32_t registerId, nQVBRALS100::tStatus& status);
   uint64_t readEx(const nQVBRAL000::tEventDescriptor& call, uint64_t nameAddress,
                   uint64_t nameLength, uint32_t registerId, uint64_t index,
                   nQVBRALS100::tStatus& status);
   void write(const nQVBRAL000::tEventDescriptor& call, uint64_t nameAddress, uint64_t nameLength,
              uint32_t registerId, uint32_t value, bool force, nQVBRALS100::tStatus& status);
   void writeEx(const nQVBRAL000::tEventDescriptor& call, uint64_t nameAddress, uint64_t nameLength,
                uint32_t registerId, uint64_t index, uint64_t value, bool force,
                nQVBRALS100::tStatus& status);
   void flushRegister(const nQVBRAL000::tEventDescriptor& call, uint64_t nameAddress,
                      uint64_t nameLength, uint32_t registerId, bool force,
                      nQVBRALS100::tStatus& status);
   void flushRegisterEx(const nQVBRAL000::tEventDescriptor& call, uint64_t nameAddress,
                        uint64_t nameLength, uint32_t registerId, uint64_t index, bool force,
                        nQVBRALS100::tStatus& status);
   void refreshRegister(const nQVBRAL000::tEventDescriptor& call, uint64_t nameAddress,
                        uint64_t nameLength, uint32_t registerId, nQVBRALS100::tStatus& status);
   void refreshRegisterEx(const nQVBRAL000::tEventDescriptor& call, uint64_t nameAddress,
                          uint64_t nameLength, uint32_t registerId, uint64_t index,
                          nQVBRALS100::tStatus& status);
   void flushRegMap(const nQVBRAL000::tEventDescriptor& call, uint64_t nameAddress,
                    uint64_t nameLength, bool force, nQVBRALS100::tStatus& status);

   // Format of a register: one field-type byte and one 64-bit mask per field, copied to the
   // caller's two user arrays. fieldCount holds on entry the capacity of both arrays in entries (0
   // means 64; more than 64 counts as 64) and on return the register's number of fields. A register
   // with more fields than the capacity gives kStatusBufferTooSmall with the number of fields
   // needed in fieldCount and nothing copied; an ID that the map does not know gives
   // kStatusNotSupported and 0. fieldCount is left as it was when the call ends before the map is
   // asked.
   void getRegisterFormat(const nQVBRAL000::tEventDescriptor& call, uint64_t nameAddress,
                          uint64_t nameLength, uint32_t registerId, uint32_t& fieldCount,
                          uint64_t fieldTypesAddress, uint64_t fieldMasksAddress,
                          nQVBRALS100::tStatus& status);

   // ---- the registrations themselves (no map name) ----
   // Bytes of the tab-separated list, terminator included.
   uint64_t getSizeOfRegistrationList(const nQVBRAL000::tEventDescriptor& call,
                                      nQVBRALS100::tStatus& status);
   // Copies the tab-separated list without its terminator to the caller's buffer.
   void getRegistrationList(const nQVBRAL000::tEventDescriptor& call, uint64_t bufferAddress,
                            nQVBRALS100::tStatus& status);

private:
   // Every use of a map by name holds its registration's mutex.
   static constexpr Locking kHold = Locking::kHoldRegistrationMutex;
};

}  // namespace pelmok
