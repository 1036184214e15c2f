// One user-space buffer of an ioctl call (address and size), with bounded copies in and out
// through the kernel layer. The object owns nothing.
//
// The kernel layer copies with a 32-bit count: a copy of more than 0xFFFFFFFF bytes is
// refused with kStatusInvalidParameter and nothing is copied.
#pragma once

#include <stdint.h>

#include <qvbral/quarks/status/status.h>

namespace nQVBRAL000
{

class tUserBuffer
{
public:
   tUserBuffer(uint64_t userAddress, uint64_t sizeInBytes)
       : _address(userAddress), _size(sizeInBytes)
   {
   }
   ~tUserBuffer() {}

   // Copies sizeInBytes from user address + offset into kernel memory. Asserts that the
   // range lies inside the buffer; a failed kernel copy sets its translated code.
   void read(uint64_t offsetInUserBuffer, void* destination, uint64_t sizeInBytes,
             nQVBRALS100::tStatus& status) const;
   // Copies sizeInBytes of kernel memory to user address + offset; as read.
   void write(uint64_t offsetInUserBuffer, const void* source, uint64_t sizeInBytes,
              nQVBRALS100::tStatus& status) const;

   uint64_t getAddress() const { return _address; }
   uint64_t getSize() const { return _size; }

private:
   // The checks of read and write: false when nothing is to be copied (status already fatal,
   // or a count above the kernel layer's limit, which sets kStatusInvalidParameter).
   bool mayCopy(uint64_t offsetInUserBuffer, uint64_t sizeInBytes,
                nQVBRALS100::tStatus& status) const;

   uint64_t _address;
   uint64_t _size;
};

}  // namespace nQVBRAL000

// Copies a finished output block back to the caller; every generated unmarshaller uses it.
// Copies even when the status is already fatal, so that a failed call still hands back its
// block with the final status. A failed copy, or a size above the kernel layer's 32-bit
// count (nothing copied), sets kStatusInvalidParameter.
void nQVBRAL200_copyIoctlOutBufferForCodegen(uint64_t userDestination, const void* source,
                                             uint64_t sizeInBytes, nQVBRALS100::tStatus* status);
