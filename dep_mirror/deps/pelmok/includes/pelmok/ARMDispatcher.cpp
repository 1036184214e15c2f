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

constexpr uint32_t kIndexMask = static_cast<uint32_t>(ARMDispatcher::kIndexLimit - 1);

// The index as the map takes it: kStatusNotSupported when a bit above bit 23 is set. The map is
// still called and, the status being fatal, returns at once.
uint32_t checkIndex(uint64_t index, nQVBRALS100::tStatus& status)
{
   if ((index & ~static_cast<uint64_t>(kIndexMask)) != 0)
   {
      QV_SET_STATUS(status, nQVBRALS100::kStatusNotSupported);
   }
   return static_cast<uint32_t>(index & kIndexMask);
}

}  // namespace

uint32_t ARMDispatcher::get(const nQVBRAL000::tEventDescriptor& call, uint64_t nameAddress,
                            uint64_t nameLength, uint32_t registerId, nQVBRALS100::tStatus& status)
{
   uint64_t value = 0;
   withRegistration(call, nameAddress, nameLength, Locking::kHoldRegistrationMutex, status,
                    [&](RegisterMap& map) { map.get(registerId, value, status, 0); });
   return yelt::safeCast<uint32_t>(value, status);
}

uint64_t ARMDispatcher::getEx(const nQVBRAL000::tEventDescriptor& call, uint64_t nameAddress,
                              uint64_t nameLength, uint32_t registerId, uint64_t index,
                              nQVBRALS100::tStatus& status)
{
   uint64_t value = 0;
   withRegistration(call, nameAddress, nameLength, Locking::kHoldRegistrationMutex, status,
                    [&](RegisterMap& map)
                    {
                       const uint32_t mapIndex = checkIndex(index, status);
                       map.get(registerId, value, status, mapIndex);
                    });
   return value;
}

void ARMDispatcher::set(const nQVBRAL000::tEventDescriptor& call, uint64_t nameAddress,
                        uint64_t nameLength, uint32_t registerId, uint32_t value,
                        nQVBRALS100::tStatus& status)
{
   withRegistration(call, nameAddress, nameLength, Locking::kHoldRegistrationMutex, status,
                    [&](RegisterMap& map)
                    { map.set(registerId, static_cast<uint64_t>(value), status, 0); });
}

void ARMDispatcher::setEx(const nQVBRAL000::tEventDescriptor& call, uint64_t nameAddress,
                          uint64_t nameLength, uint32_t registerId, uint64_t index, uint64_t value,
                          nQVBRALS100::tStatus& status)
{
   withRegistration(call, nameAddress, nameLength, Locking::kHoldRegistrationMutex, status,
                    [&](RegisterMap& map)
                    {
                       const uint32_t mapIndex = checkIndex(index, status);
                       map.set(registerId, value, status, mapIndex);
                    });
}

uint32_t ARMDispatcher::read(const nQVBRAL000::tEventDescriptor& call, uint64_t nameAddress,
                             uint64_t nameLength, uint32_t registerId, nQVBRALS100::tStatus& status)
{
   uint64_t value = 0;
   withRegistration(call, nameAddress, nameLength, Locking::kHoldRegistrationMutex, status,
                    [&](RegisterMap& map) { map.read(registerId, value, status, 0); });
   return yelt::safeCast<uint32_t>(value, status);
}

uint64_t ARMDispatcher::readEx(const nQVBRAL000::tEventDescriptor& call, uint64_t nameAddress,
                               uint64_t nameLength, uint32_t registerId, uint64_t index,
                               nQVBRALS100::tStatus& status)
{
   uint64_t value = 0;
   withRegistration(call, nameAddress, nameLength, Locking::kHoldRegistrationMutex, status,
                    [&](RegisterMap& map)
                    {
                       const uint32_t mapIndex = checkIndex(index, status);
                       map.read(registerId, value, status, mapIndex);
                    });
   return value;
}

void ARMDispatcher::write(const nQVBRAL000::tEventDescriptor& call, uint64_t nameAddress,
                          uint64_t nameLength, uint32_t registerId, uint32_t value, bool force,
                          nQVBRALS100::tStatus& status)
{
   withRegistration(call, nameAddress, nameLength, Locking::kHoldRegistrationMutex, status,
                    [&](RegisterMap& map)
                    { map.write(registerId, static_cast<uint64_t>(value), force, status, 0); });
}

void ARMDispatcher::writeEx(const nQVBRAL000::tEventDescriptor& call, uint64_t nameAddress,
                            uint64_t nameLength, uint32_t registerId, uint64_t index,
                            uint64_t value, bool force, nQVBRALS100::tStatus& status)
{
   withRegistration(call, nameAddress, nameLength, Locking::kHoldRegistrationMutex, status,
                    [&](RegisterMap& map)
                    {
                       const uint32_t mapIndex = checkIndex(index, status);
                       map.write(registerId, value, force, status, mapIndex);
                    });
}

void ARMDispatcher::flushRegister(const nQVBRAL000::tEventDescriptor& call, uint64_t nameAddress,
                                  uint64_t nameLength, uint32_t registerId, bool force,
                                  nQVBRALS100::tStatus& status)
{
   withRegistration(call, nameAddress, nameLength, Locking::kHoldRegistrationMutex, status,
                    [&](RegisterMap& map) { map.flush(registerId, force, status, 0); });
}

void ARMDispatcher::flushRegisterEx(const nQVBRAL000::tEventDescriptor& call, uint64_t nameAddress,
                                    uint64_t nameLength, uint32_t registerId, uint64_t index,
                                    bool force, nQVBRALS100::tStatus& status)
{
   withRegistration(call, nameAddress, nameLength, Locking::kHoldRegistrationMutex, status,
                    [&](RegisterMap& map)
                    {
                       const uint32_t mapIndex = checkIndex(index, status);
                       map.flush(registerId, force, status, mapIndex);
                    });
}

void ARMDispatcher::refreshRegister(const nQVBRAL000::tEventDescriptor& call, uint64_t nameAddress,
                                    uint64_t nameLength, uint32_t registerId,
                                    nQVBRALS100::tStatus& status)
{
   withRegistration(call, nameAddress, nameLength, Locking::kHoldRegistrationMutex, status,
                    [&](RegisterMap& map) { map.refresh(registerId, status, 0); });
}

void ARMDispatcher::refreshRegisterEx(const nQVBRAL000::tEventDescriptor& call,
                                      uint64_t nameAddress, uint64_t nameLength,
                                      uint32_t registerId, uint64_t index,
                                      nQVBRALS100::tStatus& status)
{
   withRegistration(call, nameAddress, nameLength, Locking::kHoldRegistrationMutex, status,
                    [&](RegisterMap& map)
                    {
                       const uint32_t mapIndex = checkIndex(index, status);
                       map.refresh(registerId, status, mapIndex);
                    });
}

void ARMDispatcher::flushRegMap(const nQVBRAL000::tEventDescriptor& call, uint64_t nameAddress,
                                uint64_t nameLength, bool force, nQVBRALS100::tStatus& status)
{
   withRegistration(call, nameAddress, nameLength, Locking::kHoldRegistrationMutex, status,
                    [&](RegisterMap& map) { map.flushRegMap(force, status); });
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
                       arm::FieldType fieldTypeArray[kMaxFieldCount];
                       uint64_t maskArray[kMaxFieldCount];
                       uint8_t typeBytes[kMaxFieldCount];
                       uint32_t count = kMaxFieldCount;

                       map.getRegisterFormat(registerId, count, fieldTypeArray, maskArray, status);
                       if (status.isNotFatal())
                       {
                          QVSDBG_ASSERT(count <= kMaxFieldCount);
                          if (count > capacity)
                          {
                             QV_SET_STATUS(status, nQVBRALS100::kStatusBufferTooSmall);
                          }
                       }
                       fieldCount = count;
                       QV_RETURN_IF_FATAL(status);
                       for (uint32_t i = 0; i < count; ++i)
                       {
                          QVSDBG_ASSERT(fieldTypeArray[i] <= arm::fieldType_uQ);
                          typeBytes[i] = static_cast<uint8_t>(fieldTypeArray[i]);
                       }
                       const nQVBRAL000::tUserBuffer types(fieldTypesAddress, count);
                       types.write(0, typeBytes, count, status);
                       const uint64_t maskBytes = static_cast<uint64_t>(count) * sizeof(uint64_t);
                       const nQVBRAL000::tUserBuffer masks(fieldMasksAddress, maskBytes);
                       masks.write(0, maskArray, maskBytes, status);
                    });
}

uint64_t ARMDispatcher::getSizeOfRegistrationList(const nQVBRAL000::tEventDescriptor& call,
                                                  nQVBRALS100::tStatus& status)
{
   (void)call;
   QV_RETURN_VALUE_IF_FATAL(status, 0);
   return getSizeOfRegistrationList();
}

void ARMDispatcher::getRegistrationList(const nQVBRAL000::tEventDescriptor& call,
                                        uint64_t bufferAddress, nQVBRALS100::tStatus& status)
{
   (void)call;
   QV_RETURN_IF_FATAL(status);
   qvhtl::BasicString<char> list;
   getRegistrationList(list, status);
   if (status.isFatal() || list.length() == 0)
   {
      return;
   }
   const nQVBRAL000::tUserBuffer destination(bufferAddress, list.length());
   destination.write(0, list.begin(), list.length(), status);
}

}  // namespace pelmok
