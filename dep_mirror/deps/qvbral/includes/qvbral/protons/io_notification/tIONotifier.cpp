// IO notifiers: 48-byte event messages to user mode over kernel socket buffers.

#include <qvbral/protons/io_notification/tIONotifier.h>

#include <qvoxm/heap.h>
#include <qvsdbg/qvsdbg.h>

namespace nQVBRAL000
{

namespace
{

// The fields fill 8 + 4 + 32 + 4 = 48 bytes without padding, so the struct can be sent as it
// stands.
struct tMessage
{
   uint64_t userValue;
   uint32_t payloadSize;
   uint8_t payload[tIONotifier::kMaxPayloadSize];
   uint32_t reserved;
};
static_assert(sizeof(tMessage) == tIONotifier::kMessageSize, "notifier messages are 48 bytes");

// A null source is accepted only with size 0. The caller has to bound the size, as nothing here
// checks the destination.
void copyPayload(void* destination, const void* source, uint32_t sizeInBytes)
{
   QVSDBG_ASSERT(source != NULL || sizeInBytes == 0);
   if (sizeInBytes != 0)
   {
      nQVOXM180_memCpy(destination, source, sizeInBytes);
   }
}

}  // namespace

void tIONotifier::open(const tIONotifierParams& params, nQVBRALS100::tStatus& status)
{
   QV_RETURN_IF_FATAL(status);
   QVSDBG_ASSERT(!isOpen());
   // Created here and not in close, because close has no status in which to report a failed
   // allocation.
   nQVOXM_tSocketBuffer buffer = nQVOXM250_createKernelSocketBuffer(kMessageSize);
   if (buffer == NULL)
   {
      QV_SET_STATUS(status, nQVBRALS100::kStatusMemoryFull);
      return;
   }
   // A non-null buffer is what isOpen tests, so it is stored only once creation has succeeded.
   _socketBuffer = buffer;
   _userValue = params.userValue;
   _socketPort = params.socketPort;
}

void tIONotifier::close()
{
   if (!isOpen())
   {
      return;
   }
   tMessage message;
   // Clears the payload and reserved fields too, so no stale stack bytes reach user mode.
   nQVOXM240_memSet(&message, 0, sizeof(message));
   message.userValue = _userValue;
   const int32_t sent = nQVOXM250_kernelSocketSend(_socketBuffer, _socketPort, kMessageTypeClose,
                                                   &message, kMessageSize);
   // A successful send hands the buffer over; only after a failed one must it be released here.
   if (sent != 0)
   {
      nQVOXM250_releaseKernelSocketBuffer(_socketBuffer);
   }
   _socketBuffer = NULL;
   _socketPort = 0;
}

tIONotifier::~tIONotifier()
{
   QVSDBG_ASSERT(!isOpen());
}

void tIONotifier::notify(const void* payload, uint32_t size, nQVBRALS100::tStatus& status)
{
   if (size > kMaxPayloadSize)
   {
      QV_SET_STATUS(status, nQVBRALS100::kStatusInvalidParameter);
   }
   // Also stops an oversized payload, which would overrun message.payload below.
   QV_RETURN_IF_FATAL(status);
   QVSDBG_ASSERT(isOpen());
   // Each notification takes its own buffer; _socketBuffer stays reserved for close.
   nQVOXM_tSocketBuffer buffer = nQVOXM250_createKernelSocketBuffer(kMessageSize);
   if (buffer == NULL)
   {
      QV_SET_STATUS(status, nQVBRALS100::kStatusMemoryFull);
      return;
   }
   tMessage message;
   nQVOXM240_memSet(&message, 0, sizeof(message));
   message.userValue = _userValue;
   message.payloadSize = size;
   copyPayload(message.payload, payload, size);
   const int32_t sent = nQVOXM250_kernelSocketSend(buffer, _socketPort, kMessageTypeNotification,
                                                   &message, kMessageSize);
   QV_SET_OXM_STATUS(status, sent);
   if (status.isFatal())
   {
      // Not sent: the buffer is still ours.
      nQVOXM250_releaseKernelSocketBuffer(buffer);
   }
}

}  // namespace nQVBRAL000
