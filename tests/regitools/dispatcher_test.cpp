// Registrations and name-keyed dispatchers: insertion order, first-wins lookup, removal, the name
// exports, failures while adding, the lookup by a name in a caller's user buffer and the
// lookup-and-run of one operation.

#include <qvRegiTools/Dispatcher.h>

#include <gtest/gtest.h>

#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include <qvoxm/thread.h>
#include <qvsim/faults.h>
#include <qvsim/usermem.h>

#include "dispatcher_fixture.h"
#include "qvtest.h"

namespace
{

using namespace regitools_test;

TEST_F(DispatcherTest, EmptyDispatcher)
{
   PlainDispatcher dispatcher;
   EXPECT_EQ(dispatcher.getNumberOfRegistrations(), 0u);
   EXPECT_EQ(dispatcher.getSizeOfRegistrationList(), 1u);
   EXPECT_EQ(listOf(dispatcher), "");

   char buffer[64];
   std::memset(buffer, 0x5a, sizeof(buffer));
   tStatus status;
   dispatcher.getRegistrationNames(buffer, status);
   EXPECT_EQ(status.getCode(), 0);
   EXPECT_EQ(buffer[0], 0x5a);

   dispatcher.getRegistrationNames(nullptr, status);
   EXPECT_EQ(status.getCode(), qvregitools::kStatusNullPointer);
   EXPECT_EQ(lookUp<Plain>(dispatcher, "x", -240024), nullptr);
}

TEST_F(DispatcherTest, InsertionOrderAndTheFirstOfARepeatedNameWins)
{
   Plain a1{1}, b{2}, a2{3}, c{4};
   PlainDispatcher dispatcher;
   tStatus status;
   dispatcher.add("A", a1, status);
   dispatcher.add("B", b, status);
   dispatcher.add("A", a2, status);
   dispatcher.add("C", c, status);
   ASSERT_EQ(status.getCode(), 0);
   EXPECT_EQ(dispatcher.getNumberOfRegistrations(), 4u);
   EXPECT_EQ(listOf(dispatcher), "A\tB\tA\tC");
   EXPECT_EQ(dispatcher.getSizeOfRegistrationList(), 8u);

   EXPECT_EQ(lookUp<Plain>(dispatcher, "A", 0), &a1);
   dispatcher.remove("A", status);
   EXPECT_EQ(status.getCode(), 0);
   EXPECT_EQ(lookUp<Plain>(dispatcher, "A", 0), &a2);
   EXPECT_EQ(listOf(dispatcher), "B\tA\tC");
   dispatcher.remove("A");
   EXPECT_EQ(lookUp<Plain>(dispatcher, "A", -240024), nullptr);
   EXPECT_EQ(listOf(dispatcher), "B\tC");
   EXPECT_EQ(a1.id + a2.id, 4);  // objects are never touched
}

TEST_F(DispatcherTest, LookupIsExactAndCaseSensitive)
{
   Plain triggers{1}, trig{2};
   PlainDispatcher dispatcher;
   tStatus status;
   dispatcher.add("Triggers", triggers, status);
   dispatcher.add("Trig", trig, status);
   ASSERT_EQ(status.getCode(), 0);

   EXPECT_EQ(lookUp<Plain>(dispatcher, "Triggers", 0), &triggers);
   EXPECT_EQ(lookUp<Plain>(dispatcher, "Trig", 0), &trig);
   for (const char* miss : {"triggers", "TRIGGERS", "Trigger", "Triggers ", " Triggers", "T", ""})
   {
      EXPECT_EQ(lookUp<Plain>(dispatcher, miss, -240024), nullptr) << miss;
   }
   // The object form writes its out-pointer once the lookup has run.
   EXPECT_EQ(lookUp<Plain>(dispatcher, nullptr, -240031), nullptr);
}

TEST_F(DispatcherTest, EachRegistrationHasItsOwnRecursiveMutex)
{
   Versioned one{"1.0.0d1", "1.0.0d1"}, two{"1.0.0d1", "1.0.0d1"};
   VersionedDispatcher dispatcher;
   tStatus status;
   dispatcher.add("one", one, status);
   dispatcher.add("two", two, status);
   nQVBRAL000::tMutex* m1 = nullptr;
   nQVBRAL000::tMutex* m1again = nullptr;
   nQVBRAL000::tMutex* m2 = nullptr;
   lookUp<Versioned>(dispatcher, "one_Ver1.0.0d1", 0, &m1);
   lookUp<Versioned>(dispatcher, "one_Ver1.0.0d1", 0, &m1again);
   lookUp<Versioned>(dispatcher, "two_Ver1.0.0d1", 0, &m2);
   ASSERT_NE(m1, nullptr);
   EXPECT_EQ(m1, m1again);
   EXPECT_NE(m1, m2);
   // The dispatcher does not take the mutex; it is recursive for its holder.
   EXPECT_EQ(m1->count, 0);
   m1->acquire();
   m1->acquire();
   EXPECT_EQ(m1->count, 2);
   m1->release();
   m1->release();
   EXPECT_EQ(m1->mutexOwner, nullptr);

   // The wrapper form hands out the registration itself.
   qvregitools::RegistrationWrapper<Versioned>* registration = nullptr;
   dispatcher.getRegistration("two_Ver1.0.0d1", &registration, status, nullptr);
   ASSERT_NE(registration, nullptr);
   EXPECT_EQ(registration->getObject(), &two);
   EXPECT_TRUE(registration->getSupportsVersioning());
   EXPECT_EQ(registration->getVersion(), qvregitools::Version("1.0.0d1", status));
   EXPECT_EQ(&registration->getMutex(), m2);
}

TEST_F(DispatcherTest, ARegistrationCanBorrowItsOwnersLock)
{
   tStatus status;
   nQVBRAL000::tMutex ownersLock;
   ownersLock.create(status);
   qvsim::faults::clear("createMutex");
   {
      Versioned one{"1.0.0d1", "1.0.0d1"}, two{"1.0.0d1", "1.0.0d1"}, own{"1.0.0d1", "1.0.0d1"};
      VersionedDispatcher dispatcher;
      dispatcher.add("one", one, ownersLock, status);
      dispatcher.add("two", two, ownersLock, status);
      dispatcher.add("own", own, status);
      ASSERT_EQ(status.getCode(), 0);
      // Two borrowing registrations create no mutex; the third creates its own.
      EXPECT_EQ(qvsim::faults::calls("createMutex"), 1u);
      nQVBRAL000::tMutex* m1 = nullptr;
      nQVBRAL000::tMutex* m2 = nullptr;
      nQVBRAL000::tMutex* m3 = nullptr;
      lookUp<Versioned>(dispatcher, "one_Ver1.0.0d1", 0, &m1);
      lookUp<Versioned>(dispatcher, "two_Ver1.0.0d1", 0, &m2);
      lookUp<Versioned>(dispatcher, "own_Ver1.0.0d1", 0, &m3);
      EXPECT_EQ(m1, &ownersLock);
      EXPECT_EQ(m2, &ownersLock);
      EXPECT_NE(m3, &ownersLock);

      // A failed add deletes the wrapper and leaves the owner's lock alone.
      tStatus failed;
      dispatcher.add(nullptr, one, ownersLock, failed);
      EXPECT_EQ(failed.getCode(), -240031);
      dispatcher.remove("one", status);
   }
   // Removing and destroying the registrations leave the borrowed lock to its owner.
   EXPECT_NE(ownersLock.mutex, nullptr);
   ownersLock.destroy();
}

TEST_F(DispatcherTest, FailedAddsLeaveTheListUnchanged)
{
   Versioned good{"1.0.0d1", "1.0.0d1"};
   Versioned badVersion{"1.0.0q1", "1.0.0d1"};
   Versioned badOldest{"1.0.0d1", "1.0"};
   VersionedDispatcher dispatcher;
   tStatus status;
   dispatcher.add("good", good, status);
   ASSERT_EQ(status.getCode(), 0);

   struct Case
   {
      const char* name;
      Versioned* object;
      int64_t code;
   } cases[] = {
       {nullptr, &good, -240031},
       {"badVersion", &badVersion, -240008},
       {"badOldest", &badOldest, -240008},
   };
   for (const Case& c : cases)
   {
      tStatus s;
      dispatcher.add(c.name, *c.object, s);
      EXPECT_EQ(s.getCode(), c.code);
      EXPECT_EQ(listOf(dispatcher), "good");
   }

   // A fatal status adds nothing.
   tStatus failed;
   QV_SET_STATUS(failed, -3);
   dispatcher.add("other", good, failed);
   EXPECT_EQ(failed.getCode(), -3);
   EXPECT_EQ(dispatcher.getNumberOfRegistrations(), 1u);
}

TEST_F(DispatcherTest, OutOfMemoryWhileAddingOrLookingUpLeavesNothingBehind)
{
   Versioned object{"2.0.0f3", "1.0.0f1"};
   for (const char* point : {"malloc", "createMutex"})
   {
      for (uint64_t n = 1;; ++n)
      {
         VersionedDispatcher dispatcher;
         tStatus status;
         dispatcher.add("first", object, status);
         ASSERT_EQ(status.getCode(), 0);
         qvsim::faults::failNth(point, n);
         dispatcher.add("second", object, status);
         const bool failed = qvsim::faults::failures(point) != 0;
         qvsim::faults::clear(point);
         if (!failed)
         {
            EXPECT_EQ(status.getCode(), 0);
            EXPECT_EQ(listOf(dispatcher), "first\tsecond");
            break;
         }
         EXPECT_EQ(status.getCode(), -52000) << point << " " << n;
         EXPECT_EQ(listOf(dispatcher), "first") << point << " " << n;
      }
   }

   // A lookup reads the name in place: it needs no memory.
   VersionedDispatcher dispatcher;
   tStatus status;
   dispatcher.add("first", object, status);
   qvsim::faults::failAlways("malloc");
   EXPECT_EQ(lookUp<Versioned>(dispatcher, "first_Ver2.0.0f3", 0), &object);
   qvsim::faults::clearAll();
}

TEST_F(DispatcherTest, RemoveForms)
{
   Plain a{1}, b{2};
   PlainDispatcher dispatcher;
   tStatus status;
   dispatcher.add("a", a, status);
   dispatcher.add("b", b, status);

   // Plain form: nothing for unknown or null names, nothing reported.
   EXPECT_EQ(dispatcher.remove("zz"), nullptr);
   EXPECT_EQ(dispatcher.remove(nullptr), nullptr);
   EXPECT_EQ(dispatcher.getNumberOfRegistrations(), 2u);

   // Status form.
   tStatus s1;
   dispatcher.remove("zz", s1);
   EXPECT_EQ(s1.getCode(), -240024);
   tStatus s2;
   dispatcher.remove(nullptr, s2);
   EXPECT_EQ(s2.getCode(), -240031);
   EXPECT_EQ(listOf(dispatcher), "a\tb");

   // It removes whatever the status already holds (the leak check sees the wrapper go).
   tStatus failed;
   QV_SET_STATUS(failed, -9);
   dispatcher.remove("a", failed);
   EXPECT_EQ(failed.getCode(), -9);
   EXPECT_EQ(listOf(dispatcher), "b");
}

TEST_F(DispatcherTest, NameSlotsAndList)
{
   const std::string name63(63, 'x');
   const std::string name64(64, 'y');
   const std::string name70 = std::string(64, 'z') + "tail!!";
   Plain o1, o2, o3, o4, o5;
   PlainDispatcher dispatcher;
   tStatus status;
   dispatcher.add("short", o1, status);
   dispatcher.add(name63.c_str(), o2, status);
   dispatcher.add(name64.c_str(), o3, status);
   dispatcher.add(name70.c_str(), o4, status);
   dispatcher.add("", o5, status);
   ASSERT_EQ(status.getCode(), 0);

   std::vector<char> buffer(5 * 64, '\xAA');
   dispatcher.getRegistrationNames(buffer.data(), status);
   ASSERT_EQ(status.getCode(), 0);
   // Slot 0: the name and its terminator; the bytes after it are not written.
   EXPECT_EQ(std::string(buffer.data(), 6), std::string("short\0", 6));
   EXPECT_EQ(buffer[6], '\xAA');
   // 63 characters end with a zero in the slot's last byte.
   EXPECT_EQ(std::string(buffer.data() + 64, 63), name63);
   EXPECT_EQ(buffer[127], '\0');
   // 64 characters or more fill the slot without a terminator.
   EXPECT_EQ(std::string(buffer.data() + 128, 64), name64);
   EXPECT_EQ(std::string(buffer.data() + 192, 64), name70.substr(0, 64));
   // The empty name writes just its terminator.
   EXPECT_EQ(buffer[256], '\0');
   EXPECT_EQ(buffer[257], '\xAA');

   const std::string expected = "short\t" + name63 + "\t" + name64 + "\t" + name70 + "\t";
   EXPECT_EQ(listOf(dispatcher), expected);
   EXPECT_EQ(dispatcher.getSizeOfRegistrationList(), expected.size() + 1);

   // A fatal status empties the string and writes nothing else.
   qvhtl::BasicString<char> list("old", status);
   tStatus failed;
   QV_SET_STATUS(failed, -1);
   dispatcher.getRegistrationList(list, failed);
   EXPECT_EQ(list.length(), 0u);
}

TEST_F(DispatcherTest, DestructionDeletesEveryWrapperButNoObject)
{
   Versioned a{"1.0.0d1", "1.0.0d1", 7};
   {
      VersionedDispatcher dispatcher;
      tStatus status;
      dispatcher.add("a", a, status);
      dispatcher.add("a", a, status);
      dispatcher.add("with\ttab", a, status);
      ASSERT_EQ(status.getCode(), 0);
   }
   // The fixture checks that no kernel-heap block is left.
   EXPECT_EQ(a.id, 7);
}

// ---------------------------------------------------------------------------------------
// Lookup by a name in the caller's user buffer.
// ---------------------------------------------------------------------------------------

class UserNameLookupTest : public DispatcherTest
{
protected:
   void SetUp() override
   {
      DispatcherTest::SetUp();
      dispatcher_.emplace();
      tStatus status;
      dispatcher_->add("QuelvarNisoFpgaRegMap", map_, status);
      ASSERT_EQ(status.getCode(), 0);
   }

   void TearDown() override
   {
      dispatcher_.reset();
      DispatcherTest::TearDown();
   }

   Versioned* lookUpUser(uint64_t address, uint64_t length, int64_t expectedCode,
                         nQVBRAL000::tMutex** mutex = nullptr)
   {
      tStatus status;
      Versioned* object = reinterpret_cast<Versioned*>(0x2);
      dispatcher_->getRegistration(nQVBRAL000::tEventDescriptor(), address, length, &object, status,
                                   mutex);
      EXPECT_EQ(status.getCode(), expectedCode) << "length " << length;
      return object;
   }

   qvsim::UserSpace space_;
   qvsim::UserSpace::Scope scope_{&space_};
   Versioned map_{"4.6.0f106", "4.0.0f1"};
   std::optional<VersionedDispatcher> dispatcher_;
};

TEST_F(UserNameLookupTest, NameIsReadFromTheCallersBuffer)
{
   const std::string name = "QuelvarNisoFpgaRegMap_Ver4.6.0f106";
   const uint64_t address = space_.place(name.data(), name.size());
   nQVBRAL000::tMutex* mutex = nullptr;
   EXPECT_EQ(lookUpUser(address, name.size(), 0, &mutex), &map_);
   EXPECT_NE(mutex, nullptr);

   // Only nameLength bytes count; a zero byte among them ends the name.
   const std::string padded = std::string("QuelvarNisoFpgaRegMap_Ver4.6.0f106\0garbage", 42);
   const uint64_t paddedAddress = space_.place(padded.data(), padded.size());
   EXPECT_EQ(lookUpUser(paddedAddress, padded.size(), 0), &map_);
   EXPECT_EQ(lookUpUser(address, name.size() - 1, 0), &map_);  // "...f10": in range
   EXPECT_EQ(lookUpUser(address, 21, -240023), nullptr);       // no suffix at all
   EXPECT_EQ(lookUpUser(address, 0, -240024), nullptr);
}

TEST_F(UserNameLookupTest, NameLengthIsBoundedBeforeAnyAllocation)
{
   const std::string longName(4097, 'n');
   const uint64_t address = space_.place(longName.data(), longName.size());
   // 4096 bytes are looked up (and not found).
   EXPECT_EQ(lookUpUser(address, 4096, -240024), nullptr);

   for (uint64_t length : {uint64_t(4097), uint64_t(1) << 32, UINT64_MAX - 1, UINT64_MAX})
   {
      qvsim::faults::clear("malloc");
      qvsim::faults::clear("replicateInboundIOControlBuffer");
      EXPECT_EQ(lookUpUser(address, length, -52005), reinterpret_cast<Versioned*>(0x2));
      EXPECT_EQ(qvsim::faults::calls("malloc"), 0u) << length;
      EXPECT_EQ(qvsim::faults::calls("replicateInboundIOControlBuffer"), 0u) << length;
   }
}

TEST_F(UserNameLookupTest, CopyAndAllocationFailuresLeaveTheObjectUntouched)
{
   const std::string name = "QuelvarNisoFpgaRegMap_Ver4.6.0f106";
   const uint64_t address = space_.place(name.data(), name.size());
   nQVBRAL000::tMutex* mutex = kUntouchedMutex;

   // Unmapped user memory: the kernel layer's copy fails.
   const uint64_t unmapped = space_.map(4096);
   space_.unmap(unmapped);
   EXPECT_EQ(lookUpUser(unmapped, name.size(), -52008, &mutex), reinterpret_cast<Versioned*>(0x2));
   // The buffer reaches past the mapping.
   EXPECT_EQ(lookUpUser(address + 4096 - 8, 64, -52008, &mutex), reinterpret_cast<Versioned*>(0x2));
   EXPECT_EQ(mutex, kUntouchedMutex);

   // A name that fits the stack copy needs no memory; a longer one is copied into a block of
   // its size, and without memory the lookup fails.
   qvsim::faults::failAlways("malloc");
   EXPECT_EQ(lookUpUser(address, name.size(), 0), &map_);
   const std::string longName = name + std::string(200, 'x');
   const uint64_t longAddress = space_.place(longName.data(), longName.size());
   EXPECT_EQ(lookUpUser(longAddress, longName.size(), -52000, &mutex),
             reinterpret_cast<Versioned*>(0x2));
   EXPECT_EQ(mutex, kUntouchedMutex);

   // A fatal status: nothing happens at all.
   qvsim::faults::clearAll();
   tStatus failed;
   QV_SET_STATUS(failed, -11);
   Versioned* object = reinterpret_cast<Versioned*>(0x2);
   dispatcher_->getRegistration(nQVBRAL000::tEventDescriptor(), address, name.size(), &object,
                                failed, &mutex);
   EXPECT_EQ(object, reinterpret_cast<Versioned*>(0x2));
   EXPECT_EQ(qvsim::faults::calls("malloc"), 0u);
   EXPECT_EQ(failed.getCode(), -11);
}

// The lookup-and-run of the derived dispatchers, reached through a dispatcher that exposes it.
class RunningDispatcher : public VersionedDispatcher
{
public:
   using VersionedDispatcher::Locking;
   using VersionedDispatcher::withRegistration;
};

TEST_F(UserNameLookupTest, WithRegistrationRunsOneOperationUnderTheChosenLocking)
{
   RunningDispatcher dispatcher;
   tStatus status;
   dispatcher.add("QuelvarNisoFpgaRegMap", map_, status);
   Versioned* found = nullptr;
   nQVBRAL000::tMutex* mutex = nullptr;
   dispatcher.getRegistration("QuelvarNisoFpgaRegMap_Ver4.6.0f106", &found, status, &mutex);
   ASSERT_EQ(status.getCode(), 0);
   ASSERT_NE(mutex, nullptr);
   const std::string name = "QuelvarNisoFpgaRegMap_Ver4.6.0f106";
   const uint64_t address = space_.place(name.data(), name.size());
   const nQVBRAL000::tEventDescriptor call;

   struct Case
   {
      RunningDispatcher::Locking locking;
      uint64_t nameLength;
      int64_t statusIn;
      int runs;
      bool held;
      int64_t code;
   };
   const Case cases[] = {
       {RunningDispatcher::Locking::kHoldRegistrationMutex, name.size(), 0, 1, true, 0},
       {RunningDispatcher::Locking::kNone, name.size(), 0, 1, false, 0},
       // A failed lookup or a status that already holds an error: the operation does not run.
       {RunningDispatcher::Locking::kHoldRegistrationMutex, 5, 0, 0, false, -240024},
       {RunningDispatcher::Locking::kNone, 5, 0, 0, false, -240024},
       {RunningDispatcher::Locking::kHoldRegistrationMutex, name.size(), -11, 0, false, -11},
   };
   for (const Case& c : cases)
   {
      tStatus callStatus;
      if (c.statusIn != 0)
      {
         QV_SET_STATUS(callStatus, c.statusIn);
      }
      int runs = 0;
      bool held = false;
      dispatcher.withRegistration(call, address, c.nameLength, c.locking, callStatus,
                                  [&](Versioned& object)
                                  {
                                     ++runs;
                                     EXPECT_EQ(&object, &map_);
                                     held = mutex->mutexOwner == nQVOXM100_getThreadHandle();
                                  });
      EXPECT_EQ(runs, c.runs) << c.nameLength << " " << c.statusIn;
      EXPECT_EQ(held, c.held) << c.nameLength << " " << c.statusIn;
      EXPECT_EQ(callStatus.getCode(), c.code);
      // The mutex is free again.
      EXPECT_EQ(mutex->mutexOwner, nullptr);
      EXPECT_EQ(mutex->count, 0);
   }
}

}  // namespace
