// Seeds that reach what the streams' lists and the device core do beyond one add and one start:
//   - a ring restarted after a stop, once as a pair of links and once after more transfers
//     made it a link longer than its entries need (the restart compacts the links and drops
//     the empty one, then balances them again), on each channel;
//   - lists of many links: buffers of 256 pages (64 runs of contiguous pages), repeated on the
//     host-to-device channel, up to a second block of link memory;
//   - finite and ring lists mixed in the refused order, a clear and a second start while a
//     stream runs, a stop before any start, the additive count and the FIFO reset;
//   - streams that move bytes while waits sleep: the progress interrupt wakes them on the three
//     channels of two sessions at once;
//   - buffers at odd offsets and lengths (a byte, a page crossing, the last byte of a page);
//   - the device brought back with 32-bit DMA addresses (its 64-bit mask refused), then rings
//     restarted over it;
//   - the kernel layer's refusals while a list grows past its link memory, while the lists are
//     made again after a clear, and while the device is added.
#include "seeds_dma_reach.h"

#include <cstring>
#include <string>

#include "seeds_calls.h"

namespace qvfuzz
{
namespace
{

namespace calls = qv5917_driver::calls;

constexpr uint32_t kFinite = 0;
constexpr uint32_t kRing = 1;
constexpr uint64_t kPageBytes = 4096;
// A buffer of this many pages spans 64 runs of physically contiguous pages: 64 list entries,
// two full links and part of a third.
constexpr uint16_t kLongBufferPages = 256;

Writer& buffer(Writer& w, uint8_t slot, uint16_t pages, uint8_t shape = kShapeReadWrite)
{
   return w.u8(kBuffer).u8(slot).u8(shape).u16(static_cast<uint16_t>(pages - 1)).u8(0);
}

// An add of `bytes` of buffer `slot` from `offset` on, in the channel's direction (channel 1 is
// host to device, with its repeat count).
Writer& add(Writer& w, uint8_t session, uint32_t channel, uint32_t kind, uint8_t slot,
            uint64_t bytes, uint16_t offset = 0, uint32_t repeat = 1)
{
   const uint8_t where = static_cast<uint8_t>(kPlaceBuffer + slot);
   if (channel == 1)
   {
      calls::wexelTools_addTransferToDevice_In in{};
      in.dmaChannel = channel;
      in.transferKind = kind;
      in.byteCount = bytes;
      in.argument4 = repeat;
      return blockCall(w, calls::kCode_wexelTools_addTransferToDevice, session, in,
                       {{where, offset}});
   }
   calls::wexelTools_addTransferFromDevice_In in{};
   in.dmaChannel = channel;
   in.transferKind = kind;
   in.byteCount = bytes;
   return blockCall(w, calls::kCode_wexelTools_addTransferFromDevice, session, in,
                    {{where, offset}});
}

using channelCalls::clear;
using channelCalls::clearFifo;
using channelCalls::count;
using channelCalls::start;
using channelCalls::stop;

Writer& additive(Writer& w, uint8_t session, uint32_t channel, uint32_t value)
{
   calls::wexelTools_writeStreamAdditiveTransferCount_In in{};
   in.dmaChannel = channel;
   in.count = value;
   return blockCall(w, calls::kCode_wexelTools_writeStreamAdditiveTransferCount, session, in);
}
Writer& reserve(Writer& w, uint8_t session)
{
   calls::dravk_reserveResources_In in{};
   in.resources = 1;
   return blockCall(w, calls::kCode_dravk_reserveResources, session, in);
}
// Steps that take a while on the input's thread (the board's hardware state checked, the
// flash's maps among it), so that an interrupt raised before them reaches its waiter first.
Writer& settle(Writer& w, uint8_t session)
{
   calls::dravk_checkHardwareState_In in{};
   return blockCall(w, calls::kCode_dravk_checkHardwareState, session, in);
}
// A byte-count wait on a thread of its own (time-out kind: 0 endless, 2 10 ms).
Writer& wait(Writer& w, uint8_t session, uint32_t channel, uint32_t bytes, uint8_t timeoutKind)
{
   return w.u8(kWait).u8(session).u8(static_cast<uint8_t>(channel)).u8(timeoutKind).u64(0).u32(
       bytes);
}

uint8_t pointIndex(const char* point)
{
   for (uint32_t i = 0; i < kFaultPointCount; ++i)
   {
      if (std::strcmp(kFaultPoints[i], point) == 0)
      {
         return static_cast<uint8_t>(i);
      }
   }
   return 0;
}

// The n-th call of the point (counted from here) and the `more` after it refused.
Writer& refuse(Writer& w, const char* point, uint16_t n, uint8_t more = 0)
{
   return w.u8(kFaults).u8(kFaultNth).u8(pointIndex(point)).u16(static_cast<uint16_t>(n - 1)).u8(
       more);
}
Writer& allowAll(Writer& w)
{
   return w.u8(kFaults).u8(kFaultClear);
}

// A ring of 64 entries started and stopped (its links balanced to [20, 22, 22]), then twelve
// more entries added (the tail filled and a fourth link begun): the restart compacts the four
// links into three and frees the empty one.
void compactedRing(Writer& w, uint8_t session, uint32_t channel)
{
   buffer(w, 0, kLongBufferPages);
   buffer(w, 1, 48);
   add(w, session, channel, kRing, 0, kLongBufferPages * kPageBytes);
   start(w, session, channel);
   stop(w, session, channel);
   add(w, session, channel, kRing, 1, 48 * kPageBytes);
   start(w, session, channel);
   count(w, session, channel);
   stop(w, session, channel);
   start(w, session, channel);
   stop(w, session, channel);
   clear(w, session, channel);
}

bool listSeeds(const SaveSeed& save)
{
   bool ok = true;
   for (uint32_t channel = 0; channel < 3; ++channel)
   {
      const std::string on = "_channel" + std::to_string(channel);
      {
         // One link: the first start makes it a pair of links, the restart keeps the pair.
         Writer w;
         buffer(w, 0, 16);
         add(w, 0, channel, kRing, 0, 16 * kPageBytes);
         start(w, 0, channel);
         stop(w, 0, channel);
         start(w, 0, channel);
         stop(w, 0, channel);
         ok &= save("dmareach-ring_pair_restarted" + on, w);
      }
      {
         Writer w;
         compactedRing(w, 0, channel);
         ok &= save("dmareach-ring_compacted_on_restart" + on, w);
      }
      {
         // A finite list of many links, and a finite add refused behind a ring.
         Writer w;
         buffer(w, 0, kLongBufferPages);
         buffer(w, 1, 4);
         add(w, 0, channel, kFinite, 0, kLongBufferPages * kPageBytes);
         add(w, 0, channel, kFinite, 0, kLongBufferPages * kPageBytes, 1);
         add(w, 0, channel, kRing, 1, 4 * kPageBytes);
         add(w, 0, channel, kFinite, 1, 4 * kPageBytes);
         start(w, 0, channel);
         start(w, 0, channel);
         count(w, 0, channel);
         clear(w, 0, channel);
         stop(w, 0, channel);
         start(w, 0, channel);
         clear(w, 0, channel);
         ok &= save("dmareach-long_lists_mixed" + on, w);
      }
   }
   {
      // The host-to-device channel's repeat count: 64 entries five times over, past the eight
      // links of one block of link memory; and a stop before any start.
      Writer w;
      stop(w, 0, 1);
      buffer(w, 0, kLongBufferPages);
      add(w, 0, 1, kRing, 0, kLongBufferPages * kPageBytes, 0, 5);
      add(w, 0, 1, kRing, 0, kLongBufferPages * kPageBytes, 0, 0);
      start(w, 0, 1);
      additive(w, 0, 1, 4096);
      clearFifo(w, 0, 1);
      count(w, 0, 1);
      stop(w, 0, 1);
      start(w, 0, 1);
      stop(w, 0, 1);
      ok &= save("dmareach-repeated_past_a_link_block", w);
   }
   {
      // Four long buffers on one ring: a second block of link memory.
      Writer w;
      for (uint8_t slot = 0; slot < 4; ++slot)
      {
         buffer(w, slot, kLongBufferPages);
         add(w, 0, 2, kRing, slot, kLongBufferPages * kPageBytes);
      }
      start(w, 0, 2);
      count(w, 0, 2);
      stop(w, 0, 2);
      start(w, 0, 2);
      ok &= save("dmareach-four_long_buffers_one_ring", w);
   }
   {
      // Odd offsets and lengths: one byte, the last byte of a page, a page crossing, a length
      // that ends one byte short of the buffer and one past it.
      Writer w;
      buffer(w, 0, 4);
      add(w, 0, 0, kFinite, 0, 1, 0);
      add(w, 0, 0, kFinite, 0, 1, 4095);
      add(w, 0, 0, kFinite, 0, 2, 4095);
      add(w, 0, 0, kFinite, 0, 4 * kPageBytes - 1, 1);
      add(w, 0, 0, kFinite, 0, 4 * kPageBytes, 1);
      add(w, 0, 1, kRing, 0, 3 * kPageBytes + 7, 9);
      start(w, 0, 0);
      start(w, 0, 1);
      count(w, 0, 0);
      count(w, 0, 1);
      ok &= save("dmareach-odd_offsets_and_lengths", w);
   }
   return ok;
}

// Streams that move bytes while waits sleep on them: each wait arrives before its channel starts
// (the count moved since the start is 0 then), so the stream's progress interrupt wakes it; on
// each channel, finite and ring, and on the three channels of two sessions at once, where one
// session also clears and stops a channel the other runs.
bool progressSeeds(const SaveSeed& save)
{
   bool ok = true;
   for (uint32_t channel = 0; channel < 3; ++channel)
   {
      for (uint32_t kind : {kFinite, kRing})
      {
         Writer w;
         reserve(w, 0);
         buffer(w, 0, 16);
         add(w, 0, channel, kind, 0, 16 * kPageBytes);
         wait(w, 0, channel, kind == kRing ? 64 * 16 * 4096 : 16 * 4096, 0);
         wait(w, 0, channel, 4096, 2);  // a second waiter on the channel is refused
         start(w, 0, channel);
         count(w, 0, channel);
         settle(w, 0);
         count(w, 0, channel);
         clearFifo(w, 0, channel);
         stop(w, 0, channel);
         ok &= save(std::string("dmareach-wait_woken_by_progress_") +
                        (kind == kRing ? "ring" : "finite") + "_channel" + std::to_string(channel),
                    w);
      }
   }
   {
      Writer w;
      w.u8(kOpen).u8(1).u8(0);
      reserve(w, 0);
      for (uint32_t channel = 0; channel < 3; ++channel)
      {
         const uint8_t session = channel == 1 ? 1 : 0;
         buffer(w, static_cast<uint8_t>(channel), 32);
         add(w, session, channel, channel == 2 ? kFinite : kRing, static_cast<uint8_t>(channel),
             32 * kPageBytes);
         wait(w, session, channel, channel == 2 ? 32 * 4096 : 1u << 24, 0);
      }
      for (uint32_t channel = 0; channel < 3; ++channel)
      {
         start(w, channel == 1 ? 1 : 0, channel);
      }
      settle(w, 0);
      clear(w, 1, 0);  // another session's clear of a running channel
      stop(w, 1, 0);   // and its stop of a channel it did not start
      count(w, 0, 0);
      count(w, 0, 2);
      stop(w, 1, 1);
      clear(w, 1, 1);
      w.u8(kClose).u8(1);
      stop(w, 0, 0);
      ok &= save("dmareach-three_channels_two_sessions_waiting", w);
   }
   return ok;
}

// The device added again with its 64-bit DMA mask refused (32-bit bus addresses from then on),
// then the rings restarted over it.
bool narrowDmaSeeds(const SaveSeed& save)
{
   bool ok = true;
   for (uint32_t channel = 0; channel < 3; channel += 2)
   {
      Writer w;
      refuse(w, "pciSetDMAMask", 1);
      w.u8(kBoardKnob).u8(kKnobRestart).u16(0);
      allowAll(w);
      w.u8(kOpen).u8(0).u8(0);
      compactedRing(w, 0, channel);
      ok &= save("dmareach-narrow_dma_ring_compacted_channel" + std::to_string(channel), w);
   }
   return ok;
}

// Refusals: an allocation while a long list's links are appended (the n-th from the add's
// start), or while the lists are made again after a clear; link memory refused once a ring
// needs its second block; a device added again while spin locks or allocations are refused.
bool refusalSeeds(const SaveSeed& save)
{
   bool ok = true;
   for (uint16_t n = 1; n <= 12; ++n)
   {
      Writer w;
      buffer(w, 0, kLongBufferPages);
      refuse(w, "malloc", n);
      add(w, 0, 0, kRing, 0, kLongBufferPages * kPageBytes);
      allowAll(w);
      add(w, 0, 0, kRing, 0, kLongBufferPages * kPageBytes);
      start(w, 0, 0);
      stop(w, 0, 0);
      ok &= save("dmareach-refused_malloc_while_links_grow_" + std::to_string(n), w);
   }
   for (uint16_t n = 1; n <= 10; ++n)
   {
      Writer w;
      buffer(w, 0, 8);
      add(w, 0, 2, kRing, 0, 8 * kPageBytes);
      clear(w, 0, 2);
      refuse(w, "malloc", n);
      add(w, 0, 2, kFinite, 0, 8 * kPageBytes);
      allowAll(w);
      add(w, 0, 2, kFinite, 0, 8 * kPageBytes);
      start(w, 0, 2);
      ok &= save("dmareach-refused_malloc_remaking_lists_" + std::to_string(n), w);
   }
   for (const char* point : {"tPageList_createFromAllocation", "tPageList_mapToKernel",
                             "tSGL_createForPCI", "tSGL_map"})
   {
      Writer w;
      for (uint8_t slot = 0; slot < 3; ++slot)
      {
         buffer(w, slot, kLongBufferPages);
         add(w, 0, 1, kRing, slot, kLongBufferPages * kPageBytes);
      }
      buffer(w, 3, kLongBufferPages);
      refuse(w, point, 1, 3);
      add(w, 0, 1, kRing, 3, kLongBufferPages * kPageBytes, 0, 2);
      allowAll(w);
      start(w, 0, 1);
      stop(w, 0, 1);
      ok &= save(std::string("dmareach-refused_second_link_block_") + point, w);
   }
   for (const char* point : {"createSpinLock", "createMutex", "malloc"})
   {
      for (uint16_t n : {1, 2, 3, 5, 9})
      {
         Writer w;
         refuse(w, point, n);
         w.u8(kBoardKnob).u8(kKnobRestart).u16(0);
         allowAll(w);
         w.u8(kOpen).u8(0).u8(0);
         count(w, 0, 0);
         ok &= save(std::string("dmareach-device_added_under_refused_") + point + "_" +
                        std::to_string(n),
                    w);
      }
   }
   return ok;
}

// Every kind of stream object open when the device's IO is suspended or the device is removed:
// streams running on the three channels of two sessions, waits sleeping on them, a notifier;
// and a progress wait over the legacy interrupt line (the device added again with its MSI
// refused).
bool lifecycleSeeds(const SaveSeed& save)
{
   bool ok = true;
   const auto busy = [](Writer& w)
   {
      w.u8(kOpen).u8(1).u8(0);
      reserve(w, 0);
      w.u8(kNotifier).u8(0).u8(1).u32(1).u32(7).u64(0x42);
      for (uint32_t channel = 0; channel < 3; ++channel)
      {
         const uint8_t session = channel == 1 ? 1 : 0;
         buffer(w, static_cast<uint8_t>(channel), 8);
         add(w, session, channel, kRing, static_cast<uint8_t>(channel), 8 * kPageBytes);
         start(w, session, channel);
         wait(w, session, channel, 0xFFFFFF00u, 0);
      }
   };
   for (uint8_t mode : {1, 2, 3 | (1 << 2)})
   {
      Writer w;
      busy(w);
      w.u8(kSuspend).u8(mode);
      count(w, 0, 0);
      stop(w, 1, 1);
      ok &= save("dmareach-suspended_with_streams_and_waits_" + std::to_string(mode), w);
   }
   for (uint8_t slots : {0x0, 0x3})
   {
      Writer w;
      busy(w);
      w.u8(kRemove).u8(slots);
      w.u8(kOpen).u8(0).u8(0);
      count(w, 0, 0);
      ok &= save("dmareach-removed_with_streams_and_waits_" + std::to_string(slots), w);
   }
   {
      Writer w;
      refuse(w, "pciRequestMSI", 1);
      w.u8(kBoardKnob).u8(kKnobRestart).u16(0);
      allowAll(w);
      w.u8(kOpen).u8(0).u8(0);
      reserve(w, 0);
      for (uint32_t channel = 0; channel < 3; ++channel)
      {
         buffer(w, static_cast<uint8_t>(channel), 16);
         add(w, 0, channel, kFinite, static_cast<uint8_t>(channel), 16 * kPageBytes);
         wait(w, 0, channel, 16 * 4096, 0);
      }
      for (uint32_t channel = 0; channel < 3; ++channel)
      {
         start(w, 0, channel);
      }
      settle(w, 0);
      count(w, 0, 2);
      ok &= save("dmareach-line_interrupt_wakes_waits", w);
   }
   return ok;
}

// Refusals at a stream's first start (the one-link ring made a pair) and at a reservation
// (the session's cleanup list cannot take it).
bool startRefusalSeeds(const SaveSeed& save)
{
   bool ok = true;
   for (uint16_t n = 1; n <= 4; ++n)
   {
      Writer w;
      buffer(w, 0, 4);
      add(w, 0, 0, kRing, 0, 4 * kPageBytes);
      refuse(w, "malloc", n);
      start(w, 0, 0);
      allowAll(w);
      start(w, 0, 0);
      stop(w, 0, 0);
      ok &= save("dmareach-refused_malloc_at_first_start_" + std::to_string(n), w);
   }
   // The session's cleanup list grows with each start (its FIFO, stream and credit entries):
   // an allocation refused at the start of the second or third channel.
   for (uint32_t last = 1; last < 3; ++last)
   {
      for (uint16_t n = 1; n <= 2; ++n)
      {
         Writer w;
         reserve(w, 0);
         for (uint32_t channel = 0; channel <= last; ++channel)
         {
            buffer(w, static_cast<uint8_t>(channel), 4);
            add(w, 0, channel, kRing, static_cast<uint8_t>(channel), 4 * kPageBytes);
            if (channel < last)
            {
               start(w, 0, channel);
            }
         }
         refuse(w, "malloc", n, 7);
         start(w, 0, last);
         allowAll(w);
         start(w, 0, last);
         ok &= save("dmareach-refused_malloc_at_start_of_channel" + std::to_string(last) + "_" +
                        std::to_string(n),
                    w);
      }
   }
   // A wait whose interrupt notifier cannot be made.
   for (uint16_t n = 1; n <= 6; ++n)
   {
      Writer w;
      reserve(w, 0);
      buffer(w, 0, 4);
      add(w, 0, 0, kRing, 0, 4 * kPageBytes);
      refuse(w, "malloc", n);
      wait(w, 0, 0, 0xFFFFFF00u, 2);
      allowAll(w);
      wait(w, 0, 2, 4096, 2);
      ok &= save("dmareach-refused_malloc_at_wait_" + std::to_string(n), w);
   }
   for (uint16_t n = 1; n <= 4; ++n)
   {
      Writer w;
      refuse(w, "malloc", n);
      reserve(w, 0);
      allowAll(w);
      reserve(w, 0);
      ok &= save("dmareach-refused_malloc_at_reserve_" + std::to_string(n), w);
   }
   return ok;
}

}  // namespace

bool writeDmaReachSeeds(const SaveSeed& save)
{
   bool ok = listSeeds(save);
   ok &= progressSeeds(save);
   ok &= narrowDmaSeeds(save);
   ok &= lifecycleSeeds(save);
   ok &= startRefusalSeeds(save);
   return refusalSeeds(save) && ok;
}

}  // namespace qvfuzz
