// The sequence engine and the measure units through a session and the ioctl road: the session's
// cleanup entry that a start or an arm adds and a reset removes, the engine's running state as
// the board's sequencer reports it, the stop program a session's close runs, and the 40-byte
// measurement record read back from the board's live-monitor data words in both modes.

#include <cstring>
#include <functional>
#include <vector>

#include <board/sequencer.h>
#include <qvsim/usermem.h>

#include <qv5917_driver/statusCodes.h>

#include "board_fixture.h"
#include "measurement_record.h"

namespace board
{
namespace
{

using Traffic = std::vector<std::pair<uint16_t, uint32_t>>;

constexpr uint16_t kChannelConfig = 0x1200;
constexpr uint16_t kSequencerControl = 0x1010;
constexpr uint16_t kUnitControl = 0x1300;     // + unit
constexpr uint16_t kMonitorControl = 0x1303;  // + unit
constexpr uint32_t kArm = 1u << 0;
constexpr uint32_t kDisarm = 1u << 1;
constexpr uint32_t kForce = 1u << 2;
constexpr uint32_t kClearOverflow = 1u << 4;
constexpr uint32_t kMonitorStart = 1u << 0;
constexpr uint32_t kMonitorPause = 1u << 1;

class IsolatedRoadTest : public BoardTest
{
protected:
   void SetUp() override
   {
      BoardTest::SetUp();
      session_ = open();
   }

   qvsim::board::Mailbox& mailbox() { return board_->nonIsolatedFpga().mailbox(); }
   qvsim::board::IsolatedMeasure& measure() { return board_->nonIsolatedFpga().isolatedMeasure(); }
   uint64_t stops() const { return board_->sequencer().eventCount(qvsim::board::seq::kStopEvent); }

   // The mailbox's writes since the last look, as (address, value).
   Traffic writes()
   {
      Traffic out;
      for (const auto& t : mailbox().transactions())
      {
         if (t.write)
         {
            out.emplace_back(t.address, t.value);
         }
      }
      mailbox().clearTransactions();
      return out;
   }
   // Those writes to the addresses given, in order.
   static Traffic only(const Traffic& traffic, std::vector<uint16_t> addresses)
   {
      Traffic out;
      for (const auto& w : traffic)
      {
         for (uint16_t a : addresses)
         {
            if (w.first == a)
            {
               out.push_back(w);
            }
         }
      }
      return out;
   }

   size_t cleanupsHeld(qvsim::SessionId s)
   {
      return sessionOf(s)->getCleanupOperationComposite()->size();
   }
   int32_t start(qvsim::SessionId s, uint32_t commandCount = 0)
   {
      return call(s, "brenic_startSequenceEngine",
                  {{"channelMask", 1}, {"commandCount", commandCount}})
          .status;
   }
   int32_t resetEngine(qvsim::SessionId s)
   {
      return call(s, "brenic_resetSequenceEngine", {{"channelMask", 1}}).status;
   }
   // The running flag the call answers (its status must be success).
   bool running(qvsim::SessionId s)
   {
      const Outcome outcome = call(s, "brenic_isSequenceEngineRunning", {{"channelMask", 1}});
      EXPECT_EQ(outcome.status, 0);
      return outcome.result() != 0;
   }
   int32_t reserve(qvsim::SessionId s)
   {
      return call(s, "dravk_reserveResources", {{"resources", 1}}).status;
   }
   int32_t configure(uint32_t unit, bool continuous, bool dft = false)
   {
      uint8_t bytes[64] = {};
      bytes[0] = 0x10;  // downsample rate
      bytes[4] = 3;     // filter order
      bytes[12] = dft ? 1 : 0;
      return call(session_, "tavik_configureMeasureUnit",
                  {{"mode", unit},
                   {"configurationAddress", place(bytes, sizeof(bytes))},
                   {"configurationSize", 64},
                   {"flag", continuous ? 1 : 0}})
          .status;
   }
   std::vector<uint8_t> user(uint64_t address, size_t size)
   {
      std::vector<uint8_t> bytes(size);
      loader_->userSpace().read(address, bytes.data(), size);
      return bytes;
   }

   // Gives the board's live-monitor data words of unit u values of their own (seeded), and
   // answers the 40 bytes of the record they make, laid out here on their own: six points, then
   // the reference frequency and the meta word, little-endian.
   std::vector<uint8_t> giveRecord(unsigned u, uint32_t seed)
   {
      qv5917_driver::MeasurementRecord values{};
      std::vector<uint8_t> record(40);
      for (unsigned i = 0; i < 6; ++i)
      {
         values.points[i] = seed * 0x01010101u + i * 0x11111111u + 7u;
         std::memcpy(record.data() + 4 * i, &values.points[i], 4);
      }
      values.referenceFrequency =
          static_cast<uint64_t>(0xA0000000u | seed) << 32 | (0x0B0C0D0Eu ^ seed);
      values.meta = static_cast<uint64_t>(0xC0000000u | (seed << 8)) << 32 | (0x12345678u + seed);
      std::memcpy(record.data() + 24, &values.referenceFrequency, 8);
      std::memcpy(record.data() + 32, &values.meta, 8);
      qvtest::giveBoardRecord(measure(), u, values);
      return record;
   }

   qvsim::SessionId session_ = 0;
};

// A start pulses the channel's start bit and sets the sequencer going, and joins the session's
// cleanups once (a refused start joins nothing); a second start is refused and writes nothing; the
// running flag follows the board's sequencer status (also when the board stops on its own); a reset
// runs the stop program and leaves the session's cleanups as they were before the start.
TEST_F(IsolatedRoadTest, StartAndResetAddAndRemoveTheSessionsCleanup)
{
   const size_t held = cleanupsHeld(session_);
   EXPECT_FALSE(running(session_));
   // A start refused (a threshold above 1024, or one the command FIFO never reaches) writes no
   // start and adds no cleanup.
   struct Refused
   {
      uint32_t fullness;
      uint32_t commandCount;
      int64_t expected;
   };
   const Refused refusals[] = {{0x401, 0x401, qv5917_driver::kStatusStartThresholdTooLarge},
                               {5, 6, qv5917_driver::kStatusSequenceEngineTimeout}};
   for (const Refused& r : refusals)
   {
      measure().setCommandFifoFullness(r.fullness);
      writes();
      EXPECT_EQ(start(session_, r.commandCount), r.expected);
      EXPECT_TRUE(only(writes(), {kChannelConfig, kSequencerControl}).empty());
      EXPECT_FALSE(measure().sequencerRunning());
      EXPECT_EQ(cleanupsHeld(session_), held);
   }
   measure().setCommandFifoFullness(0);
   writes();
   ASSERT_EQ(start(session_), 0);
   EXPECT_EQ(only(writes(), {kChannelConfig, kSequencerControl}),
             (Traffic{{kChannelConfig, 1u << 25}, {kSequencerControl, 1}}));
   EXPECT_TRUE(measure().sequencerRunning());
   EXPECT_TRUE(running(session_));
   EXPECT_EQ(cleanupsHeld(session_), held + 1);

   EXPECT_EQ(start(session_), qv5917_driver::kStatusSequenceEngineRunning);
   EXPECT_TRUE(only(writes(), {kChannelConfig, kSequencerControl}).empty());
   EXPECT_EQ(cleanupsHeld(session_), held + 1);

   const uint64_t before = stops();
   ASSERT_EQ(resetEngine(session_), 0);
   EXPECT_EQ(stops(), before + 1);
   EXPECT_FALSE(measure().sequencerRunning());
   EXPECT_FALSE(running(session_));
   EXPECT_EQ(cleanupsHeld(session_), held);

   // The board's own stop: the flag follows the sequencer status.
   ASSERT_EQ(start(session_), 0);
   EXPECT_TRUE(running(session_));
   measure().stopSequencer();
   EXPECT_FALSE(running(session_));
   ASSERT_EQ(resetEngine(session_), 0);
   EXPECT_EQ(cleanupsHeld(session_), held);
}

// Two sessions: the second's start is refused while the first's engine runs and adds nothing to
// its cleanups; closing the second leaves the engine running; closing the first runs the stop
// program and the board's sequencer stops.
TEST_F(IsolatedRoadTest, ClosingTheSessionThatStartedTheEngineStopsIt)
{
   const qvsim::SessionId other = open();
   const size_t otherHeld = cleanupsHeld(other);
   ASSERT_EQ(start(session_), 0);
   EXPECT_EQ(start(other), qv5917_driver::kStatusSequenceEngineRunning);
   EXPECT_EQ(cleanupsHeld(other), otherHeld);
   EXPECT_TRUE(running(other));

   const uint64_t before = stops();
   close(other);
   EXPECT_EQ(stops(), before);
   EXPECT_TRUE(measure().sequencerRunning());

   close(session_);
   EXPECT_EQ(stops(), before + 1);
   EXPECT_FALSE(measure().sequencerRunning());
   session_ = open();
   EXPECT_FALSE(running(session_));
}

// A session's cleanups hold each undo once, however often the session registers it: a start of
// an engine that the board stopped on its own since, an arm of the armed measure unit, a
// reservation of no channel at all. One reset then takes the entry out, and the session leaves
// nothing behind: its close does not stop an engine that another session started after the
// reset.
TEST_F(IsolatedRoadTest, AnUndoRegisteredAgainIsHeldOnce)
{
   using Step = std::function<int32_t(qvsim::SessionId)>;
   struct Case
   {
      const char* what;
      bool reserveChannel;
      Step doIt;
      Step undo;  // empty: nothing undoes it alone
   };
   const Case cases[] = {
       {"engine started after the board stopped it", false,
        [&](qvsim::SessionId s)
        {
           const int32_t status = start(s);
           measure().stopSequencer();
           return status;
        },
        [&](qvsim::SessionId s) { return resetEngine(s); }},
       {"measure unit armed again", true,
        [&](qvsim::SessionId s) { return call(s, "measureUnit_arm", {{"channel", 0}}).status; },
        [&](qvsim::SessionId s) { return call(s, "measureUnit_reset", {{"channel", 0}}).status; }},
       {"no channel reserved", false,
        [&](qvsim::SessionId s)
        { return call(s, "dravk_reserveResources", {{"resources", 0}}).status; },
        nullptr},
   };
   for (const Case& c : cases)
   {
      SCOPED_TRACE(c.what);
      const qvsim::SessionId s = open();
      if (c.reserveChannel)
      {
         ASSERT_EQ(reserve(s), 0);
      }
      const size_t held = cleanupsHeld(s);
      for (int round = 0; round < 3; ++round)
      {
         ASSERT_EQ(c.doIt(s), 0) << round;
      }
      EXPECT_EQ(cleanupsHeld(s), held + 1);
      if (c.undo)
      {
         ASSERT_EQ(c.undo(s), 0);
         EXPECT_EQ(cleanupsHeld(s), held);
      }
      close(s);
   }

   // The engine: this session's starts and its reset, then another session's start; this
   // session's close leaves that engine running.
   const qvsim::SessionId other = open();
   for (int round = 0; round < 2; ++round)
   {
      ASSERT_EQ(start(session_), 0);
      measure().stopSequencer();
   }
   ASSERT_EQ(resetEngine(session_), 0);
   ASSERT_EQ(start(other), 0);
   const uint64_t before = stops();
   close(session_);
   EXPECT_EQ(stops(), before);
   EXPECT_TRUE(measure().sequencerRunning());
   EXPECT_TRUE(running(other));
   session_ = open();
   close(other);
   EXPECT_FALSE(measure().sequencerRunning());
}

// A session's undo of its start stops only the run it started. Once that run ended (the board
// stopped the sequencer, or another session reset the engine) and another session started the
// engine again, the first session's close or cleanup call leaves the new run alone; the new
// starter's close still stops it.
TEST_F(IsolatedRoadTest, AnEarlierStartersCloseLeavesALaterStartersRunAlone)
{
   const bool byClose[] = {true, false};
   const bool byBoard[] = {true, false};
   for (bool close_ : byClose)
   {
      for (bool board : byBoard)
      {
         SCOPED_TRACE(std::string(close_ ? "close" : "cleanup call") +
                      (board ? ", run ended by the board" : ", run ended by a reset"));
         const qvsim::SessionId first = open();
         const qvsim::SessionId later = open();
         ASSERT_EQ(start(first), 0);
         if (board)
         {
            measure().stopSequencer();
         }
         else
         {
            // Not its start: the engine stops, and the reset answers that it held no undo.
            EXPECT_NE(resetEngine(later), 0);
         }
         ASSERT_FALSE(measure().sequencerRunning());
         ASSERT_EQ(start(later), 0);
         const uint64_t before = stops();
         if (close_)
         {
            close(first);
         }
         else
         {
            ASSERT_EQ(call(first, "dravk_cleanup").status, 0);
         }
         EXPECT_EQ(stops(), before);
         EXPECT_TRUE(measure().sequencerRunning());
         EXPECT_TRUE(running(later));
         close(later);
         EXPECT_EQ(stops(), before + 1);
         EXPECT_FALSE(measure().sequencerRunning());
         if (!close_)
         {
            close(first);
         }
      }
   }
}

// Arming unit 0 strobes its arm bit and joins the session's cleanups; a reset strobes the disarm
// and the overflow clear and leaves; a session closed with the unit armed disarms it.
TEST_F(IsolatedRoadTest, ArmAndResetOfTheMeasureUnitKeepTheSessionsCleanup)
{
   ASSERT_EQ(reserve(session_), 0);
   const size_t held = cleanupsHeld(session_);
   writes();
   ASSERT_EQ(call(session_, "measureUnit_arm", {{"channel", 0}}).status, 0);
   EXPECT_EQ(only(writes(), {kUnitControl}), (Traffic{{kUnitControl, kArm}}));
   EXPECT_EQ(cleanupsHeld(session_), held + 1);

   ASSERT_EQ(call(session_, "measureUnit_reset", {{"channel", 0}}).status, 0);
   EXPECT_EQ(only(writes(), {kUnitControl}),
             (Traffic{{kUnitControl, kDisarm}, {kUnitControl, kClearOverflow}}));
   EXPECT_EQ(cleanupsHeld(session_), held);

   ASSERT_EQ(call(session_, "measureUnit_arm", {{"channel", 0}}).status, 0);
   writes();
   close(session_);
   EXPECT_EQ(only(writes(), {kUnitControl}),
             (Traffic{{kUnitControl, kDisarm}, {kUnitControl, kClearOverflow}}));
   session_ = open();
}

// Each unit and mode: the record that comes back holds the board's data words, byte for byte.
// Not continuous, the call arms the unit and starts its monitor, and disarms it after the read;
// continuous, the configuration armed and started it, and the call pauses the monitor for the
// read and starts it again.
TEST_F(IsolatedRoadTest, TheMeasurementRecordHoldsTheBoardsDataWords)
{
   struct Case
   {
      uint32_t unit;
      bool continuous;
      bool dft;
   };
   const Case cases[] = {
       {1, false, false}, {1, true, false}, {2, false, false}, {2, true, false}, {2, false, true},
   };
   uint32_t seed = 1;
   for (const Case& c : cases)
   {
      SCOPED_TRACE(testing::Message()
                   << "unit " << c.unit << " continuous " << c.continuous << " dft " << c.dft);
      const uint16_t unitControl = static_cast<uint16_t>(kUnitControl + c.unit);
      const uint16_t monitorControl = static_cast<uint16_t>(kMonitorControl + c.unit);
      writes();
      ASSERT_EQ(configure(c.unit, c.continuous, c.dft), 0);
      const Traffic configured = only(writes(), {unitControl, monitorControl});
      EXPECT_EQ(configured, c.continuous ? (Traffic{{unitControl, kDisarm},
                                                    {unitControl, kArm},
                                                    {unitControl, kForce},
                                                    {monitorControl, kMonitorStart}})
                                         : (Traffic{{unitControl, kDisarm}}));

      for (int round = 0; round < 2; ++round, ++seed)
      {
         const std::vector<uint8_t> expected = giveRecord(c.unit, seed);
         const uint64_t buffer = placeZeros(40);
         ASSERT_EQ(
             call(session_, "tavik_getMeasurement",
                  {{"channel", 0}, {"mode", c.unit}, {"bufferAddress", buffer}, {"bufferSize", 40}})
                 .status,
             0);
         EXPECT_EQ(user(buffer, 40), expected);
         const Traffic traffic = only(writes(), {unitControl, monitorControl});
         Traffic want;
         if (!c.continuous)
         {
            want = {{unitControl, kArm}, {monitorControl, kMonitorStart}};
         }
         if (c.dft)
         {
            want.emplace_back(unitControl, kForce);
         }
         want.emplace_back(monitorControl, kMonitorPause);
         if (c.continuous)
         {
            want.emplace_back(monitorControl, kMonitorStart);
         }
         else
         {
            want.emplace_back(unitControl, kDisarm);
            want.emplace_back(unitControl, kClearOverflow);
         }
         EXPECT_EQ(traffic, want);
      }
   }
}

// A null buffer or a size other than 40 is refused before the board is touched; the buffer keeps
// its bytes.
TEST_F(IsolatedRoadTest, AMeasurementIntoABadBufferWritesNothing)
{
   ASSERT_EQ(configure(1, false), 0);
   giveRecord(1, 9);
   const uint64_t buffer = placeZeros(48);
   struct Case
   {
      uint64_t address;
      uint32_t size;
   };
   const Case cases[] = {{0, 40}, {buffer, 39}, {buffer, 41}, {buffer, 0}};
   for (const Case& c : cases)
   {
      writes();
      EXPECT_EQ(
          call(session_, "tavik_getMeasurement",
               {{"channel", 0}, {"mode", 1}, {"bufferAddress", c.address}, {"bufferSize", c.size}})
              .status,
          kInvalidParameter)
          << c.address << " " << c.size;
      EXPECT_TRUE(writes().empty());
      EXPECT_EQ(user(buffer, 48), std::vector<uint8_t>(48, 0));
   }
}

}  // namespace
}  // namespace board
