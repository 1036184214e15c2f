// Kernel-heap allocation with status: header, kinds, overflow, fatal records, faults, delete.

#include <cstdint>
#include <string>

#include "qvtest.h"

#include <qvbral/protons/memory/memory.h>

namespace
{

using nQVBRALS100::tStatus;

// Adds access to the header in front of an object and to the full status record, so that the tests
// can check what the allocation functions write.
class MemoryTest : public qvtest::KernelHeapTest
{
protected:
   static const nQVBRAL200_tAllocationHeader* headerOf(const void* object)
   {
      // The header lies directly in front of the object. This holds for pointers returned by
      // operator new; a block from nQVBRAL200_allocateMemory has no header to find.
      return static_cast<const nQVBRAL200_tAllocationHeader*>(object) - 1;
   }
   static nQVBRALS100_tStatusDebug makeDebug(int64_t code)
   {
      // The braces zero the remaining fields, so a file or line found in the record later was
      // written by the call under test.
      nQVBRALS100_tStatusDebug record{};
      record.structSize = 216;
      record.code = code;
      return record;
   }
   static tStatus& asStatus(nQVBRALS100_tStatusDebug& record)
   {
      // Views the record as a status, so a function can fill it while the test reads component,
      // file and line directly. The record must outlive the reference.
      return *reinterpret_cast<tStatus*>(&record);
   }
   static bool endsWith(const std::string& text, const std::string& end)
   {
      // The length is compared first, because the subtraction would wrap for a text shorter than
      // the ending. Just the end of a path is compared, which leaves the directory in front of it
      // open.
      return text.size() >= end.size() &&
             text.compare(text.size() - end.size(), end.size(), end) == 0;
   }
};

// Counts constructor and destructor runs in static members shared by the tests, so a test must
// reset them before it relies on them.
struct Counted
{
   static int constructed;
   static int destroyed;
   explicit Counted(int v) : value(v) { ++constructed; }
   ~Counted() { ++destroyed; }
   int value;
};
int Counted::constructed = 0;
int Counted::destroyed = 0;

TEST_F(MemoryTest, SizeZeroGivesHeaderOnlyBlockForBothKinds)
{
   for (bool kind : {false, true})
   {
      tStatus status;
      // Calls the operator directly, since a new expression cannot ask for zero bytes for an
      // object. The 16 bytes found below are the header alone.
      void* object = operator new(0, status, kind);
      ASSERT_NE(object, nullptr);
      EXPECT_TRUE(status.isSuccess());
      const auto* header = headerOf(object);
      EXPECT_EQ(header->blockSize, 16u);
      EXPECT_EQ(header->kind, kind ? 1u : 0u);
      uint64_t size = 0;
      EXPECT_TRUE(qvsim::heap::blockSize(header, &size));
      EXPECT_EQ(size, 16u);
      // Gets the object address and has to find the block start 16 bytes before it.
      operator delete(object);
      EXPECT_FALSE(qvsim::heap::isLive(header));
   }
}

TEST_F(MemoryTest, ObjectAndArrayCarryTheHeader)
{
   tStatus status;
   Counted::constructed = Counted::destroyed = 0;
   Counted* object = new (status, true) Counted(41);
   ASSERT_NE(object, nullptr);
   EXPECT_EQ(object->value, 41);
   // blockSize includes the header: a Counted takes its own size plus 16, and the ten words below
   // take 40 + 16 = 56.
   EXPECT_EQ(headerOf(object)->blockSize, sizeof(Counted) + 16);
   EXPECT_EQ(headerOf(object)->kind, 1u);
   // A header of 16 bytes keeps the alignment of the block for the object behind it.
   EXPECT_EQ(reinterpret_cast<uintptr_t>(object) % 16, 0u);

   uint32_t* words = new (status, false) uint32_t[10];
   ASSERT_NE(words, nullptr);
   EXPECT_EQ(headerOf(words)->blockSize, 10 * sizeof(uint32_t) + 16);
   EXPECT_EQ(headerOf(words)->kind, 0u);
   EXPECT_EQ(qvsim::heap::liveCount(), heapLiveAtStart_ + 2);

   // Taken while the objects are alive. After the deletes these addresses are just compared, never
   // read.
   const void* objectBlock = headerOf(object);
   const void* wordsBlock = headerOf(words);
   qvsim::heap::resetCounters();
   delete object;
   EXPECT_EQ(Counted::destroyed, 1);
   EXPECT_EQ(qvsim::heap::lastFreed(), objectBlock);
   delete[] words;
   EXPECT_EQ(qvsim::heap::lastFreed(), wordsBlock);
   EXPECT_EQ(qvsim::heap::freeCalls(), 2u);
   EXPECT_TRUE(status.isSuccess());
}

TEST_F(MemoryTest, ArrayOfObjectsWithDestructorsRoundTrips)
{
   tStatus status;
   Counted::constructed = Counted::destroyed = 0;
   struct WithDtor
   {
      ~WithDtor() { ++Counted::destroyed; }
      int v = 3;
   };
   // delete[] must know the count of 4 to run the destructors, so this array also exercises the
   // extra bookkeeping that plain integers do not need.
   WithDtor* array = new (status, true) WithDtor[4];
   ASSERT_NE(array, nullptr);
   EXPECT_EQ(array[3].v, 3);
   delete[] array;
   EXPECT_EQ(Counted::destroyed, 4);
}

TEST_F(MemoryTest, DeleteOfNullDoesNothing)
{
   qvsim::heap::resetCounters();
   Counted* none = nullptr;
   delete none;
   uint32_t* noArray = nullptr;
   delete[] noArray;
   tStatus status;
   // The delete form that matches new (status, kind) must accept null as well.
   operator delete(nullptr, status, true);
   EXPECT_EQ(qvsim::heap::freeCalls(), 0u);
}

TEST_F(MemoryTest, OverflowIsCheckedBeforeTheRecord)
{
   // The smallest size that overflows: adding the 16 header bytes gives 2^64, which wraps to 0.
   const size_t tooLarge = SIZE_MAX - 15;  // 2^64 - 16
   qvsim::heap::resetCounters();

   // A positive code is a warning, so the overflow error replaces it and records its place.
   auto warning = makeDebug(240000);
   EXPECT_EQ(operator new(tooLarge, asStatus(warning), false), nullptr);
   EXPECT_EQ(warning.code, -52000);
   EXPECT_STREQ(warning.component, "qv5917_dr");
   EXPECT_TRUE(endsWith(warning.file, "new.cpp")) << warning.file;
   EXPECT_EQ(warning.line, 46u);

   tStatus error;
   QV_SET_STATUS(error, -52005);
   EXPECT_EQ(operator new[](tooLarge, error, true), nullptr);
   // An error that is already present survives, even though the size is too large as well.
   EXPECT_EQ(error.getCode(), -52005);

   tStatus clean;
   EXPECT_EQ(operator new(SIZE_MAX, clean, true), nullptr);
   EXPECT_EQ(clean.getCode(), -52000);
   EXPECT_EQ(qvsim::heap::mallocCalls(), 0u);
}

TEST_F(MemoryTest, FatalRecordMeansNoHeapCall)
{
   qvsim::heap::resetCounters();
   tStatus status;
   QV_SET_STATUS(status, -52007);
   Counted::constructed = 0;
   Counted* object = new (status, true) Counted(1);
   EXPECT_EQ(object, nullptr);
   // The operator returned null, so the new expression skipped the constructor.
   EXPECT_EQ(Counted::constructed, 0);
   EXPECT_EQ(new (status, false) int[3], nullptr);
   EXPECT_EQ(nQVBRAL200_allocateMemory(8, status), nullptr);
   EXPECT_EQ(qvsim::heap::mallocCalls(), 0u);
   EXPECT_EQ(status.getCode(), -52007);

   // A warning does not stop an allocation.
   tStatus warning;
   QV_SET_STATUS(warning, 5);
   int* value = new (warning, false) int(2);
   ASSERT_NE(value, nullptr);
   delete value;
   // The allocation succeeded, so the warning is left as it was.
   EXPECT_EQ(warning.getCode(), 5);
}

TEST_F(MemoryTest, HeapExhaustionReportsMinus52000WithKindLine)
{
   // The reported line depends on the kind, which shows through which branch the failure came.
   const struct
   {
      bool kind;
      uint64_t line;
   } cases[] = {{true, 520}, {false, 393}};
   for (const auto& c : cases)
   {
      auto record = makeDebug(0);
      // Armed again in each pass, for the next malloc.
      qvsim::faults::failNth("malloc", 1);
      Counted::constructed = 0;
      Counted* object = new (asStatus(record), c.kind) Counted(1);
      EXPECT_EQ(object, nullptr);
      EXPECT_EQ(Counted::constructed, 0);
      EXPECT_EQ(record.code, -52000);
      EXPECT_TRUE(endsWith(record.file, "qvbral/protons/memory/memory.h")) << record.file;
      EXPECT_EQ(record.line, c.line);
   }

   // The first error already in the record is kept.
   tStatus warning;
   QV_SET_STATUS(warning, 240000);
   qvsim::faults::failNth("malloc", 1);
   EXPECT_EQ(new (warning, true) int(1), nullptr);
   // 240000 was a warning and not an error, so it gives way to -52000.
   EXPECT_EQ(warning.getCode(), -52000);
}

TEST_F(MemoryTest, HeaderlessAllocation)
{
   tStatus status;
   // The block is exactly 24 bytes with no header, so it is released with nQVOXM100_free; operator
   // delete would look for a header in front of it.
   void* block = nQVBRAL200_allocateMemory(24, status);
   ASSERT_NE(block, nullptr);
   uint64_t size = 0;
   EXPECT_TRUE(qvsim::heap::blockSize(block, &size));
   EXPECT_EQ(size, 24u);
   nQVOXM100_free(block);

   auto record = makeDebug(0);
   qvsim::faults::failNth("malloc", 1);
   EXPECT_EQ(nQVBRAL200_allocateMemory(24, asStatus(record)), nullptr);
   EXPECT_EQ(record.code, -52000);
   EXPECT_EQ(record.line, 520u);
   EXPECT_TRUE(endsWith(record.file, "qvbral/protons/memory/memory.h"));

   qvsim::debug::HaltRecord halt;
   // A null status halts, since a failure could not be reported.
   EXPECT_TRUE(qvtest::haltsOnce(
       [] { nQVBRAL200_allocateMemory(4, static_cast<nQVBRALS100_tStatus*>(nullptr)); }, nullptr,
       &halt));
   EXPECT_EQ(halt.message, "ASSERT(statusPtr != 0)");
}

TEST_F(MemoryTest, NthAllocationFailureInAChain)
{
   // A chain of allocations stops at the first failure and the rest are not attempted.
   tStatus status;
   // The first allocation succeeds and the second fails and sets the status.
   qvsim::faults::failNth("malloc", 2);
   qvsim::heap::resetCounters();
   int* first = new (status, false) int(1);
   int* second = new (status, false) int(2);
   int* third = new (status, false) int(3);
   EXPECT_NE(first, nullptr);
   EXPECT_EQ(second, nullptr);
   EXPECT_EQ(third, nullptr);
   EXPECT_EQ(status.getCode(), -52000);
   // Two calls and not three: the third new saw the fatal status and did not reach the heap.
   EXPECT_EQ(qvsim::heap::mallocCalls(), 2u);
   delete first;
}

}  // namespace
