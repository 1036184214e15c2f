// Seeds that reach the device core and the table its streams' waits live in:
//   - byte-count waits asleep on both DMA channels that take waits (0 and 1), registered in
//     either order and ended by cancels (the table's root first, or its child first), a suspension
//     of the device's IO or the device's removal; a wait on channel 2 is refused by the call's
//     channel check and one from a session without the reservation by its reservation check,
//     so the waiter table never holds more than two keys;
//   - a channel started again behind the driver's back (a raw write of its start strobe) after a
//     stop that kept its lists, and after a clear that gave them back: the clear stops the
//     first, and the second finds no link to walk.
#include "seeds_dev_reach.h"

#include <string>

#include "seeds_calls.h"
#include "seeds_cover.h"

namespace qvfuzz
{
namespace
{

namespace calls = qv5917_driver::calls;

constexpr uint8_t kEndless = 0;

Writer& reserve(Writer& w, uint8_t session)
{
   calls::dravk_reserveResources_In in{};
   in.resources = 1;
   return blockCall(w, calls::kCode_dravk_reserveResources, session, in);
}

// A byte-count wait on a thread of its own for more bytes than any stream moves here.
Writer& endlessWait(Writer& w, uint8_t session, uint8_t channel)
{
   return w.u8(kWait).u8(session).u8(channel).u8(kEndless).u64(0).u32(0xFFFFFF00u);
}

// How the two waits end.
enum End : uint8_t
{
   kEndCancel = 0,
   kEndSuspend = 1,
   kEndRemove = 2,
};

bool waiterTableSeeds(const SaveSeed& save)
{
   bool ok = true;
   const uint8_t orders[][2] = {{0, 1}, {1, 0}};
   for (uint8_t o = 0; o < 2; ++o)
   {
      for (uint8_t end : {kEndCancel, kEndSuspend, kEndRemove})
      {
         Writer w;
         w.u8(kOpen).u8(1).u8(0);
         reserve(w, 0);
         endlessWait(w, 0, orders[o][0]);
         endlessWait(w, 0, orders[o][1]);
         endlessWait(w, 0, 2);  // refused: only DMA channels 0 and 1 take waits
         endlessWait(w, 1, 0);  // refused: the other session holds no reservation
         switch (end)
         {
            case kEndCancel:
               // The first wait's node is the root: it goes first in order 0, last in order 1.
               channelCalls::cancel(w, 0, orders[o][o]);
               channelCalls::cancel(w, 0, orders[o][1 - o]);
               break;
            case kEndSuspend:
               w.u8(kSuspend).u8(0);
               break;
            default:
               w.u8(kRemove).u8(0x3);
               break;
         }
         ok &= save("devreach-two_waits_" + std::to_string(o) + "_ended_" + std::to_string(end), w);
      }
   }
   return ok;
}

constexpr uint16_t kNameOffset = 0x2000;
constexpr uint32_t kChannelStrobeId = 0x80000058u;

// A ring on channel 0 started and stopped (its lists kept), then the channel started again by
// a raw write of its strobe register: on the kept lists (the clear after it finds the channel
// walking and stops it first), or after a clear gave the lists back (the channel names no link
// any more, and the engine fails on an empty one).
bool rawStartSeeds(const SaveSeed& save)
{
   bool ok = true;
   for (uint8_t clearFirst = 0; clearFirst < 2; ++clearFirst)
   {
      Writer w;
      w.u8(kBuffer).u8(0).u8(kShapeReadWrite).u16(15).u8(0);
      calls::wexelTools_addTransferFromDevice_In add{};
      add.dmaChannel = 0;
      add.transferKind = 1;
      add.byteCount = 16 * 4096;
      blockCall(w, calls::kCode_wexelTools_addTransferFromDevice, 0, add, {{kPlaceBuffer, 0}});
      channelCalls::start(w, 0, 0);
      channelCalls::stop(w, 0, 0);
      if (clearFirst != 0)
      {
         channelCalls::clear(w, 0, 0);
      }
      std::string name;
      for (const RegisterMapSeeds& map : registerMapSeeds())
      {
         if (map.name.rfind("WEXELDMAChannel0_Ver", 0) == 0)
         {
            name = map.name;
         }
      }
      w.u8(kWrite).u16(kNameOffset).raw(name.data(), static_cast<uint8_t>(name.size()));
      calls::arm_write_In write{};
      write.nameSize = name.size();
      write.registerId = kChannelStrobeId;
      write.value = 1;
      blockCall(w, calls::kCode_arm_write, 0, write, {{kPlaceValid, kNameOffset}});
      channelCalls::count(w, 0, 0);
      channelCalls::clear(w, 0, 0);
      channelCalls::stop(w, 0, 0);
      ok &= save(clearFirst != 0 ? "devreach-raw_channel_start_after_clear"
                                 : "devreach-raw_channel_start_on_kept_lists",
                 w);
   }
   return ok;
}

}  // namespace

bool writeDevReachSeeds(const SaveSeed& save)
{
   return waiterTableSeeds(save) && rawStartSeeds(save);
}

}  // namespace qvfuzz
