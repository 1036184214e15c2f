// The main measure unit shared by two sessions on the whole road: the undo a session's arm leaves
// in its cleanup list disarms only the arm that session made. The unit is one for the whole board;
// its calls need the channel's reservation, but an arm's undo can outlive the reservation (a
// cleanup call of the same session on another thread gives the channel back while the arm is
// still under way), and another session may then reserve the channel and arm the unit itself.

#include <string>
#include <utility>
#include <vector>

#include <call_beside.h>
#include <qvsim/sync.h>

#include "board_fixture.h"

namespace board
{
namespace
{

using Traffic = std::vector<std::pair<uint16_t, uint32_t>>;

constexpr uint16_t kUnitControl = 0x1300;  // unit 0
constexpr uint32_t kDisarm = 1u << 1;
constexpr uint32_t kClearOverflow = 1u << 4;
constexpr int32_t kNotHeld = -52006;

class MeasureUnitSharingTest : public BoardTest
{
protected:
   qvsim::board::Mailbox& mailbox() { return board_->nonIsolatedFpga().mailbox(); }
   qvsim::board::IsolatedMeasure& measure() { return board_->nonIsolatedFpga().isolatedMeasure(); }

   // The mailbox's writes to unit 0's control word since the last look.
   Traffic unitWrites()
   {
      Traffic out;
      for (const auto& t : mailbox().transactions())
      {
         if (t.write && t.address == kUnitControl)
         {
            out.emplace_back(t.address, t.value);
         }
      }
      mailbox().clearTransactions();
      return out;
   }

   int32_t reserve(qvsim::SessionId s)
   {
      return call(s, "dravk_reserveResources", {{"resources", 1}}).status;
   }
   int32_t arm(qvsim::SessionId s) { return call(s, "measureUnit_arm", {{"channel", 0}}).status; }
   int32_t resetUnit(qvsim::SessionId s)
   {
      return call(s, "measureUnit_reset", {{"channel", 0}}).status;
   }
   int32_t cleanupCall(qvsim::SessionId s) { return call(s, "dravk_cleanup").status; }
   uint64_t reservedMask() { return device_->getResourceReservationManager().getReservedMask(); }

   // The lock of the session's cleanup list: the first kernel mutex a cleanup call of the
   // session goes for. The call empties the session's list.
   nQVOXM_tMutex cleanupListLock(qvsim::SessionId s)
   {
      nQVOXM_tMutex first = nullptr;
      qvsim::setBeforeMutexAcquireHook(
          [&](nQVOXM_tMutex mutex)
          {
             if (first == nullptr)
             {
                first = mutex;
             }
          });
      EXPECT_EQ(cleanupCall(s), 0);
      qvsim::setBeforeMutexAcquireHook(nullptr);
      return first;
   }

   // The session reserves the channel and arms the unit, and a cleanup call of its own on
   // another thread runs just before the arm registers its undo: the channel goes back and the
   // undo lands in the emptied list. The unit stays armed with the session's undo, and the
   // channel is free for another session.
   void armWhileACleanupGivesTheChannelBack(qvsim::SessionId s)
   {
      const nQVOXM_tMutex listLock = cleanupListLock(s);
      ASSERT_NE(listLock, nullptr);
      ASSERT_EQ(reserve(s), 0);
      const qvtest::BesidePair pair = qvtest::runBeside(
          [&] { return arm(s); }, [&](nQVOXM_tMutex mutex) { return mutex == listLock; },
          [&] { return cleanupCall(s); });
      ASSERT_TRUE(pair.inside);
      ASSERT_EQ(pair.call, 0);
      ASSERT_EQ(pair.beside, 0);
      ASSERT_EQ(reservedMask(), 0u);
      ASSERT_TRUE(measure().unitArmed(0));
   }
};

// The first session's arm outlives its reservation; the second session reserves the channel and
// arms the unit again, over the first arm or after its own reset of it. The first session's close
// or cleanup call then leaves the second session's armed unit alone, and the second session's
// close disarms it. With no arm after its own, the first session's undo still disarms the unit.
TEST_F(MeasureUnitSharingTest, AnEarlierArmersCloseLeavesALaterArmersUnitAlone)
{
   enum class Then
   {
      kNothing,      // nobody arms the unit after the first session
      kArmedAgain,   // the second session arms the armed unit
      kResetAndArm,  // the second session resets it (not its arm) and arms it
   };
   struct Case
   {
      const char* what;
      Then then;
   };
   const Case cases[] = {{"no later arm", Then::kNothing},
                         {"armed again by the other", Then::kArmedAgain},
                         {"reset and armed by the other", Then::kResetAndArm}};
   const Traffic disarm = {{kUnitControl, kDisarm}, {kUnitControl, kClearOverflow}};
   for (bool byClose : {true, false})
   {
      for (const Case& c : cases)
      {
         SCOPED_TRACE(std::string(byClose ? "close, " : "cleanup call, ") + c.what);
         const qvsim::SessionId first = open();
         const qvsim::SessionId later = open();
         armWhileACleanupGivesTheChannelBack(first);
         if (HasFatalFailure())
         {
            return;
         }
         ASSERT_EQ(reserve(later), 0);
         if (c.then == Then::kResetAndArm)
         {
            // Not its arm: the unit is disarmed, and the reset answers that it held no undo.
            EXPECT_EQ(resetUnit(later), kNotHeld);
            EXPECT_FALSE(measure().unitArmed(0));
         }
         if (c.then != Then::kNothing)
         {
            ASSERT_EQ(arm(later), 0);
         }
         unitWrites();
         if (byClose)
         {
            close(first);
         }
         else
         {
            ASSERT_EQ(cleanupCall(first), 0);
         }
         if (c.then == Then::kNothing)
         {
            EXPECT_EQ(unitWrites(), disarm);
            EXPECT_FALSE(measure().unitArmed(0));
         }
         else
         {
            EXPECT_TRUE(unitWrites().empty());
            EXPECT_TRUE(measure().unitArmed(0));
         }
         close(later);
         EXPECT_EQ(unitWrites(), c.then == Then::kNothing ? Traffic{} : disarm);
         EXPECT_FALSE(measure().unitArmed(0));
         if (!byClose)
         {
            close(first);
         }
         EXPECT_TRUE(unitWrites().empty());
      }
   }
}

}  // namespace
}  // namespace board
