// Channel reservations: at most one session holds a channel, a second reserve by the same
// session changes nothing, the bits go back through the session's cleanup list.

#include <dravk_Utilities/cleanupOperation/CleanupOperationComposite.h>
#include <dravk_Utilities/resourceReservation/ResourceReservation.h>
#include <dravk_Utilities/resourceReservation/ResourceReservationManager.h>

#include "lifecycle_fixture.h"

namespace lifecycle
{
namespace
{

class ReservationTest : public qvtest::KernelHeapTest
{
protected:
   tStatus status_;
   dravk::ResourceReservationManager manager_{kAlreadyReserved, kNotReserved, 1, kInvalidResource,
                                              status_};
   dravk::CleanupOperationComposite firstList_{4, status_};
   dravk::CleanupOperationComposite secondList_{4, status_};
   dravk::ResourceReservation first_{kNotReserved, &manager_, status_};
   dravk::ResourceReservation second_{kNotReserved, &manager_, status_};
};

TEST_F(ReservationTest, ASecondSessionWaitsUntilTheFirstCleansUp)
{
   ASSERT_TRUE(status_.isSuccess());
   tStatus status;
   first_.reserve(firstList_, 1, status);
   EXPECT_TRUE(status.isSuccess());
   EXPECT_TRUE(firstList_.contains(&first_));

   second_.reserve(secondList_, 1, status);
   EXPECT_EQ(status.getCode(), kAlreadyReserved);
   EXPECT_EQ(second_.getReservedResourcesBitmask(), 0u);
   EXPECT_FALSE(secondList_.contains(&second_));

   status.clear();
   firstList_.cleanup(status);
   firstList_.clear();
   EXPECT_TRUE(status.isSuccess());
   EXPECT_EQ(manager_.getReservedMask(), 0u);
   second_.reserve(secondList_, 1, status);
   EXPECT_TRUE(status.isSuccess());
   EXPECT_EQ(manager_.getReservedMask(), 1u);
   second_.release(secondList_, status);
   EXPECT_TRUE(status.isSuccess());
   EXPECT_FALSE(secondList_.contains(&second_));
}

TEST_F(ReservationTest, ASecondReserveBySameSessionIsRefusedAndChangesNothing)
{
   tStatus status;
   first_.reserve(firstList_, 1, status);
   ASSERT_TRUE(status.isSuccess());
   first_.reserve(firstList_, 1, status);
   EXPECT_EQ(status.getCode(), kAlreadyReserved);
   EXPECT_EQ(first_.getReservedResourcesBitmask(), 1u);
   EXPECT_EQ(manager_.getReservedMask(), 1u);
   EXPECT_EQ(firstList_.size(), 1u);
}

struct RefusalCase
{
   const char* name;
   uint64_t mask;
   int64_t code;
};

class ReservationRefusalTest : public ReservationTest,
                               public ::testing::WithParamInterface<RefusalCase>
{
};

TEST_P(ReservationRefusalTest, RefusesAndReservesNothing)
{
   tStatus status;
   first_.reserve(firstList_, GetParam().mask, status);
   EXPECT_EQ(status.getCode(), GetParam().code);
   EXPECT_EQ(manager_.getReservedMask(), 0u);
   EXPECT_EQ(first_.getReservedResourcesBitmask(), 0u);
   EXPECT_EQ(firstList_.size(), 0u);
}

INSTANTIATE_TEST_SUITE_P(Masks, ReservationRefusalTest,
                         ::testing::Values(RefusalCase{"OutsideTheValidMask", 2, kInvalidResource},
                                           RefusalCase{"PartlyOutside", 3, kInvalidResource}),
                         [](const ::testing::TestParamInfo<RefusalCase>& info)
                         { return std::string(info.param.name); });

TEST_F(ReservationTest, CheckReleaseAndCleanupRules)
{
   tStatus status;
   first_.checkReserved(0, status);
   EXPECT_TRUE(status.isSuccess());
   first_.checkReserved(1, status);
   EXPECT_EQ(status.getCode(), kNotReserved);

   // A release without a registered reservation: nothing to return, -52006 from the list.
   status.clear();
   first_.release(firstList_, status);
   EXPECT_EQ(status.getCode(), -52006);

   // Returning bits that are not held is refused by the manager and removes nothing.
   status.clear();
   manager_.release(1, status);
   EXPECT_EQ(status.getCode(), kNotReserved);

   // Cleanup returns the bits but stays registered; the caller clears the list.
   status.clear();
   first_.reserve(firstList_, 1, status);
   first_.cleanup(status);
   EXPECT_TRUE(status.isSuccess());
   EXPECT_EQ(manager_.getReservedMask(), 0u);
   EXPECT_TRUE(firstList_.contains(&first_));
   first_.cleanup(status);  // nothing held: nothing to return
   EXPECT_TRUE(status.isSuccess());
}

// When the cleanup cannot be registered, the bits go back: no channel stays held without a
// way to return it.
TEST_F(ReservationTest, AReservationWhoseCleanupCannotBeRegisteredHoldsNothing)
{
   dravk::CleanupOperationComposite emptyList(0, status_);
   tStatus status;
   {
      qvsim::faults::ScopedFault noMemory("malloc", 1);
      first_.reserve(emptyList, 1, status);
   }
   EXPECT_EQ(status.getCode(), -52000);
   EXPECT_EQ(manager_.getReservedMask(), 0u);
   EXPECT_EQ(first_.getReservedResourcesBitmask(), 0u);
   EXPECT_FALSE(emptyList.contains(&first_));
}

// The same through the board's calls: the second session is refused until the first one's
// cleanup call.
class SessionReservationTest : public LifecycleTest
{
};

TEST_F(SessionReservationTest, TheCleanupCallFreesTheChannelForAnotherSession)
{
   addBoard();
   const qvsim::SessionId first = open();
   const qvsim::SessionId second = open();
   EXPECT_EQ(reserve(first, 1), 0);
   EXPECT_EQ(checkReserved(first, 1), 0);
   EXPECT_NE(checkReserved(second, 1), 0);
   EXPECT_EQ(lastCallCode(), kNotReserved);
   EXPECT_NE(reserve(second, 1), 0);
   EXPECT_EQ(lastCallCode(), kAlreadyReserved);
   EXPECT_EQ(cleanup(first), 0);
   EXPECT_EQ(reserve(second, 1), 0);
   EXPECT_NE(reserve(first, 1), 0);
   EXPECT_EQ(lastCallCode(), kAlreadyReserved);
   close(second);
   EXPECT_EQ(reserve(first, 1), 0);
   close(first);
   EXPECT_EQ(device_->reservations().getReservedMask(), 0u);
}

}  // namespace
}  // namespace lifecycle
