// The newer call groups under concurrency on a board at level 15, through the ioctl road:
//  - two sessions routing at once (calculate, reserve, program, read the path, unprogram,
//    destroy), on routes of their own and on routes that share a terminal, while one thread
//    resets the board to 12 and back to 15 and another suspends and resumes the device's IO;
//  - two sessions starting and resetting the sequence engine and running a subroutine, while a
//    third reads the hardware errors and takes measurements and a thread resets the board;
//  - two sessions firing software triggers while a third starts and resets the engine;
//  - the calibration reload from the soft copy racing flushes of the same storage map.
// Every call answers success or a status that the other threads explain; nothing halts; after
// the remove and unload nothing is left. Run under ThreadSanitizer by scripts/test-tsan.sh,
// where its races and lock-order inversions would show.

#include <atomic>
#include <chrono>
#include <cstring>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include <board/board.h>
#include <qv5917_driver/qvbralcodegen/qv5917CallBlocks.h>
#include <qv5917_driver/setupTeardownTask/DefaultSubroutinePackage.h>
#include <qv5917_driver/statusCodes.h>
#include <qvark/RouteCalculationSeedBase.h>
#include <qvark/routing-resources/RouteConflict.h>
#include <qvark/statusCodes.h>
#include <qvark/topography/Route.h>
#include <qvsim/clock.h>
#include <qvsim/debug.h>
#include <qvsim/driver_entry.h>
#include <qvsim/heap.h>
#include <qvsim/kal.h>
#include <qvsim/loader.h>
#include <qvsim/usermem.h>

#include "qvtest.h"

namespace
{

namespace calls = qv5917_driver::calls;
namespace driver = qv5917_driver;

constexpr int kRoutingRounds = 30;
constexpr int kEngineRounds = 30;
constexpr int kReaderRounds = 40;
constexpr int kReloadRounds = 20;
constexpr int kResets = 2;
constexpr int kSuspends = 4;
const char* const kSelfCalibrationMap = "SelfCalibrationChannel0_Ver1.0.0d11";

// What any call may meet while the board is reset, suspended or removed under it.
const std::set<int64_t> kAroundResets = {
    driver::kStatusSessionInvalid,        // the session was opened before a reset
    nQVBRALS100::kStatusSetupLevelReached,  // the board is below the level the call needs
    nQVBRALS100::kStatusIOStopped,
    -51001,  // the kernel layer's form of an IO refusal
    -51104,  // -52010 translated
};

struct Tally
{
   explicit Tally(std::set<int64_t> more) : explained(kAroundResets)
   {
      explained.insert(more.begin(), more.end());
   }

   // The code the call answered (the ioctl's own result first, then the status word).
   int32_t count(int32_t ioctl, int32_t status)
   {
      const int32_t code = ioctl != 0 ? ioctl : status;
      if (code == 0)
      {
         succeeded.fetch_add(1);
      }
      else if (explained.count(code) == 0)
      {
         int32_t none = 0;
         firstWrong.compare_exchange_strong(none, code);
         wrong.fetch_add(1);
      }
      return code;
   }

   std::set<int64_t> explained;
   std::atomic<uint64_t> succeeded{0};
   std::atomic<uint64_t> wrong{0};
   std::atomic<int32_t> firstWrong{0};
};

struct RouteEnds
{
   uint32_t from;
   uint32_t to;
};

class IsolatedRoutingStressTest : public qvtest::KernelHeapTest
{
protected:
   void SetUp() override
   {
      qvtest::KernelHeapTest::SetUp();
      ASSERT_EQ(loader_->load(qvsim::realDriver()), 0);
      ASSERT_EQ(loader_->addDevice(*function_, &device_), 0);
      halts_ = qvsim::debug::haltCount();
   }
   void TearDown() override
   {
      EXPECT_EQ(qvsim::debug::haltCount(), halts_);
      loader_->remove(device_);
      EXPECT_TRUE(loader_->deviceDeleted(device_));
      loader_.reset();
      function_.reset();
      board_.reset();
      clock_.reset();
      EXPECT_TRUE(qvsim::liveKernelObjects().allZero()) << qvsim::liveKernelObjects().describe();
      qvtest::KernelHeapTest::TearDown();
   }

   // A session with its own user space, so that no two threads stage blocks in one space.
   struct Client
   {
      qvsim::SessionId session = 0;
      std::unique_ptr<qvsim::UserSpace> space = std::make_unique<qvsim::UserSpace>();
   };
   // Opens the client's session again when it has none, when a reset made it stale, or when a
   // suspend or reset took its routing resources (a demoted session routes no more); false when
   // the device takes no session now.
   bool renew(Client& client, int32_t lastCode = 0)
   {
      if (client.session != 0 && lastCode != driver::kStatusSessionInvalid && lastCode != -51001 &&
          lastCode != nQVBRALS100::kStatusNoRoutingResources)
      {
         return true;
      }
      if (client.session != 0)
      {
         loader_->close(client.session);
         client.session = 0;
      }
      if (loader_->open(device_, &client.session, {}, client.space.get()) != 0)
      {
         client.session = 0;
         return false;
      }
      return true;
   }
   void close(Client& client)
   {
      if (client.session != 0)
      {
         loader_->close(client.session);
         client.session = 0;
      }
   }

   template <class Out, class In>
   int32_t call(Tally& tally, Client& client, uint32_t code, const In& in, Out* out = nullptr)
   {
      Out local{};
      Out* const to = out != nullptr ? out : &local;
      const int32_t ioctl = loader_->call(client.session, code, &in, sizeof in, to, sizeof(Out));
      return tally.count(ioctl, to->status);
   }

   // Resets the board to each level in turn, from a session of its own, after a short pause.
   void resetter(Tally& tally, std::vector<uint32_t> levels)
   {
      Client client;
      for (const uint32_t level : levels)
      {
         std::this_thread::sleep_for(std::chrono::milliseconds(5));
         if (!renew(client))
         {
            continue;
         }
         calls::dravk_reset_In in{};
         in.targetLevel = level;
         call<calls::dravk_reset_Out>(tally, client, calls::kCode_dravk_reset, in);
         close(client);
      }
   }

   std::vector<uint32_t> pathOf(const RouteEnds& ends);

   // Runs the threads and checks every tally.
   void runAll(std::vector<std::pair<Tally*, std::function<void()>>> work)
   {
      std::vector<std::thread> threads;
      for (auto& [tally, body] : work)
      {
         threads.emplace_back(body);
      }
      for (std::thread& t : threads)
      {
         t.join();
      }
      for (auto& [tally, body] : work)
      {
         EXPECT_EQ(tally->wrong.load(), 0u) << "first unexplained status " << tally->firstWrong.load();
      }
   }

   std::unique_ptr<qvsim::VirtualClockScope> clock_ = std::make_unique<qvsim::VirtualClockScope>();
   std::shared_ptr<qvsim::board::Board> board_ = std::make_shared<qvsim::board::Board>();
   std::unique_ptr<qvsim::PciFunction> function_ = qvsim::board::makeBoardFunction(board_);
   std::unique_ptr<qvsim::Loader> loader_ = std::make_unique<qvsim::Loader>();
   qvsim::DeviceId device_ = 0;
   uint64_t halts_ = 0;
};

// The terminals of the route the board calculates from one terminal to another (a session of
// its own, nothing else running).
std::vector<uint32_t> IsolatedRoutingStressTest::pathOf(const RouteEnds& ends)
{
   Tally tally({});
   Client client;
   EXPECT_TRUE(renew(client));
   const qvark::RouteCalculationSeedBase seed = {ends.from, 0, 0, {0, 0, 0}};
   calls::routing_calculateRoute_In in{};
   in.seedsAddress = client.space->place(&seed, sizeof seed);
   in.seedCount = 1;
   in.terminalListAddress = client.space->place(&ends.to, sizeof ends.to);
   in.terminalListCount = 1;
   in.possibilitiesAddress = client.space->map(sizeof(qvark::RoutePossibilityBase));
   in.possibilityCount = 1;
   calls::routing_calculateRoute_Out out{};
   std::vector<uint32_t> terminals;
   if (call(tally, client, calls::kCode_routing_calculateRoute, in, &out) == 0 &&
       out.possibilityCount == 1)
   {
      calls::routing_getRouteTerminalPath_In path{};
      path.route = client.space->get<uint32_t>(in.possibilitiesAddress);
      path.terminalsAddress = client.space->map(8 * 4);
      path.terminalCount = 8;
      calls::routing_getRouteTerminalPath_Out length{};
      if (call(tally, client, calls::kCode_routing_getRouteTerminalPath, path, &length) == 0)
      {
         terminals.resize(length.terminalCount);
         client.space->read(path.terminalsAddress, terminals.data(), terminals.size() * 4);
      }
   }
   close(client);
   return terminals;
}

TEST_F(IsolatedRoutingStressTest, TwoSessionsRouteWhileTheBoardResetsAndSuspends)
{
   // a's 6 -> 21 and b's 35 -> 10 share terminal 16; a's 3 -> 22 (PXI line 1's mux straight
   // from terminal 3) shares none with b's.
   const std::vector<RouteEnds> routesOf[2] = {{{6, 21}, {3, 22}}, {{35, 10}}};
   EXPECT_EQ(pathOf({6, 21}), (std::vector<uint32_t>{6, 16, 21}));
   EXPECT_EQ(pathOf({35, 10}), (std::vector<uint32_t>{35, 16, 10}));
   EXPECT_EQ(pathOf({3, 22}), (std::vector<uint32_t>{3, 22}));
   // Besides resets and suspends: a conflict with the other's route, routes a demotion took
   // (an unknown ID), calls of a demoted session, the terminal in use.
   const std::set<int64_t> routing = {qvark::kStatusRouteConflict, qvark::kStatusTerminalInUse,
                                      nQVBRALS100::kStatusInvalidParameter,
                                      nQVBRALS100::kStatusNoRoutingResources};
   Tally clients[2] = {Tally(routing), Tally(routing)};
   Tally resets({});
   Tally suspends({});
   const auto router = [&](int who)
   {
      Client client;
      Tally& tally = clients[who];
      // On a loaded machine the resets and suspends may take every one of the rounds; a client
      // then goes on (a bounded number of rounds) until one of its calls got through.
      for (int round = 0;
           round < kRoutingRounds || (tally.succeeded.load() == 0 && round < 20 * kRoutingRounds);
           ++round)
      {
         if (!renew(client))
         {
            continue;
         }
         const RouteEnds ends = routesOf[who][round % routesOf[who].size()];
         const qvark::RouteCalculationSeedBase seed = {ends.from, 0, 0, {0, 0, 0}};
         calls::routing_calculateRoute_In in{};
         in.owner = 0xA0u + who;
         in.seedsAddress = client.space->place(&seed, sizeof seed);
         in.seedCount = 1;
         in.terminalListAddress = client.space->place(&ends.to, sizeof ends.to);
         in.terminalListCount = 1;
         in.possibilitiesAddress = client.space->map(4 * sizeof(qvark::RoutePossibilityBase));
         in.possibilityCount = 4;
         calls::routing_calculateRoute_Out out{};
         int32_t code = call(tally, client, calls::kCode_routing_calculateRoute, in, &out);
         if (code != 0 || out.possibilityCount == 0)
         {
            renew(client, code);
            continue;
         }
         const uint32_t route = client.space->get<uint32_t>(in.possibilitiesAddress);
         calls::routing_reserveRoute_In reserve{};
         reserve.route = route;
         reserve.conflictsAddress = client.space->map(4 * sizeof(qvark::RouteConflict));
         reserve.conflictCount = 4;
         code = call<calls::routing_reserveRoute_Out>(tally, client,
                                                      calls::kCode_routing_reserveRoute, reserve);
         if (code == 0)
         {
            code = call<calls::routing_programRoute_Out>(tally, client,
                                                         calls::kCode_routing_programRoute,
                                                         calls::routing_programRoute_In{route, 0});
            call<calls::routing_unprogramRoute_Out>(tally, client,
                                                    calls::kCode_routing_unprogramRoute,
                                                    calls::routing_unprogramRoute_In{route, 0});
         }
         else if (code == qvark::kStatusRouteConflict)
         {
            code = 0;  // the other client's route holds the shared edge
         }
         if (code == 0)
         {
            calls::routing_getRouteTerminalPath_In path{};
            path.route = route;
            path.terminalsAddress = client.space->map(8 * 4);
            path.terminalCount = 8;
            code = call<calls::routing_getRouteTerminalPath_Out>(
                tally, client, calls::kCode_routing_getRouteTerminalPath, path);
         }
         // (destroy answers no status: a demoted session's destroy does nothing)
         call<calls::routing_destroyRoute_Out>(tally, client, calls::kCode_routing_destroyRoute,
                                               calls::routing_destroyRoute_In{route, 0});
         renew(client, code);
      }
      close(client);
   };
   const auto suspender = [&]
   {
      for (int i = 0; i < kSuspends; ++i)
      {
         std::this_thread::sleep_for(std::chrono::milliseconds(3));
         loader_->suspend(device_);
         std::this_thread::sleep_for(std::chrono::milliseconds(1));
         loader_->resume(device_);
      }
   };
   std::vector<uint32_t> levels;
   for (int i = 0; i < kResets; ++i)
   {
      levels.insert(levels.end(), {12, 15});
   }
   runAll({{&clients[0], [&] { router(0); }},
           {&clients[1], [&] { router(1); }},
           {&resets, [&] { resetter(resets, levels); }},
           {&suspends, suspender}});
   RecordProperty("routingCallsSucceeded",
                  static_cast<int>(clients[0].succeeded.load() + clients[1].succeeded.load()));
   EXPECT_GT(clients[0].succeeded.load(), 0u);
   EXPECT_GT(clients[1].succeeded.load(), 0u);
   EXPECT_EQ(resets.succeeded.load(), levels.size() / 2) << "every reset to 15 succeeds";
}

TEST_F(IsolatedRoutingStressTest, TwoSessionsRunTheEngineAndSubroutinesBesideReadsAndResets)
{
   const uint32_t subroutine = qv5917_defaultSubroutineTables[1][20];
   // Besides resets: the other session's engine runs, its stop came between a start and a
   // reset, the channel reserved by the other session, the subroutine source busy.
   const std::set<int64_t> engine = {driver::kStatusSequenceEngineRunning,
                                     driver::kStatusSubroutineTimeout,
                                     driver::kStatusAlreadyReserved};
   Tally runners[2] = {Tally(engine), Tally(engine)};
   Tally readers({driver::kStatusAlreadyReserved, driver::kStatusNotReserved,
                  driver::kStatusMeasureUnitTimeout});
   Tally resets({});
   const auto runner = [&](int who)
   {
      Client client;
      Tally& tally = runners[who];
      for (int round = 0; round < kEngineRounds; ++round)
      {
         if (!renew(client))
         {
            continue;
         }
         int32_t code = call<calls::brenic_startSequenceEngine_Out>(
             tally, client, calls::kCode_brenic_startSequenceEngine,
             calls::brenic_startSequenceEngine_In{1, 0, 0});
         calls::brenic_executeSubroutine_In execute{};
         execute.subroutineId = subroutine;
         execute.timeout = 10;
         call<calls::brenic_executeSubroutine_Out>(tally, client,
                                                   calls::kCode_brenic_executeSubroutine, execute);
         if (code == 0)
         {
            code = call<calls::brenic_resetSequenceEngine_Out>(
                tally, client, calls::kCode_brenic_resetSequenceEngine,
                calls::brenic_resetSequenceEngine_In{1, 0});
         }
         if (round % 7 == 6)
         {
            close(client);  // now and then with the engine running
         }
         renew(client, code);
      }
      close(client);
   };
   const auto reader = [&]
   {
      Client client;
      for (int round = 0; round < kReaderRounds; ++round)
      {
         if (!renew(client))
         {
            continue;
         }
         call<calls::dravk_reserveResources_Out>(readers, client,
                                                 calls::kCode_dravk_reserveResources,
                                                 calls::dravk_reserveResources_In{1, 0});
         calls::tavik_getHardwareErrors_In errors{};
         errors.bufferAddress = client.space->map(32);
         errors.bufferSize = 32;
         call<calls::tavik_getHardwareErrors_Out>(readers, client,
                                                  calls::kCode_tavik_getHardwareErrors, errors);
         calls::tavik_getMeasurement_In measure{};
         measure.channel = 0;
         measure.mode = 1 + round % 2;
         measure.bufferAddress = client.space->map(40);
         measure.bufferSize = 40;
         const int32_t code = call<calls::tavik_getMeasurement_Out>(
             readers, client, calls::kCode_tavik_getMeasurement, measure);
         renew(client, code);
      }
      close(client);
   };
   runAll({{&runners[0], [&] { runner(0); }},
           {&runners[1], [&] { runner(1); }},
           {&readers, reader},
           {&resets, [&] { resetter(resets, std::vector<uint32_t>(kResets, 15)); }}});
   RecordProperty("engineCallsSucceeded",
                  static_cast<int>(runners[0].succeeded.load() + runners[1].succeeded.load()));
   RecordProperty("readsSucceeded", static_cast<int>(readers.succeeded.load()));
   EXPECT_GT(runners[0].succeeded.load() + runners[1].succeeded.load(), 0u);
   EXPECT_GT(readers.succeeded.load(), 0u);
   EXPECT_EQ(resets.succeeded.load(), static_cast<uint64_t>(kResets));
   EXPECT_FALSE(board_->nonIsolatedFpga().isolatedMeasure().sequencerRunning())
       << "no session is left to own a running engine";
}

// The start and main-measure overrides and the engine's start pulse each set a strobe in the
// isolated channel's configuration word and the first two one in its override word: three
// sessions at once, with no resets, each strobe reaches the board once per call that sets it.
TEST_F(IsolatedRoutingStressTest, TwoSessionsFiringTriggersBesideEngineStartsLoseNoStrobe)
{
   constexpr int kFirings = 150;
   constexpr uint16_t kConfigWord = 0x1200;    // isolated address of the channel's word 0x200
   constexpr uint16_t kOverrideWord = 0x1193;  // and of its word 0x193
   struct Firing
   {
      uint32_t trigger;
      uint32_t configStrobe;
      uint32_t overrideStrobe;
   };
   const Firing firings[2] = {{0x40A, 1u << 4, 1u << 0}, {0x40C, 1u << 6, 1u << 4}};
   Tally firers[2] = {Tally({}), Tally({})};
   Tally engine({driver::kStatusSequenceEngineRunning});
   std::atomic<uint64_t> starts{0};
   board_->nonIsolatedFpga().mailbox().clearTransactions();
   const auto firer = [&](int who)
   {
      Client client;
      ASSERT_TRUE(renew(client));
      for (int round = 0; round < kFirings; ++round)
      {
         calls::triggersAndEvents_overrideTrigger_In in{};
         in.channelMask = 1;
         in.trigger = firings[who].trigger;
         call<calls::triggersAndEvents_overrideTrigger_Out>(
             firers[who], client, calls::kCode_triggersAndEvents_overrideTrigger, in);
      }
      close(client);
   };
   const auto starter = [&]
   {
      Client client;
      ASSERT_TRUE(renew(client));
      for (int round = 0; round < kFirings / 3; ++round)
      {
         if (call<calls::brenic_startSequenceEngine_Out>(
                 engine, client, calls::kCode_brenic_startSequenceEngine,
                 calls::brenic_startSequenceEngine_In{1, 0, 0}) == 0)
         {
            starts.fetch_add(1);
         }
         call<calls::brenic_resetSequenceEngine_Out>(engine, client,
                                                     calls::kCode_brenic_resetSequenceEngine,
                                                     calls::brenic_resetSequenceEngine_In{1, 0});
      }
      close(client);
   };
   runAll({{&firers[0], [&] { firer(0); }}, {&firers[1], [&] { firer(1); }}, {&engine, starter}});
   ASSERT_EQ(firers[0].succeeded.load() + firers[1].succeeded.load(), 2u * kFirings);
   ASSERT_GT(starts.load(), 0u);
   // How many written values of a word carry a bit.
   const auto written = [&](uint16_t word, uint32_t bit)
   {
      uint64_t count = 0;
      for (const qvsim::board::MailboxTransaction& t :
           board_->nonIsolatedFpga().mailbox().transactions())
      {
         count += t.write && t.address == word && (t.value & bit) != 0 ? 1 : 0;
      }
      return count;
   };
   for (const Firing& firing : firings)
   {
      EXPECT_EQ(written(kConfigWord, firing.configStrobe), uint64_t{kFirings})
          << "trigger " << std::hex << firing.trigger;
      EXPECT_EQ(written(kOverrideWord, firing.overrideStrobe), uint64_t{kFirings})
          << "trigger " << std::hex << firing.trigger;
   }
   EXPECT_EQ(written(kConfigWord, 1u << 25), starts.load()) << "one start pulse a start";
}

TEST_F(IsolatedRoutingStressTest, TheCalibrationReloadRacesFlushesOfItsMap)
{
   Tally reloads({});
   Tally flushes({});
   const auto reloader = [&]
   {
      Client client;
      ASSERT_TRUE(renew(client));
      call<calls::dravk_reserveResources_Out>(reloads, client, calls::kCode_dravk_reserveResources,
                                              calls::dravk_reserveResources_In{1, 0});
      for (int i = 0; i < kReloadRounds; ++i)
      {
         call<calls::tavik_loadCalibrationToFirmwareFromStorageMapSoftcopy_Out>(
             reloads, client, calls::kCode_tavik_loadCalibrationToFirmwareFromStorageMapSoftcopy,
             calls::tavik_loadCalibrationToFirmwareFromStorageMapSoftcopy_In{1, 0});
      }
      close(client);
   };
   const auto flusher = [&]
   {
      Client client;
      ASSERT_TRUE(renew(client));
      calls::storageMap_flush_In in{};
      in.nameAddress = client.space->place(kSelfCalibrationMap, std::strlen(kSelfCalibrationMap));
      in.nameSize = std::strlen(kSelfCalibrationMap);
      in.force = 1;
      for (int i = 0; i < kReloadRounds / 4; ++i)
      {
         call<calls::storageMap_flush_Out>(flushes, client, calls::kCode_storageMap_flush, in);
      }
      close(client);
   };
   runAll({{&reloads, reloader}, {&flushes, flusher}});
   EXPECT_EQ(reloads.succeeded.load(), static_cast<uint64_t>(kReloadRounds + 1));
   EXPECT_EQ(flushes.succeeded.load(), static_cast<uint64_t>(kReloadRounds / 4));
}

}  // namespace
