// Fixture of the power tests on the whole road: two clients with live state in every group
// (streams on each kind of DMA channel, lists added but not started, the sequence engine
// running, the measure unit armed, the board channel reserved, a storage map and a device
// window set and not flushed, a hardware error latched, the cooling mode overridden), and the
// two ways the device's power goes:
//  - the kernel layer's power callbacks (Loader::suspend, Loader::resume): the device's IO is
//    suspended and resumed, the board and its helper stay as they are;
//  - the device's power-down and power-up steps (its PnP walk to sleep and back): the helper is
//    torn down with IO suspended and built again up to level 15, which invalidates every
//    session opened before.
#pragma once

#include <cstdint>
#include <cstring>
#include <functional>
#include <future>
#include <string>
#include <vector>

#include <blocked_call.h>
#include <call_beside.h>
#include <qv5917_driver_codegen/IsoChannelErrorMuxInputMap.h>
#include <qvsim/dma.h>
#include <qvsim/sync.h>

#include <qv5917_driver/statusCodes.h>

#include "dma_fixture.h"

namespace board
{

constexpr uint32_t kForever = 0xFFFFFFFFu;
constexpr uint64_t kStreamBytes = 64 * 1024;
constexpr int32_t kChannelErrorLatched = -1074118561;
constexpr uint16_t kChannelError = 770;
const char* const kStorageMap = "SelfCalibrationChannel0_Ver1.0.0d11";
constexpr uint32_t kCalibrationFlag = 0x9D8;  // a u32 field of that map
const char* const kFlashWindow = "flashWindow";
constexpr uint64_t kWindowOffset = 0x1000;

class PowerRoadTest : public DmaTest
{
protected:
   void SetUp() override
   {
      DmaTest::SetUp();
      // Bytes move only when a test pumps them.
      board_->dma().setAutoRun(false);
      board_->dma().setCountReadsMove(false);
      b_ = open();
   }
   void TearDown() override
   {
      qvsim::setBeforeMutexAcquireHook({});
      DmaTest::TearDown();
   }

   // ---- the two ways the power goes ----

   // The device's PnP walk to sleep (IO suspended, drained, the helper torn down) and back
   // (the helper built again, IO resumed), as the device core steps it.
   void powerDown() { ASSERT_TRUE(walkTo(nQVBRAL000::tDeviceCore::kPnPStateSleep)); }
   void powerUp() { ASSERT_TRUE(walkTo(nQVBRAL000::tDeviceCore::kPnPStateReady)); }
   bool walkTo(nQVBRAL000::tDeviceCore::tPnPState state)
   {
      nQVBRALS100::tStatus status;
      return device_->commonChangePnPState(nQVBRAL000::tEventDescriptor(), state,
                                           nQVBRAL000::tDeviceCore::kSuspendReasonPower, false,
                                           status);
   }

   // ---- calls ----

   // A byte-count wait without limit on channel 0 for bytes past from, asleep on its own
   // thread (by default for more than the board will move).
   std::future<Outcome> sleepingWait(qvsim::SessionId s, uint64_t from = 0,
                                     uint32_t bytes = 1u << 30)
   {
      return qvtest::asyncUntilBlocked([=, this] { return waitFor(s, 0, from, bytes, kForever); },
                                       [this]
                                       { return (board_->dma().control(0) & 0x2000000u) != 0; });
   }
   int32_t reserve(qvsim::SessionId s)
   {
      return call(s, "dravk_reserveResources", {{"resources", 1}}).status;
   }
   Members named(const char* text)
   {
      return {{"nameAddress", place(text, std::strlen(text))}, {"nameSize", std::strlen(text)}};
   }
   static Members with(Members members, const Members& more)
   {
      members.insert(members.end(), more.begin(), more.end());
      return members;
   }
   Members calibrationFlag(uint64_t data)
   {
      return with(named(kStorageMap), {{"fieldId", kCalibrationFlag},
                                       {"firstElement", 0},
                                       {"elementCount", 1},
                                       {"dataAddress", data},
                                       {"elementSize", 4}});
   }
   Members windowWord(uint64_t data)
   {
      return with(named(kFlashWindow),
                  {{"offset", kWindowOffset}, {"byteCount", 4}, {"dataAddress", data}});
   }
   // The calibration flag the session reads from the storage map's soft copy.
   uint32_t storedFlag(qvsim::SessionId s, int32_t* status = nullptr)
   {
      const uint64_t data = placeZeros(4);
      const int32_t result = call(s, "storageMap_getRaw", calibrationFlag(data)).status;
      if (status != nullptr)
      {
         *status = result;
      }
      return loader_->userSpace().get<uint32_t>(data);
   }
   // The word the session reads from the flash window's soft copy.
   uint32_t windowValue(qvsim::SessionId s, int32_t* status = nullptr)
   {
      const uint64_t data = placeZeros(4);
      const int32_t result = call(s, "deviceWindow_get", windowWord(data)).status;
      if (status != nullptr)
      {
         *status = result;
      }
      return loader_->userSpace().get<uint32_t>(data);
   }
   // A routing call: 0 while the session holds the routing resources.
   int32_t routes(qvsim::SessionId s)
   {
      return call(s, "routing_getTopographyName",
                  {{"bufferAddress", placeZeros(256)}, {"bufferSize", 256}})
          .status;
   }
   int32_t channelErrors(qvsim::SessionId s)
   {
      return call(s, "hwCondition_checkBoardAndChannelBasedHardwareErrors", {{"channelMask", 1}})
          .status;
   }
   qvsim::board::IsolatedMeasure& measure() { return board_->nonIsolatedFpga().isolatedMeasure(); }

   // ---- the live state ----

   // a_ holds the board channel, streams from the device on channel 0 (a ring), has the
   // sequence engine running, the measure unit armed and the cooling mode overridden; b_
   // streams to the device on channel 1 (a ring) and set a storage-map field and a
   // flash-window word without flushing them; c_ has lists on channel 2, not started; a
   // channel error is latched on the board.
   void putEveryGroupLive()
   {
      ASSERT_EQ(reserve(a_), 0);
      ring0_ = placeZeros(kStreamBytes);
      ASSERT_EQ(addFrom(a_, 0, kRing, ring0_, kStreamBytes), 0);
      ASSERT_EQ(start(a_, 0), 0);
      std::vector<uint8_t> data(kStreamBytes);
      for (size_t i = 0; i < data.size(); ++i)
      {
         data[i] = static_cast<uint8_t>(i * 13 + 1);
      }
      ASSERT_EQ(addTo(b_, 1, kRing, place(data.data(), data.size()), kStreamBytes, 1), 0);
      ASSERT_EQ(start(b_, 1), 0);
      c_ = open();
      lists2_ = placeZeros(kStreamBytes);
      ASSERT_EQ(addFrom(c_, 2, kFinite, lists2_, kStreamBytes), 0);
      board_->dma().pump(kStreamBytes / 2);

      ASSERT_EQ(call(a_, "brenic_startSequenceEngine", {{"channelMask", 1}}).status, 0);
      ASSERT_EQ(call(a_, "measureUnit_arm", {{"channel", 0}}).status, 0);
      ASSERT_EQ(call(a_, "drevantPXICooling_overrideCoolingMode", {{"coolingMode", 2}}).status, 0);

      flashFlag_ = storedFlag(b_);
      const uint32_t flag = flashFlag_ ^ 1u;
      ASSERT_EQ(call(b_, "storageMap_setRaw", calibrationFlag(place(&flag, 4))).status, 0);
      flashWord_ = windowValue(b_);
      const uint32_t word = ~flashWord_;
      ASSERT_EQ(call(b_, "deviceWindow_set", windowWord(place(&word, 4))).status, 0);

      nQVBRALS100::tStatus status;
      const qv5917_driver::IsoChannelErrorMuxInputMap map;
      board_->nonIsolatedFpga().isoChannelOccurrences().injectError(
          map.errorToInput(kChannelError, status), kChannelError);
      ASSERT_EQ(status.getCode(), 0);
      ASSERT_EQ(channelErrors(a_), kChannelErrorLatched);

      ASSERT_EQ(routes(a_), 0);
      ASSERT_TRUE(measure().sequencerRunning());
      ASSERT_TRUE(measure().unitArmed(0));
      ASSERT_EQ(qvsim::dma::userPageLists(), 3u);
   }

   // Nothing of the clients is left on the board or in the kernel layer: no channel walks or
   // transfers, no user page is pinned, the engine is stopped, the unit disarmed and the
   // channel free.
   void expectNothingLeft()
   {
      for (unsigned channel = 0; channel < qvsim::board::dma::kChannels; ++channel)
      {
         EXPECT_FALSE(board_->dma().transferring(channel)) << "channel " << channel;
         EXPECT_FALSE(board_->dma().walking(channel)) << "channel " << channel;
      }
      EXPECT_EQ(qvsim::dma::userPageLists(), 0u);
      EXPECT_FALSE(measure().sequencerRunning());
      EXPECT_FALSE(measure().unitArmed(0));
      EXPECT_EQ(device_->getResourceReservationManager().getReservedMask(), 0u);
   }

   // A client opened now is served at level 15 and gets the board channel.
   void aNewClientIsServed()
   {
      const qvsim::SessionId c = open();
      EXPECT_EQ(setupLevel(c), 15u);
      EXPECT_EQ(reserve(c), 0);
      close(c);
   }

   // A client opened now works from level 15: it holds the channel, streams on channel 0 and
   // resets the board to 15.
   void aNewClientWorks()
   {
      const qvsim::SessionId c = open();
      EXPECT_EQ(setupLevel(c), 15u);
      EXPECT_EQ(reserve(c), 0);
      streamsAFiniteBuffer(c);
      EXPECT_EQ(reset(c, 15), 0);
      close(c);
      const qvsim::SessionId d = open();
      EXPECT_EQ(setupLevel(d), 15u);
      close(d);
   }

   qvsim::SessionId b_ = 0;
   qvsim::SessionId c_ = 0;
   uint64_t ring0_ = 0;
   uint64_t lists2_ = 0;
   uint32_t flashFlag_ = 0;
   uint32_t flashWord_ = 0;
};

}  // namespace board
