// Table calls for the seed writers: a call's index in the harness's table, a call with exact
// sizes and valid blocks whose input block is given (its address members pointed by the
// harness's pointer patch: one place and one offset each, in member order), and the calls on
// one DMA channel alone.
#pragma once

#include <cstdint>
#include <utility>
#include <vector>

#include <qv5917_driver/qvbralcodegen/qv5917CallBlocks.h>
#include <qv5917_driver/qvbralcodegen/qv5917CallTable.h>

#include "input_format.h"

namespace qvfuzz
{

inline uint8_t indexOf(uint32_t code, bool cooling = false)
{
   namespace calls = qv5917_driver::calls;
   if (cooling)
   {
      for (uint32_t i = 0; i < calls::kCallCount_pxiCooling; ++i)
      {
         if (calls::kCalls_pxiCooling[i].code == code)
         {
            return static_cast<uint8_t>(calls::kCallCount_qv5917 + i);
         }
      }
   }
   for (uint32_t i = 0; i < calls::kCallCount_qv5917; ++i)
   {
      if (calls::kCalls_qv5917[i].code == code)
      {
         return static_cast<uint8_t>(i);
      }
   }
   return 0;
}

template <typename In>
Writer& blockCall(Writer& w, uint32_t code, uint8_t slot, const In& in,
                  std::vector<std::pair<uint8_t, uint16_t>> addresses = {})
{
   w.u8(kTableCall)
       .u8(indexOf(code))
       .u8(slot)
       .u8(kSizeExact)
       .u8(kSizeExact)
       .u8(kPlaceValid)
       .u8(kPlaceValid)
       .u8(kPlaceValid)
       .u8(addresses.empty() ? 0 : 1);
   for (const auto& [where, offset] : addresses)
   {
      w.u8(where).u16(offset);
   }
   return w.raw(&in, sizeof in);
}

// The calls on one DMA channel alone (exact sizes, valid blocks).
namespace channelCalls
{

template <typename In>
Writer& onChannel(Writer& w, uint32_t code, uint8_t slot, uint32_t channel)
{
   In in{};
   in.dmaChannel = channel;
   return blockCall(w, code, slot, in);
}

inline Writer& start(Writer& w, uint8_t slot, uint32_t channel)
{
   namespace calls = qv5917_driver::calls;
   return onChannel<calls::wexelTools_startDMA_In>(w, calls::kCode_wexelTools_startDMA, slot,
                                                   channel);
}
inline Writer& stop(Writer& w, uint8_t slot, uint32_t channel)
{
   namespace calls = qv5917_driver::calls;
   return onChannel<calls::wexelTools_stopDMA_In>(w, calls::kCode_wexelTools_stopDMA, slot,
                                                  channel);
}
inline Writer& clear(Writer& w, uint8_t slot, uint32_t channel)
{
   namespace calls = qv5917_driver::calls;
   return onChannel<calls::wexelTools_clearTransfers_In>(w, calls::kCode_wexelTools_clearTransfers,
                                                         slot, channel);
}
inline Writer& count(Writer& w, uint8_t slot, uint32_t channel)
{
   namespace calls = qv5917_driver::calls;
   return onChannel<calls::wexelTools_getTransferCount_In>(
       w, calls::kCode_wexelTools_getTransferCount, slot, channel);
}
inline Writer& cancel(Writer& w, uint8_t slot, uint32_t channel)
{
   namespace calls = qv5917_driver::calls;
   return onChannel<calls::wexelTools_cancelWaitUntilBytesTransferred_In>(
       w, calls::kCode_wexelTools_cancelWaitUntilBytesTransferred, slot, channel);
}
inline Writer& clearFifo(Writer& w, uint8_t slot, uint32_t channel)
{
   namespace calls = qv5917_driver::calls;
   return onChannel<calls::wexelTools_clearApplicationFIFO_In>(
       w, calls::kCode_wexelTools_clearApplicationFIFO, slot, channel);
}

}  // namespace channelCalls

}  // namespace qvfuzz
