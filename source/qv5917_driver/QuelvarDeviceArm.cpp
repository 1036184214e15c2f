// Board device operations: the register-map calls, forwarded to the ARM dispatcher.

#include <qv5917_driver/QuelvarDeviceInternal.h>

#include <pelmok/ARMDispatcher.h>

namespace qv5917_driver
{

using namespace deviceoperations;

// ------------------------------------------------------------------ register maps

uint32_t QuelvarDevice::arm_get(const nQVBRAL000::tEventDescriptor& eventDescriptor,
                                uint64_t nameAddress, uint64_t nameSize, uint32_t registerId,
                                nQVBRALS100::tStatus& status)
{
   // The 0 goes to the gate beside the lambda because this call has a result; the calls that
   // return nothing pass no such value. A register can hold 0 as well, so a caller has to read the
   // status before it takes a 0 for a register's content.
   return gatedCall(eventDescriptor, kLevelRegistrations, status, 0,
                    [&]
                    {
                       // The dispatcher is fetched inside the lambda, so helperPtr is not touched
                       // until the gate runs it. Gate and dispatcher are given the same status
                       // object, so the caller finds the answer of either one in a single place.
                       return helperPtr->getARMDispatcher()->get(eventDescriptor, nameAddress,
                                                                 nameSize, registerId, status);
                    });
}

// Works as arm_get does, with a 64-bit index handed on after registerId and a 64-bit result. The
// index is forwarded as received, so its range is a matter for the dispatcher.
uint64_t QuelvarDevice::arm_getEx(const nQVBRAL000::tEventDescriptor& eventDescriptor,
                                  uint64_t nameAddress, uint64_t nameSize, uint32_t registerId,
                                  uint64_t index, nQVBRALS100::tStatus& status)
{
   // The lambda captures the parameters and the status by reference. That holds because its value
   // becomes this method's return value, so it has to run before the method returns; a lambda kept
   // for later would refer to dead parameters.
   return gatedCall(eventDescriptor, kLevelRegistrations, status, 0,
                    [&]
                    {
                       return helperPtr->getARMDispatcher()->getEx(
                           eventDescriptor, nameAddress, nameSize, registerId, index, status);
                    });
}

// With no return value, the status is the caller's one way to learn whether the value was taken.
void QuelvarDevice::arm_set(const nQVBRAL000::tEventDescriptor& eventDescriptor,
                            uint64_t nameAddress, uint64_t nameSize, uint32_t registerId,
                            uint32_t value, nQVBRALS100::tStatus& status)
{
   // Every register-map call in this group passes this same level. A call added to the group needs
   // it too, or it would be admitted under a different condition from its siblings.
   gatedCall(eventDescriptor, kLevelRegistrations, status,
             [&]
             {
                helperPtr->getARMDispatcher()->set(eventDescriptor, nameAddress, nameSize,
                                                   registerId, value, status);
             });
}

// The index comes before the value, and both are 64-bit integers. Swapping them in the forward
// would still compile and would address a different element with a different value, so keep the
// order when editing.
void QuelvarDevice::arm_setEx(const nQVBRAL000::tEventDescriptor& eventDescriptor,
                              uint64_t nameAddress, uint64_t nameSize, uint32_t registerId,
                              uint64_t index, uint64_t value, nQVBRALS100::tStatus& status)
{
   gatedCall(eventDescriptor, kLevelRegistrations, status,
             [&]
             {
                helperPtr->getARMDispatcher()->setEx(eventDescriptor, nameAddress, nameSize,
                                                     registerId, index, value, status);
             });
}

// The parameters and the result type equal those of arm_get, so the compiler can't catch a mix-up
// of the two. The name of the dispatcher method is the whole difference.
uint32_t QuelvarDevice::arm_read(const nQVBRAL000::tEventDescriptor& eventDescriptor,
                                 uint64_t nameAddress, uint64_t nameSize, uint32_t registerId,
                                 nQVBRALS100::tStatus& status)
{
   return gatedCall(eventDescriptor, kLevelRegistrations, status, 0,
                    [&]
                    {
                       return helperPtr->getARMDispatcher()->read(eventDescriptor, nameAddress,
                                                                  nameSize, registerId, status);
                    });
}

// The indexed form of arm_read. Like arm_getEx it passes the name by address and size and doesn't
// read it here.
uint64_t QuelvarDevice::arm_readEx(const nQVBRAL000::tEventDescriptor& eventDescriptor,
                                   uint64_t nameAddress, uint64_t nameSize, uint32_t registerId,
                                   uint64_t index, nQVBRALS100::tStatus& status)
{
   return gatedCall(eventDescriptor, kLevelRegistrations, status, 0,
                    [&]
                    {
                       return helperPtr->getARMDispatcher()->readEx(
                           eventDescriptor, nameAddress, nameSize, registerId, index, status);
                    });
}

// Unlike arm_set, this call carries a force flag, which arrives as a byte.
void QuelvarDevice::arm_write(const nQVBRAL000::tEventDescriptor& eventDescriptor,
                              uint64_t nameAddress, uint64_t nameSize, uint32_t registerId,
                              uint32_t value, uint8_t force, nQVBRALS100::tStatus& status)
{
   gatedCall(eventDescriptor, kLevelRegistrations, status,
             [&]
             {
                // The byte becomes a bool by comparison with 0, so 0 gives false while 1, 2 or 255
                // all give true. Passing on the comparison keeps the dispatcher independent of how
                // the caller encodes true.
                helperPtr->getARMDispatcher()->write(eventDescriptor, nameAddress, nameSize,
                                                     registerId, value, force != 0, status);
             });
}

// The indexed form of arm_write, with the value widened to 64 bits and the force byte treated the
// same way.
void QuelvarDevice::arm_writeEx(const nQVBRAL000::tEventDescriptor& eventDescriptor,
                                uint64_t nameAddress, uint64_t nameSize, uint32_t registerId,
                                uint64_t index, uint64_t value, uint8_t force,
                                nQVBRALS100::tStatus& status)
{
   gatedCall(eventDescriptor, kLevelRegistrations, status,
             [&]
             {
                // Index, value and flag convert to one another implicitly, so their order here is
                // not protected by the type check: the element first, then its content, then the
                // flag.
                helperPtr->getARMDispatcher()->writeEx(eventDescriptor, nameAddress, nameSize,
                                                       registerId, index, value, force != 0,
                                                       status);
             });
}

// No value is passed: the register is named by the map's name and registerId, and force is the one
// option.
void QuelvarDevice::arm_flushRegister(const nQVBRAL000::tEventDescriptor& eventDescriptor,
                                      uint64_t nameAddress, uint64_t nameSize, uint32_t registerId,
                                      uint8_t force, nQVBRALS100::tStatus& status)
{
   gatedCall(eventDescriptor, kLevelRegistrations, status,
             [&]
             {
                helperPtr->getARMDispatcher()->flushRegister(eventDescriptor, nameAddress, nameSize,
                                                             registerId, force != 0, status);
             });
}

// Adds the index to what arm_flushRegister passes, placed before the flag.
void QuelvarDevice::arm_flushRegisterEx(const nQVBRAL000::tEventDescriptor& eventDescriptor,
                                        uint64_t nameAddress, uint64_t nameSize,
                                        uint32_t registerId, uint64_t index, uint8_t force,
                                        nQVBRALS100::tStatus& status)
{
   gatedCall(eventDescriptor, kLevelRegistrations, status,
             [&]
             {
                helperPtr->getARMDispatcher()->flushRegisterEx(
                    eventDescriptor, nameAddress, nameSize, registerId, index, force != 0, status);
             });
}

// There is neither a force flag nor a result here. A caller who wants the register's content has
// to ask for it in a separate call, such as arm_get.
void QuelvarDevice::arm_refreshRegister(const nQVBRAL000::tEventDescriptor& eventDescriptor,
                                        uint64_t nameAddress, uint64_t nameSize,
                                        uint32_t registerId, nQVBRALS100::tStatus& status)
{
   gatedCall(eventDescriptor, kLevelRegistrations, status,
             [&]
             {
                helperPtr->getARMDispatcher()->refreshRegister(eventDescriptor, nameAddress,
                                                               nameSize, registerId, status);
             });
}

// The index picks the element to refresh; the other arguments are those of arm_refreshRegister.
void QuelvarDevice::arm_refreshRegisterEx(const nQVBRAL000::tEventDescriptor& eventDescriptor,
                                          uint64_t nameAddress, uint64_t nameSize,
                                          uint32_t registerId, uint64_t index,
                                          nQVBRALS100::tStatus& status)
{
   gatedCall(eventDescriptor, kLevelRegistrations, status,
             [&]
             {
                helperPtr->getARMDispatcher()->refreshRegisterEx(
                    eventDescriptor, nameAddress, nameSize, registerId, index, status);
             });
}

// fieldCount must point to a valid number, since it is dereferenced to make the dispatcher call.
// The two field addresses are different: they stay plain integers here and are handed on unread.
void QuelvarDevice::arm_getRegisterFormat(const nQVBRAL000::tEventDescriptor& eventDescriptor,
                                          uint64_t nameAddress, uint64_t nameSize,
                                          uint32_t registerId, uint32_t* fieldCount,
                                          uint64_t fieldTypesAddress, uint64_t fieldMasksAddress,
                                          nQVBRALS100::tStatus& status)
{
   gatedCall(eventDescriptor, kLevelRegistrations, status,
             [&]
             {
                // The count is passed as the caller's own object and not through a local copy, so
                // the dispatcher works with the number that fieldCount points to.
                helperPtr->getARMDispatcher()->getRegisterFormat(
                    eventDescriptor, nameAddress, nameSize, registerId, *fieldCount,
                    fieldTypesAddress, fieldMasksAddress, status);
             });
}

// There is no registerId, so the call concerns the register map as a whole, identified by its name
// alone.
void QuelvarDevice::arm_flushRegMap(const nQVBRAL000::tEventDescriptor& eventDescriptor,
                                    uint64_t nameAddress, uint64_t nameSize, uint8_t force,
                                    nQVBRALS100::tStatus& status)
{
   gatedCall(eventDescriptor, kLevelRegistrations, status,
             [&]
             {
                helperPtr->getARMDispatcher()->flushRegMap(eventDescriptor, nameAddress, nameSize,
                                                           force != 0, status);
             });
}

uint64_t QuelvarDevice::arm_getNumberOfRegistrations(
    const nQVBRAL000::tEventDescriptor& eventDescriptor, nQVBRALS100::tStatus& status)
{
   // The status still goes to the gate, although the dispatcher's count doesn't take one. An error
   // after this call therefore comes from the gate or was there before.
   return gatedCall(eventDescriptor, kLevelRegistrations, status, 0,
                    [&]
                    {
                       // A count takes no status: it answers under a caller's error too.
                       return helperPtr->getARMDispatcher()->getNumberOfRegistrations();
                    });
}

uint64_t QuelvarDevice::arm_getSizeOfRegistrationList(
    const nQVBRAL000::tEventDescriptor& eventDescriptor, nQVBRALS100::tStatus& status)
{
   // As with the number of registrations, the dispatcher is not given the status. Count and size
   // are fetched by two separate gated calls, so nothing here ties them to the same moment.
   return gatedCall(eventDescriptor, kLevelRegistrations, status, 0,
                    [&] { return helperPtr->getARMDispatcher()->getSizeOfRegistrationList(); });
}

// The names go to the caller through bufferAddress, with no length beside it; the dispatcher
// receives the address as it came, together with the event descriptor.
void QuelvarDevice::arm_getRegistrationNames(const nQVBRAL000::tEventDescriptor& eventDescriptor,
                                             uint64_t bufferAddress, nQVBRALS100::tStatus& status)
{
   gatedCall(eventDescriptor, kLevelRegistrations, status,
             [&] {
                helperPtr->getARMDispatcher()->getRegistrationNames(eventDescriptor, bufferAddress,
                                                                    status);
             });
}

void QuelvarDevice::arm_getRegistrationList(const nQVBRAL000::tEventDescriptor& eventDescriptor,
                                            uint64_t bufferAddress, nQVBRALS100::tStatus& status)
{
   gatedCall(eventDescriptor, kLevelRegistrations, status,
             [&] {
                // Same shape as the call for the names, and again the same parameter types, so the
                // dispatcher method named here decides which of the two outputs the buffer gets.
                helperPtr->getARMDispatcher()->getRegistrationList(eventDescriptor, bufferAddress,
                                                                   status);
             });
}

}  // namespace qv5917_driver
