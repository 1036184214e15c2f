// The board's own argument checks (channels, masks, selectors, sizes), the channel
// reservations of the sessions, the connected accessory and the cooling-mode rules.
#include <qvsim/faults.h>
#include <qvsim/heap.h>

#include <qv5917_driver/QuelvarHelper.h>

#include "board_fixture.h"

namespace board
{
namespace
{

// Sends calls with one argument wrong at a time and compares the status, which shows both the
// limits and the order of the checks: a channel the board lacks is refused before a missing
// reservation is noticed. SetUp opens session_, and tests that need a second owner or the cooling
// interface open further sessions. Reservations last until cleanup, close or reset, while the
// accessory and the cooling mode outlive a reset. A reset makes session_ stale, so later steps go
// through a newly opened session.
class ChecksTest : public BoardTest
{
protected:
   // The base SetUp has to come first: it builds the board and the loader that open() goes
   // through.
   void SetUp() override
   {
      BoardTest::SetUp();
      session_ = open();
   }

   // The mask has one bit per channel; bit 0 is the only one this board accepts, so 1 is the valid
   // request.
   int32_t reserve(qvsim::SessionId session, uint64_t mask)
   {
      return call(session, "dravk_reserveResources", {{"resources", mask}}).status;
   }
   // The optional caller status lets a test show that a cleanup under an error keeps the
   // reservation.
   int32_t cleanup(qvsim::SessionId session, int32_t callerStatus = 0)
   {
      return call(session, "dravk_cleanup", {}, callerStatus).status;
   }
   // Expects success as well, so a refused query fails the test instead of passing its 0 off as a
   // mode.
   uint32_t coolingMode(qvsim::SessionId session)
   {
      const Outcome outcome = call(session, "drevantPXICooling_getCoolingMode");
      EXPECT_EQ(outcome.status, 0);
      return static_cast<uint32_t>(outcome.result());
   }

   qvsim::SessionId session_ = 0;
};

// Past the board device's checks: none of the codes they answer. The served calls then answer
// whatever their service does on this board.
bool pastTheChecks(int32_t status)
{
   // Tests only for the absence of four codes: success passes, but so does any other error, such
   // as kNotSupported or a stale session. Use it where the checks are the subject, not the outcome
   // of the call.
   return status != kInvalidChannel && status != kNotReserved && status != kInvalidSelector &&
          status != kInvalidParameter;
}

TEST_F(ChecksTest, MaskCallsNeedExactlyTheReservedChannel)
{
   const char* const maskCalls[] = {"hwCondition_clearChannelBasedHardwareErrors",
                                    "hwCondition_checkMeasureFIFOOverflowStatus",
                                    "triggersAndEvents_clearAllEventLatches",
                                    "triggersAndEvents_clearEventLatch",
                                    "triggersAndEvents_checkEventLatch",
                                    "tavik_loadCalibrationToFirmwareFromStorageMapSoftcopy"};
   for (const char* name : maskCalls)
   {
      SCOPED_TRACE(name);
      // No channel, an absent one, the valid one together with an absent one, and the top bit of
      // the 64-bit mask.
      for (uint64_t mask : {uint64_t(0), uint64_t(2), uint64_t(3), uint64_t(1) << 63})
      {
         EXPECT_EQ(call(session_, name, {{"channelMask", mask}}).status, kInvalidChannel) << mask;
      }
      // The mask is now right, so the answer moves on to the missing reservation.
      EXPECT_EQ(call(session_, name, {{"channelMask", 1}}).status, kNotReserved);
   }
   ASSERT_EQ(reserve(session_, 1), 0);
   for (const char* name : maskCalls)
   {
      SCOPED_TRACE(name);
      EXPECT_TRUE(pastTheChecks(call(session_, name, {{"channelMask", 1}}).status));
      // Mask 3 contains the reserved bit 0 and is still refused: the mask has to equal the
      // channel, not just include it.
      EXPECT_EQ(call(session_, name, {{"channelMask", 3}}).status, kInvalidChannel);
   }
}

TEST_F(ChecksTest, BoardErrorQueryTakesAnEmptyMaskWithoutReservation)
{
   const char* name = "hwCondition_checkBoardAndChannelBasedHardwareErrors";
   // Unlike the mask calls above, 0 is accepted here, and mask 1 passes although nothing is
   // reserved.
   EXPECT_TRUE(pastTheChecks(call(session_, name, {{"channelMask", 0}}).status));
   EXPECT_TRUE(pastTheChecks(call(session_, name, {{"channelMask", 1}}).status));
   EXPECT_EQ(call(session_, name, {{"channelMask", 2}}).status, kInvalidChannel);
}

TEST_F(ChecksTest, SequenceEngineCallsNeedExactlyChannelZero)
{
   for (const char* name : {"brenic_startSequenceEngine", "brenic_resetSequenceEngine",
                            "brenic_isSequenceEngineRunning"})
   {
      SCOPED_TRACE(name);
      for (uint64_t mask : {uint64_t(0), uint64_t(2), uint64_t(3)})
      {
         // An empty mask is refused here, unlike in the board error query.
         EXPECT_EQ(call(session_, name, {{"channelMask", mask}}).status, kInvalidChannel) << mask;
      }
      // No reservation needed.
      EXPECT_TRUE(pastTheChecks(call(session_, name, {{"channelMask", 1}}).status));
   }
}

TEST_F(ChecksTest, ChannelCallsCheckTheChannelAndItsReservation)
{
   for (const char* name :
        {"measureUnit_arm", "measureUnit_reset", "tavik_fetchChargeBalanceOffsetRawData"})
   {
      SCOPED_TRACE(name);
      // This member is a channel index, not a mask: 0 is the valid channel and 1 is already out of
      // range.
      EXPECT_EQ(call(session_, name, {{"channel", 1}}).status, kInvalidChannel);
      EXPECT_EQ(call(session_, name, {{"channel", 0}}).status, kNotReserved);
   }
   for (const char* name : {"tavik_queryInCompliance", "tavik_getMeasurement"})
   {
      SCOPED_TRACE(name);
      // Without mode 1 tavik_getMeasurement would answer kInvalidSelector, which pastTheChecks()
      // rejects. The compliance query needs no members.
      const Members mode =
          std::string(name) == "tavik_getMeasurement"
              ? Members{{"mode", 1}, {"bufferAddress", placeZeros(40)}, {"bufferSize", 40}}
              : Members{};
      Members channelOne = mode;
      channelOne.push_back({"channel", 1});
      EXPECT_EQ(call(session_, name, channelOne).status, kInvalidChannel);
      // No channel is named, so it is sent as 0; the call passes before anything is reserved.
      EXPECT_TRUE(pastTheChecks(call(session_, name, mode).status));
   }
   ASSERT_EQ(reserve(session_, 1), 0);
   // The same call answered kNotReserved above; only the reservation has changed.
   EXPECT_TRUE(pastTheChecks(call(session_, "measureUnit_arm", {{"channel", 0}}).status));
   EXPECT_TRUE(pastTheChecks(call(session_, "measureUnit_reset", {{"channel", 0}}).status));
}

TEST_F(ChecksTest, DMAWaitsCheckTheBoardChannelOfTheDMAChannel)
{
   for (const char* name :
        {"wexelTools_waitUntilBytesTransferred", "wexelTools_cancelWaitUntilBytesTransferred"})
   {
      SCOPED_TRACE(name);
      EXPECT_EQ(call(session_, name, {{"dmaChannel", 2}}).status, kInvalidChannel);
      // DMA channels 0 and 1 both lead to board channel 0, which exists but is not reserved; DMA
      // channel 2 leads to a channel the board lacks.
      EXPECT_EQ(call(session_, name, {{"dmaChannel", 1}}).status, kNotReserved);
      EXPECT_EQ(call(session_, name, {{"dmaChannel", 0}}).status, kNotReserved);
   }
   ASSERT_EQ(reserve(session_, 1), 0);
   // The cancel wakes the channel's waiter (none waits) and answers success.
   EXPECT_EQ(
       call(session_, "wexelTools_cancelWaitUntilBytesTransferred", {{"dmaChannel", 1}}).status, 0);
   // Holding the reservation does not help a DMA channel whose board channel does not exist.
   EXPECT_EQ(
       call(session_, "wexelTools_cancelWaitUntilBytesTransferred", {{"dmaChannel", 2}}).status,
       kInvalidChannel);
   // Level 10 built the DMA objects: the dispatcher answers for the channel.
   EXPECT_EQ(call(session_, "wexelTools_getTransferCount", {{"dmaChannel", 0}}).status, 0);
}

TEST_F(ChecksTest, SelectorsAndConfigurationBlocks)
{
   EXPECT_EQ(call(session_, "tavik_readTemperatureSensor", {{"sensor", 1}}).status,
             kInvalidSelector);
   const uint64_t configuration = placeZeros(64);
   const char* configure = "tavik_configureMeasureUnit";
   // Address and size are valid here, so the refusal can only come from mode 3.
   EXPECT_EQ(call(session_, configure,
                  {{"mode", 3}, {"configurationAddress", configuration}, {"configurationSize", 64}})
                 .status,
             kInvalidSelector);
   EXPECT_EQ(call(session_, configure,
                  {{"mode", 1}, {"configurationAddress", 0}, {"configurationSize", 64}})
                 .status,
             kInvalidParameter);
   // One byte short of the 64 that the call accepts.
   EXPECT_EQ(call(session_, configure,
                  {{"mode", 2}, {"configurationAddress", configuration}, {"configurationSize", 63}})
                 .status,
             kInvalidParameter);
   // Kind 1 with byte 12 of the configuration set.
   uint8_t bytes[64] = {};
   bytes[12] = 1;
   const uint64_t flagged = place(bytes, sizeof(bytes));
   EXPECT_EQ(call(session_, configure,
                  {{"mode", 1}, {"configurationAddress", flagged}, {"configurationSize", 64}})
                 .status,
             kInvalidParameter);
   // The same flagged block passes with mode 2: byte 12 is refused for mode 1 only.
   EXPECT_TRUE(pastTheChecks(call(session_, configure,
                                  {{"mode", 2}, {"configurationAddress", flagged},
                                   {"configurationSize", 64}})
                                 .status));
   EXPECT_EQ(call(session_, "tavik_getMeasurement", {{"mode", 0}}).status, kInvalidSelector);
   const char* auxiliary = "tavik_setAuxiliaryIoConfig";
   EXPECT_EQ(
       call(session_, auxiliary, {{"configurationAddress", 0}, {"configurationSize", 32}}).status,
       kInvalidParameter);
   // One byte above the 32 used in the null-address case, this time with a valid address.
   EXPECT_EQ(call(session_, auxiliary,
                  {{"configurationAddress", configuration}, {"configurationSize", 33}})
                 .status,
             kInvalidParameter);
   // kNotSupported (-52002) is a different code from the kNotSupportedByBoard that the unsupported
   // calls answer.
   EXPECT_EQ(call(session_, "brenic_downloadSubroutines").status, kNotSupported);
   EXPECT_EQ(call(session_, "dravk_checkChannelHardwareState").status, kNotSupported);
   // The checks made before the gate answer even on a stopped device.
   loader_->remove(deviceId_);
   // On the removed device a gate would answer kIOStopped; getting kInvalidSelector shows that the
   // mode is checked earlier.
   EXPECT_EQ(call(session_, configure,
                  {{"mode", 3}, {"configurationAddress", configuration}, {"configurationSize", 64}})
                 .status,
             kInvalidSelector);
}

TEST_F(ChecksTest, ChargeBalanceFetchRefusesHugeCountsBeforeAllocating)
{
   // Without the reservation the fetch would answer kNotReserved and the count would not be what
   // decides.
   ASSERT_EQ(reserve(session_, 1), 0);
   const char* fetch = "tavik_fetchChargeBalanceOffsetRawData";
   // Returns how many allocations one whole call makes, the transport's included, and hands back
   // the call's status through the pointer.
   auto mallocsOf = [&](uint64_t count, int32_t* status)
   {
      const uint64_t before = qvsim::heap::mallocCalls();
      *status = call(session_, fetch, {{"sampleCount", count}, {"bufferAddress", 0}}).status;
      return qvsim::heap::mallocCalls() - before;
   };
   int32_t status = 0;
   // The baseline: a count of 0 needs no sample array, so what is counted here is the call's fixed
   // cost.
   const uint64_t withoutArray = mallocsOf(0, &status);
   // 1048577 is 2^20 + 1, one above the bound. An unchanged allocation count shows that the
   // refusal came before the array was requested.
   EXPECT_EQ(mallocsOf(1048577, &status), withoutArray);
   EXPECT_EQ(status, kInvalidParameter);
   EXPECT_EQ(mallocsOf(0xFFFFFFFF, &status), withoutArray);
   EXPECT_EQ(status, kInvalidParameter);
   // At the bound the samples are allocated. That allocation is refused here, so the call ends
   // there instead of fetching a million samples through the mailbox (minutes under the
   // sanitizers): it answers the kernel's refusal, not the parameter check.
   {
      // Fails the first allocation beyond the baseline, which is the sample array: with a baseline
      // of 5 it would be the sixth. The block ends the fault before the last checks.
      qvsim::faults::ScopedFault refused("malloc", withoutArray + 1);
      // The refused attempt is counted too, hence exactly one more than the baseline.
      EXPECT_EQ(mallocsOf(1048576, &status), withoutArray + 1);
      EXPECT_EQ(qvsim::faults::failures("malloc"), 1u);
   }
   EXPECT_NE(status, 0);
   EXPECT_NE(status, kInvalidParameter);
}

TEST_F(ChecksTest, OneReservationOfTheChannelAtATime)
{
   const qvsim::SessionId other = open();
   EXPECT_EQ(reserve(session_, 1), 0);
   EXPECT_EQ(reserve(session_, 1), kAlreadyReserved);  // a session holds one reservation
   EXPECT_EQ(reserve(other, 1), kAlreadyReserved);
   // The channel is checked before the reservation: mask 2 is invalid, not already reserved.
   EXPECT_EQ(reserve(other, 2), kInvalidChannel);
   // A cleanup with an error passed in does nothing.
   EXPECT_EQ(cleanup(session_, kCallerError), kCallerError);
   // Shows that the skipped cleanup left the channel with session_.
   EXPECT_EQ(reserve(other, 1), kAlreadyReserved);
   EXPECT_EQ(cleanup(session_), 0);
   EXPECT_EQ(reserve(other, 1), 0);
   EXPECT_EQ(reserve(session_, 1), kAlreadyReserved);
   // Closing a session gives its reservation back without a cleanup, so session_ can reserve
   // again.
   close(other);
   EXPECT_EQ(reserve(session_, 1), 0);
   // Bit 0 set: the manager's own mask agrees with what the calls reported.
   EXPECT_EQ(device_->getResourceReservationManager().getReservedMask(), 1u);
   // A reset returns every reservation.
   EXPECT_EQ(reset(open(), 15), 0);
   EXPECT_EQ(device_->getResourceReservationManager().getReservedMask(), 0u);
   // Needs a new session, because the reset made session_ stale.
   EXPECT_EQ(reserve(open(), 1), 0);
}

TEST_F(ChecksTest, ConnectedAccessoryIsKeptAcrossCallerErrorsAndResets)
{
   EXPECT_EQ(call(session_, "tavik_getConnectedAccessory").result(), 0u);
   // The setter stores 7 even under a caller error and passes that error back, whereas a cleanup
   // under an error does nothing.
   const Outcome set =
       call(session_, "tavik_setConnectedAccessory", {{"accessory", 7}}, kCallerError);
   EXPECT_EQ(set.status, kCallerError);
   EXPECT_EQ(call(session_, "tavik_getConnectedAccessory").result(), 7u);
   ASSERT_EQ(reset(open(), 15), 0);
   const Outcome stale = call(session_, "tavik_getConnectedAccessory");
   EXPECT_EQ(stale.status, kSessionInvalid);
   // A refused query answers 1, not the stored 7, so the result means something only together with
   // the status.
   EXPECT_EQ(stale.result(), 1u);
   // A session opened after the reset reads 7 again: the value is not tied to a session or to the
   // setup.
   EXPECT_EQ(call(open(), "tavik_getConnectedAccessory").result(), 7u);
}

TEST_F(ChecksTest, CoolingModeOverrideWinsOverTheChassisAndSurvivesResets)
{
   // Opening by name reaches the separate cooling interface, whose calls are looked up with
   // coolingCallNamed().
   const qvsim::SessionId chassis = open("nPXICOOLING_17_2_pxiCooling");
   const CallDescription& chassisSet = coolingCallNamed("pxiCooling_setCoolingMode");
   const CallDescription& chassisGet = coolingCallNamed("pxiCooling_getRequestedCoolingMode");
   EXPECT_EQ(coolingMode(session_), 16u);
   const Outcome requested = call(chassis, chassisGet);
   EXPECT_EQ(requested.status, 0);
   EXPECT_EQ(requested.result(), call(session_, "pxiCooling_getRequestedCoolingMode").result());
   // Only the low byte counts.
   EXPECT_EQ(call(chassis, chassisSet, {{"coolingMode", 0x105}}).status, 0);
   // 0x105 & 0xFF is 5.
   EXPECT_EQ(coolingMode(session_), 5u);
   // The source reads 2 after a set from the chassis and 1 after an override.
   EXPECT_EQ(device_->getCoolingModeState().coolingModeSource, 2u);
   EXPECT_EQ(call(session_, "drevantPXICooling_overrideCoolingMode", {{"coolingMode", 2}}).status,
             0);
   // Success does not mean that the mode was taken: under an override the set answers 0 and
   // changes nothing.
   EXPECT_EQ(call(chassis, chassisSet, {{"coolingMode", 1}}).status, 0);  // ignored
   // The main interface's own set call is ignored in the same way.
   EXPECT_EQ(call(session_, "pxiCooling_setCoolingMode", {{"coolingMode", 1}}).status, 0);
   EXPECT_EQ(coolingMode(session_), 2u);
   // A later override still replaces an earlier one; only plain sets are shut out.
   EXPECT_EQ(call(session_, "drevantPXICooling_overrideCoolingMode", {{"coolingMode", 1}}).status,
             0);
   EXPECT_EQ(coolingMode(session_), 1u);
   // Across a reset: same mode, same source, the chassis still ignored.
   ASSERT_EQ(reset(session_, 15), 0);
   // Both sessions are opened again, since those from before the reset are stale.
   const qvsim::SessionId after = open();
   const qvsim::SessionId chassisAfter = open("nPXICOOLING_17_2_pxiCooling");
   EXPECT_EQ(coolingMode(after), 1u);
   // Mode 9 differs from the override's 1, so a set that took effect would show in the next line.
   EXPECT_EQ(call(chassisAfter, chassisSet, {{"coolingMode", 9}}).status, 0);
   EXPECT_EQ(coolingMode(after), 1u);
   EXPECT_EQ(device_->getCoolingModeState().coolingModeSource, 1u);
   // Below level 15 the cooling calls report the stop; a main-interface code sent to the
   // cooling interface is not known there.
   ASSERT_EQ(reset(after, 14), kSetupLevelReached);
   // Opened after the reset to level 14, so the refusal comes from the level and not from a stale
   // session.
   const qvsim::SessionId low = open("nPXICOOLING_17_2_pxiCooling");
   EXPECT_EQ(call(low, chassisGet).status, kSetupLevelReached);
   // An unknown code fails the ioctl itself, so the error is in the transport result and not in
   // the call's status.
   EXPECT_EQ(call(low, "qv5917_getSetupLevel").ioctl, -51256);
}

}  // namespace
}  // namespace board
