// qvhtl::Vector_sct of name/pointer pairs: moves by swapping, copies with a status, and
// failures at every allocation leave the list unchanged.

#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <qvhtl/BasicString.h>
#include <qvhtl/Pair.h>
#include <qvhtl/Vector.h>

#include "qvtest.h"

namespace
{

using nQVBRALS100::tStatus;
using qvsim::faults::ScopedFault;
using Pair = qvhtl::Pair_sct_pod<qvhtl::BasicString<>, int*, tStatus>;
using PairVector = qvhtl::Vector_sct<Pair>;

// The code the tests expect both when malloc fails and when a count is too large to allocate for.
constexpr int64_t kMemoryFull = -52000;

class QvhtlVectorSctTest : public qvtest::KernelHeapTest
{
};

// The addresses serve as identity tags: a pair whose second is &targets[k] can be recognised after
// a move. The ints themselves are not read.
int targets[16];

std::string name(const Pair& p)
{
   // A name that was never assigned has a null begin() and is reported as "", so a test that must
   // tell it from an assigned name checks the pointer as well.
   return p.first.begin() == nullptr ? std::string() : std::string(p.first.begin(), p.first.end());
}

std::vector<std::string> names(const PairVector& v)
{
   std::vector<std::string> result;
   for (const Pair& p : v)
   {
      result.push_back(name(p));
   }
   return result;
}

// The character buffers of the names, in order.
std::vector<const char*> buffers(const PairVector& v)
{
   std::vector<const char*> result;
   for (const Pair& p : v)
   {
      // An address that is equal before and after an operation shows that the name kept its
      // buffer; a new address shows a copy.
      result.push_back(p.first.begin());
   }
   return result;
}

// Appends pairs {"n<k>", &targets[k]} for k in [0, count).
void fill(PairVector& v, int count)
{
   tStatus status;
   for (int k = 0; k < count; ++k)
   {
      // The pair dies at the end of each pass, so the list has to hold its own copy of the name.
      Pair p;
      p.first.assign(("n" + std::to_string(k)).c_str(), status);
      p.second = &targets[k];
      v.insert(v.end(), p, status);
   }
   // One status is passed through the whole loop and checked here once. A failing ASSERT leaves
   // this helper but not the test that called it.
   ASSERT_TRUE(status.isSuccess());
}

TEST_F(QvhtlVectorSctTest, InsertInPlaceMovesBySwapping)
{
   PairVector v;
   fill(v, 4);
   // Four elements in eight slots, so the insertion below finds room and must not reallocate.
   ASSERT_EQ(v.capacity(), 8u);
   const std::vector<const char*> before = buffers(v);

   tStatus status;
   Pair value;
   value.first.assign("front", status);
   value.second = &targets[9];
   // Reset after the name of value was assigned, so that its buffer is not counted as part of the
   // insertion.
   qvsim::heap::resetCounters();
   PairVector::iterator at = v.insert(v.begin() + 1, value, status);
   ASSERT_TRUE(status.isSuccess());
   EXPECT_EQ(at, v.begin() + 1);
   // One slot for the copy of the value and one buffer for its name; nothing else.
   EXPECT_EQ(qvsim::heap::mallocCalls(), 2u);
   EXPECT_EQ(names(v), (std::vector<std::string>{"n0", "front", "n1", "n2", "n3"}));
   const std::vector<const char*> after = buffers(v);
   EXPECT_EQ(after[0], before[0]);
   // The tail n1, n2, n3 moves up by one slot with its buffers: the buffer seen at index 1 before
   // is at index 2 now.
   EXPECT_EQ(after[2], before[1]);
   EXPECT_EQ(after[3], before[2]);
   EXPECT_EQ(after[4], before[3]);
   EXPECT_NE(after[1], value.first.begin());  // a copy of the value
   EXPECT_EQ(v[1].second, &targets[9]);
   // The pointer travels with the name: n2 moved from index 2 to index 3 and still points to
   // targets[2].
   EXPECT_EQ(v[3].second, &targets[2]);
}

TEST_F(QvhtlVectorSctTest, ReallocationCopiesInOrder)
{
   PairVector v;
   // Eight elements fill the capacity of 8, so one more forces a new buffer of 8 + 8 / 2 = 12
   // slots.
   fill(v, 8);
   tStatus status;
   Pair value;
   value.first.assign("mid", status);
   v.insert(v.begin() + 3, value, status);
   ASSERT_TRUE(status.isSuccess());
   EXPECT_EQ(v.capacity(), 12u);
   EXPECT_EQ(names(v),
             (std::vector<std::string>{"n0", "n1", "n2", "mid", "n3", "n4", "n5", "n6", "n7"}));
   EXPECT_EQ(v[8].second, &targets[7]);
   // value.second was never set, so the default null is what gets copied; n7 has moved to index 8
   // with its own pointer.
   EXPECT_EQ(v[3].second, nullptr);
}

TEST_F(QvhtlVectorSctTest, FailureAtAnyAllocationLeavesTheListUnchanged)
{
   // Inserting into a full list of 8 allocates: the slot for the copy of the value, its name,
   // the new buffer, then one name per copied element.
   PairVector v;
   fill(v, 8);
   const std::vector<std::string> namesBefore = names(v);
   const std::vector<const char*> buffersBefore = buffers(v);
   const Pair* dataBefore = v.begin();
   tStatus ok;
   Pair value;
   value.first.assign("new", ok);

   // Each pass fails one later allocation of the same insertion. This works because a failed
   // insertion leaves the list full at 8, so the next pass starts from the same state.
   uint64_t n = 1;
   for (;; ++n)
   {
      SCOPED_TRACE(testing::Message() << "allocation " << n << " fails");
      // A new status for each pass, since an insertion given a fatal status does nothing and would
      // never reach the allocation under test.
      tStatus status;
      PairVector::iterator at;
      {
         ScopedFault fault("malloc", n);
         at = v.insert(v.begin() + 3, value, status);
         // No recorded failure means that the insertion made fewer than n allocations and
         // succeeded. The count is read while the fault object is still alive.
         if (qvsim::faults::failures("malloc") == 0)
         {
            break;  // every allocation has had its turn
         }
      }
      EXPECT_EQ(status.getCode(), kMemoryFull);
      // The old buffer is still in use, so a partly filled new one was given up without touching
      // the list.
      EXPECT_EQ(v.begin(), dataBefore);
      EXPECT_EQ(names(v), namesBefore);
      EXPECT_EQ(buffers(v), buffersBefore);
      EXPECT_EQ(v.capacity(), 8u);
      if (n <= 2)
      {
         EXPECT_EQ(at, v.end());  // the copy of the value failed
      }
   }
   // One slot, one name, one buffer and eight copied names make 11 allocations, so pass 12 is the
   // first without a failure.
   EXPECT_EQ(n, 12u);
   EXPECT_EQ(v.size(), 9u);
   EXPECT_EQ(name(v[3]), "new");
}

TEST_F(QvhtlVectorSctTest, EraseSwapsTheSurvivorsDown)
{
   PairVector v;
   fill(v, 7);
   const std::vector<const char*> before = buffers(v);
   qvsim::heap::resetCounters();
   // Removes n1 and n2. The result points to the first removed position, which now holds n3.
   EXPECT_EQ(v.erase(v.begin() + 1, v.begin() + 3), v.begin() + 1);
   EXPECT_EQ(names(v), (std::vector<std::string>{"n0", "n3", "n4", "n5", "n6"}));
   EXPECT_EQ(buffers(v),
             (std::vector<const char*>{before[0], before[3], before[4], before[5], before[6]}));
   // Index 4 is the last of five elements, so the returned position is also the new end.
   EXPECT_EQ(v.erase(v.begin() + 4), v.begin() + 4);
   EXPECT_EQ(v.erase(v.begin()), v.begin());
   // An empty range is allowed and removes nothing.
   EXPECT_EQ(v.erase(v.begin(), v.begin()), v.begin());
   EXPECT_EQ(names(v), (std::vector<std::string>{"n3", "n4", "n5"}));
   EXPECT_EQ(v[2].second, &targets[5]);
   EXPECT_EQ(qvsim::heap::mallocCalls(), 0u);
   EXPECT_EQ(qvsim::heap::liveCount(), heapLiveAtStart_ + 1 + 3);  // buffer and three names
}

TEST_F(QvhtlVectorSctTest, MakingRoomGivesDefaultElements)
{
   PairVector v;
   fill(v, 2);
   tStatus status;
   // Opens two slots at index 1, given as an index and not as an iterator; no value is passed.
   v.insert_(1, 2, status);
   ASSERT_TRUE(status.isSuccess());
   EXPECT_EQ(names(v), (std::vector<std::string>{"n0", "", "", "n1"}));
   EXPECT_EQ(v[1].second, nullptr);
   EXPECT_EQ(v[1].first.begin(), nullptr);
   EXPECT_EQ(v[3].second, &targets[1]);

   // Counts that overflow, or that have no 64-bit byte size, change nothing.
   qvsim::heap::resetCounters();
   // With 4 elements, the first count makes size + n wrap to 3. The second does not wrap the sum,
   // but the sum times sizeof(Pair) no longer fits in 64 bits.
   for (uint64_t n : {UINT64_MAX, UINT64_MAX / sizeof(Pair)})
   {
      tStatus huge;
      v.insert_(0, n, huge);
      EXPECT_EQ(huge.getCode(), kMemoryFull);
   }
   EXPECT_EQ(qvsim::heap::mallocCalls(), 0u);
   EXPECT_EQ(v.size(), 4u);
}

TEST_F(QvhtlVectorSctTest, FatalStatusAndBoundsViolations)
{
   PairVector v;
   fill(v, 2);
   Pair value;
   tStatus status;
   QV_SET_STATUS(status, -52005);
   qvsim::heap::resetCounters();
   // With a fatal status nothing is inserted and end() is returned instead of the requested
   // position.
   EXPECT_EQ(v.insert(v.begin(), value, status), v.end());
   v.insert_(0, 3, status);
   EXPECT_EQ(qvsim::heap::mallocCalls(), 0u);
   EXPECT_EQ(v.size(), 2u);

   // The insertion case needs a status without an error, because the fatal one above makes insert
   // return early.
   tStatus ok;
   const struct
   {
      const char* text;
      std::function<void()> statement;
   } cases[] = {
       {"ASSERT(i < this->end())", [&] { v.erase(v.end()); }},
       {"ASSERT(i <= this->end())", [&] { v.insert(v.end() + 1, value, ok); }},
       {"ASSERT(first <= last)", [&] { v.erase(v.end(), v.begin()); }},
       {"ASSERT(n < size_)", [&] { (void)v[2]; }},
   };
   for (const auto& c : cases)
   {
      SCOPED_TRACE(c.text);
      std::string output;
      EXPECT_TRUE(qvtest::haltsOnce(c.statement, &output));
      EXPECT_NE(output.find(c.text), std::string::npos) << output;
   }
   // The list is shared by the cases, and none of the halted statements may have changed it.
   EXPECT_EQ(names(v), (std::vector<std::string>{"n0", "n1"}));
}

TEST_F(QvhtlVectorSctTest, PairCopiesItsNameWithTheStatus)
{
   tStatus status;
   Pair original;
   original.first.assign("name", status);
   original.second = &targets[3];
   Pair copy(original, status);
   EXPECT_EQ(name(copy), "name");
   // Different addresses show that the copy owns a second buffer for the same text.
   EXPECT_NE(copy.first.begin(), original.first.begin());
   EXPECT_EQ(copy.second, &targets[3]);
   {
      ScopedFault fault("malloc", 1);
      tStatus failing;
      Pair failed(original, failing);
      EXPECT_EQ(failing.getCode(), kMemoryFull);
      // The failed copy has no buffer at all, so it does not share the one of the original.
      EXPECT_EQ(failed.first.begin(), nullptr);
   }
   EXPECT_TRUE(status.isSuccess());
}

}  // namespace
