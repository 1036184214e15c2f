// The one unmarshaller of every call of the board's call interfaces, driven by the call's
// traits (generated into qv5917CallTraits.h from the call descriptions).
//
// Traits of a call:
//    In, Out       the input and output block (their sizes are the block sizes; both end with
//                  the 32-bit status member `status`)
//    kSupported    false for a call the board does not support
//    kInOutCount, kInOut   the in/out members: offset in the input block, offset in the output
//                  block and width of each
//    run(device, eventDescriptor, in, out, status)   the operation: calls the device with the
//                  input members (an in/out member as a pointer into the output block) and
//                  stores its result in the output block
//
// In this order: the input size and then the output size must be the block's (else
// kStatusInvalidParameter on the call-level status, 0 bytes, nothing read or written); the input
// block is copied in (a failed copy sets the translated kernel-layer code, 0 bytes); the output
// block is zeroed; a fresh per-call status is seeded with the caller's status member; the in/out
// members are copied from the input block into the output block; the operation runs (an unsupported
// call gets kStatusNotSupportedByBoard instead, its outputs stay zero); the per-call status
// (truncated to 32 bits) goes into the output block, which is copied out; the output size is
// returned. The call-level status reports only the transport; the per-call status travels in the
// last word of the output block.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include <qvbral/protons/driver/tEventDescriptor.h>
#include <qvbral/protons/memory/tUserBuffer.h>
#include <qvbral/quarks/status/status.h>
#include <qvoxm/heap.h>
#include <qvoxm/usermem.h>
#include <qvsdbg/qvsdbg.h>

namespace qv5917_driver
{
namespace calls
{

// One in/out member: where it sits in the input and in the output block, and its width.
struct InOutMember
{
   uint32_t inOffset;
   uint32_t outOffset;
   uint32_t size;
};

// What the traits of most calls share: a supported call without in/out members.
template <class tIn, class tOut>
struct CallTraitsBase
{
   typedef tIn In;
   typedef tOut Out;
   static constexpr bool kSupported = true;
   static constexpr uint32_t kInOutCount = 0;
   static constexpr InOutMember kInOut[1] = {{0, 0, 0}};
};

// Unmarshalls one call (see above). notSupportedCode answers the unsupported calls;
// sourceFile names the interface in the status records it fills. Always inlined into the
// interface's decode switch: whether a compiler would inline it on its own depends on what
// else the unit that emits the switch holds, and a call of its own costs every call a frame.
template <class Traits, class Device>
[[gnu::always_inline]] inline uint64_t unmarshall(Device& device,
                                                  const nQVBRAL000::tEventDescriptor& eventDescriptor,
                                                  uint64_t inAddress, uint64_t inSize,
                                                  uint64_t outAddress, uint64_t outSize,
                                                  nQVBRALS100::tStatus& status,
                                                  int64_t notSupportedCode, const char* sourceFile)
{
   typedef typename Traits::In In;
   typedef typename Traits::Out Out;
   if (inSize != sizeof(In) || outSize != sizeof(Out))
   {
      status.setCode(nQVBRALS100::kStatusInvalidParameter, QVSDBG_COMPONENT_NAME, sourceFile,
                     __LINE__);
      return 0;
   }
   In in;
   const int32_t copyResult = nQVOXM100_replicateInboundIOControlBuffer(&in, inAddress, sizeof(in));
   if (copyResult < 0)
   {
      nQVBRAL200_translateOXMStatus(copyResult, &status, sourceFile, __LINE__);
      return 0;
   }
   Out out;
   nQVOXM240_memSet(&out, 0, sizeof(out));
   nQVBRALS100::tStatus callStatus;
   if (in.status != 0)
   {
      // The caller's status (success changes nothing, so it costs no call).
      callStatus.setCode(static_cast<int64_t>(in.status), QVSDBG_COMPONENT_NAME, sourceFile,
                         __LINE__);
   }
   if constexpr (Traits::kSupported)
   {
      for (uint32_t i = 0; i < Traits::kInOutCount; ++i)
      {
         const InOutMember& member = Traits::kInOut[i];
         nQVOXM180_memCpy(reinterpret_cast<uint8_t*>(&out) + member.outOffset,
                          reinterpret_cast<const uint8_t*>(&in) + member.inOffset, member.size);
      }
      Traits::run(device, eventDescriptor, in, out, callStatus);
   }
   else
   {
      // The input members are not read; the outputs stay zero.
      callStatus.setCode(notSupportedCode, QVSDBG_COMPONENT_NAME, sourceFile, __LINE__);
   }
   out.status = static_cast<int32_t>(callStatus.getCode());
   nQVBRAL200_copyIoctlOutBufferForCodegen(outAddress, &out, sizeof(out), &status);
   return sizeof(out);
}

}  // namespace calls
}  // namespace qv5917_driver
