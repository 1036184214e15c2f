// qvhtl::Vector and nQVBRAL000::tArray: growth, exact allocation, order of insertion,
// failures that leave the vector unchanged, overflow checks, self-insertion and assertions.

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <qvbral/quarks/array/tArray.h>
#include <qvhtl/CountingIterator.h>
#include <qvhtl/Vector.h>

#include "qvtest.h"

namespace
{

using nQVBRALS100::tStatus;
using qvsim::faults::ScopedFault;
using U32Vector = qvhtl::Vector<uint32_t>;

// Expected after a failed malloc and also for a size that overflows, where malloc is not even
// called.
constexpr int64_t kMemoryFull = -52000;

class QvhtlVectorTest : public qvtest::KernelHeapTest
{
};

// Takes the base class, so it accepts a vector of any element and allocator type. The result is an
// independent copy that stays valid when v later reallocates.
template <typename T, typename A>
std::vector<T> contents(const qvhtl::VectorBase<T, A>& v)
{
   return std::vector<T>(v.begin(), v.end());
}

// Bytes of the kernel block behind a vector's buffer (0 when it has none).
template <typename T, typename A>
uint64_t bufferBytes(const qvhtl::VectorBase<T, A>& v)
{
   uint64_t size = 0;
   // The heap is asked about begin() itself, so the elements must start exactly where the block
   // starts, with no header in front. A null or unknown address yields 0.
   return qvsim::heap::blockSize(v.begin(), &size) ? size : 0;
}

// Appends consecutive values from first on: fill(v, 4, 10) adds 10, 11, 12, 13. Growth follows
// append, so 9 elements in a new vector leave a capacity of 12.
void fill(U32Vector& v, uint32_t count, uint32_t first = 0)
{
   tStatus status;
   for (uint32_t k = 0; k < count; ++k)
   {
      v.append(first + k, status);
   }
   // Leaves the helper only; the calling test goes on after a failure here.
   ASSERT_TRUE(status.isSuccess());
}

// Everything a failed operation must leave as it was.
struct Snapshot
{
   // Copies the elements but keeps just the address of the buffer. Build it before the operation
   // under test and compare it with a second one built afterwards.
   explicit Snapshot(const U32Vector& v)
       : data(v.begin()), size(v.size()), capacity(v.capacity()), elements(contents(v))
   {
   }
   bool operator==(const Snapshot& o) const
   {
      // The address is part of the comparison, so a vector that was reallocated with equal
      // contents counts as changed.
      return data == o.data && size == o.size && capacity == o.capacity && elements == o.elements;
   }
   const uint32_t* data;
   uint64_t size;
   uint64_t capacity;
   std::vector<uint32_t> elements;
};

TEST_F(QvhtlVectorTest, AppendGrowsByHalfWithAFloorOfEight)
{
   U32Vector v;
   tStatus status;
   std::vector<uint64_t> capacities;
   // 19 appends cross three limits: the 9th grows 8 to 12, the 13th grows 12 to 18 and the 19th
   // grows 18 to 27.
   for (uint32_t k = 0; k < 19; ++k)
   {
      v.append(k, status);
      capacities.push_back(v.capacity());
   }
   ASSERT_TRUE(status.isSuccess());
   const std::vector<uint64_t> expected = {8,  8,  8,  8,  8,  8,  8,  8,  12, 12,
                                           12, 12, 18, 18, 18, 18, 18, 18, 27};
   EXPECT_EQ(capacities, expected);
   // The block holds 27 elements and nothing more, that is 108 bytes.
   EXPECT_EQ(bufferBytes(v), 27 * sizeof(uint32_t));
   std::vector<uint32_t> values(19);
   for (uint32_t k = 0; k < 19; ++k)
   {
      values[k] = k;
   }
   // The values have been carried through three reallocations in their order.
   EXPECT_EQ(contents(v), values);
}

TEST_F(QvhtlVectorTest, LargeInsertionAllocatesWhatItNeeds)
{
   // The larger of 1.5 x capacity, 8 and size + n.
   struct Case
   {
      uint32_t initial;  // elements appended first
      uint32_t inserted;
      uint64_t capacity;
   };
   // The vectors that are not empty start full, so each insertion allocates. For 8 + 1 the half
   // step wins: max(12, 8, 9) = 12. For 8 + 30 the need wins: max(12, 8, 38) = 38. For 12 + 5 the
   // need of 17 stays below 18.
   const Case cases[] = {{0, 20, 20}, {0, 3, 8}, {8, 1, 12}, {8, 30, 38}, {12, 5, 18}};
   for (const Case& c : cases)
   {
      SCOPED_TRACE(testing::Message() << c.initial << " + " << c.inserted);
      U32Vector v;
      fill(v, c.initial);
      std::vector<uint32_t> range(c.inserted, 7);
      tStatus status;
      // insert_ takes its position as an index; size() means the end.
      v.insert_(v.size(), range.data(), range.data() + range.size(), status);
      EXPECT_TRUE(status.isSuccess());
      EXPECT_EQ(v.capacity(), c.capacity);
      EXPECT_EQ(bufferBytes(v), c.capacity * sizeof(uint32_t));
      EXPECT_EQ(v.size(), uint64_t(c.initial) + c.inserted);
   }
}

TEST_F(QvhtlVectorTest, ReserveConstructAndCopyAllocateExactly)
{
   const uint32_t source[5] = {1, 2, 3, 4, 5};
   struct Case
   {
      const char* name;
      // The vector under test is local to the lambda, so it is handed to a callback for checking
      // while it is still alive.
      std::function<void(tStatus&, std::function<void(const U32Vector&)>)> run;
      uint64_t capacity;
      uint64_t size;
   };
   // These requests get exactly what they ask for, without the floor of 8 or the growth by half
   // used for insertions: reserve 13 gives 13 and constructing 3 gives 3.
   const Case cases[] = {
       {"reserve 13",
        [](tStatus& s, auto check)
        {
           U32Vector v;
           v.reserve(13, s);
           check(v);
        },
        13, 0},
       {"construct with 3",
        [](tStatus& s, auto check)
        {
           U32Vector v(3, s);
           check(v);
        },
        3, 3},
       {"construct from 5",
        [&](tStatus& s, auto check)
        {
           U32Vector v(source, source + 5, s);
           check(v);
        },
        5, 5},
       {"copy of 9 in 12",
        [](tStatus& s, auto check)
        {
           U32Vector original;
           // Nine appends leave 9 elements in 12 slots. The copy takes over the capacity of 12 and
           // not just the size.
           fill(original, 9);
           U32Vector v(original, s);
           check(v);
        },
        12, 9},
       {"assign 11 into 8",
        [&](tStatus& s, auto check)
        {
           U32Vector v;
           fill(v, 2);
           const std::vector<uint32_t> eleven(11, 4);
           // 11 elements do not fit into 8 slots, and the new buffer has 11 slots, not the 12 that
           // growth by half would give.
           v.assign(eleven.data(), eleven.data() + 11, s);
           check(v);
        },
        11, 11},
   };
   for (const Case& c : cases)
   {
      SCOPED_TRACE(c.name);
      tStatus status;
      // Shows that the callback ran; without it, a case that never called check would pass with
      // nothing verified.
      bool checked = false;
      c.run(status,
            [&](const U32Vector& v)
            {
               checked = true;
               EXPECT_EQ(v.capacity(), c.capacity);
               EXPECT_EQ(bufferBytes(v), c.capacity * sizeof(uint32_t));
               EXPECT_EQ(v.size(), c.size);
            });
      EXPECT_TRUE(checked);
      EXPECT_TRUE(status.isSuccess());
   }
   // Construction with a count value-initialises.
   tStatus status;
   // The four elements must read as 0, so the new buffer may not be left with whatever the heap
   // returned.
   U32Vector zeros(4, status);
   EXPECT_EQ(contents(zeros), std::vector<uint32_t>(4, 0));
   // Copying keeps the elements.
   U32Vector original(source, source + 5, status);
   U32Vector copy(original, status);
   EXPECT_EQ(contents(copy), std::vector<uint32_t>(source, source + 5));
}

TEST_F(QvhtlVectorTest, EmptyRangesAllocateNothing)
{
   // Its address gives an empty range with non-null ends, so the operations have to compare the
   // two ends rather than test for null.
   const uint32_t value = 3;
   qvsim::heap::resetCounters();
   tStatus status;
   U32Vector v;
   v.insert_(0, &value, &value, status);
   v.insert(v.end(), &value, &value, status);
   // A count of zero with a value is treated like an empty range.
   v.insert(v.begin(), 0, value, status);
   v.assign(&value, &value, status);
   v.reserve(0, status);
   v.resize(0, status);
   U32Vector fromRange(&value, &value, status);
   U32Vector withCount(0, status);
   // The source has no buffer, so the copy needs none either.
   U32Vector copy(v, status);
   EXPECT_TRUE(status.isSuccess());
   EXPECT_EQ(qvsim::heap::mallocCalls(), 0u);
   for (const U32Vector* p : {&v, &fromRange, &withCount, &copy})
   {
      EXPECT_EQ(p->capacity(), 0u);
      EXPECT_EQ(p->size(), 0u);
      // A vector that never held anything has a null begin(), not a block of size zero.
      EXPECT_EQ(p->begin(), nullptr);
   }
}

TEST_F(QvhtlVectorTest, InsertKeepsOrderInPlaceAndWhenReallocating)
{
   struct Case
   {
      uint32_t initial;
      uint64_t reserved;
      uint64_t pos;
      uint32_t count;
   };
   // In place (reserved large enough), and reallocating, at the front, inside and at the end,
   // with ranges shorter and longer than the moved tail.
   const Case cases[] = {{5, 20, 0, 2}, {5, 20, 2, 2}, {5, 20, 5, 3}, {5, 20, 1, 7}, {5, 20, 4, 1},
                         {5, 5, 0, 2},  {5, 5, 2, 9},  {5, 5, 5, 1},  {0, 0, 0, 4}};
   for (const Case& c : cases)
   {
      SCOPED_TRACE(testing::Message() << c.initial << " reserved " << c.reserved << " at " << c.pos
                                      << " insert " << c.count);
      tStatus status;
      U32Vector v;
      // reserve allocates exactly, so with 5 reserved and 5 filled the vector is full, while 20
      // leaves room for each of the in-place cases.
      v.reserve(c.reserved, status);
      fill(v, c.initial);
      // std::vector does the same insertion and supplies the expected order.
      std::vector<uint32_t> expected = contents(v);
      std::vector<uint32_t> range;
      for (uint32_t k = 0; k < c.count; ++k)
      {
         // Values from 100 up cannot be confused with the 0 to 4 that are already in the vector.
         range.push_back(100 + k);
      }
      expected.insert(expected.begin() + c.pos, range.begin(), range.end());
      const uint32_t* oldData = v.begin();
      // The position is computed from the current buffer. When the insertion reallocates, this
      // iterator is stale and the returned one must be used.
      uint32_t* at = v.insert(v.begin() + c.pos, range.data(), range.data() + range.size(), status);
      ASSERT_TRUE(status.isSuccess());
      EXPECT_EQ(contents(v), expected);
      EXPECT_EQ(at, v.begin() + c.pos);
      // The buffer stays exactly when everything fits: 5 + 7 = 12 fits in 20, but 5 + 1 = 6 does
      // not fit in 5. In the empty case the old address is null and any buffer is a change.
      EXPECT_EQ(v.begin() == oldData, c.initial + c.count <= c.reserved);
   }
}

TEST_F(QvhtlVectorTest, CountingIteratorInsertsCopies)
{
   tStatus status;
   U32Vector v;
   fill(v, 3);
   const uint32_t seven = 7;
   // The two iterators differ in their count, 0 and 4, and share one address, so the range has
   // length 4 and yields the same 7 each time.
   v.insert_(1, qvhtl::CountingIterator<uint32_t>(0, &seven),
             qvhtl::CountingIterator<uint32_t>(4, &seven), status);
   // The form with a count and a value gives the same kind of result, here two nines at the end.
   v.insert(v.end(), 2, 9u, status);
   EXPECT_TRUE(status.isSuccess());
   EXPECT_EQ(contents(v), (std::vector<uint32_t>{0, 7, 7, 7, 7, 1, 2, 9, 9}));
}

TEST_F(QvhtlVectorTest, FailedAllocationLeavesTheVectorUnchanged)
{
   // 40 elements cannot fit into the 8 slots of the vectors below.
   const std::vector<uint32_t> big(40, 5);
   // Each operation has to allocate when it starts from a full vector of 8. Assigning an own part
   // of 3 elements would fit, yet it takes a new buffer as well, because its source lies in the
   // old one.
   const std::vector<std::pair<const char*, std::function<void(U32Vector&, tStatus&)>>> operations =
       {
           {"append past capacity", [](U32Vector& v, tStatus& s) { v.append(1, s); }},
           {"insert value at front", [](U32Vector& v, tStatus& s) { v.insert(v.begin(), 1, s); }},
           {"insert range", [&](U32Vector& v, tStatus& s)
            { v.insert(v.begin() + 3, big.data(), big.data() + 40, s); }},
           {"insert copies", [](U32Vector& v, tStatus& s) { v.insert(v.begin(), 9, 1u, s); }},
           {"insert own range",
            [](U32Vector& v, tStatus& s) { v.insert(v.end(), v.begin() + 1, v.begin() + 4, s); }},
           {"reserve", [](U32Vector& v, tStatus& s) { v.reserve(100, s); }},
           {"resize", [](U32Vector& v, tStatus& s) { v.resize(30, s); }},
           {"assign larger",
            [&](U32Vector& v, tStatus& s) { v.assign(big.data(), big.data() + 40, s); }},
           {"assign own part",
            [](U32Vector& v, tStatus& s) { v.assign(v.begin() + 2, v.begin() + 5, s); }},
       };
   for (const auto& [name, operation] : operations)
   {
      SCOPED_TRACE(name);
      U32Vector v;
      fill(v, 8);  // full: capacity 8
      // Taken before the fault is armed, as the state to return to.
      const Snapshot before(v);
      tStatus status;
      {
         // The inner block ends the fault right after the operation, so the checks that follow run
         // with a working heap.
         ScopedFault fault("malloc", 1, 100);
         operation(v, status);
      }
      EXPECT_EQ(status.getCode(), kMemoryFull);
      // Covers address, size, capacity and elements together, so an operation may not release or
      // shift anything before its allocation has succeeded.
      EXPECT_TRUE(Snapshot(v) == before);
   }

   // The constructors stay empty.
   const uint32_t values[3] = {1, 2, 3};
   // Covers more than one malloc and stays armed until the test ends: withCount and fromRange both
   // fail under it.
   ScopedFault fault("malloc", 1, 100);
   // Separate statuses, because a fatal one left by the first constructor would stop the next
   // before it allocates.
   tStatus a, b, c;
   U32Vector withCount(5, a);
   U32Vector fromRange(values, values + 3, b);
   // withCount failed and is empty, so this copy asks for no memory and succeeds even while malloc
   // fails.
   U32Vector copy(withCount, c);
   EXPECT_EQ(a.getCode(), kMemoryFull);
   EXPECT_EQ(b.getCode(), kMemoryFull);
   EXPECT_TRUE(c.isSuccess());  // the source has no buffer to copy
   EXPECT_EQ(withCount.begin(), nullptr);
   EXPECT_EQ(fromRange.begin(), nullptr);
   EXPECT_EQ(fromRange.size(), 0u);
}

TEST_F(QvhtlVectorTest, FatalStatusOnEntryDoesNothing)
{
   U32Vector v;
   fill(v, 8);
   const Snapshot before(v);
   tStatus status;
   // From here on each call gets a status that already holds an error.
   QV_SET_STATUS(status, -52005);
   qvsim::heap::resetCounters();
   const uint32_t value = 4;
   // Returns the requested position although nothing was inserted, so the caller has to look at
   // the status and not at the iterator.
   EXPECT_EQ(v.insert(v.begin() + 2, value, status), v.begin() + 2);
   v.insert(v.begin(), &value, &value + 1, status);
   v.insert(v.end(), 3, value, status);
   v.append(value, status);
   v.reserve(50, status);
   // Shrinking needs no memory but is skipped too; the status is decisive, not the need to
   // allocate.
   v.resize(2, status);
   v.resize(50, status);
   v.assign(&value, &value + 1, status);
   U32Vector copy(v, status);
   U32Vector withCount(3, status);
   EXPECT_EQ(qvsim::heap::mallocCalls(), 0u);
   EXPECT_TRUE(Snapshot(v) == before);
   // Constructors that get a fatal status produce an empty vector.
   EXPECT_EQ(copy.size(), 0u);
   EXPECT_EQ(withCount.size(), 0u);
   // The first error is kept and is not replaced by a later one.
   EXPECT_EQ(status.getCode(), -52005);
}

TEST_F(QvhtlVectorTest, HugeCountsGiveMemoryFullWithoutAllocating)
{
   // UINT64_MAX / 8 is 2^61 - 1, so one more element needs 2^61 * 8 = 2^64 bytes, which wraps to
   // 0. Without a check before the multiplication, a tiny block would be requested for a huge
   // count.
   const uint64_t tooMany = (UINT64_MAX / sizeof(uint64_t)) + 1;  // 2^61
   const uint64_t value = 1;
   // The last case fails earlier than the byte size: with 2 elements present, 2 + UINT64_MAX wraps
   // to 1, which would look as if it fitted into the 8 slots.
   const std::vector<
       std::pair<const char*, std::function<void(qvhtl::Vector<uint64_t>&, tStatus&)>>>
       operations = {
           {"reserve 2^61", [&](auto& v, tStatus& s) { v.reserve(tooMany, s); }},
           {"resize 2^61", [&](auto& v, tStatus& s) { v.resize(tooMany, s); }},
           {"insert 2^61 copies",
            [&](auto& v, tStatus& s) { v.insert(v.end(), tooMany, value, s); }},
           {"size + n overflows",
            [&](auto& v, tStatus& s) { v.insert(v.begin(), UINT64_MAX, value, s); }},
       };
   for (const auto& [name, operation] : operations)
   {
      SCOPED_TRACE(name);
      qvhtl::Vector<uint64_t> v;
      tStatus status;
      // Two appends give size 2 and capacity 8, which must both be found again after the refused
      // request.
      v.append(value, status);
      v.append(value, status);
      qvsim::heap::resetCounters();
      operation(v, status);
      EXPECT_EQ(status.getCode(), kMemoryFull);
      EXPECT_EQ(qvsim::heap::mallocCalls(), 0u);
      EXPECT_EQ(v.size(), 2u);
      EXPECT_EQ(v.capacity(), 8u);
   }
   tStatus status;
   // The same limit holds in the constructor, which leaves the vector without a buffer.
   qvhtl::Vector<uint64_t> constructed(tooMany, status);
   EXPECT_EQ(status.getCode(), kMemoryFull);
   EXPECT_EQ(constructed.begin(), nullptr);
}

TEST_F(QvhtlVectorTest, SelfInsertionAndSelfAssignment)
{
   tStatus status;
   {
      // Appending the whole vector to itself, in place and reallocating.
      for (uint64_t reserved : {0u, 20u})
      {
         U32Vector v;
         v.reserve(reserved, status);
         fill(v, 5);
         // The source is the vector's own buffer, so when it reallocates the elements must be read
         // before the old block is released.
         v.insert(v.end(), v.begin(), v.end(), status);
         EXPECT_EQ(contents(v), (std::vector<uint32_t>{0, 1, 2, 3, 4, 0, 1, 2, 3, 4}));
      }
   }
   {
      // A part of itself inserted before that part.
      U32Vector v;
      v.reserve(20, status);
      fill(v, 5);
      // The tail from index 1 moves up by 3, and the source at indexes 2 to 4 moves with it to 5
      // to 7. The insertion must still deliver 2, 3, 4 and not what lies at the old indexes after
      // the move.
      v.insert(v.begin() + 1, v.begin() + 2, v.begin() + 5, status);
      EXPECT_EQ(contents(v), (std::vector<uint32_t>{0, 2, 3, 4, 1, 2, 3, 4}));
   }
   {
      // One of its own elements, inserted in front of it without reallocating.
      U32Vector v;
      v.reserve(20, status);
      fill(v, 4, 10);
      // v[2] is passed as a reference into the buffer. It is 12 at the call, but after the shift
      // by one index 2 holds 11, so the value has to be secured first.
      v.insert(v.begin(), v[2], status);
      // The vector is now 12, 10, 11, 12, 13, so v[4] is 13 and both copies must be 13, although
      // the shift by two puts 11 at index 4.
      v.insert(v.begin(), 2, v[4], status);
      EXPECT_EQ(contents(v), (std::vector<uint32_t>{13, 13, 12, 10, 11, 12, 13}));
   }
   {
      // A part of itself becomes its contents, in an exact buffer.
      U32Vector v;
      fill(v, 8);
      // The three elements would fit into the old 8 slots, but a source inside the buffer leads to
      // a new one of exactly 3.
      v.assign(v.begin() + 2, v.begin() + 5, status);
      EXPECT_EQ(contents(v), (std::vector<uint32_t>{2, 3, 4}));
      EXPECT_EQ(v.capacity(), 3u);
      // The whole vector assigned to itself keeps its contents.
      v.assign(v.begin(), v.end(), status);
      EXPECT_EQ(contents(v), (std::vector<uint32_t>{2, 3, 4}));
   }
   {
      // A range from elsewhere that fits reuses the buffer.
      U32Vector v;
      fill(v, 8);
      const uint32_t* data = v.begin();
      const uint32_t other[2] = {42, 43};
      // Two elements from outside fit into 8 slots, so the buffer and its capacity remain.
      v.assign(other, other + 2, status);
      EXPECT_EQ(contents(v), (std::vector<uint32_t>{42, 43}));
      EXPECT_EQ(v.begin(), data);
      EXPECT_EQ(v.capacity(), 8u);
   }
   // The blocks share one status, and an error in an early block would turn the later calls into
   // no-ops.
   EXPECT_TRUE(status.isSuccess());
}

TEST_F(QvhtlVectorTest, EraseResizeAndLastElement)
{
   tStatus status;
   U32Vector v;
   fill(v, 10);
   // Removes the 3 and returns the place where the 4 now is. The next call then removes 1 and 2,
   // which leaves 0 followed by 4 to 9.
   EXPECT_EQ(v.erase(v.begin() + 3), v.begin() + 3);
   EXPECT_EQ(v.erase(v.begin() + 1, v.begin() + 3), v.begin() + 1);
   // An empty range at the end is valid, unlike erasing the single element at end(), which
   // asserts.
   EXPECT_EQ(v.erase(v.end(), v.end()), v.end());
   EXPECT_EQ(contents(v), (std::vector<uint32_t>{0, 4, 5, 6, 7, 8, 9}));
   EXPECT_EQ(v.back(), 9u);
   v.pop_back();
   v.resize(3, status);
   EXPECT_EQ(contents(v), (std::vector<uint32_t>{0, 4, 5}));
   // The slots 3 to 5 held 6, 7 and 8 before the vector was shrunk. Growing again must set them to
   // 0 and not bring the old values back.
   v.resize(6, status);
   EXPECT_EQ(contents(v), (std::vector<uint32_t>{0, 4, 5, 0, 0, 0}));
   const uint64_t capacity = v.capacity();
   v.clear();
   EXPECT_TRUE(v.empty());
   // clear drops the elements but keeps the buffer for later use.
   EXPECT_EQ(v.capacity(), capacity);
   EXPECT_NE(v.begin(), nullptr);
   EXPECT_TRUE(status.isSuccess());
}

TEST_F(QvhtlVectorTest, BoundsViolationsAssert)
{
   U32Vector v;
   fill(v, 3);
   U32Vector empty;
   // A range that is not part of v, used reversed, so that the check on its order is the one that
   // halts and not the check on overlap.
   uint32_t outside[2] = {0, 0};
   tStatus status;
   // Pairs the assertion text that must appear in the output with the statement that has to
   // trigger it.
   struct Case
   {
      const char* text;
      std::function<void()> statement;
   };
   // The statements allocate nothing before they halt.
   const Case cases[] = {
       {"ASSERT(n < size_)", [&] { (void)v[3]; }},
       {"ASSERT(!empty())", [&] { (void)empty.back(); }},
       {"ASSERT(!empty())", [&] { empty.pop_back(); }},
       {"ASSERT(i < this->end())", [&] { v.erase(v.end()); }},
       {"ASSERT(this->begin() <= i)", [&] { v.erase(v.begin() - 1); }},
       {"ASSERT(last <= this->end())", [&] { v.erase(v.begin(), v.end() + 1); }},
       {"ASSERT(first <= last)", [&] { v.erase(v.begin() + 2, v.begin() + 1); }},
       {"ASSERT(i <= this->end())", [&] { v.insert(v.end() + 1, 5u, status); }},
       {"ASSERT(this->begin() <= i)", [&] { v.insert(v.begin() - 1, 2, 5u, status); }},
       {"ASSERT(first <= last)", [&] { v.insert(v.end(), outside + 1, outside, status); }},
       {"ASSERT(first >= this->end() || last <= this->begin()",
        [&] { v.insert(v.end(), v.begin() + 1, v.end() + 1, status); }},
       {"ASSERT(first >= this->end() || last <= this->begin()",
        [&] { v.assign(v.begin() - 1, v.begin() + 1, status); }},
   };
   for (const Case& c : cases)
   {
      SCOPED_TRACE(c.text);
      std::string output;
      EXPECT_TRUE(qvtest::haltsOnce(c.statement, &output));
      // The text is searched for as a part of the output, so an entry may hold just the start of a
      // longer assertion.
      EXPECT_NE(output.find(c.text), std::string::npos) << output;
   }
   EXPECT_TRUE(status.isSuccess());
   // The same vector serves the cases in turn, so each check must halt before the first change.
   EXPECT_EQ(contents(v), (std::vector<uint32_t>{0, 1, 2}));
}

// ---- nQVBRAL000::tArray ----

TEST_F(QvhtlVectorTest, FixedArrayTakesExactlyItsCapacity)
{
   // The capacity of 256 is one more than an unsigned char can count, so the size has to be kept
   // in a wider type to reach it.
   nQVBRAL000::tArray<unsigned char, 256> bytes;
   EXPECT_EQ(bytes.max_size(), 256u);
   qvsim::heap::resetCounters();
   for (unsigned k = 0; k < 256; ++k)
   {
      bytes.insert(bytes.end(), static_cast<unsigned char>(k));
   }
   EXPECT_EQ(bytes.size(), 256u);
   EXPECT_EQ(bytes.begin()[255], 255);
   // 256 insertions without a heap call: the elements live inside the object.
   EXPECT_EQ(qvsim::heap::mallocCalls(), 0u);
   std::string output;
   // The array cannot grow, so the 257th element halts, and the size stays at 256.
   EXPECT_TRUE(qvtest::haltsOnce([&] { bytes.insert(bytes.end(), 1); }, &output));
   EXPECT_NE(output.find("ASSERT(_size+n <= kMaxSize)"), std::string::npos) << output;
   EXPECT_EQ(bytes.size(), 256u);
}

TEST_F(QvhtlVectorTest, FixedArrayInsertAndErase)
{
   nQVBRAL000::tArray<int, 8> a;
   a.insert(a.end(), 1);
   a.insert(a.end(), 3);
   a.insert(a.begin() + 1, 2);
   // The array is 1, 2, 3 and the argument refers to the 3 at index 2. After the shift that index
   // holds 2, so the value must be taken before anything moves.
   a.insert(a.begin(), a.begin()[2]);  // an element of its own, moved by the insertion
   EXPECT_EQ(std::vector<int>(a.begin(), a.end()), (std::vector<int>{3, 1, 2, 3}));
   // Removes the 1 and closes the gap; the returned position now holds the 2.
   EXPECT_EQ(a.erase(a.begin() + 1), a.begin() + 1);
   EXPECT_EQ(std::vector<int>(a.begin(), a.end()), (std::vector<int>{3, 2, 3}));
   EXPECT_EQ(a.erase(a.begin(), a.begin() + 2), a.begin());
   EXPECT_EQ(std::vector<int>(a.begin(), a.end()), (std::vector<int>{3}));
   // One element is left, so end() is begin() + 1 and each statement misses the valid range by
   // one.
   const struct
   {
      const char* text;
      std::function<void()> statement;
   } cases[] = {
       {"ASSERT(i < end())", [&] { a.erase(a.end()); }},
       {"ASSERT(i <= end())", [&] { a.insert(a.end() + 1, 0); }},
       {"ASSERT(last <= end())", [&] { a.erase(a.begin(), a.end() + 1); }},
       {"ASSERT(begin() <= first)", [&] { a.erase(a.begin() - 1, a.begin()); }},
   };
   for (const auto& c : cases)
   {
      SCOPED_TRACE(c.text);
      std::string output;
      EXPECT_TRUE(qvtest::haltsOnce(c.statement, &output));
      EXPECT_NE(output.find(c.text), std::string::npos) << output;
   }
}

}  // namespace
