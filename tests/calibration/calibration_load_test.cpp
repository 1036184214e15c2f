// Level 11 through the whole road: which calibration map a board's flash makes the loader
// take, every register the load leaves (bank by bank, against values computed from the flash
// bytes), the version rules, a value outside its conversion range, the noise waveform in the
// board's traffic, and the reload from the self-calibration map's soft copy through the ioctl.

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <thread>

#include <blocked_call.h>

#include "calibration_fixture.h"

namespace calibration_test
{
namespace
{

// The charge-balance offset of modulator 0 names the map that was loaded: each map of the
// default image holds its own (default 1000, factory 1100, external 1200, self 1300, so twice
// that after conversion M).
constexpr uint32_t kNone = 0;
constexpr uint32_t kDefaultLoaded = 2000;
constexpr uint32_t kFactoryLoaded = 2200;
constexpr uint32_t kExternalLoaded = 2400;
constexpr uint32_t kSelfLoaded = 2600;

struct ChoiceCase
{
   std::vector<std::string> profiles;
   uint32_t chargeBalance;
};

TEST_F(CalibrationLoadTest, TakesTheFirstMapWithAValidChecksumAndOverlappingVersions)
{
   const ChoiceCase cases[] = {
       {{}, kSelfLoaded},
       {{"self-corrupt"}, kExternalLoaded},
       {{"self-old"}, kExternalLoaded},
       {{"self-newer"}, kExternalLoaded},
       // oldest 1.0.0d5, version 1.0.0d12: overlaps 1.0.0d9 to 1.0.0d11.
       {{"self-wide"}, kSelfLoaded},
       {{"self-old", "external-corrupt"}, kFactoryLoaded},
       {{"self-corrupt", "external-old", "factory-corrupt"}, kDefaultLoaded},
       {{"self-corrupt", "external-corrupt", "factory-corrupt", "default-corrupt"}, kNone},
   };
   for (const ChoiceCase& c : cases)
   {
      std::string name;
      for (const std::string& p : c.profiles)
      {
         name += p + " ";
      }
      SCOPED_TRACE(name);
      start(qvsim::flashImageWithProfiles(c.profiles));
      EXPECT_EQ(setupLevel(), 15u);
      EXPECT_EQ(mailbox().isolatedWritten(kChannel + 0x120), c.chargeBalance);
      if (c.chargeBalance == kNone)
      {
         // Nothing loaded, no error, yet the noise waveform is written.
         const auto log = mailbox().transactions();
         EXPECT_EQ(std::count_if(log.begin(), log.end(),
                                 [](const qvsim::board::MailboxTransaction& t)
                                 { return t.write && t.address >= iso::kDesiredState; }),
                   0);
         EXPECT_EQ(std::count_if(log.begin(), log.end(),
                                 [](const qvsim::board::MailboxTransaction& t)
                                 { return t.write && t.address == kChannel + 0x311; }),
                   239);
      }
      restart();
   }
}

TEST_F(CalibrationLoadTest, LoadsEveryRegisterOfTheSelfMapBankByBank)
{
   start(qvsim::defaultFlashImage());
   ASSERT_EQ(setupLevel(), 15u);
   const std::vector<Expected> expected = expectedLoad(kSelfMap);
   ASSERT_EQ(expected.size(), 4u + 6 + 3 * 22 + 4 + 8 * 10 + 4 + 3);
   for (const Expected& e : expected)
   {
      EXPECT_EQ(held(e), e.value) << e.what << " word " << std::hex << e.word;
   }
   // The values differ between ranges, so a value written under the wrong range would show;
   // the default image's values are not all zero.
   EXPECT_NE(held({false, 0x16, 1, 0, ""}), held({false, 0x16, 3, 0, ""}));
   EXPECT_NE(held({false, 0x60, 1, 0, ""}), held({false, 0x60, 3, 0, ""}));
   // The last range each index register selected.
   EXPECT_EQ(mailbox().isolatedValue(iso::kDesiredState + 0x10), 1u);
   EXPECT_EQ(mailbox().isolatedValue(iso::kDesiredState + 0x2E), 3u);
   EXPECT_EQ(mailbox().isolatedValue(iso::kDesiredState + 0x25), 8u);
   EXPECT_EQ(mailbox().isolatedValue(iso::kDesiredState + 0x2F), 8u);
}

TEST_F(CalibrationLoadTest, VersionRulesOfTheCommonModeGainAndTheCalibratedZeros)
{
   start(qvsim::flashImageWithProfiles({"self-lowest", "open-loop-old"}));
   ASSERT_EQ(setupLevel(), 15u);
   ASSERT_EQ(version(kSelfMap), 0x1000009u);
   // The self map still loads (1.0.0d9 is accepted) but its common-mode gain is 0, and the
   // open-loop map older than 1.0.0d3 gives three zeros.
   EXPECT_EQ(mailbox().isolatedWritten(kChannel + 0x120), kSelfLoaded);
   for (uint16_t word : {0x160, 0x270, 0x271, 0x276})
   {
      EXPECT_EQ(mailbox().isolatedWritten(kChannel + word), 0u) << std::hex << word;
   }
   const auto log = mailbox().transactions();
   for (uint16_t word : {0x160, 0x270, 0x271, 0x276})
   {
      EXPECT_EQ(std::count_if(log.begin(), log.end(),
                              [&](const qvsim::board::MailboxTransaction& t)
                              { return t.write && t.address == kChannel + word; }),
                1)
          << "forced although 0 is the reset value: " << std::hex << word;
   }
   for (const Expected& e : expectedLoad(kSelfMap))
   {
      EXPECT_EQ(held(e), e.value) << e.what;
   }
}

TEST_F(CalibrationLoadTest, DefaultZerosReadMainPlusANinthOfVgnd)
{
   start(qvsim::defaultFlashImage());
   ASSERT_EQ(setupLevel(), 15u);
   // main 2^-8 and vgnd 2^-9: main + (vgnd / 9) = 2^16 + 3640 after conversion C, where
   // (main + vgnd) / 9 would give 10922.
   EXPECT_EQ(mailbox().isolatedWritten(kChannel + 0x270), 0x10000u);
   EXPECT_EQ(mailbox().isolatedWritten(kChannel + 0x271), 0x8000u);
   EXPECT_EQ(mailbox().isolatedWritten(kChannel + 0x276), 0x10000u + 3640u);
}

TEST_F(CalibrationLoadTest, NoiseWaveformFollowsTheLoad)
{
   start(qvsim::defaultFlashImage());
   ASSERT_EQ(setupLevel(), 15u);
   const auto log = mailbox().transactions();
   auto address = std::find_if(log.begin(), log.end(),
                               [](const qvsim::board::MailboxTransaction& t)
                               { return t.write && t.address == kChannel + 0x310; });
   ASSERT_NE(address, log.end());
   EXPECT_EQ(address->value & 0xFF, 0u);
   std::vector<uint32_t> samples;
   for (auto t = address + 1; t != log.end() && t->write && t->address == kChannel + 0x311; ++t)
   {
      samples.push_back(t->value & 0x3FFF);
   }
   ASSERT_EQ(samples.size(), 239u);
   EXPECT_EQ(samples[0], 0u);
   EXPECT_EQ(samples[1], 215u);
   EXPECT_EQ(samples[60], 8191u);
   EXPECT_EQ(samples[120], 16277u);
   EXPECT_EQ(samples[238], 16169u);
   // After the calibrated zeros, the load's last registers.
   const auto zeros = std::find_if(log.begin(), log.end(),
                                   [](const qvsim::board::MailboxTransaction& t)
                                   { return t.write && t.address == kChannel + 0x276; });
   EXPECT_LT(zeros, address);
}

struct FailureCase
{
   const char* profile;
   // Range-indexed words that must hold nothing: their whole range failed.
   std::vector<std::pair<uint16_t, unsigned>> untouched;
   // Words that were written before the failing value.
   std::vector<std::pair<uint16_t, unsigned>> written;
};

TEST_F(CalibrationLoadTest, ValueOutsideItsConversionFailsTheLevelBeforeItsGroupIsWritten)
{
   const FailureCase cases[] = {
       // Charge balance of modulator 2 negative: before any state-bank write.
       {"negative-charge-balance", {{0x19, 1}, {0x2A, 1}}, {}},
       // High-speed current gain of range 3 (element 2) at 8: range 3 stays empty, ranges 1
       // and 2 and every voltage range are loaded.
       {"value-out-of-range", {{0x25, 0}, {0x2A, 3}, {0x2B, 3}, {0x26, 3}, {0x16, 3}},
        {{0x19, 3}, {0x2A, 2}, {0x16, 2}}},
   };
   for (const FailureCase& c : cases)
   {
      SCOPED_TRACE(c.profile);
      start(qvsim::flashImageWithProfiles({c.profile}));
      EXPECT_EQ(setupLevel(), 10u);
      // The level's error answers every call that needs level 15.
      EXPECT_EQ(reload(1), kValueOutOfRange);
      const auto log = mailbox().transactions();
      if (std::string(c.profile) == "negative-charge-balance")
      {
         EXPECT_EQ(std::count_if(log.begin(), log.end(),
                                 [](const qvsim::board::MailboxTransaction& t)
                                 { return t.write && t.address >= iso::kDesiredState; }),
                   0);
         EXPECT_EQ(mailbox().isolatedWritten(kChannel + 0x121), kSelfLoaded);
         EXPECT_EQ(mailbox().isolatedWritten(kChannel + 0x122), 0u);
      }
      for (const auto& [word, range] : c.untouched)
      {
         if (range == 0)
         {
            // The current index register was written for ranges 1 and 2 only.
            EXPECT_EQ(mailbox().isolatedValue(iso::kDesiredState + word), 2u);
            continue;
         }
         EXPECT_EQ(held({false, word, range, 0, ""}), 0u) << std::hex << word << " r" << range;
      }
      const std::vector<Expected> expected = expectedLoad(kSelfMap);
      for (const auto& [word, range] : c.written)
      {
         const auto e = std::find_if(expected.begin(), expected.end(), [&](const Expected& x)
                                     { return !x.channel && x.word == word && x.range == range; });
         ASSERT_NE(e, expected.end());
         EXPECT_EQ(held(*e), e->value) << e->what;
         EXPECT_NE(e->value, 0u);
      }
      // No noise waveform after a failed load.
      EXPECT_EQ(std::count_if(log.begin(), log.end(),
                              [](const qvsim::board::MailboxTransaction& t)
                              { return t.write && t.address == kChannel + 0x311; }),
                0);
      restart();
   }
}

TEST_F(CalibrationLoadTest, ReloadTakesTheSelfMapSoftCopyUnchecked)
{
   // A corrupt self map: set-up loads the external map, the reload the self map all the same.
   start(qvsim::flashImageWithProfiles({"self-corrupt"}));
   ASSERT_EQ(setupLevel(), 15u);
   EXPECT_EQ(mailbox().isolatedWritten(kChannel + 0x120), kExternalLoaded);
   mailbox().clearTransactions();
   board->flash().clearTransactions();
   EXPECT_EQ(reload(1), 0);
   // The self map's corrupt value: 1 converts to 2.
   EXPECT_EQ(mailbox().isolatedWritten(kChannel + 0x120), 2u);
   image_ = qvsim::flashImageWithProfiles({"self-corrupt"});
   for (const Expected& e : expectedLoad(kSelfMap))
   {
      EXPECT_EQ(held(e), e.value) << e.what;
   }
   // Forced: every register again, then the 239 samples; the flash is not read.
   const auto log = mailbox().transactions();
   EXPECT_EQ(std::count_if(log.begin(), log.end(),
                           [](const qvsim::board::MailboxTransaction& t)
                           { return t.write && t.address == iso::kDesiredState + 0x16; }),
             8);
   EXPECT_EQ(std::count_if(log.begin(), log.end(),
                           [](const qvsim::board::MailboxTransaction& t)
                           { return t.write && t.address == kChannel + 0x311; }),
             239);
   EXPECT_EQ(board->flash().transactionCount(), 0u);
}

TEST_F(CalibrationLoadTest, ReloadOfAnOldSelfMapAnswersTheVersionCodeAndWritesNothing)
{
   start(qvsim::flashImageWithProfiles({"self-old"}));
   ASSERT_EQ(setupLevel(), 15u);
   EXPECT_EQ(mailbox().isolatedWritten(kChannel + 0x120), kExternalLoaded);
   mailbox().clearTransactions();
   EXPECT_EQ(reload(1), kVersionNotAccepted);
   for (const auto& t : mailbox().transactions())
   {
      EXPECT_FALSE(t.write) << std::hex << t.address;
   }
   // Masks other than channel 0 alone are refused before anything is written.
   for (uint64_t mask : {0ull, 2ull, 3ull})
   {
      EXPECT_EQ(reload(mask), kInvalidChannel) << mask;
   }
   for (const auto& t : mailbox().transactions())
   {
      EXPECT_FALSE(t.write) << std::hex << t.address;
   }
   // The session goes on: a good call afterwards.
   EXPECT_EQ(setupLevel(), 15u);
}

// The reload reads every value it loads as one, under the flash window's lock, before it writes
// its first register: another session's raw write that replaces the whole self map in one call
// (the external map's bytes over it), landing while the reload writes its registers, never
// leaves the firmware with some groups from one map and the rest from the other. The registers
// hold the self map as the reload read it; the next reload takes the new map whole.
TEST_F(CalibrationLoadTest, AReloadNeverLoadsAMixtureOfTheMapBeforeAndAfterAWholeMapWrite)
{
   start(qvsim::defaultFlashImage());
   ASSERT_EQ(setupLevel(), 15u);
   ASSERT_EQ(reload(1), 0);  // the reservation and a first reload: the self map's values
   ASSERT_EQ(mailbox().isolatedWritten(kChannel + 0x120), kSelfLoaded);
   const std::vector<uint8_t> external(image_.begin() + kExternalMap,
                                       image_.begin() + kExternalMap + 0x1000);
   const uint64_t source = loader->userSpace().place(external.data(), external.size());
   const uint64_t name = place("flashWindow");

   std::atomic<bool> started{false};
   std::atomic<bool> rawDone{false};
   std::atomic<bool> rawDoneWhileWriting{false};
   std::atomic<int32_t> rawStatus{1};
   std::thread raw;
   // At the reload's first register write, the other session rewrites the self map and gets
   // every chance to finish before the reload writes on.
   board->nonIsolatedFpga().onWrite(
       qvsim::board::Mailbox::kWriteData,
       [&](qvsim::board::Register&, const qvsim::board::WriteEvent&)
       {
          if (started.exchange(true))
          {
             return;
          }
          raw = std::thread(
              [&]
              {
                 rawStatus = call<calls::deviceWindow_set_In, calls::deviceWindow_set_Out>(
                     calls::kCode_deviceWindow_set, {name, 11, source, kSelfMap, 0x1000, 0});
                 rawDone = true;
              });
          // The write is a whole call of its own: on a loaded machine under a sanitizer it may
          // take far longer than the reload's other writes, and nothing here holds it back.
          rawDoneWhileWriting = qvtest::eventually([&] { return rawDone.load(); }, 10000);
       });
   EXPECT_EQ(reload(1), 0);
   board->nonIsolatedFpga().onWrite(qvsim::board::Mailbox::kWriteData, nullptr);
   ASSERT_TRUE(raw.joinable());
   raw.join();
   EXPECT_EQ(rawStatus.load(), 0);
   EXPECT_TRUE(rawDoneWhileWriting) << "the rewrite did not land during the reload's writes";
   for (const Expected& e : expectedLoad(kSelfMap))
   {
      EXPECT_EQ(held(e), e.value) << e.what;
   }

   // The next reload: the external map's bytes, every value.
   std::copy(external.begin(), external.end(), image_.begin() + kSelfMap);
   EXPECT_EQ(reload(1), 0);
   EXPECT_EQ(mailbox().isolatedWritten(kChannel + 0x120), kExternalLoaded);
   for (const Expected& e : expectedLoad(kSelfMap))
   {
      EXPECT_EQ(held(e), e.value) << e.what;
   }
}

}  // namespace
}  // namespace calibration_test
