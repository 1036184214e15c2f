/*
 * Turns a byte-range request from a memory window into a single 32-bit access on the accessor
 * beneath. Both directions take the same path: an existing error ends the call, admits judges
 * offset and size, and the word then passes through a local variable. A request of the wrong size
 * therefore reaches neither the accessor nor the caller's buffer.
 */
#include <drevantSharedSource/frontEndAccessors/FrontEndAccessorToDeviceWindowAdapter.h>

#include <drevantSharedSource/frontEndAccessors/WindowAdapterChecks.h>

namespace drevantsharedsource
{

FrontEndAccessorToDeviceWindowAdapter::FrontEndAccessorToDeviceWindowAdapter(
    FrontEndAccessorInterface* accessor, uint64_t addressSpaceSize)
    : _accessor(accessor), _addressSpaceSize(addressSpaceSize)
{
}

FrontEndAccessorToDeviceWindowAdapter::~FrontEndAccessorToDeviceWindowAdapter() {}

bool FrontEndAccessorToDeviceWindowAdapter::admits(uint64_t offsetInBytes, uint64_t sizeInBytes,
                                                   nQVBRALS100::tStatus& status) const
{
   const uint64_t addressSpaceSize = _addressSpaceSize;
   QV_WINDOW_ADAPTER_ASSERT(offsetInBytes < addressSpaceSize,
                            "ASSERT(offsetInBytes < addressSpaceSize)");
   // Runs after the range assertion, so an outside offset asserts whatever its size. Sizes 0, 2
   // and 8 are all refused: a longer range is not split into words.
   if (sizeInBytes != 4)
   {
      QV_SET_STATUS(status, nQVBRALS100::kStatusInvalidParameter);
      return false;
   }
   return true;
}

void FrontEndAccessorToDeviceWindowAdapter::read(uint64_t offsetInBytes, uint64_t sizeInBytes,
                                                 void* destination, nQVBRALS100::tStatus& status)
{
   QV_RETURN_IF_FATAL(status);
   if (!admits(offsetInBytes, sizeInBytes, status))
   {
      return;
   }
   // The accessor's result goes to the caller also when the access failed (the mailbox then
   // answers its last value read); the status tells the caller.
   const uint32_t word = _accessor->read32(static_cast<uint32_t>(offsetInBytes), status);
   // Copying bytes lets the destination have any alignment.
   __builtin_memcpy(destination, &word, 4);
}

void FrontEndAccessorToDeviceWindowAdapter::write(const void* source, uint64_t offsetInBytes,
                                                  uint64_t sizeInBytes,
                                                  nQVBRALS100::tStatus& status)
{
   QV_RETURN_IF_FATAL(status);
   if (!admits(offsetInBytes, sizeInBytes, status))
   {
      return;
   }
   uint32_t word = 0;
   // The source may be unaligned too, so it is not read through a uint32_t pointer.
   __builtin_memcpy(&word, source, 4);
   _accessor->write32(static_cast<uint32_t>(offsetInBytes), word, status);
}

}  // namespace drevantsharedsource
