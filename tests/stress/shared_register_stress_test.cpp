// Registers whose soft copy two driver objects change, driven by two sessions at once through
// the ioctl road on a board at level 15: every change a call makes reaches the board once per
// call, whatever the other session does meanwhile. Run under ThreadSanitizer by
// scripts/test-tsan.sh, where a set made under another lock than the other writer's shows as a
// race on the soft copy.
//
//   word (isolated)    writers
//   channel 0x186      the measure unit's arm and disarm (its trigger mux strobes) and the
//                      route programmer of a route into the main-measure trigger (the mux word)
//   channel 0x196      the event-latch clears of the channel's owner, from two threads at once
//   channel 0x300      (read side, unit 0's status) refreshed by the measure unit's polls and by
//                      the measure-FIFO overflow check, from two threads of the owner at once
//   channel 0x310/311  the noise waveform's write address and samples, written by two
//                      calibration loads of the channel's owner at once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include <board/board.h>
#include <qv5917_driver/qvbralcodegen/qv5917CallBlocks.h>
#include <qvark/RouteCalculationSeedBase.h>
#include <qvark/routing-resources/RouteConflict.h>
#include <qvark/topography/Route.h>
#include <qvsim/usermem.h>

#include "driver_session.h"

namespace
{

namespace calls = qv5917_driver::calls;

class SharedRegisterStressTest : public qvtest::DriverSessionTest
{
protected:
   // A second session with a user space of its own, so that two threads never stage blocks
   // in one space.
   struct Client
   {
      qvsim::SessionId session = 0;
      std::unique_ptr<qvsim::UserSpace> space = std::make_unique<qvsim::UserSpace>();
   };

   void TearDown() override
   {
      if (other_.session != 0)
      {
         loader->close(other_.session);
      }
      qvtest::DriverSessionTest::TearDown();
   }

   // What the calls of a test answered: one count of successes per kind, and the failures.
   struct Counts
   {
      std::atomic<uint64_t> arms{0}, resets{0}, programs{0}, unprograms{0}, checks{0},
          failures{0};
      void count(std::atomic<uint64_t>& succeeded, int32_t code)
      {
         (code == 0 ? succeeded : failures).fetch_add(1);
      }
   };

   // Arms and resets the main measure unit from the test's session, rounds times.
   void armAndReset(int rounds, Counts& counts)
   {
      for (int round = 0; round < rounds; ++round)
      {
         counts.count(counts.arms,
                      callOn<calls::measureUnit_arm_Out>(session, calls::kCode_measureUnit_arm,
                                                         calls::measureUnit_arm_In{0, 0}));
         counts.count(counts.resets,
                      callOn<calls::measureUnit_reset_Out>(session, calls::kCode_measureUnit_reset,
                                                           calls::measureUnit_reset_In{0, 0}));
      }
   }

   // The status word of one call of session (the ioctl's own result when it failed).
   template <class Out, class In>
   int32_t callOn(qvsim::SessionId on, uint32_t code, const In& in, Out* out = nullptr)
   {
      Out local{};
      Out* const to = out != nullptr ? out : &local;
      const int32_t ioctl = loader->call(on, code, &in, sizeof in, to, sizeof(Out));
      return ioctl != 0 ? ioctl : to->status;
   }

   // How many writes of an isolated word carried every bit of mask.
   uint64_t written(uint16_t word, uint32_t mask)
   {
      uint64_t count = 0;
      for (const qvsim::board::MailboxTransaction& t :
           board->nonIsolatedFpga().mailbox().transactions())
      {
         count += t.write && t.address == word && (t.value & mask) == mask ? 1 : 0;
      }
      return count;
   }

   Client other_;
};

// Session a reserves the channel and arms and resets the main measure unit over and over
// (each arm strobes clear-all and arm in the main-measure trigger mux, each reset its disarm
// strobe); session b programs and unprograms a route from terminal 3 into the main-measure
// trigger (terminal 43, the same mux word) meanwhile. Every strobe reaches the board once per
// call and every route write reaches it too.
TEST_F(SharedRegisterStressTest, ArmsOfTheMeasureUnitBesideRoutesIntoItsTriggerLoseNoStrobe)
{
   constexpr int kRounds = 150;
   constexpr uint16_t kMuxWord = 0x1186;  // isolated address of the channel's word 0x186
   constexpr uint32_t kArmStrobes = (1u << 10) | (1u << 12);
   constexpr uint32_t kDisarmStrobe = 1u << 13;
   constexpr uint32_t kClearAll = 1u << 31;
   ASSERT_EQ(loader->open(device, &other_.session, {}, other_.space.get()), 0);
   ASSERT_EQ(callOn<calls::dravk_reserveResources_Out>(session, calls::kCode_dravk_reserveResources,
                                                       calls::dravk_reserveResources_In{1, 0}),
             0);
   // Session b's route 3 -> 43, reserved once.
   const uint32_t from = 3;
   const uint32_t to = 43;
   const qvark::RouteCalculationSeedBase seed = {from, 0, 0, {0, 0, 0}};
   calls::routing_calculateRoute_In calculate{};
   calculate.owner = 0xB0;
   calculate.seedsAddress = other_.space->place(&seed, sizeof seed);
   calculate.seedCount = 1;
   calculate.terminalListAddress = other_.space->place(&to, sizeof to);
   calculate.terminalListCount = 1;
   calculate.possibilitiesAddress = other_.space->map(sizeof(qvark::RoutePossibilityBase));
   calculate.possibilityCount = 1;
   calls::routing_calculateRoute_Out possibilities{};
   ASSERT_EQ(callOn(other_.session, calls::kCode_routing_calculateRoute, calculate, &possibilities),
             0);
   ASSERT_EQ(possibilities.possibilityCount, 1u);
   const uint32_t route = other_.space->get<uint32_t>(calculate.possibilitiesAddress);
   calls::routing_reserveRoute_In reserve{};
   reserve.route = route;
   reserve.conflictsAddress = other_.space->map(4 * sizeof(qvark::RouteConflict));
   reserve.conflictCount = 4;
   ASSERT_EQ(callOn<calls::routing_reserveRoute_Out>(other_.session,
                                                     calls::kCode_routing_reserveRoute, reserve),
             0);
   board->nonIsolatedFpga().mailbox().clearTransactions();

   Counts counts;
   std::thread armer([&] { armAndReset(kRounds, counts); });
   std::thread router(
       [&]
       {
          for (int round = 0; round < kRounds; ++round)
          {
             counts.count(counts.programs, callOn<calls::routing_programRoute_Out>(
                                               other_.session, calls::kCode_routing_programRoute,
                                               calls::routing_programRoute_In{route, 0}));
             counts.count(counts.unprograms,
                          callOn<calls::routing_unprogramRoute_Out>(
                              other_.session, calls::kCode_routing_unprogramRoute,
                              calls::routing_unprogramRoute_In{route, 0}));
          }
       });
   armer.join();
   router.join();
   ASSERT_EQ(counts.failures.load(), 0u);
   ASSERT_EQ(counts.arms.load(), uint64_t{kRounds});
   EXPECT_EQ(written(kMuxWord, kArmStrobes), counts.arms.load()) << "one arm strobe an arm";
   EXPECT_EQ(written(kMuxWord, kDisarmStrobe), counts.resets.load()) << "one disarm strobe a reset";
   // A program writes the disconnect word and the connect word, an unprogram the disconnect.
   EXPECT_EQ(written(kMuxWord, kClearAll), counts.programs.load() + counts.unprograms.load());
}

// The channel's owner clears two events from two threads at once (each clear sets its bit in
// the soft copy of the clear word and writes it): each clear reaches the board with its bit.
TEST_F(SharedRegisterStressTest, ClearsOfTwoEventLatchesAtOnceLoseNone)
{
   constexpr int kRounds = 300;
   constexpr uint16_t kClearWord = 0x1196;  // isolated address of the channel's word 0x196
   struct Event
   {
      uint16_t id;
      uint32_t bit;
   };
   const Event events[2] = {{0x001, 1u << 2}, {0x012, 1u << 3}};
   ASSERT_EQ(callOn<calls::dravk_reserveResources_Out>(session, calls::kCode_dravk_reserveResources,
                                                       calls::dravk_reserveResources_In{1, 0}),
             0);
   board->nonIsolatedFpga().mailbox().clearTransactions();
   std::atomic<uint64_t> failures{0};
   const auto clearer = [&](const Event& event)
   {
      calls::triggersAndEvents_clearEventLatch_In in{};
      in.channelMask = 1;
      in.event = event.id;
      for (int round = 0; round < kRounds; ++round)
      {
         if (callOn<calls::triggersAndEvents_clearEventLatch_Out>(
                 session, calls::kCode_triggersAndEvents_clearEventLatch, in) != 0)
         {
            failures.fetch_add(1);
         }
      }
   };
   std::thread first([&] { clearer(events[0]); });
   std::thread second([&] { clearer(events[1]); });
   first.join();
   second.join();
   ASSERT_EQ(failures.load(), 0u);
   for (const Event& event : events)
   {
      EXPECT_EQ(written(kClearWord, event.bit), uint64_t{kRounds}) << "event " << event.id;
   }
}

// The channel's owner arms and resets the main measure unit over and over (each arm and reset
// polls unit 0's status word) while another of its threads checks the measure FIFO for an
// overflow (a read of the same word): every call answers success, every strobe reaches the
// board once per call, and no check reports an overflow the board never had.
TEST_F(SharedRegisterStressTest, PollsOfTheMeasureUnitBesideOverflowChecksShareTheStatusWord)
{
   constexpr int kRounds = 150;
   constexpr uint16_t kMuxWord = 0x1186;
   constexpr uint16_t kUnitControlWord = 0x1300;  // write side of the status word
   constexpr uint32_t kArmStrobes = (1u << 10) | (1u << 12);
   constexpr uint32_t kDisarmStrobe = 1u << 13;
   constexpr uint32_t kUnitArm = 1u << 0;
   ASSERT_EQ(callOn<calls::dravk_reserveResources_Out>(session, calls::kCode_dravk_reserveResources,
                                                       calls::dravk_reserveResources_In{1, 0}),
             0);
   board->nonIsolatedFpga().mailbox().clearTransactions();
   std::atomic<bool> done{false};
   Counts counts;
   std::thread armer(
       [&]
       {
          armAndReset(kRounds, counts);
          done = true;
       });
   std::thread checker(
       [&]
       {
          while (!done)
          {
             counts.count(counts.checks,
                          callOn<calls::hwCondition_checkMeasureFIFOOverflowStatus_Out>(
                              session, calls::kCode_hwCondition_checkMeasureFIFOOverflowStatus,
                              calls::hwCondition_checkMeasureFIFOOverflowStatus_In{1, 0}));
          }
       });
   armer.join();
   checker.join();
   ASSERT_EQ(counts.failures.load(), 0u);
   ASSERT_EQ(counts.arms.load(), uint64_t{kRounds});
   ASSERT_EQ(counts.resets.load(), uint64_t{kRounds});
   EXPECT_GT(counts.checks.load(), 0u);
   EXPECT_EQ(written(kMuxWord, kArmStrobes), counts.arms.load()) << "one arm strobe an arm";
   EXPECT_EQ(written(kMuxWord, kDisarmStrobe), counts.resets.load()) << "one disarm strobe a reset";
   EXPECT_EQ(written(kUnitControlWord, kUnitArm), counts.arms.load()) << "one unit arm an arm";
}

// The channel's owner reloads the calibration from two threads at once: each load writes the
// noise waveform's write address 0 and then every sample, which the memory stores at the next
// address. Each address write is followed by one whole waveform, sample by sample as a load
// alone writes it, so the memory holds the waveform after every load.
TEST_F(SharedRegisterStressTest, TwoCalibrationLoadsAtOnceWriteWholeNoiseWaveforms)
{
   constexpr int kRounds = 8;
   constexpr uint16_t kAddressWord = 0x1310;  // isolated addresses of channel words 0x310/0x311
   constexpr uint16_t kSampleWord = 0x1311;
   ASSERT_EQ(callOn<calls::dravk_reserveResources_Out>(session, calls::kCode_dravk_reserveResources,
                                                       calls::dravk_reserveResources_In{1, 0}),
             0);
   const auto load = [&]
   {
      return callOn<calls::tavik_loadCalibrationToFirmwareFromStorageMapSoftcopy_Out>(
          session, calls::kCode_tavik_loadCalibrationToFirmwareFromStorageMapSoftcopy,
          calls::tavik_loadCalibrationToFirmwareFromStorageMapSoftcopy_In{1, 0});
   };
   // The noise words written since the log was cleared, one run per address write.
   const auto runs = [&]
   {
      std::vector<std::vector<uint32_t>> found;
      for (const qvsim::board::MailboxTransaction& t :
           board->nonIsolatedFpga().mailbox().transactions())
      {
         if (t.write && t.address == kAddressWord)
         {
            found.push_back({});
         }
         else if (t.write && t.address == kSampleWord)
         {
            if (found.empty())
            {
               found.push_back({});
            }
            found.back().push_back(t.value);
         }
      }
      return found;
   };
   board->nonIsolatedFpga().mailbox().clearTransactions();
   ASSERT_EQ(load(), 0);
   const std::vector<std::vector<uint32_t>> alone = runs();
   ASSERT_EQ(alone.size(), 1u);
   ASSERT_GT(alone[0].size(), 1u);
   board->nonIsolatedFpga().mailbox().clearTransactions();

   std::atomic<uint64_t> failures{0};
   const auto loader = [&]
   {
      for (int round = 0; round < kRounds; ++round)
      {
         if (load() != 0)
         {
            failures.fetch_add(1);
         }
      }
   };
   std::thread first(loader);
   std::thread second(loader);
   first.join();
   second.join();
   ASSERT_EQ(failures.load(), 0u);
   const std::vector<std::vector<uint32_t>> together = runs();
   ASSERT_EQ(together.size(), 2u * kRounds);
   for (size_t run = 0; run < together.size(); ++run)
   {
      EXPECT_EQ(together[run], alone[0]) << "waveform " << run;
   }
}

}  // namespace
