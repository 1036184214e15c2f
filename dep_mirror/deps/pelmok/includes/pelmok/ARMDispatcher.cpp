// Register-access dispatcher: the per-call entry points.

#include <pelmok/ARMDispatcher.h>

#include <qvbral/protons/memory/tUserBuffer.h>
#include <qvhtl/BasicString.h>
#include <qvsdbg/qvsdbg.h>
#include <yelt/safeCast.h>

namespace pelmok
{

namespace
{

typedef ARMDispatcher::RegisterMap RegisterMap;
}  // namespace

// Runs inside callByName, after the lookup and under the registration's mutex, so an unknown map
// name reports its lookup error even when the index is also out of range.
uint32_t ARMDispatcher::MapIndex::resolve(nQVBRALS100::tStatus& status) const
{
   // The limit is a power of two, so one less is a mask of the allowed bits, 0xFFFFFF. Index
   // 0xFFFFFF passes unchanged; index 0x1000000 has bit 24 set and fails. A limit that is not a
   // power of two would break both the test and the masking below.
   constexpr uint64_t kIndexMask = kIndexLimit - 1;
   if ((index & ~kIndexMask) != 0)
   {
      // There is no early return: the low bits are still handed on, and the map sees the error
      // because it shares this status by reference.
      QV_SET_STATUS(status, nQVBRALS100::kStatusNotSupported);
   }
   return static_cast<uint32_t>(index & kIndexMask);
}

uint32_t ARMDispatcher::get(const nQVBRAL000::tEventDescriptor& call, uint64_t nameAddress,
                            uint64_t nameLength, uint32_t registerId, nQVBRALS100::tStatus& status)
{
   // Starts at 0 so that a failed lookup, which never calls the map, returns 0 and passes the
   // narrowing below without a second error.
   uint64_t value = 0;
   // The status appears twice: the first one governs the lookup, the second is an argument of the
   // map's own member function. The trailing 0u is the index; as a plain integer it needs no range
   // check.
   callByName<&RegisterMap::get, kHold>(call, nameAddress, nameLength, status, registerId, value,
                                        status, 0u);
   // Maps hold 64-bit values, so a register value of 0x100000000 is reported as an error here
   // instead of being cut to 0 silently. Callers that need the upper half use getEx.
   return yelt::safeCast<uint32_t>(value, status);
}

uint64_t ARMDispatcher::getEx(const nQVBRAL000::tEventDescriptor& call, uint64_t nameAddress,
                              uint64_t nameLength, uint32_t registerId, uint64_t index,
                              nQVBRALS100::tStatus& status)
{
   uint64_t value = 0;
   callByName<&RegisterMap::get, kHold>(call, nameAddress, nameLength, status, registerId, value,
                                        status, MapIndex{index});
   // Returned at full width, so unlike get there is no narrowing that could fail.
   return value;
}

void ARMDispatcher::set(const nQVBRAL000::tEventDescriptor& call, uint64_t nameAddress,
                        uint64_t nameLength, uint32_t registerId, uint32_t value,
                        nQVBRALS100::tStatus& status)
{
   // Widening from 32 to 64 bits cannot lose anything, so the setter needs no counterpart to the
   // range check in get.
   callByName<&RegisterMap::set, kHold>(call, nameAddress, nameLength, status, registerId,
                                        static_cast<uint64_t>(value), status, 0u);
}

void ARMDispatcher::setEx(const nQVBRAL000::tEventDescriptor& call, uint64_t nameAddress,
                          uint64_t nameLength, uint32_t registerId, uint64_t index, uint64_t value,
                          nQVBRALS100::tStatus& status)
{
   callByName<&RegisterMap::set, kHold>(call, nameAddress, nameLength, status, registerId, value,
                                        status, MapIndex{index});
}

uint32_t ARMDispatcher::read(const nQVBRAL000::tEventDescriptor& call, uint64_t nameAddress,
                             uint64_t nameLength, uint32_t registerId, nQVBRALS100::tStatus& status)
{
   uint64_t value = 0;
   callByName<&RegisterMap::read, kHold>(call, nameAddress, nameLength, status, registerId, value,
                                         status, 0u);
   // The same narrowing rule as in get applies, after the map has already performed its read.
   return yelt::safeCast<uint32_t>(value, status);
}

uint64_t ARMDispatcher::readEx(const nQVBRAL000::tEventDescriptor& call, uint64_t nameAddress,
                               uint64_t nameLength, uint32_t registerId, uint64_t index,
                               nQVBRALS100::tStatus& status)
{
   uint64_t value = 0;
   callByName<&RegisterMap::read, kHold>(call, nameAddress, nameLength, status, registerId, value,
                                         status, MapIndex{index});
   return value;
}

void ARMDispatcher::write(const nQVBRAL000::tEventDescriptor& call, uint64_t nameAddress,
                          uint64_t nameLength, uint32_t registerId, uint32_t value, bool force,
                          nQVBRALS100::tStatus& status)
{
   // The map's write takes force between the value and the status, and the index last; the
   // arguments are forwarded by position, so this order must match the member's parameters.
   callByName<&RegisterMap::write, kHold>(call, nameAddress, nameLength, status, registerId,
                                          static_cast<uint64_t>(value), force, status, 0u);
}

void ARMDispatcher::writeEx(const nQVBRAL000::tEventDescriptor& call, uint64_t nameAddress,
                            uint64_t nameLength, uint32_t registerId, uint64_t index,
                            uint64_t value, bool force, nQVBRALS100::tStatus& status)
{
   callByName<&RegisterMap::write, kHold>(call, nameAddress, nameLength, status, registerId, value,
                                          force, status, MapIndex{index});
}

void ARMDispatcher::flushRegister(const nQVBRAL000::tEventDescriptor& call, uint64_t nameAddress,
                                  uint64_t nameLength, uint32_t registerId, bool force,
                                  nQVBRALS100::tStatus& status)
{
   callByName<&RegisterMap::flush, kHold>(call, nameAddress, nameLength, status, registerId, force,
                                          status, 0u);
}

void ARMDispatcher::flushRegisterEx(const nQVBRAL000::tEventDescriptor& call, uint64_t nameAddress,
                                    uint64_t nameLength, uint32_t registerId, uint64_t index,
                                    bool force, nQVBRALS100::tStatus& status)
{
   callByName<&RegisterMap::flush, kHold>(call, nameAddress, nameLength, status, registerId, force,
                                          status, MapIndex{index});
}

void ARMDispatcher::refreshRegister(const nQVBRAL000::tEventDescriptor& call, uint64_t nameAddress,
                                    uint64_t nameLength, uint32_t registerId,
                                    nQVBRALS100::tStatus& status)
{
   callByName<&RegisterMap::refresh, kHold>(call, nameAddress, nameLength, status, registerId,
                                            status, 0u);
}

void ARMDispatcher::refreshRegisterEx(const nQVBRAL000::tEventDescriptor& call,
                                      uint64_t nameAddress, uint64_t nameLength,
                                      uint32_t registerId, uint64_t index,
                                      nQVBRALS100::tStatus& status)
{
   callByName<&RegisterMap::refresh, kHold>(call, nameAddress, nameLength, status, registerId,
                                            status, MapIndex{index});
}

void ARMDispatcher::flushRegMap(const nQVBRAL000::tEventDescriptor& call, uint64_t nameAddress,
                                uint64_t nameLength, bool force, nQVBRALS100::tStatus& status)
{
   // Takes neither register ID nor index. The registration's mutex is held for the entire flush,
   // so other calls that reach this map by name wait until it ends.
   callByName<&RegisterMap::flushRegMap, kHold>(call, nameAddress, nameLength, status, force,
                                                status);
}

void ARMDispatcher::getRegisterFormat(const nQVBRAL000::tEventDescriptor& call,
                                      uint64_t nameAddress, uint64_t nameLength,
                                      uint32_t registerId, uint32_t& fieldCount,
                                      uint64_t fieldTypesAddress, uint64_t fieldMasksAddress,
                                      nQVBRALS100::tStatus& status)
{
   // The caller's arrays hold this many entries; nothing is written past them.
   const uint32_t capacity =
       (fieldCount == 0 || fieldCount > kMaxFieldCount) ? kMaxFieldCount : fieldCount;
   // The lock covers the copy out as well.
   withRegistration(call, nameAddress, nameLength, Locking::kHoldRegistrationMutex, status,
                    [&](RegisterMap& map)
                    {
                       // The map fills these kernel arrays, not the caller's memory, and is
                       // offered all 64 entries whatever the caller's capacity, so that it can
                       // report the true number of fields.
                       arm::FieldType fieldTypeArray[kMaxFieldCount];
                       uint64_t maskArray[kMaxFieldCount];
                       uint8_t typeBytes[kMaxFieldCount];
                       uint32_t count = kMaxFieldCount;

                       map.getRegisterFormat(registerId, count, fieldTypeArray, maskArray, status);
                       if (status.isNotFatal())
                       {
                          QVSDBG_ASSERT(count <= kMaxFieldCount);
                          // With a capacity of 4 and a register of 10 fields, the caller gets
                          // kStatusBufferTooSmall and fieldCount 10, and can repeat the call with
                          // larger arrays.
                          if (count > capacity)
                          {
                             QV_SET_STATUS(status, nQVBRALS100::kStatusBufferTooSmall);
                          }
                       }
                       // Must come before the fatal check, otherwise the caller would not learn
                       // the count it needs after a too-small buffer.
                       fieldCount = count;
                       QV_RETURN_IF_FATAL(status);
                       for (uint32_t i = 0; i < count; ++i)
                       {
                          // The enum values are narrowed to one byte each for the caller, so they
                          // have to stay within the known range.
                          QVSDBG_ASSERT(fieldTypeArray[i] <= arm::fieldType_uQ);
                          typeBytes[i] = static_cast<uint8_t>(fieldTypeArray[i]);
                       }
                       const nQVBRAL000::tUserBuffer types(fieldTypesAddress, count);
                       types.write(0, typeBytes, count, status);
                       // Three fields make 3 type bytes but 24 mask bytes; the two arrays share an
                       // entry count, not a byte size.
                       const uint64_t maskBytes = static_cast<uint64_t>(count) * sizeof(uint64_t);
                       const nQVBRAL000::tUserBuffer masks(fieldMasksAddress, maskBytes);
                       // The masks go out second, so when this copy fails the caller's type array
                       // and fieldCount may already have been written.
                       masks.write(0, maskArray, maskBytes, status);
                    });
}

uint64_t ARMDispatcher::getSizeOfRegistrationList(const nQVBRAL000::tEventDescriptor& call,
                                                  nQVBRALS100::tStatus& status)
{
   (void)call;
   QV_RETURN_VALUE_IF_FATAL(status, 0);
   // Names "AB" and "CDE" give 7: five characters, one tab and the terminator. An empty list gives
   // 1.
   return getSizeOfRegistrationList();
}

// No buffer length is passed in, so the caller must provide room for the whole list; the size from
// getSizeOfRegistrationList is one byte more than what is copied.
void ARMDispatcher::getRegistrationList(const nQVBRAL000::tEventDescriptor& call,
                                        uint64_t bufferAddress, nQVBRALS100::tStatus& status)
{
   (void)call;
   QV_RETURN_IF_FATAL(status);
   qvhtl::BasicString<char> list;
   getRegistrationList(list, status);
   // An empty list is not an error: the caller's buffer stays untouched and the status keeps what
   // it held.
   if (status.isFatal() || list.length() == 0)
   {
      return;
   }
   const nQVBRAL000::tUserBuffer destination(bufferAddress, list.length());
   destination.write(0, list.begin(), list.length(), status);
}

}  // namespace pelmok
