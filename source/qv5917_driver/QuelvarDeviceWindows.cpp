// Board device operations: the device-window and storage-map calls, forwarded to their
// dispatchers.

#include <qv5917_driver/QuelvarDeviceInternal.h>

#include <deviceWindow/DeviceWindowDispatcher.h>
#include <storageMapGenerator/StorageMapDispatcher.h>

namespace qv5917_driver
{

using namespace deviceoperations;

// ------------------------------------------------------------------ device windows

uint64_t QuelvarDevice::deviceWindow_getNumberOfRegistrations(
    const nQVBRAL000::tEventDescriptor& eventDescriptor, nQVBRALS100::tStatus& status)
{
   // The helper is dereferenced inside the lambda, not before it, so the pointer is used only when
   // gatedCall runs the body. The count query takes no status, unlike the other dispatcher calls
   // here, so it has no way to report an error of its own.
   return gatedCall(eventDescriptor, kLevelRegistrations, status, 0,
                    [&]
                    { return helperPtr->getDeviceWindowDispatcher()->getNumberOfRegistrations(); });
}

void QuelvarDevice::deviceWindow_getRegistrationNames(
    const nQVBRAL000::tEventDescriptor& eventDescriptor, uint64_t bufferAddress,
    nQVBRALS100::tStatus& status)
{
   // This overload takes no spare result because the names leave through bufferAddress. The
   // address is forwarded as a plain number; nothing is read or written through it at this level.
   gatedCall(eventDescriptor, kLevelRegistrations, status,
             [&]
             {
                helperPtr->getDeviceWindowDispatcher()->getRegistrationNames(eventDescriptor,
                                                                             bufferAddress, status);
             });
}

// The window is picked by name, passed as an address and a length. The other calls on a single
// window take the same pair, so each call stands alone and no handle has to be kept between them.
uint64_t QuelvarDevice::deviceWindow_getSizeInBytes(
    const nQVBRAL000::tEventDescriptor& eventDescriptor, uint64_t nameAddress, uint64_t nameSize,
    nQVBRALS100::tStatus& status)
{
   // The 0 next to the status has the same type role as the size the body returns. A caller should
   // look at the status before reading a 0 as the size of a window.
   return gatedCall(eventDescriptor, kLevelRegistrations, status, 0,
                    [&]
                    {
                       return helperPtr->getDeviceWindowDispatcher()->getSizeInBytes(
                           eventDescriptor, nameAddress, nameSize, status);
                    });
}

void QuelvarDevice::deviceWindow_refresh(const nQVBRAL000::tEventDescriptor& eventDescriptor,
                                         uint64_t nameAddress, uint64_t nameSize, uint64_t offset,
                                         uint64_t byteCount, nQVBRALS100::tStatus& status)
{
   // The same status object goes to gatedCall and, by reference capture, to the dispatcher, so an
   // error from either one ends up in the caller's status.
   gatedCall(eventDescriptor, kLevelRegistrations, status,
             [&]
             {
                helperPtr->getDeviceWindowDispatcher()->refresh(
                    eventDescriptor, nameAddress, nameSize, offset, byteCount, status);
             });
}

// Unlike refresh, this takes a force byte. The range is still given as offset, then byteCount.
void QuelvarDevice::deviceWindow_flush(const nQVBRAL000::tEventDescriptor& eventDescriptor,
                                       uint64_t nameAddress, uint64_t nameSize, uint64_t offset,
                                       uint64_t byteCount, uint8_t force,
                                       nQVBRALS100::tStatus& status)
{
   gatedCall(eventDescriptor, kLevelRegistrations, status,
             [&]
             {
                // The interface carries force as a byte, while the dispatcher gets a bool.
                // Comparing with zero makes 1, 2 and 255 all mean true, so callers are not tied to
                // the value 1.
                helperPtr->getDeviceWindowDispatcher()->flush(
                    eventDescriptor, nameAddress, nameSize, offset, byteCount, force != 0, status);
             });
}

// The target address comes last, after offset and byteCount. These are all 64-bit integers, so a
// swapped pair would still compile and only show up as a wrong transfer.
void QuelvarDevice::deviceWindow_read(const nQVBRAL000::tEventDescriptor& eventDescriptor,
                                      uint64_t nameAddress, uint64_t nameSize, uint64_t offset,
                                      uint64_t byteCount, uint64_t dataAddress,
                                      nQVBRALS100::tStatus& status)
{
   gatedCall(eventDescriptor, kLevelRegistrations, status,
             [&]
             {
                // The range is passed on as received: neither offset + byteCount nor the window's
                // size is checked at this level.
                helperPtr->getDeviceWindowDispatcher()->read(
                    eventDescriptor, nameAddress, nameSize, offset, byteCount, dataAddress, status);
             });
}

void QuelvarDevice::deviceWindow_get(const nQVBRAL000::tEventDescriptor& eventDescriptor,
                                     uint64_t nameAddress, uint64_t nameSize, uint64_t offset,
                                     uint64_t byteCount, uint64_t dataAddress,
                                     nQVBRALS100::tStatus& status)
{
   // The body captures by reference, so it relies on running before this function returns. A
   // gatedCall that stored it for later would leave it with dangling arguments.
   gatedCall(eventDescriptor, kLevelRegistrations, status,
             [&]
             {
                // Same argument order as read, but a separate dispatcher entry. The two must not
                // be exchanged just because their parameter lists match.
                helperPtr->getDeviceWindowDispatcher()->get(eventDescriptor, nameAddress, nameSize,
                                                            offset, byteCount, dataAddress, status);
             });
}

// The data address comes before offset and byteCount here, the reverse of get and read. Copying an
// argument list from one of those would compile and then use the offset as an address.
void QuelvarDevice::deviceWindow_set(const nQVBRAL000::tEventDescriptor& eventDescriptor,
                                     uint64_t nameAddress, uint64_t nameSize, uint64_t dataAddress,
                                     uint64_t offset, uint64_t byteCount,
                                     nQVBRALS100::tStatus& status)
{
   gatedCall(eventDescriptor, kLevelRegistrations, status,
             [&]
             {
                // There is no force argument on this path; write is the one of the two storing
                // calls that has it.
                helperPtr->getDeviceWindowDispatcher()->set(eventDescriptor, nameAddress, nameSize,
                                                            dataAddress, offset, byteCount, status);
             });
}

void QuelvarDevice::deviceWindow_write(const nQVBRAL000::tEventDescriptor& eventDescriptor,
                                       uint64_t nameAddress, uint64_t nameSize,
                                       uint64_t dataAddress, uint64_t offset, uint64_t byteCount,
                                       uint8_t force, nQVBRALS100::tStatus& status)
{
   // Bringing the data in and storing it both happen in the one dispatcher call, so they share a
   // single pass through the gate.
   gatedCall(eventDescriptor, kLevelRegistrations, status,
             [&]
             {
                // The order follows set, with the data address ahead of the range, and force is
                // again turned into a bool where any non-zero byte counts as true.
                helperPtr->getDeviceWindowDispatcher()->write(eventDescriptor, nameAddress,
                                                              nameSize, dataAddress, offset,
                                                              byteCount, force != 0, status);
             });
}

// ------------------------------------------------------------------ storage maps

uint64_t QuelvarDevice::storageMap_getNumberOfRegistrations(
    const nQVBRAL000::tEventDescriptor& eventDescriptor, nQVBRALS100::tStatus& status)
{
   // Storage maps use the same registration level as device windows but a dispatcher of their own,
   // so this count does not include windows.
   return gatedCall(eventDescriptor, kLevelRegistrations, status, 0,
                    [&]
                    { return helperPtr->getStorageMapDispatcher()->getNumberOfRegistrations(); });
}

void QuelvarDevice::storageMap_getRegistrationNames(
    const nQVBRAL000::tEventDescriptor& eventDescriptor, uint64_t bufferAddress,
    nQVBRALS100::tStatus& status)
{
   gatedCall(eventDescriptor, kLevelRegistrations, status,
             [&]
             {
                // The buffer address is passed along with the event descriptor and the status, so
                // trouble in delivering the names is reported through the status, not a return
                // value.
                helperPtr->getStorageMapDispatcher()->getRegistrationNames(eventDescriptor,
                                                                           bufferAddress, status);
             });
}

// A storage map is refreshed by name alone. There is no offset or byteCount as there is for a
// device window, so a caller cannot ask for part of it.
void QuelvarDevice::storageMap_refresh(const nQVBRAL000::tEventDescriptor& eventDescriptor,
                                       uint64_t nameAddress, uint64_t nameSize,
                                       nQVBRALS100::tStatus& status)
{
   gatedCall(eventDescriptor, kLevelRegistrations, status,
             [&] {
                helperPtr->getStorageMapDispatcher()->refresh(eventDescriptor, nameAddress,
                                                              nameSize, status);
             });
}

void QuelvarDevice::storageMap_flush(const nQVBRAL000::tEventDescriptor& eventDescriptor,
                                     uint64_t nameAddress, uint64_t nameSize, uint8_t force,
                                     nQVBRALS100::tStatus& status)
{
   gatedCall(eventDescriptor, kLevelRegistrations, status,
             [&]
             {
                // Any non-zero force byte becomes true, as in the device window flush. Only the
                // name selects what is flushed.
                helperPtr->getStorageMapDispatcher()->flush(eventDescriptor, nameAddress, nameSize,
                                                            force != 0, status);
             });
}

bool QuelvarDevice::storageMap_isChecksumValid(const nQVBRAL000::tEventDescriptor& eventDescriptor,
                                               uint64_t nameAddress, uint64_t nameSize,
                                               nQVBRALS100::tStatus& status)
{
   // The spare result is false, so a false answer has two readings: a checksum that did not match,
   // or a call that failed. The status tells them apart and has to be checked first.
   return gatedCall(eventDescriptor, kLevelRegistrations, status, false,
                    [&]
                    {
                       return helperPtr->getStorageMapDispatcher()->isChecksumValid(
                           eventDescriptor, nameAddress, nameSize, status);
                    });
}

// A field is addressed by the map's name plus a numeric fieldId. The size and count queries and
// both raw transfers use this same key.
uint64_t QuelvarDevice::storageMap_getElementSize(
    const nQVBRAL000::tEventDescriptor& eventDescriptor, uint64_t nameAddress, uint64_t nameSize,
    uint32_t fieldId, nQVBRALS100::tStatus& status)
{
   // As 0 is also the spare result, a caller that divides by the element size needs to check the
   // status before doing so.
   return gatedCall(eventDescriptor, kLevelRegistrations, status, 0,
                    [&]
                    {
                       return helperPtr->getStorageMapDispatcher()->getElementSize(
                           eventDescriptor, nameAddress, nameSize, fieldId, status);
                    });
}

uint64_t QuelvarDevice::storageMap_getElementCount(
    const nQVBRAL000::tEventDescriptor& eventDescriptor, uint64_t nameAddress, uint64_t nameSize,
    uint32_t fieldId, nQVBRALS100::tStatus& status)
{
   return gatedCall(eventDescriptor, kLevelRegistrations, status, 0,
                    [&]
                    {
                       // This differs from the size query only in the dispatcher method. Both
                       // return uint64_t from identical arguments, so mixing them up would go
                       // unnoticed by the compiler.
                       return helperPtr->getStorageMapDispatcher()->getElementCount(
                           eventDescriptor, nameAddress, nameSize, fieldId, status);
                    });
}

// The range is counted in elements, not bytes. With firstElement 2, elementCount 3 and elementSize
// 4, the request covers elements 2 to 4, which is 12 bytes of data.
void QuelvarDevice::storageMap_setRaw(const nQVBRAL000::tEventDescriptor& eventDescriptor,
                                      uint64_t nameAddress, uint64_t nameSize, uint32_t fieldId,
                                      uint64_t firstElement, uint64_t elementCount,
                                      uint64_t dataAddress, uint64_t elementSize,
                                      nQVBRALS100::tStatus& status)
{
   gatedCall(eventDescriptor, kLevelRegistrations, status,
             [&]
             {
                // The element size stated by the caller goes through as it came; it is not
                // compared here with what getElementSize answers, and no byte total is computed.
                helperPtr->getStorageMapDispatcher()->setRaw(eventDescriptor, nameAddress, nameSize,
                                                             fieldId, firstElement, elementCount,
                                                             dataAddress, elementSize, status);
             });
}

// The parameter list matches setRaw exactly, with dataAddress between elementCount and
// elementSize. Only the direction of the transfer differs, so the two need to be kept in step when
// one changes.
void QuelvarDevice::storageMap_getRaw(const nQVBRAL000::tEventDescriptor& eventDescriptor,
                                      uint64_t nameAddress, uint64_t nameSize, uint32_t fieldId,
                                      uint64_t firstElement, uint64_t elementCount,
                                      uint64_t dataAddress, uint64_t elementSize,
                                      nQVBRALS100::tStatus& status)
{
   gatedCall(eventDescriptor, kLevelRegistrations, status,
             [&]
             {
                // The data goes out through dataAddress, so the caller's only direct answer is the
                // status.
                helperPtr->getStorageMapDispatcher()->getRaw(eventDescriptor, nameAddress, nameSize,
                                                             fieldId, firstElement, elementCount,
                                                             dataAddress, elementSize, status);
             });
}

}  // namespace qv5917_driver
