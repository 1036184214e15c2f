/* Kernel abstraction layer: kernel socket buffers for messages to user space. */
#ifndef QVOXM_SOCKET_H
#define QVOXM_SOCKET_H

#include <stdint.h>

#ifdef __cplusplus
extern "C"
{
#endif

   typedef struct nQVOXM_tSocketBufferObject* nQVOXM_tSocketBuffer;

   /* A buffer for one message of at most `size` bytes; null when none can be made. */
   nQVOXM_tSocketBuffer nQVOXM250_createKernelSocketBuffer(uint32_t size);
   /* Sends `size` bytes of message as one message of the given type to the socket port.
    * 0 on success: the buffer then belongs to the kernel layer. Negative on failure: the buffer
    * stays the caller's. */
   int32_t nQVOXM250_kernelSocketSend(nQVOXM_tSocketBuffer buffer, uint32_t port, uint32_t type,
                                      const void* message, uint32_t size);
   /* Releases a buffer that was not sent. Null is ignored. */
   void nQVOXM250_releaseKernelSocketBuffer(nQVOXM_tSocketBuffer buffer);

#ifdef __cplusplus
}
#endif

#endif
