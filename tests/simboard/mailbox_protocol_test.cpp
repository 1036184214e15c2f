// The isolated-FPGA mailbox accessor against the board's mailbox, through BAR 0 as the driver
// maps it: the words of a write and a read transaction, the two waits and their time-outs on
// the virtual clock, the fault bit with the board's hardware-state checkers (also a checker
// that uses the mailbox again), same-thread re-entry, and the offset bound.

#include <gtest/gtest.h>

#include <thread>

#include "niso_fixture.h"
#include "protocol_check.h"

using namespace simboard_test;
using namespace qvsim::board;

namespace
{

constexpr int64_t kNotReady = -1074116992;
constexpr int64_t kNoResponse = -1074116991;
constexpr uint64_t kHalfSecondNs = 500000ull * 1000ull;

class MailboxProtocolTest : public NisoBoardTest
{
protected:
   Mailbox& model() { return niso->mailbox(); }
   void defineIsolated(uint16_t address, uint32_t value)
   {
      model().defineIsolatedWord("w" + std::to_string(address), address, value);
   }
};

TEST_F(MailboxProtocolTest, AWriteAndAReadAreCompleteTransactions)
{
   defineIsolated(0x24, 0);
   tStatus status;
   mailbox->write32(0x24, 0xCAFEF00D, status);
   // Status poll, data word, then the address word that starts the isolated write.
   EXPECT_EQ(board->log(), (std::vector<BarAccess>{rd(kNiso + 0x200, 4, 0x20000),
                                                   wr(kNiso + 0x208, 4, 0xCAFEF00D),
                                                   wr(kNiso + 0x204, 4, 0x24)}));
   board->clearLog();
   EXPECT_EQ(mailbox->read32(0x24, status), 0xCAFEF00Du);
   EXPECT_EQ(board->log(), (std::vector<BarAccess>{
                               rd(kNiso + 0x200, 4, 0x20000), wr(kNiso + 0x204, 4, 0x10024),
                               rd(kNiso + 0x200, 4, 0x30000), rd(kNiso + 0x20C, 4, 0xCAFEF00D)}));
   EXPECT_EQ(status.getCode(), 0);
   EXPECT_EQ(model().isolatedValue(0x24), 0xCAFEF00Du);
   // The address soft copy is clean with offset and direction cleared.
   EXPECT_EQ(nisoMap->IsoRegAccessAddrRegType.getRegister() & 0x1FFFFu, 0u);
   EXPECT_FALSE(nisoMap->IsoRegAccessAddrRegType.isDirty());

   // A write of the value the data soft copy already holds still writes the data word.
   board->clearLog();
   mailbox->write32(0x24, 0xCAFEF00D, status);
   EXPECT_EQ(valuesAt(true, 0x208), std::vector<uint64_t>{0xCAFEF00D});
   // Isolated addresses name 32-bit words: consecutive addresses are different words.
   defineIsolated(0x25, 0);
   mailbox->write32(0x25, 0x1234, status);
   EXPECT_EQ(mailbox->read32(0x24, status), 0xCAFEF00Du);
   EXPECT_EQ(mailbox->read32(0x25, status), 0x1234u);
   // The largest offset the accessor admits.
   mailbox->write32(0xFFFF, 1, status);
   EXPECT_EQ(valuesAt(true, 0x204).back(), 0xFFFFu);
   EXPECT_EQ(status.getCode(), 0);
}

TEST_F(MailboxProtocolTest, TheSignatureOfTheIsolatedDesignReadsThroughTheMailbox)
{
   tStatus status;
   EXPECT_EQ(mailbox->read32(0x130, status), kIsolatedFpgaSignature);
   EXPECT_EQ(status.getCode(), 0);
   const std::vector<MailboxTransaction> t = niso->mailbox().transactions();
   ASSERT_EQ(t.size(), 1u);
   EXPECT_FALSE(t[0].write);
   EXPECT_EQ(t[0].address, 0x130u);
}

TEST_F(MailboxProtocolTest, ResponsesThatTakeTimeArePickedUpByTheGrowingPoll)
{
   defineIsolated(0x40, 0x1234);
   // The response comes 60 us after the request: the response poll reads the status at once,
   // then after sleeps of 5, 10, 20 and 40 us, so its fifth read (at 75 us) finds it.
   niso->mailbox().setLatency(60);
   tStatus status;
   const uint64_t start = qvsim::virtualTime();
   EXPECT_EQ(mailbox->read32(0x40, status), 0x1234u);
   EXPECT_EQ(status.getCode(), 0);
   EXPECT_EQ(valuesAt(false, 0x200).size(), 1u + 5u);
   EXPECT_GE(qvsim::virtualTime() - start, 75u * 1000u);
   EXPECT_LT(qvsim::virtualTime() - start, 100u * 1000u);
}

// With the log off (long runs) nothing is recorded, and accesses complete as with it on, also
// one whose log entry a clear took while it was in flight.
TEST_F(MailboxProtocolTest, TheLogIsOptionalAndAClearNeverLosesTheAccessInFlight)
{
   defineIsolated(0x40, 0x1234);
   defineIsolated(0x41, 0);
   tStatus status;
   model().setLogging(false);
   mailbox->write32(0x41, 0xBEEF, status);
   EXPECT_EQ(mailbox->read32(0x41, status), 0xBEEFu);
   EXPECT_EQ(status.getCode(), 0);
   EXPECT_TRUE(model().transactions().empty());

   model().setLogging(true);
   model().setLatency(60);
   // A raw read of 0x40 started by its address word, the log cleared under it, then its time.
   board->write(kNiso + Mailbox::kAddress, 4, Mailbox::kReadDirection | 0x40);
   model().clearTransactions();
   qvsim::advanceVirtualTime(100u * 1000u);
   EXPECT_EQ(board->read(kNiso + Mailbox::kStatus, 4) & (Mailbox::kResponseBit | Mailbox::kReadyBit),
             Mailbox::kResponseBit | Mailbox::kReadyBit);
   EXPECT_EQ(board->read(kNiso + Mailbox::kReadData, 4), 0x1234u);
   EXPECT_TRUE(model().transactions().empty());
   // The next access is recorded again, completed.
   EXPECT_EQ(mailbox->read32(0x40, status), 0x1234u);
   const std::vector<MailboxTransaction> t = model().transactions();
   ASSERT_EQ(t.size(), 1u);
   EXPECT_TRUE(t[0].completed);
   EXPECT_EQ(t[0].value, 0x1234u);
}

// The mailbox takes a new access only while it reports itself ready: an address or a data word
// written while an access is in flight is refused, and the access in flight completes with
// its own address and word.
TEST_F(MailboxProtocolTest, AnAccessStartedBeforeTheMailboxIsReadyIsRefused)
{
   defineIsolated(0x40, 0);
   defineIsolated(0x41, 0x4141);
   model().setLatency(60);
   qvtest::ExpectProtocolViolations refused;
   board->write(kNiso + Mailbox::kWriteData, 4, 0xAAAA5555);
   board->write(kNiso + Mailbox::kAddress, 4, 0x40);
   EXPECT_EQ(board->read(kNiso + Mailbox::kStatus, 4) & Mailbox::kReadyBit, 0u);
   board->write(kNiso + Mailbox::kWriteData, 4, 0x12345678);
   board->write(kNiso + Mailbox::kAddress, 4, Mailbox::kReadDirection | 0x41);
   qvsim::advanceVirtualTime(100u * 1000u);
   EXPECT_EQ(board->read(kNiso + Mailbox::kStatus, 4) & (Mailbox::kResponseBit | Mailbox::kReadyBit),
             Mailbox::kReadyBit);
   EXPECT_EQ(model().isolatedValue(0x40), 0xAAAA5555u);
   const std::vector<MailboxTransaction> t = model().transactions();
   ASSERT_EQ(t.size(), 1u);
   EXPECT_TRUE(t[0].write && t[0].completed);
   EXPECT_EQ(model().refusals(), 2u);
   ASSERT_EQ(refused.violations().size(), 2u);
   EXPECT_EQ(refused.violations()[0].block, "mailbox");
   EXPECT_EQ(refused.violations()[0].what,
             "data word 0x12345678 written while it was not ready (the write of 0x0040 in flight)");
   EXPECT_EQ(refused.violations()[1].what,
             "access to 0x0041 started while it was not ready (the write of 0x0040 in flight)");

   // Once ready again, the accessor's road is clean, also with the latency.
   tStatus status;
   EXPECT_EQ(mailbox->read32(0x41, status), 0x4141u);
   mailbox->write32(0x40, 7, status);
   EXPECT_EQ(mailbox->read32(0x40, status), 7u);
   EXPECT_EQ(status.getCode(), 0);
   EXPECT_EQ(refused.violations().size(), 2u);
}

struct TimeoutCase
{
   const char* name;
   bool neverReady;
   bool neverResponds;
   bool fault;
   int64_t code;
};

class MailboxTimeoutTest : public MailboxProtocolTest,
                           public ::testing::WithParamInterface<TimeoutCase>
{
};

TEST_P(MailboxTimeoutTest, AStuckMailboxEndsInItsTimeoutAfterHalfASecond)
{
   const TimeoutCase c = GetParam();
   defineIsolated(0x10, 0x600D);
   tStatus status;
   ASSERT_EQ(mailbox->read32(0x10, status), 0x600Du);
   niso->mailbox().setNeverReady(c.neverReady);
   niso->mailbox().setNeverResponds(c.neverResponds);
   niso->mailbox().setFault(c.fault);
   board->clearLog();

   const uint64_t start = qvsim::virtualTime();
   tStatus readStatus;
   // A failed read answers the read-data soft copy: the last value read.
   EXPECT_EQ(mailbox->read32(0x14, readStatus), 0x600Du);
   EXPECT_EQ(readStatus.getCode(), c.code);
   EXPECT_GE(qvsim::virtualTime() - start, kHalfSecondNs);
   EXPECT_LT(qvsim::virtualTime() - start, kHalfSecondNs + 200000000ull);

   // The mailbox stays busy (or faulty): a write then waits for ready in vain and writes
   // nothing.
   tStatus writeStatus;
   board->clearLog();
   mailbox->write32(0x10, 0xBAD, writeStatus);
   EXPECT_EQ(writeStatus.getCode(), kNotReady);
   EXPECT_TRUE(accesses(true).empty());
   EXPECT_EQ(checker.calls > 0, c.fault);
}

INSTANTIATE_TEST_SUITE_P(
    Knobs, MailboxTimeoutTest,
    ::testing::Values(TimeoutCase{"NeverReady", true, false, false, kNotReady},
                      TimeoutCase{"NeverResponds", false, true, false, kNoResponse},
                      TimeoutCase{"FaultWithoutCheckerError", false, false, true, kNotReady}),
    [](const ::testing::TestParamInfo<TimeoutCase>& info) { return info.param.name; });

TEST_F(MailboxProtocolTest, AFaultThatACheckerReportsEndsTheAccessAtOnce)
{
   niso->mailbox().setFault(true);
   checker.code = -1074116981;
   tStatus status;
   const uint64_t start = qvsim::virtualTime();
   EXPECT_EQ(mailbox->read32(0x130, status), 0u);  // nothing read yet: the soft copy
   EXPECT_EQ(status.getCode(), -1074116981);
   EXPECT_EQ(checker.calls, 1);
   EXPECT_LT(qvsim::virtualTime() - start, 2000u * 1000u);
   EXPECT_TRUE(valuesAt(true, 0x204).empty());
}

TEST_F(MailboxProtocolTest, ACheckerThatUsesTheMailboxDuringAFaultDoesNotRecurse)
{
   niso->mailbox().setFault(true);
   int nestedResults = 0;
   checker.action = [&](tStatus& status)
   {
      // The checker reads the isolated error block through the same accessor.
      mailbox->read32(0x41, status);
      ++nestedResults;
   };
   tStatus status;
   mailbox->read32(0x130, status);
   EXPECT_EQ(status.getCode(), kNotReady);
   EXPECT_EQ(checker.calls, 1);  // the nested poll did not run the checkers again
   EXPECT_EQ(nestedResults, 1);
   EXPECT_TRUE(valuesAt(true, 0x204).empty());
}

TEST_F(MailboxProtocolTest, ANestedTransactionCannotTakeTheOuterResponse)
{
   // The fault bit shows while the outer read waits for its response, and clears while the
   // checkers run; the checker's own access must not start a transaction of its own.
   defineIsolated(0x50, 0x5050);
   defineIsolated(0x60, 0x6060);
   niso->mailbox().setLatency(20);
   {
      std::lock_guard<qvsim::board::BoardLock> guard(board->lock());
      Register& statusRegister = niso->at(Mailbox::kStatus);
      const auto modelHook = statusRegister.definition().onRead;
      statusRegister.setOnRead(
          [this, modelHook](Register& reg)
          {
             modelHook(reg);
             if (niso->mailbox().transactions().size() == 1 && (reg.value() & 0x20000u) == 0)
             {
                niso->mailbox().setFault(true);
             }
          });
   }
   checker.action = [&](tStatus& status)
   {
      niso->mailbox().setFault(false);
      mailbox->read32(0x60, status);
   };
   tStatus status;
   mailbox->read32(0x50, status);
   EXPECT_EQ(status.getCode(), kNotReady);
   EXPECT_EQ(checker.calls, 1);
   EXPECT_EQ(valuesAt(true, 0x204), std::vector<uint64_t>{0x10050});
   EXPECT_EQ(niso->mailbox().transactions().size(), 1u);
}

TEST_F(MailboxProtocolTest, TheSameThreadReentersWhileItHoldsTheMutex)
{
   nQVBRAL000::tMutex& mutex = mailbox->getMutex();
   mutex.acquire();
   tStatus status;
   EXPECT_EQ(mailbox->read32(0x130, status), kIsolatedFpgaSignature);
   mailbox->write32(0x148, 7, status);
   EXPECT_EQ(status.getCode(), 0);
   EXPECT_EQ(mutex.count, 1);
   mutex.release();
   EXPECT_EQ(mutex.count, 0);
   EXPECT_EQ(mutex.mutexOwner, nullptr);
}

TEST_F(MailboxProtocolTest, AnotherThreadWaitsForTheTransaction)
{
   nQVBRAL000::tMutex& mutex = mailbox->getMutex();
   mutex.acquire();
   std::atomic<bool> done{false};
   std::thread other(
       [&]
       {
          tStatus status;
          mailbox->write32(0x148, 9, status);
          done = true;
       });
   for (int i = 0; i < 50 && !done; ++i)
   {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
   }
   EXPECT_FALSE(done);
   EXPECT_TRUE(valuesAt(true, 0x204).empty());
   mutex.release();
   other.join();
   EXPECT_TRUE(done);
   EXPECT_EQ(model().isolatedValue(0x148), 9u);
}

TEST_F(MailboxProtocolTest, AnErrorOnEntryTouchesNothing)
{
   tStatus failed;
   failed.setCode(-52005, "qv5917_driver", "x", 1);
   EXPECT_EQ(mailbox->read32(0x130, failed), 0xFFFFFFFFu);
   mailbox->write32(0x130, 1, failed);
   EXPECT_TRUE(board->log().empty());
   EXPECT_EQ(mailbox->getMutex().count, 0);
   EXPECT_EQ(failed.getCode(), -52005);
}

TEST_F(MailboxProtocolTest, AnOffsetBeyondSixteenBitsHalts)
{
   tStatus status;
   std::string text;
   EXPECT_TRUE(qvtest::haltsOnce([&] { mailbox->write32(0x10000, 1, status); }, &text));
   EXPECT_NE(text.find("static_cast<T2>(castValue)"), std::string::npos) << text;
   // The halt left the mutex held by this thread; release it for the teardown.
   while (mailbox->getMutex().count > 0)
   {
      mailbox->getMutex().release();
   }
}

}  // namespace
