// Registrations as handles: a scoped registration holds exactly the name it added and removes
// it when it goes; a registration set registers an owner's members from one table of
// {name, member, lock}, stops at the first failure and removes what it holds.

#include <qvRegiTools/ScopedRegistration.h>

#include <gtest/gtest.h>

#include <string>

#include "dispatcher_fixture.h"
#include "qvtest.h"

namespace
{

using namespace regitools_test;

typedef qvregitools::ScopedRegistration<VersionedDispatcher> Handle;

TEST_F(DispatcherTest, AScopedRegistrationRemovesOnlyTheNameItAdded)
{
   Versioned first{"1.0.0d1", "1.0.0d1", 1};
   Versioned second{"1.0.0d1", "1.0.0d1", 2};
   VersionedDispatcher dispatcher;
   tStatus status;
   dispatcher.add("map", first, status);
   ASSERT_EQ(status.getCode(), 0);
   {
      // Adds that fail or never run hold nothing, so their handles remove nothing - not the
      // registration of the same name made by someone else.
      tStatus fatal;
      QV_SET_STATUS(fatal, -3);
      Handle skipped;
      skipped.add(dispatcher, "map", second, nullptr, fatal);
      EXPECT_FALSE(skipped.isRegistered());
      Handle refused;
      tStatus refusedStatus;
      refused.add(dispatcher, nullptr, second, nullptr, refusedStatus);
      EXPECT_EQ(refusedStatus.getCode(), -240031);
      EXPECT_FALSE(refused.isRegistered());

      Handle held;
      held.add(dispatcher, "other", second, nullptr, status);
      ASSERT_EQ(status.getCode(), 0);
      EXPECT_TRUE(held.isRegistered());
      EXPECT_EQ(listOf(dispatcher), "map\tother");
   }
   EXPECT_EQ(listOf(dispatcher), "map");
   EXPECT_EQ(lookUp<Versioned>(dispatcher, "map_Ver1.0.0d1", 0)->id, 1);

   Handle early;
   early.add(dispatcher, "early", second, nullptr, status);
   early.remove();
   early.remove();  // nothing held: nothing happens
   EXPECT_FALSE(early.isRegistered());
   EXPECT_EQ(listOf(dispatcher), "map");
}

// An owner of three objects, one of them reached by name under the owner's lock.
struct Owner
{
   Versioned plain{"1.0.0d1", "1.0.0d1", 1};
   Versioned locked{"1.0.0d1", "1.0.0d1", 2};
   struct
   {
      Versioned inner{"1.0.0d1", "1.0.0d1", 3};
   } nested;
   nQVBRAL000::tMutex lock{};

   typedef qvregitools::RegistrationSet<Owner, VersionedDispatcher, 3> Registrations;
   static const Registrations::Table kTable;
};

typedef Owner::Registrations::Row Row;

const Owner::Registrations::Table Owner::kTable = {
    {"plain", &Row::memberAt<&Owner::plain>, nullptr},
    {"locked", &Row::memberAt<&Owner::locked>, &Row::mutexAt<&Owner::lock>},
    {"inner", [](Owner& owner) -> Versioned& { return owner.nested.inner; }, nullptr},
};

TEST_F(DispatcherTest, ARegistrationSetRegistersItsTableInOrderAndRemovesWhatItHolds)
{
   Owner owner;
   tStatus status;
   owner.lock.create(status);
   VersionedDispatcher dispatcher;
   {
      Owner::Registrations set;
      set.add(dispatcher, owner, Owner::kTable, status);
      ASSERT_EQ(status.getCode(), 0);
      EXPECT_EQ(listOf(dispatcher), "plain\tlocked\tinner");
      nQVBRAL000::tMutex* plainMutex = nullptr;
      nQVBRAL000::tMutex* lockedMutex = nullptr;
      EXPECT_EQ(lookUp<Versioned>(dispatcher, "plain_Ver1.0.0d1", 0, &plainMutex), &owner.plain);
      EXPECT_EQ(lookUp<Versioned>(dispatcher, "locked_Ver1.0.0d1", 0, &lockedMutex), &owner.locked);
      EXPECT_EQ(lookUp<Versioned>(dispatcher, "inner_Ver1.0.0d1", 0), &owner.nested.inner);
      EXPECT_NE(plainMutex, &owner.lock);
      EXPECT_EQ(lockedMutex, &owner.lock);
      set.remove();
      EXPECT_EQ(listOf(dispatcher), "");
      set.remove();
   }

   // A row that fails stops the table there: what was registered before stays held and goes
   // with the set; nothing after it is registered.
   owner.locked.version = "1.0.0q1";
   {
      Owner::Registrations set;
      tStatus failed;
      set.add(dispatcher, owner, Owner::kTable, failed);
      EXPECT_EQ(failed.getCode(), -240008);
      EXPECT_EQ(listOf(dispatcher), "plain");
      EXPECT_TRUE(set[0].isRegistered());
      EXPECT_FALSE(set[1].isRegistered());
      EXPECT_FALSE(set[2].isRegistered());
   }
   EXPECT_EQ(listOf(dispatcher), "");
   // The borrowed lock stays its owner's.
   EXPECT_NE(owner.lock.mutex, nullptr);
   owner.lock.destroy();
}

}  // namespace
