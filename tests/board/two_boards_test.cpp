// Two boards in one chassis, served by one loaded driver: the kernel layer adds two PCI
// functions (board 1 variant A on bus 0, board 2 variant B on bus 1, each with a flash of its
// own serial number and calibration), both come up to level 15, and sessions on each run at
// once through the ioctl road. What one board's sessions do reaches only that board; a reset or
// a removal of one board leaves the other and its sessions alone; unload leaves nothing behind.
#include <array>
#include <chrono>
#include <cstring>
#include <future>
#include <string>
#include <utility>
#include <vector>

#include <board/trigger_routing.h>
#include <flashimage/flash_image.h>
#include <qv5917_driver_codegen/CalibrationStorageMap.h>
#include <qv5917_driver_codegen/IsoChannelErrorMuxInputMap.h>
#include <qvark/RouteCalculationSeedBase.h>
#include <qvark/topography/Route.h>
#include <qvsim/debug.h>
#include <qvsim/kal.h>
#include <qvsim/registry.h>

#include "blocked_call.h"
#include "board_accesses.h"
#include "dma_fixture.h"

namespace board
{
namespace
{

using CalibrationMap = qv5917_storagemaps::CalibrationStorageMap;

constexpr const char* kFifoMap = "MainMeasureStreamFifo_Ver4.6.0f106";
constexpr uint32_t kFifoFillLevel = 0x804DF110u;  // BAR 0 + 0x81104
constexpr uint64_t kFifoFillLevelOffset = 0x81104;
constexpr const char* kCoolingInterface = "nPXICOOLING_17_2_pxiCooling";
constexpr uint16_t kChargeBalanceWord = 0x1120;  // modulator 0 of the isolated channel
constexpr uint32_t kRouteSource = 6;
constexpr uint32_t kPxiLineZero = 21;
constexpr uint16_t kPxiLineZeroMux = 0x90;
constexpr unsigned kInputOfTerminal16 = 2;
constexpr uint16_t kChannelError = 770;
constexpr uint32_t kWanted = 768u << 10;  // what a byte-count waiter waits for

class TwoBoardsTest : public DmaTest
{
protected:
   void SetUp() override
   {
      qvsim::clearMisuseReports();
      DmaTest::SetUp();
      ASSERT_FALSE(HasFatalFailure());
      qvsim::board::BoardConfig config;
      config.geographicAddress = 9;
      board2_ = std::make_shared<qvsim::board::Board>(config);
      board2_->flash().loadImage(qvsim::flashImageWithProfiles({"second-board"}));
      qvsim::PciFunctionConfig pci = qvsim::board::boardPciConfig(QV5917_PCI_SUBSYSTEM_ID_B);
      pci.bus = 1;
      pci.device = 0;
      function2_ = qvsim::board::makeBoardFunction(board2_, pci);
      ASSERT_EQ(loader_->addDevice(*function2_, &device2_), 0);
      b_ = openOn(device2_);
      ASSERT_EQ(setupLevel(a_), 15u);
      ASSERT_EQ(setupLevel(b_), 15u);
   }
   void TearDown() override
   {
      loader_.reset();  // unload: closes what is open, removes what is present
      function2_.reset();
      board2_.reset();
      EXPECT_TRUE(qvsim::misuseReports().empty()) << qvsim::misuseReports().front();
      EXPECT_EQ(qvsim::debug::haltCount(), 0u);
      DmaTest::TearDown();
   }

   qvsim::SessionId openOn(qvsim::DeviceId device, const std::string& interfaceName = {})
   {
      qvsim::SessionId session = 0;
      EXPECT_EQ(loader_->open(device, &session, interfaceName), 0);
      return session;
   }
   qvsim::board::Board& boardOf(qvsim::DeviceId device)
   {
      return device == deviceId_ ? *board_ : *board2_;
   }
   std::string property(qvsim::DeviceId device, const char* name)
   {
      const auto found = qvsim::findProperty(loader_->deviceHandle(device), name);
      return found ? (std::string(name) == "pxiGeographicAddress" ? std::to_string(found->asU32())
                                                                   : found->asText())
                   : "none";
   }
   Outcome armRead(qvsim::SessionId s, const std::string& map, uint32_t id)
   {
      return call(s, "arm_read",
                  {{"nameAddress", place(map.data(), map.size())},
                   {"nameSize", map.size()},
                   {"registerId", id}});
   }
   // Element 0 of the self-calibration map's charge-balance offsets, as the session reads it.
   std::vector<uint8_t> chargeBalanceField(qvsim::SessionId s)
   {
      const std::string map = std::string("SelfCalibrationChannel0_Ver") + CalibrationMap::kVersion;
      const uint64_t data = placeZeros(16);
      EXPECT_EQ(call(s, "storageMap_getRaw",
                     {{"nameAddress", place(map.data(), map.size())},
                      {"nameSize", map.size()},
                      {"fieldId", CalibrationMap::kModulatorChargeBalanceOffsets},
                      {"elementCount", 1},
                      {"dataAddress", data},
                      {"elementSize", 16}})
                    .status,
                0);
      return userBytes(data, 16);
   }
   static std::vector<uint8_t> chargeBalanceInFlash(qvsim::board::Board& board)
   {
      for (const qvsim::FlashMapLayout& layout : qvsim::flashMapLayout())
      {
         if (layout.name == "SelfCalibrationChannel0")
         {
            return board.flash().bytes(
                static_cast<uint32_t>(layout.offset + CalibrationMap::kModulatorChargeBalanceOffsets),
                16);
         }
      }
      ADD_FAILURE() << "no self-calibration map in the flash";
      return {};
   }
   bool engineRunning(qvsim::SessionId s)
   {
      const Outcome outcome = call(s, "brenic_isSequenceEngineRunning", {{"channelMask", 1}});
      EXPECT_EQ(outcome.status, 0);
      return outcome.result() != 0;
   }
   std::array<uint8_t, 32> errorReport(qvsim::SessionId s)
   {
      const uint64_t buffer = placeZeros(32);
      EXPECT_EQ(call(s, "tavik_getHardwareErrors", {{"bufferAddress", buffer}, {"bufferSize", 32}})
                    .status,
                0);
      std::array<uint8_t, 32> bytes{};
      EXPECT_TRUE(loader_->userSpace().read(buffer, bytes.data(), bytes.size()));
      return bytes;
   }
   // Calculates, reserves and programs the route from terminal 6 to PXI trigger line 0.
   uint32_t routeToPxiLineZero(qvsim::SessionId s)
   {
      const qvark::RouteCalculationSeedBase seed{kRouteSource, 0, 0, {0, 0, 0}};
      const uint32_t destination = kPxiLineZero;
      const uint64_t possibilities = placeZeros(sizeof(qvark::RoutePossibilityBase));
      const Outcome calculated = call(s, "routing_calculateRoute",
                                      {{"owner", 0x517},
                                       {"seedsAddress", place(&seed, sizeof seed)},
                                       {"seedCount", 1},
                                       {"terminalListAddress", place(&destination, 4)},
                                       {"terminalListCount", 1},
                                       {"possibilitiesAddress", possibilities},
                                       {"possibilityCount", 1}});
      EXPECT_EQ(calculated.status, 0);
      EXPECT_EQ(calculated.get("possibilityCount"), 1u);
      qvark::RoutePossibilityBase possibility{};
      EXPECT_TRUE(loader_->userSpace().read(possibilities, &possibility, sizeof possibility));
      const Outcome reserved =
          call(s, "routing_reserveRoute",
               {{"route", possibility.routeId}, {"conflictsAddress", placeZeros(16)},
                {"conflictCount", 1}});
      EXPECT_EQ(reserved.status, 0);
      EXPECT_EQ(reserved.get("conflictCount"), 0u);
      EXPECT_EQ(call(s, "routing_programRoute", {{"route", possibility.routeId}}).status, 0);
      return possibility.routeId;
   }
   static const qvsim::board::TriggerRouting& muxes(qvsim::board::Board& board)
   {
      return board.nonIsolatedFpga().triggers();
   }
   // Polls the session's channel-0 count until it reaches bytes; the last count read.
   uint64_t pollCount(qvsim::SessionId s, uint64_t bytes)
   {
      uint64_t seen = 0;
      for (int i = 0; i < 100000 && seen < bytes; ++i)
      {
         seen = count(s, 0);
      }
      return seen;
   }

   std::shared_ptr<qvsim::board::Board> board2_;
   std::unique_ptr<qvsim::PciFunction> function2_;
   qvsim::DeviceId device2_ = 0;
   qvsim::SessionId b_ = 0;
};

// Each board keeps its own identity: the serial number of its own flash, the capability record
// of its own variant, its own geographic address, and its own device interfaces.
TEST_F(TwoBoardsTest, EachBoardPublishesItsOwnIdentity)
{
   EXPECT_EQ(loader_->devices(), (std::vector<qvsim::DeviceId>{deviceId_, device2_}));
   EXPECT_EQ(property(deviceId_, "serialNumber"), "1234567");
   EXPECT_EQ(property(device2_, "serialNumber"), "FEDCBA9");
   EXPECT_EQ(property(deviceId_, "modelName"), "QV PXIe-5917");
   EXPECT_EQ(property(device2_, "modelName"), "QV PXIe-5917 (500kHz)");
   EXPECT_EQ(property(deviceId_, "pxiGeographicAddress"), "0");
   EXPECT_EQ(property(device2_, "pxiGeographicAddress"), "9");
   for (qvsim::DeviceId device : {deviceId_, device2_})
   {
      const qvsim::SessionId cooling = openOn(device, kCoolingInterface);
      EXPECT_NE(cooling, 0u);
      close(cooling);
   }
}

// Sessions on both boards at once: register reads by name, storage maps and the calibration the
// bring-up loaded, reservations, the sequence engine, routes, latched hardware errors and the
// cooling mode each reach and report only the session's own board.
TEST_F(TwoBoardsTest, EachSessionsCallsReachOnlyItsOwnBoard)
{
   // Register reads by name: exactly one access, on the session's board.
   board_->nonIsolatedFpga().at(0x1104).setValue(0x123);
   board2_->nonIsolatedFpga().at(0x1104).setValue(0x456);
   for (const auto& [session, value] : {std::pair{a_, 0x123u}, std::pair{b_, 0x456u}})
   {
      board_->clearLog();
      board2_->clearLog();
      const Outcome read = armRead(session, kFifoMap, kFifoFillLevel);
      EXPECT_EQ(read.status, 0);
      EXPECT_EQ(read.get("value"), value);
      qvsim::board::Board& own = session == a_ ? *board_ : *board2_;
      qvsim::board::Board& other = session == a_ ? *board2_ : *board_;
      qvtest::expectAccesses(own, {qvtest::rd(kFifoFillLevelOffset, 4, value)});
      EXPECT_TRUE(other.log().empty());
   }

   // Storage maps and calibration: each session reads its board's flash, and the bring-up of
   // each board loaded its own charge-balance offset into its isolated channel.
   EXPECT_EQ(chargeBalanceField(a_), chargeBalanceInFlash(*board_));
   EXPECT_EQ(chargeBalanceField(b_), chargeBalanceInFlash(*board2_));
   EXPECT_NE(chargeBalanceInFlash(*board_), chargeBalanceInFlash(*board2_));
   EXPECT_NE(board_->nonIsolatedFpga().mailbox().isolatedValue(kChargeBalanceWord),
             board2_->nonIsolatedFpga().mailbox().isolatedValue(kChargeBalanceWord));

   // Reservations are per board: both sessions hold their board's resources.
   EXPECT_EQ(call(a_, "dravk_reserveResources", {{"resources", 1}}).status, 0);
   EXPECT_EQ(call(b_, "dravk_reserveResources", {{"resources", 1}}).status, 0);

   // The sequence engine of board 1 only.
   ASSERT_EQ(call(a_, "brenic_startSequenceEngine", {{"channelMask", 1}}).status, 0);
   EXPECT_TRUE(board_->nonIsolatedFpga().isolatedMeasure().sequencerRunning());
   EXPECT_FALSE(board2_->nonIsolatedFpga().isolatedMeasure().sequencerRunning());
   EXPECT_TRUE(engineRunning(a_));
   EXPECT_FALSE(engineRunning(b_));
   EXPECT_EQ(call(a_, "brenic_resetSequenceEngine", {{"channelMask", 1}}).status, 0);

   // The same route on both boards: no conflict between them, each programmed on its board,
   // and destroying board 1's leaves board 2's in place.
   const uint32_t routeA = routeToPxiLineZero(a_);
   EXPECT_TRUE(muxes(*board_).inputEnabled(kPxiLineZeroMux, kInputOfTerminal16));
   EXPECT_TRUE(muxes(*board2_).enabledInputs(kPxiLineZeroMux).empty());
   const uint32_t routeB = routeToPxiLineZero(b_);
   EXPECT_TRUE(muxes(*board2_).inputEnabled(kPxiLineZeroMux, kInputOfTerminal16));
   EXPECT_EQ(call(a_, "routing_destroyRoute", {{"route", routeA}}).status, 0);
   EXPECT_TRUE(muxes(*board_).enabledInputs(kPxiLineZeroMux).empty());
   EXPECT_TRUE(muxes(*board2_).inputEnabled(kPxiLineZeroMux, kInputOfTerminal16));
   EXPECT_EQ(call(b_, "routing_destroyRoute", {{"route", routeB}}).status, 0);
   EXPECT_TRUE(muxes(*board2_).enabledInputs(kPxiLineZeroMux).empty());

   // A channel error latched on board 2 shows on board 2 only.
   nQVBRALS100::tStatus status;
   const qv5917_driver::IsoChannelErrorMuxInputMap inputs;
   board2_->nonIsolatedFpga().isoChannelOccurrences().injectError(
       inputs.errorToInput(kChannelError, status), kChannelError);
   ASSERT_EQ(status.getCode(), 0);
   std::array<uint8_t, 32> clean{};
   clean[26] = 1;  // channel 0 valid
   std::array<uint8_t, 32> latched = clean;
   latched[28] = kChannelError & 0xFF;
   latched[29] = kChannelError >> 8;
   latched[30] = 1u << 2;
   EXPECT_EQ(errorReport(a_), clean);
   EXPECT_EQ(errorReport(b_), latched);

   // The cooling mode set through board 2's cooling interface is board 2's.
   const uint64_t before = call(a_, "drevantPXICooling_getCoolingMode").get("coolingMode");
   const qvsim::SessionId chassis = openOn(device2_, kCoolingInterface);
   EXPECT_EQ(call(chassis, coolingCallNamed("pxiCooling_setCoolingMode"), {{"coolingMode", 5}})
                 .status,
             0);
   close(chassis);
   EXPECT_EQ(call(b_, "drevantPXICooling_getCoolingMode").get("coolingMode"), 5u);
   EXPECT_EQ(call(a_, "drevantPXICooling_getCoolingMode").get("coolingMode"), before);
   EXPECT_NE(before, 5u);
}

// Channel 0 of both boards streams at once into each session's own buffer: each board moves
// exactly its session's bytes, and every byte is the stream.
TEST_F(TwoBoardsTest, BothBoardsStreamChannelZeroAtOnce)
{
   constexpr uint64_t kBytesA = 64 * 1024;
   constexpr uint64_t kBytesB = 96 * 1024;
   const uint64_t bufferA = placeZeros(kBytesA);
   const uint64_t bufferB = placeZeros(kBytesB);
   ASSERT_EQ(addFrom(a_, 0, kFinite, bufferA, kBytesA), 0);
   ASSERT_EQ(addFrom(b_, 0, kFinite, bufferB, kBytesB), 0);
   ASSERT_EQ(start(a_, 0), 0);
   ASSERT_EQ(start(b_, 0), 0);
   EXPECT_EQ(pollCount(a_, kBytesA), kBytesA);
   EXPECT_EQ(pollCount(b_, kBytesB), kBytesB);
   EXPECT_EQ(board_->dma().transferCount(0), kBytesA);
   EXPECT_EQ(board2_->dma().transferCount(0), kBytesB);
   EXPECT_TRUE(holdsStream(0, 0, bufferA, kBytesA));
   EXPECT_TRUE(holdsStream(0, 0, bufferB, kBytesB));
   for (qvsim::SessionId s : {a_, b_})
   {
      EXPECT_EQ(stop(s, 0), 0);
      EXPECT_EQ(clear(s, 0), 0);
   }
}

// A byte-count waiter on channel 0 of each board: each wakes by its own board's progress
// interrupt, and only once its own board moved the bytes; the removal of board 1 ends only
// board 1's waiter.
TEST_F(TwoBoardsTest, EachBoardWakesOnlyItsOwnWaiters)
{
   constexpr uint64_t kBytes = 1ull << 20;
   const std::pair<qvsim::SessionId, qvsim::board::Board*> boards[] = {{a_, board_.get()},
                                                                       {b_, board2_.get()}};
   auto sleeper = [this](qvsim::SessionId s, qvsim::board::Board* board, uint64_t from)
   {
      return qvtest::asyncUntilBlocked(
          [=, this]
          {
             return call(s, "wexelTools_waitUntilBytesTransferred",
                         {{"dmaChannel", 0}, {"referenceCount", from}, {"byteCount", kWanted},
                          {"timeout", 0xFFFFFFFFu}, {"timedOut", 0}});
          },
          [board] { return (board->dma().control(0) & 0x2000000u) != 0; });
   };
   std::vector<uint64_t> buffers;
   std::vector<std::future<Outcome>> waiters;
   for (const auto& [s, board] : boards)
   {
      board->dma().setAutoRun(false);
      ASSERT_EQ(call(s, "dravk_reserveResources", {{"resources", 1}}).status, 0);
      buffers.push_back(placeZeros(kBytes));
      ASSERT_EQ(addFrom(s, 0, kFinite, buffers.back(), kBytes), 0);
      ASSERT_EQ(start(s, 0), 0);
      waiters.push_back(sleeper(s, board, 0));
   }
   board2_->dma().pump(kBytes);
   const Outcome woken = waiters[1].get();
   EXPECT_EQ(woken.status, 0);
   EXPECT_EQ(woken.get("timedOut"), 0u);
   EXPECT_EQ(waiters[0].wait_for(std::chrono::seconds(0)), std::future_status::timeout)
       << "board 2's bytes woke board 1's waiter";
   EXPECT_NE(board_->dma().control(0) & 0x2000000u, 0u);
   board_->dma().pump(kBytes);
   EXPECT_EQ(waiters[0].get().status, 0);
   // A routine is counted once it has answered, which may be after its waiter woke.
   EXPECT_TRUE(qvtest::eventually([&] { return function_->interruptsHandled() > 0; }));
   EXPECT_TRUE(qvtest::eventually([&] { return function2_->interruptsHandled() > 0; }));
   for (size_t i = 0; i < 2; ++i)
   {
      EXPECT_EQ(count(boards[i].first, 0), kBytes);
      EXPECT_TRUE(holdsStream(0, 0, buffers[i], kBytes));
   }

   // Waiters for bytes past the ends of both lists; board 1 goes.
   waiters.clear();
   for (const auto& [s, board] : boards)
   {
      waiters.push_back(sleeper(s, board, kBytes));
   }
   loader_->remove(deviceId_);
   EXPECT_EQ(waiters[0].get().status, kSessionInvalid);
   EXPECT_EQ(waiters[1].wait_for(std::chrono::seconds(0)), std::future_status::timeout)
       << "board 1's removal ended board 2's waiter";
   EXPECT_EQ(call(b_, "wexelTools_cancelWaitUntilBytesTransferred", {{"dmaChannel", 0}}).status, 0);
   waiters[1].get();
   EXPECT_EQ(stop(b_, 0), 0);
   EXPECT_EQ(clear(b_, 0), 0);
}

// A reset of board 1 down to level 2 and back up with a subroutine package of the caller's, then
// a suspend and resume of board 1, while board 2 streams on a ring and holds a programmed route:
// board 2 sees none of it, its sessions stay valid and keep their route, its stream goes on, and
// it keeps the default package.
TEST_F(TwoBoardsTest, AResetOrSuspendOfOneBoardLeavesTheOtherAndItsSessionsAlone)
{
   constexpr uint64_t kSegment = 16 * 1024;
   const std::vector<std::pair<uint64_t, uint64_t>> ring = {{placeZeros(kSegment), kSegment},
                                                            {placeZeros(kSegment), kSegment}};
   for (const auto& [address, size] : ring)
   {
      ASSERT_EQ(addFrom(b_, 0, kRing, address, size), 0);
   }
   ASSERT_EQ(start(b_, 0), 0);
   const uint64_t before = pollCount(b_, 3 * kSegment);
   ASSERT_GE(before, 3 * kSegment);
   const uint32_t route = routeToPxiLineZero(b_);
   const qvsim::SessionId b2 = openOn(device2_);
   const uint64_t board2Accesses = board2_->recordedAccesses();

   EXPECT_EQ(reset(a_, 2), kSetupLevelReached);
   EXPECT_EQ(call(a_, "qv5917_getSetupLevel").status, kSessionInvalid);
   // Back up with a subroutine package of the caller's (three subroutines, the start-up's two
   // among them) in place of the default one.
   qv5917_driver::CustomResetParameters package =
       userPackage({1, 2, 0x1D8FFF0300000000}, {0xBF901527, 0x486DE645, 0xCAFE0001}, {0, 1, 2});
   package.ignoreBoardStartupFailure = 1;
   const qvsim::SessionId a2 = open();
   EXPECT_EQ(reset(a2, 15, &package), 0);
   loader_->suspend(deviceId_);
   loader_->resume(deviceId_);
   EXPECT_EQ(board2_->recordedAccesses(), board2Accesses) << "board 1's reset touched board 2";
   EXPECT_TRUE(board2_->dma().walking(0));
   EXPECT_TRUE(muxes(*board2_).inputEnabled(kPxiLineZeroMux, kInputOfTerminal16));

   for (qvsim::SessionId s : {b_, b2})
   {
      EXPECT_EQ(setupLevel(s), 15u);
   }
   const uint64_t after = pollCount(b_, before + 2 * kSegment);
   EXPECT_GE(after, before + 2 * kSegment);
   EXPECT_EQ(stop(b_, 0), 0);
   EXPECT_TRUE(holdsRing(0, count(b_, 0), ring));
   EXPECT_EQ(clear(b_, 0), 0);
   EXPECT_EQ(call(b_, "routing_destroyRoute", {{"route", route}}).status, 0);
   EXPECT_TRUE(muxes(*board2_).enabledInputs(kPxiLineZeroMux).empty());
   const qvsim::SessionId a3 = open();
   EXPECT_EQ(setupLevel(a3), 15u);
   EXPECT_EQ(call(a3, "brenic_getNumSubroutines").result(), 3u);
   EXPECT_EQ(call(b_, "brenic_getNumSubroutines").result(), 272u);
   EXPECT_NE(routeToPxiLineZero(a3), 0u);
   EXPECT_TRUE(muxes(*board_).inputEnabled(kPxiLineZeroMux, kInputOfTerminal16));
}

// Board 2's calls run on the test's thread all through a reset of board 1 on another thread:
// none waits for board 1's reset, and each answers from board 2.
TEST_F(TwoBoardsTest, OneBoardsCallsRunBesideTheOthersReset)
{
   board2_->nonIsolatedFpga().at(0x1104).setValue(0x456);
   auto resetting = std::async(std::launch::async,
                               [this]
                               {
                                  const int32_t down = reset(a_, 2);
                                  const qvsim::SessionId s = open();
                                  const int32_t up = reset(s, 15);
                                  close(s);
                                  return std::pair{down, up};
                               });
   uint64_t reads = 0;
   while (resetting.wait_for(std::chrono::seconds(0)) != std::future_status::ready)
   {
      const Outcome read = armRead(b_, kFifoMap, kFifoFillLevel);
      ASSERT_EQ(read.status, 0);
      ASSERT_EQ(read.get("value"), 0x456u);
      ++reads;
   }
   EXPECT_EQ(resetting.get(), (std::pair{kSetupLevelReached, 0}));
   EXPECT_GT(reads, 0u);
   EXPECT_EQ(setupLevel(b_), 15u);
}

// Removal while the other board's sessions are live, in both orders: the board that goes stops
// streaming and answers its open session with the stop status; the one that stays streams on,
// reads and opens; the last close deletes the removed device; unload leaves nothing.
class TwoBoardsRemovalTest : public TwoBoardsTest, public ::testing::WithParamInterface<bool>
{
};

TEST_P(TwoBoardsRemovalTest, TheBoardThatStaysKeepsWorking)
{
   const bool firstAddedGoesFirst = GetParam();
   const qvsim::DeviceId gone = firstAddedGoesFirst ? deviceId_ : device2_;
   const qvsim::DeviceId stays = firstAddedGoesFirst ? device2_ : deviceId_;
   const qvsim::SessionId goneSession = firstAddedGoesFirst ? a_ : b_;
   const qvsim::SessionId staySession = firstAddedGoesFirst ? b_ : a_;
   constexpr uint64_t kSegment = 16 * 1024;
   std::vector<std::pair<uint64_t, uint64_t>> rings[2];
   for (int i = 0; i < 2; ++i)
   {
      const qvsim::SessionId s = i == 0 ? goneSession : staySession;
      rings[i] = {{placeZeros(kSegment), kSegment}, {placeZeros(kSegment), kSegment}};
      for (const auto& [address, size] : rings[i])
      {
         ASSERT_EQ(addFrom(s, 0, kRing, address, size), 0);
      }
      ASSERT_EQ(start(s, 0), 0);
      ASSERT_GE(pollCount(s, kSegment), kSegment);
   }

   loader_->remove(gone);
   EXPECT_FALSE(loader_->deviceDeleted(gone)) << "its session is still open";
   EXPECT_FALSE(boardOf(gone).dma().walking(0)) << "the removed board still streams";
   EXPECT_EQ(call(goneSession, "qv5917_getSetupLevel").status, kIOStopped);

   const uint64_t before = count(staySession, 0);
   EXPECT_GE(pollCount(staySession, before + 2 * kSegment), before + 2 * kSegment);
   EXPECT_EQ(stop(staySession, 0), 0);
   EXPECT_TRUE(holdsRing(0, count(staySession, 0), rings[1]));
   EXPECT_EQ(clear(staySession, 0), 0);
   boardOf(stays).nonIsolatedFpga().at(0x1104).setValue(0x789);
   EXPECT_EQ(armRead(staySession, kFifoMap, kFifoFillLevel).get("value"), 0x789u);
   const qvsim::SessionId fresh = openOn(stays);
   EXPECT_EQ(setupLevel(fresh), 15u);
   close(fresh);

   close(goneSession);
   EXPECT_TRUE(loader_->deviceDeleted(gone));
   EXPECT_EQ(loader_->devices(), (std::vector<qvsim::DeviceId>{stays}));
   EXPECT_EQ(setupLevel(staySession), 15u);
   loader_->remove(stays);
   close(staySession);
   EXPECT_TRUE(loader_->devices().empty());
}

INSTANTIATE_TEST_SUITE_P(Order, TwoBoardsRemovalTest, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& info)
                         { return info.param ? "FirstAddedGoesFirst" : "FirstAddedGoesLast"; });

}  // namespace
}  // namespace board
