// The sequence engine's subroutines through the ioctl road: the package that levels 8 and 13 put
// into the board's local RAM (the default one and a caller's own), the subroutine list, and
// running a subroutine, each checked against the board's mailbox traffic and its sequencer.

#include <lz4.h>

#include <algorithm>
#include <cstring>
#include <future>
#include <vector>

#include <blocked_call.h>
#include <held_call.h>

#include <board/sequencer.h>
#include <qvsim/usermem.h>

#include <qv5917_driver/CustomResetParameters.h>
#include <qv5917_driver/setupTeardownTask/DefaultSubroutinePackage.h>
#include <qv5917_driver/statusCodes.h>

#include "board_fixture.h"

namespace board
{
namespace
{

using qv5917_driver::CustomResetParameters;
using qvsim::board::MailboxTransaction;

constexpr int32_t kSubroutineNotFound = -1074117879;
constexpr int32_t kSubroutineTimeout = -1074116974;
constexpr int32_t kPartialPackage = -1074117846;
constexpr int32_t kStartupTimeout = -1074116976;
constexpr uint64_t kEndOfRAMWord = 0x1C0FFF0500000000;
constexpr uint16_t kLocalRamRegisters[] = {0x603, 0x604, 0x605, 0x606};

std::vector<uint64_t> defaultWords()
{
   std::vector<uint64_t> words(qv5917_driver::kDefaultSubroutineDataSize / 8);
   LZ4_decompress_safe(reinterpret_cast<const char*>(qv5917_defaultSubroutineData +
                                                     qv5917_driver::kSubroutineSlotBlockOffset),
                       reinterpret_cast<char*>(words.data()),
                       static_cast<int>(qv5917_defaultSubroutineData_compressedSize),
                       static_cast<int>(words.size() * 8));
   return words;
}

class SequencerRoadTest : public BoardTest
{
protected:
   void SetUp() override
   {
      BoardTest::SetUp();
      session_ = open();
   }

   qvsim::board::Sequencer& sequencer() { return board_->sequencer(); }
   qvsim::board::Mailbox& mailbox() { return board_->nonIsolatedFpga().mailbox(); }

   // The mailbox's writes since the log was cleared, to the addresses given (all when empty).
   std::vector<std::pair<uint16_t, uint32_t>> writes(std::vector<uint16_t> only = {})
   {
      std::vector<std::pair<uint16_t, uint32_t>> out;
      for (const MailboxTransaction& t : mailbox().transactions())
      {
         if (t.write &&
             (only.empty() || std::find(only.begin(), only.end(), t.address) != only.end()))
         {
            out.emplace_back(t.address, t.value);
         }
      }
      return out;
   }

   // The local-RAM traffic of writing words from start: high, low, then the address.
   static std::vector<std::pair<uint16_t, uint32_t>> ramTraffic(const std::vector<uint64_t>& words,
                                                               uint16_t start)
   {
      std::vector<std::pair<uint16_t, uint32_t>> out;
      for (size_t i = 0; i < words.size(); ++i)
      {
         out.emplace_back(0x605, static_cast<uint32_t>(words[i] >> 32));
         out.emplace_back(0x606, static_cast<uint32_t>(words[i]));
         out.emplace_back(0x603, static_cast<uint32_t>(start + i));
      }
      return out;
   }

   int32_t execute(uint32_t id, uint32_t timeoutMs)
   {
      return call(session_, "brenic_executeSubroutine", {{"subroutineId", id}, {"timeout", timeoutMs}})
          .status;
   }

   std::vector<uint8_t> user(uint64_t address, size_t size)
   {
      std::vector<uint8_t> bytes(size);
      loader_->userSpace().read(address, bytes.data(), size);
      return bytes;
   }

   qvsim::SessionId session_ = 0;
};

// A start (here a reset to 15) downloads the 6,366 words to 0..0x18DD, then the end-of-RAM word
// to 0x3FFF, each word as high, low, address, and nothing else to the local RAM.
TEST_F(SequencerRoadTest, AStartDownloadsThePackageAndTheEndOfRAMWord)
{
   const std::vector<uint64_t> words = defaultWords();
   ASSERT_EQ(words.size(), 6366u);
   mailbox().clearTransactions();
   ASSERT_EQ(reset(session_, 15), 0);
   std::vector<std::pair<uint16_t, uint32_t>> expected = ramTraffic(words, 0);
   const std::vector<std::pair<uint16_t, uint32_t>> end = ramTraffic({kEndOfRAMWord}, 0x3FFF);
   expected.insert(expected.end(), end.begin(), end.end());
   EXPECT_EQ(writes({std::begin(kLocalRamRegisters), std::end(kLocalRamRegisters)}), expected);
   for (uint32_t a = 0; a < 0x4000; ++a)
   {
      const uint64_t want = a < words.size() ? words[a] : a == 0x3FFF ? kEndOfRAMWord : 0;
      ASSERT_EQ(sequencer().ramWord(a), want) << std::hex << a;
   }
   EXPECT_EQ(sequencer().droppedAccesses(), 0u);
}

TEST_F(SequencerRoadTest, TheSubroutineListReachesUserMemory)
{
   EXPECT_EQ(call(session_, "brenic_getNumSubroutines").result(), 272u);
   const uint64_t ids = placeZeros(272 * 4);
   const uint64_t addresses = placeZeros(272 * 4);
   EXPECT_EQ(call(session_, "brenic_getSubroutines",
                  {{"subroutineIdsAddress", ids}, {"subroutineAddressesAddress", addresses},
                   {"subroutineCount", 272}})
                 .status,
             0);
   std::vector<uint32_t> gotIds(272), gotAddresses(272);
   loader_->userSpace().read(ids, gotIds.data(), 272 * 4);
   loader_->userSpace().read(addresses, gotAddresses.data(), 272 * 4);
   EXPECT_EQ(gotIds, std::vector<uint32_t>(qv5917_defaultSubroutineTables[1],
                                           qv5917_defaultSubroutineTables[1] + 272));
   EXPECT_EQ(gotAddresses, std::vector<uint32_t>(qv5917_defaultSubroutineTables[0],
                                                 qv5917_defaultSubroutineTables[0] + 272));
   EXPECT_EQ(std::make_pair(gotIds[0], gotAddresses[0]), std::make_pair(0xE45035F1u, 0u));
   EXPECT_EQ(std::make_pair(gotIds[1], gotAddresses[1]), std::make_pair(0x6BF2E8EEu, 1u));
   EXPECT_EQ(gotAddresses[271], 0x18D9u);

   // A wrong count or a null address copies nothing.
   const uint64_t fresh = placeZeros(272 * 4);
   struct Case
   {
      uint64_t idsAddress;
      uint64_t addressesAddress;
      uint32_t count;
      int32_t expected;
   };
   const Case cases[] = {
       {fresh, addresses, 271, -1074117870},
       {fresh, addresses, 273, -1074117870},
       {0, addresses, 272, -1074117871},
       {fresh, 0, 272, -1074117871},
   };
   for (const Case& c : cases)
   {
      EXPECT_EQ(call(session_, "brenic_getSubroutines",
                     {{"subroutineIdsAddress", c.idsAddress},
                      {"subroutineAddressesAddress", c.addressesAddress},
                      {"subroutineCount", c.count}})
                    .status,
                c.expected);
      EXPECT_EQ(user(fresh, 272 * 4), std::vector<uint8_t>(272 * 4, 0));
   }
}

// A known subroutine: its address and the source to the two software-general-use words, source 3
// bound to the trampoline (0x14F, priority 1) and forced; the board runs the trampoline, which
// calls the target, and the call returns once the source is idle. A second run of the same
// subroutine leaves the two words alone (their soft copies hold the values).
TEST_F(SequencerRoadTest, ExecuteSubroutineRunsTheTargetThroughTheTrampoline)
{
   const uint32_t id = qv5917_defaultSubroutineTables[1][10];
   const uint32_t address = qv5917_defaultSubroutineTables[0][10];
   const std::vector<std::pair<uint16_t, uint32_t>> bindAndForce = {
       {0x633, 0x14F}, {0x631, 0x13}, {0x1020, 1}, {0x1021, 3}};
   // The start-up program of level 14 ran on source 3 already: register 1 holds the source.
   std::vector<std::pair<uint16_t, uint32_t>> first = {{0x1580, address}};
   first.insert(first.end(), bindAndForce.begin(), bindAndForce.end());
   for (const auto& expected : {first, bindAndForce})
   {
      const uint64_t ended = sequencer().programsEnded();
      mailbox().clearTransactions();
      EXPECT_EQ(execute(id, 100), 0);
      EXPECT_EQ(writes(), expected);
      EXPECT_EQ(sequencer().programsEnded(), ended + 1);
      EXPECT_FALSE(sequencer().pending(3));
   }
   const qvsim::board::InterruptBinding binding = sequencer().binding(3);
   EXPECT_EQ(std::make_pair(binding.address, binding.priority), std::make_pair(0x14Fu, 1u));
}

// The sequencer's program decides: one that hangs leaves the source pending and the call answers
// the time-out code; a slow one is waited for within the time-out; an unknown ID configures and
// forces nothing.
TEST_F(SequencerRoadTest, ExecuteSubroutineAnswersTheOutcomeOfTheProgram)
{
   const uint32_t id = qv5917_defaultSubroutineTables[1][20];
   struct Case
   {
      const char* what;
      uint32_t id;
      bool hangs;
      uint64_t extraNs;
      uint32_t timeoutMs;
      int32_t expected;
      bool writes;
   };
   // A hung program stays hung across the driver's resets: the cases that leave the source idle
   // come first.
   const Case cases[] = {
       {"unknown ID", 0x12345678, false, 0, 5, kSubroutineNotFound, false},
       {"slow, within the time-out", id, false, 3000000, 10, 0, true},
       {"slow, past the time-out", id, false, 30000000, 10, kSubroutineTimeout, true},
       {"hangs", id, true, 0, 5, kSubroutineTimeout, true},
       {"hangs, time-out 0", id, true, 0, 0, kSubroutineTimeout, true},
   };
   for (const Case& c : cases)
   {
      SCOPED_TRACE(c.what);
      ASSERT_EQ(reset(session_, 15), 0);
      session_ = open();
      sequencer().setHangs(c.hangs);
      sequencer().setExtraNanoseconds(c.extraNs);
      mailbox().clearTransactions();
      EXPECT_EQ(execute(c.id, c.timeoutMs), c.expected);
      EXPECT_EQ(!writes().empty(), c.writes);
      EXPECT_EQ(sequencer().pending(3), c.expected == kSubroutineTimeout);
      sequencer().setHangs(false);
      sequencer().setExtraNanoseconds(0);
   }
}

// A run that waits with the longest time-out on a program that hangs does not hold a reset off:
// the wait sees the device's IO stop at its next test and ends with the session-invalidated
// code; the reset then brings the board up again.
TEST_F(SequencerRoadTest, ALongWaitDoesNotHoldOffAReset)
{
   const uint32_t id = qv5917_defaultSubroutineTables[1][10];
   sequencer().setHangs(true);
   const uint64_t started = sequencer().programsStarted();
   auto waiting = std::async(std::launch::async, [&] { return execute(id, 0xFFFFFFFFu); });
   ASSERT_TRUE(qvtest::eventually([&] { return sequencer().programsStarted() > started; }));
   // The reset's own programs hang as well: the start-up program fails level 14 after its
   // 5 s, once the waiter was let go.
   EXPECT_EQ(reset(open(), 15), kStartupTimeout);
   EXPECT_EQ(waiting.get(), kSessionInvalid);
   sequencer().setHangs(false);
   EXPECT_EQ(execute(id, 10), kSessionInvalid);
   EXPECT_EQ(reset(open(), 15), 0);
   session_ = open();
   EXPECT_EQ(execute(id, 10), 0);
}

// A run set going just before another session's reset suspends IO: its wait, on a program
// that hangs and with the longest time-out, begins with IO already suspended. It ends at its
// first test with the session-invalidated code, and the reset, which waits for it, goes on. The
// wait used to be cut only when IO stopped after it began, and then held the reset for its whole
// time-out (about 49 days of the board clock).
TEST_F(SequencerRoadTest, ARunWhoseWaitBeginsAfterAResetSuspendedIODoesNotHoldItOff)
{
   const uint32_t id = qv5917_defaultSubroutineTables[1][10];
   sequencer().setHangsAt(qv5917_defaultSubroutineTables[0][10]);
   const qvsim::SessionId resetter = open();
   {
      qvtest::HeldCall running([&] { return execute(id, 0xFFFFFFFFu); });
      ASSERT_TRUE(running.held());
      auto resetting = std::async(std::launch::async, [&] { return reset(resetter, 15); });
      ASSERT_TRUE(qvtest::eventually(
          [&] { return device_->getIOState() == nQVBRAL000::tDeviceCore::kIOStateSuspended; }));
      EXPECT_EQ(running.result("the run"), kSessionInvalid);
      EXPECT_EQ(qvtest::finishedWithin(resetting, 60, "the reset"), 0);
   }
   sequencer().clearHangsAt();
   session_ = open();
   EXPECT_EQ(execute(id, 10), 0);
}

// A package of the caller's: three words and one subroutine go to 0..2 and the end word to
// 0x3FFF at level 13; the list holds its one subroutine. The programs the start-up binds to
// sources 0 and 1 are missing from it, so level 14 fails. With those two in the package and the
// ignore flag, the missing start-up program (and trampoline) is forgiven and the board reaches
// 15, where running its subroutine finds no trampoline: nothing is configured or forced.
TEST_F(SequencerRoadTest, AUserPackageReplacesTheDefaultOne)
{
   const std::vector<uint64_t> words = {0x0000000000000001, 0x0000000000000002,
                                        0x1D8FFF0300000000};
   const CustomResetParameters p = userPackage(words, {0xCAFE0001}, {0});
   mailbox().clearTransactions();
   ASSERT_EQ(reset(session_, 15, &p), kSubroutineNotFound);
   EXPECT_EQ(setupLevel(open()), 13u);
   std::vector<std::pair<uint16_t, uint32_t>> expected = ramTraffic(words, 0);
   const std::vector<std::pair<uint16_t, uint32_t>> end = ramTraffic({kEndOfRAMWord}, 0x3FFF);
   expected.insert(expected.end(), end.begin(), end.end());
   EXPECT_EQ(writes({std::begin(kLocalRamRegisters), std::end(kLocalRamRegisters)}), expected);
   for (uint32_t a = 0; a < 3; ++a)
   {
      EXPECT_EQ(sequencer().ramWord(a), words[a]);
   }
   EXPECT_EQ(call(open(), "brenic_getNumSubroutines").result(), 1u);

   CustomResetParameters bound = userPackage(words, {0xBF901527, 0x486DE645, 0xCAFE0001}, {0, 1, 2});
   bound.ignoreBoardStartupFailure = 1;
   ASSERT_EQ(reset(open(), 15, &bound), 0);
   const qvsim::SessionId session = open();
   EXPECT_EQ(call(session, "brenic_getNumSubroutines").result(), 3u);
   mailbox().clearTransactions();
   EXPECT_EQ(call(session, "brenic_executeSubroutine", {{"subroutineId", 0xCAFE0001}, {"timeout", 5}})
                 .status,
             kSubroutineNotFound);
   EXPECT_TRUE(writes().empty());
}

// Some but not all of the five package inputs stop set-up at level 8; a package of 0x2000 words
// fits the reserved region, one of 0x2001 passes level 8 and is refused at level 13 with nothing
// written to the local RAM.
TEST_F(SequencerRoadTest, PackageParametersAreCheckedAtLevelsEightAndThirteen)
{
   const CustomResetParameters full = userPackage({0x1D8FFF0300000000}, {1}, {0});
   for (int zeroed = 0; zeroed < 5; ++zeroed)
   {
      CustomResetParameters p = full;
      uint64_t* fields[] = {&p.customSubroutineData, &p.customSubroutineDataWordCount,
                            &p.customSubroutineIds, &p.customSubroutineAddresses,
                            &p.customSubroutineCount};
      *fields[zeroed] = 0;
      EXPECT_EQ(reset(open(), 15, &p), kPartialPackage) << zeroed;
      EXPECT_EQ(setupLevel(open()), 7u) << zeroed;
   }
   struct Case
   {
      uint32_t words;
      int32_t expected;
      uint32_t level;
   };
   // The package lacks the start-up's programs: 0x2000 words pass level 13 and stop at 14.
   for (const Case& c :
        {Case{0x2000, kSubroutineNotFound, 13}, Case{0x2001, kInvalidParameter, 12}})
   {
      std::vector<uint64_t> words(c.words, 0);
      words.back() = 0x1D8FFF0300000000;
      const CustomResetParameters p = userPackage(words, {1}, {0});
      mailbox().clearTransactions();
      EXPECT_EQ(reset(open(), 15, &p), c.expected) << c.words;
      EXPECT_EQ(setupLevel(open()), c.level) << c.words;
      EXPECT_EQ(writes({0x603}).size(), c.level >= 13 ? c.words + 1u : 0u) << c.words;
   }
}

}  // namespace
}  // namespace board
