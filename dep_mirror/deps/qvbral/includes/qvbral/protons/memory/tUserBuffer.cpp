// User buffers and the out-copy of the generated unmarshallers.

#include <qvbral/protons/memory/tUserBuffer.h>

#include <qvoxm/usermem.h>
#include <qvsdbg/qvsdbg.h>

namespace nQVBRAL000
{

namespace
{

// The kernel layer's copies take a 32-bit count.
constexpr uint64_t kMaxCopySize = 0xFFFFFFFFu;

}  // namespace

// Shared gate of read and write. On false the status already tells why, so the callers just
// return.
bool tUserBuffer::mayCopy(uint64_t offsetInUserBuffer, uint64_t sizeInBytes,
                          nQVBRALS100::tStatus& status) const
{
   // Rules out wrap-around before the range check: offset 0xFFFFFFFFFFFFFFF0 plus size 0x20 would
   // give 0x10 and pass as inside the buffer.
   QVSDBG_ASSERT((offsetInUserBuffer + sizeInBytes) >= offsetInUserBuffer);
   QV_RETURN_VALUE_IF_FATAL(status, false);
   QVSDBG_ASSERT((offsetInUserBuffer + sizeInBytes) <= getSize());
   // Without this limit the callers' cast to 32 bits would shorten the copy silently: 0x100000010
   // bytes would become 0x10.
   if (sizeInBytes > kMaxCopySize)
   {
      QV_SET_STATUS(status, nQVBRALS100::kStatusInvalidParameter);
      return false;
   }
   return true;
}

void tUserBuffer::read(uint64_t offsetInUserBuffer, void* destination, uint64_t sizeInBytes,
                       nQVBRALS100::tStatus& status) const
{
   if (!mayCopy(offsetInUserBuffer, sizeInBytes, status))
   {
      return;
   }
   const int32_t result = nQVOXM100_replicateInboundIOControlBuffer(
       destination, _address + offsetInUserBuffer, static_cast<uint32_t>(sizeInBytes));
   // A non-zero kernel result is translated into a status code here, while the out-copy for the
   // unmarshallers reports one fixed code.
   QV_SET_OXM_STATUS(status, result);
}

void tUserBuffer::write(uint64_t offsetInUserBuffer, const void* source, uint64_t sizeInBytes,
                        nQVBRALS100::tStatus& status) const
{
   if (!mayCopy(offsetInUserBuffer, sizeInBytes, status))
   {
      return;
   }
   const int32_t result = nQVOXM100_replicateOutboundIOControlBuffer(
       _address + offsetInUserBuffer, source, static_cast<uint32_t>(sizeInBytes));
   QV_SET_OXM_STATUS(status, result);
}

}  // namespace nQVBRAL000

void nQVBRAL200_copyIoctlOutBufferForCodegen(uint64_t userDestination, const void* source,
                                             uint64_t sizeInBytes, nQVBRALS100::tStatus* status)
{
   QVSDBG_ASSERT(status != NULL);
   // Checked by hand because this function does not go through mayCopy, which would refuse to copy
   // on a fatal status.
   if (sizeInBytes > nQVBRAL000::kMaxCopySize)
   {
      QV_SET_STATUS(*status, nQVBRALS100::kStatusInvalidParameter);
      return;
   }
   // Copies even when the status already holds an error.
   const int32_t result = nQVOXM100_replicateOutboundIOControlBuffer(
       userDestination, source, static_cast<uint32_t>(sizeInBytes));
   // The kernel layer's own result is dropped; the caller sees the same code as for an oversized
   // block.
   if (result != 0)
   {
      QV_SET_STATUS(*status, nQVBRALS100::kStatusInvalidParameter);
   }
}
