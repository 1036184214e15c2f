// qvhtl::SharedPtr and the atomics of qvatomicop.

#include <atomic>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include <qvatomicop/operations.h>
#include <qvbral/protons/memory/memory.h>
#include <qvhtl/SharedPtr.h>
#include <qvhtl/Vector.h>

#include "qvtest.h"

namespace
{

using nQVBRALS100::tStatus;
using qvsim::faults::ScopedFault;

constexpr int64_t kMemoryFull = -52000;

// Atomic because the last release, and with it the destructor, may happen on any of the threads in
// ConcurrentCopiesAndReleases.
std::atomic<int> destroyed{0};

// The tests hold a Counted through this base. The virtual destructor makes sure that deleting
// through a Shared pointer still reaches the counter in ~Counted.
class Shared
{
public:
   virtual ~Shared() {}
   virtual int value() const = 0;
};

class Counted : public Shared
{
public:
   explicit Counted(int v) : value_(v) {}
   ~Counted() override { ++destroyed; }
   int value() const override { return value_; }

private:
   int value_;
};

// Allocates through the operator new that takes a status. When malloc fails, the error is left in
// status and the caller has no object to hand on.
Counted* makeCounted(tStatus& status, int v = 7)
{
   return new (status, false) Counted(v);
}

class QvhtlSharedPtrTest : public qvtest::KernelHeapTest
{
protected:
   void SetUp() override
   {
      KernelHeapTest::SetUp();
      // The counter is a global shared by all tests in the process, so each test has to start it
      // from zero.
      destroyed = 0;
   }
};

TEST_F(QvhtlSharedPtrTest, LastReleaseDestroysOnceThenFreesTheBlock)
{
   tStatus status;
   // The pointers themselves are made with plain new so that the test can choose the order in
   // which they die. Only the object and its count block show up in the kernel heap count.
   auto* p1 = new qvhtl::SharedPtr<Shared>(makeCounted(status), status);
   ASSERT_TRUE(status.isSuccess());
   EXPECT_EQ(qvsim::heap::liveCount(), heapLiveAtStart_ + 2);  // object and count block
   auto* p2 = new qvhtl::SharedPtr<Shared>(*p1);
   auto* p3 = new qvhtl::SharedPtr<Shared>(*p2);
   qvhtl::SharedPtr<Shared>* p4 = new qvhtl::SharedPtr<Shared>();
   *p4 = *p3;
   EXPECT_EQ((*p4)->value(), 7);
   EXPECT_EQ(p4->get(), p1->get());

   // The creating pointer p1 goes before p3, a copy of a copy. No pointer is special: the object
   // stays until the count, 4 at the start, drops from 1 to 0.
   for (qvhtl::SharedPtr<Shared>* p : {p2, p4, p1})
   {
      delete p;
      EXPECT_EQ(destroyed, 0);
      EXPECT_EQ(qvsim::heap::liveCount(), heapLiveAtStart_ + 2);
   }
   delete p3;
   EXPECT_EQ(destroyed, 1);
   EXPECT_EQ(qvsim::heap::liveCount(), heapLiveAtStart_);
}

TEST_F(QvhtlSharedPtrTest, AssignmentAndReset)
{
   tStatus status;
   qvhtl::SharedPtr<Shared> a(makeCounted(status, 1), status);
   qvhtl::SharedPtr<Shared> b(makeCounted(status, 2), status);
   // Here a is the sole owner, so an assignment that released the old reference before taking the
   // new one would destroy object 1.
   a = a;  // self-assignment keeps the object
   EXPECT_EQ(destroyed, 0);
   EXPECT_EQ(a->value(), 1);
   b = a;  // b's object loses its only reference
   EXPECT_EQ(destroyed, 1);
   EXPECT_EQ(b->value(), 1);
   // Object 1 had two references, from a and b, so this leaves one and the destroyed count stays
   // at 1.
   a.reset();
   EXPECT_FALSE(a);
   EXPECT_EQ(a.get(), nullptr);
   EXPECT_EQ(destroyed, 1);
   b.reset();
   EXPECT_EQ(destroyed, 2);
   EXPECT_TRUE(status.isSuccess());
}

TEST_F(QvhtlSharedPtrTest, CreationFailureDeletesTheObject)
{
   tStatus status;
   Counted* object = makeCounted(status);
   ASSERT_NE(object, nullptr);
   {
      ScopedFault fault("malloc", 1);  // the count block
      // The pointer owns the object from the moment it is passed in, even when the count block
      // can't be allocated. A caller must not delete the object after such a failure.
      qvhtl::SharedPtr<Shared> p(object, status);
      EXPECT_FALSE(p);
   }
   EXPECT_EQ(status.getCode(), kMemoryFull);
   EXPECT_EQ(destroyed, 1);

   // An object that could not be made gives an empty pointer and no block.
   tStatus failed;
   {
      ScopedFault fault("malloc", 1);
      // The same single fault now hits the object's own allocation, because that comes first.
      qvhtl::SharedPtr<Shared> p(makeCounted(failed), failed);
      EXPECT_FALSE(p);
   }
   EXPECT_EQ(failed.getCode(), kMemoryFull);

   // An object made while its own construction reported an error is not kept either.
   tStatus fatal;
   // The object is made while the status is still good; the error is set afterwards, so the
   // pointer receives a valid object together with a failed status.
   Counted* made = makeCounted(fatal);
   QV_SET_STATUS(fatal, -52005);
   qvsim::heap::resetCounters();
   qvhtl::SharedPtr<Shared> p(made, fatal);
   EXPECT_FALSE(p);
   // With an error already in the status, the count block is not even attempted. The object is
   // deleted, bringing the total to 2, and the first error code is kept.
   EXPECT_EQ(qvsim::heap::mallocCalls(), 0u);
   EXPECT_EQ(destroyed, 2);
   EXPECT_EQ(fatal.getCode(), -52005);
}

TEST_F(QvhtlSharedPtrTest, EmptyPointersTouchNoBlock)
{
   // The inner scope ends before the counters are read, so the destructors of the empty pointers
   // are covered as well.
   qvsim::heap::resetCounters();
   {
      qvhtl::SharedPtr<Shared> empty;
      qvhtl::SharedPtr<Shared> copy(empty);
      qvhtl::SharedPtr<Shared> assigned;
      assigned = copy;
      assigned.reset();
      EXPECT_EQ(copy.get(), nullptr);
   }
   EXPECT_EQ(qvsim::heap::mallocCalls(), 0u);
   EXPECT_EQ(qvsim::heap::freeCalls(), 0u);
}

TEST_F(QvhtlSharedPtrTest, VectorOfPointersKeepsTheCountsThroughReallocation)
{
   tStatus status;
   qvhtl::SharedPtr<Shared> original(makeCounted(status), status);
   {
      qvhtl::Vector<qvhtl::SharedPtr<Shared>> v;
      for (int k = 0; k < 9; ++k)  // the ninth reallocates
      {
         v.append(original, status);
      }
      // The vector goes from 9 elements to 10 and the erase brings it back to 9. With original
      // that makes 10 references.
      v.insert(v.begin(), original, status);  // in place: shifts by assignment
      v.erase(v.begin() + 2);
      ASSERT_TRUE(status.isSuccess());
      EXPECT_EQ(v.size(), 9u);
      {
         ScopedFault fault("malloc", 1);
         tStatus failing;
         // A failed insert that had already copied some elements would leave extra references
         // behind, and the last pop_back below would then not destroy the object.
         v.insert(v.begin(), 10, original, failing);  // fails: nothing taken
         EXPECT_EQ(failing.getCode(), kMemoryFull);
      }
      original.reset();
      // Exactly nine references are left: the object goes with the last element.
      while (v.size() > 1)
      {
         v.pop_back();
         EXPECT_EQ(destroyed, 0);
      }
      v.pop_back();
      EXPECT_EQ(destroyed, 1);
   }
}

TEST_F(QvhtlSharedPtrTest, ConcurrentCopiesAndReleases)
{
   tStatus status;
   auto* shared = new qvhtl::SharedPtr<Shared>(makeCounted(status), status);
   std::vector<std::thread> threads;
   std::atomic<bool> go{false};
   // Sized once, before the first thread starts, so the vector does not move while threads read
   // their own slot.
   std::vector<qvhtl::SharedPtr<Shared>*> held(8);
   for (int t = 0; t < 8; ++t)
   {
      // The reference is taken on this thread, before the new thread exists. Each thread therefore
      // owns one of its own and doesn't depend on shared staying alive.
      held[t] = new qvhtl::SharedPtr<Shared>(*shared);
      // The loop variable t is captured by value because it changes while the thread runs. The
      // rest is captured by reference, so the threads must be joined before this scope ends.
      threads.emplace_back(
          [&, t]
          {
             while (!go)
             {
             }
             for (int k = 0; k < 20000; ++k)
             {
                qvhtl::SharedPtr<Shared> copy(*held[t]);
                qvhtl::SharedPtr<Shared> another;
                another = copy;
             }
             delete held[t];
          });
   }
   // Done while the threads still wait: the count falls from 9 to 8, and from then on whichever
   // thread deletes its pointer last destroys the object.
   delete shared;
   go = true;
   for (std::thread& t : threads)
   {
      t.join();
   }
   EXPECT_EQ(destroyed, 1);
}

TEST_F(QvhtlSharedPtrTest, ReleaseOfAnUnreferencedBlockAsserts)
{
   // The block lives on the stack, so both deallocation hooks do nothing; the test drives the
   // counts directly.
   struct Block : qvhtl::internal::SharedPtrStorageBase
   {
      void deallocObj() override {}
      void deallocSelf() override {}
   };
   Block block;
   qvatomicop::store(&block.objRefCount_, 0u);
   std::string output;
   qvsim::debug::HaltRecord halt;
   EXPECT_TRUE(qvtest::haltsOnce([&] { block.releaseObjRef(); }, &output, &halt));
   EXPECT_NE(output.find("ASSERT(qvatomicop::load(&objRefCount_) > 0)"), std::string::npos)
       << output;
   EXPECT_EQ(halt.file, "dep_mirror/deps/qvhtl/includes/qvhtl/internal/SharedPtrStorage");
   EXPECT_EQ(halt.line, 34u);

   // The object count reaches 0 with no weak reference left: the weak check fires.
   qvatomicop::store(&block.objRefCount_, 1u);
   qvatomicop::store(&block.weakRefCount_, 0u);
   EXPECT_TRUE(qvtest::haltsOnce([&] { block.releaseObjRef(); }, &output, &halt));
   EXPECT_NE(output.find("ASSERT(qvatomicop::load(&weakRefCount_) > 0)"), std::string::npos)
       << output;
   EXPECT_EQ(halt.file, "dep_mirror/deps/qvhtl/includes/qvhtl/internal/SharedPtrStorage");
   EXPECT_EQ(halt.line, 77u);
   qvatomicop::store(&block.objRefCount_, 0u);  // so that its destructor passes
   qvatomicop::store(&block.weakRefCount_, 0u);
}

// ---- qvatomicop ----

TEST_F(QvhtlSharedPtrTest, AtomicOperations)
{
   qvatomicop::Integer<uint32_t> u32(5u);
   // increment, decrement and add return the new value, while exchange returns the old one. A
   // failed compareAndSwap leaves the variable alone: it is still 15 for the second try.
   EXPECT_EQ(qvatomicop::increment(&u32), 6u);
   EXPECT_EQ(qvatomicop::decrement(&u32), 5u);
   EXPECT_EQ(qvatomicop::add(&u32, 10u), 15u);
   EXPECT_FALSE(qvatomicop::compareAndSwap(&u32, 14u, 1u));
   EXPECT_TRUE(qvatomicop::compareAndSwap(&u32, 15u, 1u));
   EXPECT_EQ(qvatomicop::exchange(&u32, 9u), 1u);
   EXPECT_EQ(qvatomicop::load(&u32), 9u);
   EXPECT_EQ(u32.getValue(), 9u);
   qvatomicop::store(&u32, 0u);
   // Unsigned values wrap: 0 minus 1 gives the largest 32-bit value, and no check halts it.
   EXPECT_EQ(qvatomicop::decrement(&u32), UINT32_MAX);

   qvatomicop::Integer<int64_t> s64(-1);
   EXPECT_EQ(qvatomicop::increment(&s64), 0);
   EXPECT_EQ(qvatomicop::add(&s64, int64_t(1) << 40), int64_t(1) << 40);
   EXPECT_TRUE(qvatomicop::compareAndSwap(&s64, int64_t(1) << 40, int64_t(-3)));
   EXPECT_EQ(qvatomicop::load(&s64), -3);

   volatile uint32_t plain = 3;
   EXPECT_EQ(qvatomicop::increment(&plain), 4u);
}

TEST_F(QvhtlSharedPtrTest, MisalignedAtomicAsserts)
{
   // The 8-byte alignment of the array makes the offsets certain: storage + 2 is not a multiple of
   // 4, and storage + 4 is a multiple of 4 but not of 8, so it fails only the 64-bit check.
   alignas(8) static unsigned char storage[16];
   volatile uint32_t* misaligned32 = reinterpret_cast<volatile uint32_t*>(storage + 2);
   volatile uint64_t* misaligned64 = reinterpret_cast<volatile uint64_t*>(storage + 4);
   std::string output;
   qvsim::debug::HaltRecord halt;
   EXPECT_TRUE(qvtest::haltsOnce([&] { qvatomicop::increment(misaligned32); }, &output, &halt));
   EXPECT_NE(output.find("ASSERT((uintptr_t)0x00 == ((uintptr_t)atomicVarPtr & (uintptr_t)0x3))"),
             std::string::npos)
       << output;
   EXPECT_NE(output.find("qvatomicop Atomic Variables must be 32-bit word aligned!\n"),
             std::string::npos);
   EXPECT_EQ(halt.file, "dep_mirror/deps/qvatomicop/includes/qvatomicop/operations");
   EXPECT_EQ(halt.line, 334u);
   EXPECT_TRUE(qvtest::haltsOnce([&] { qvatomicop::load(misaligned64); }, &output));
   EXPECT_NE(output.find("must be 64-bit word aligned"), std::string::npos) << output;
}

}  // namespace
