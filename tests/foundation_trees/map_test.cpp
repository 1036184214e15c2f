// qvhtl::Map: an owning map over the red-black tree, with allocation through the kernel heap.

#include <qvhtl/Map.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <utility>
#include <vector>

#include "qvtest.h"

namespace
{

typedef qvhtl::Map<unsigned int, int> IntMap;

// Takes a snapshot in iterator order, so comparing two snapshots checks keys, values and order at
// once. An empty map gives an empty vector.
std::vector<std::pair<unsigned int, int>> contents(const IntMap& map)
{
   std::vector<std::pair<unsigned int, int>> out;
   for (IntMap::const_iterator it = map.begin(); it != map.end(); ++it)
   {
      out.emplace_back(it->first, it->second);
   }
   return out;
}

// Gives each key ten times its number as value, so {1, 2, 3} stores 10, 20 and 30; the tests rely
// on that when they check values. A failed ASSERT here returns from this helper, not from the
// calling test.
void fill(IntMap& map, std::vector<unsigned int> keys)
{
   nQVBRALS100::tStatus status;
   for (unsigned int key : keys)
   {
      map.insert_helper(key, int(key) * 10, status);
   }
   ASSERT_TRUE(status.isSuccess());
}

// The root's parent word names the map's own header, black.
bool rootBelongsTo(const IntMap& map)
{
   // An empty map has no root to inspect, so it passes.
   const qvitl_RBNode* root = qvitl_RBTree_getStartNode(&map);
   // The cast to the tree base comes before the conversion to an integer, because the parent link
   // holds the address of the header part, which need not be the address of the whole map object.
   // The low bit is the colour, 1 for black.
   return root == nullptr ||
          root->parentAndColor ==
              (reinterpret_cast<uintptr_t>(static_cast<const qvitl_RBTree*>(&map)) | 1);
}

class MapTest : public qvtest::KernelHeapTest
{
};

TEST_F(MapTest, InsertFindIterateErase)
{
   std::vector<unsigned int> keys(200);
   for (unsigned int i = 0; i < keys.size(); ++i)
   {
      // Steps of three leave gaps to look up: 27 is a key (i = 9) while 28 is not, and the largest
      // key is 597.
      keys[i] = i * 3;
   }
   // A fixed seed repeats the same insertion order on each run with a given library, so a failure
   // can be reproduced.
   std::shuffle(keys.begin(), keys.end(), std::mt19937(5));

   IntMap map;
   EXPECT_EQ(map.size(), 0u);
   EXPECT_EQ(map.begin(), map.end());

   nQVBRALS100::tStatus status;
   // Taken once the key vector and the map exist, so the difference measured later comes from the
   // entries alone.
   const uint64_t liveBefore = qvsim::heap::liveCount();
   for (unsigned int key : keys)
   {
      IntMap::InsertResult result = map.insert_helper(key, int(key) * 10, status);
      ASSERT_TRUE(result.second);
      ASSERT_EQ(result.first->first, key);
   }
   ASSERT_TRUE(status.isSuccess());
   EXPECT_EQ(qvsim::heap::liveCount(), liveBefore + keys.size());  // one block per entry
   EXPECT_EQ(map.size(), keys.size());

   // The sorted input is the reference for the iteration order, since the map was filled in
   // shuffled order.
   std::vector<unsigned int> sorted = keys;
   std::sort(sorted.begin(), sorted.end());
   std::vector<unsigned int> iterated;
   for (IntMap::iterator it = map.begin(); it != map.end(); ++it)
   {
      iterated.push_back(it->first);
      EXPECT_EQ(it->second, int(it->first) * 10);
   }
   EXPECT_EQ(iterated, sorted);

   // Backward from end() starts at the largest key.
   IntMap::iterator last = map.end();
   --last;
   EXPECT_EQ(last->first, sorted.back());
   --last;
   EXPECT_EQ(last->first, sorted[sorted.size() - 2]);

   EXPECT_EQ(map.find(27)->second, 270);
   EXPECT_EQ(map.find(28), map.end());
   EXPECT_EQ(map.find(100000), map.end());

   // Erase answers the next entry; erasing everything empties the map.
   IntMap::iterator next = map.erase(map.find(27));
   // The keys are multiples of three, so the entry after 27 is 30.
   EXPECT_EQ(next->first, 30u);
   EXPECT_EQ(map.find(27), map.end());
   // The loop header has no increment: erase frees the entry that the iterator stands on, so the
   // iterator it returns is the one that can be carried on with.
   for (IntMap::iterator it = map.begin(); it != map.end();)
   {
      it = map.erase(it);
   }
   EXPECT_EQ(map.size(), 0u);
   EXPECT_EQ(qvitl_RBTree_getStartNode(&map), nullptr);
   // Back at the starting count, which shows that erase gave back the block of each entry and not
   // just its place in the tree.
   EXPECT_EQ(qvsim::heap::liveCount(), liveBefore);
}

TEST_F(MapTest, DuplicateKeyKeepsOldEntryAndFreesTheNewOne)
{
   IntMap map;
   fill(map, {1, 2, 3});
   // Kept from before the second insert, to show that the same entry is still in place afterwards.
   IntMap::iterator existing = map.find(2);

   // Reset after fill, whose own three allocations would otherwise be counted below.
   qvsim::heap::resetCounters();
   nQVBRALS100::tStatus status;
   IntMap::InsertResult result = map.insert_helper(2, 999, status);
   EXPECT_FALSE(result.second);
   EXPECT_EQ(result.first, existing);
   // The value is still the 20 that fill stored (2 * 10), not the 999 offered here.
   EXPECT_EQ(result.first->second, 20);
   EXPECT_TRUE(status.isSuccess());
   // The new entry is allocated before the duplicate is noticed and then given back, hence one
   // allocation and one free although nothing was added.
   EXPECT_EQ(qvsim::heap::mallocCalls(), 1u);
   EXPECT_EQ(qvsim::heap::freeCalls(), 1u);
   EXPECT_EQ(map.size(), 3u);
}

TEST_F(MapTest, FailedOrRefusedInsertLeavesMapUnchanged)
{
   IntMap map;
   fill(map, {5, 1, 9});
   const auto before = contents(map);

   {
      // The inner block ends the fault with this one insert, so the rest of the test can allocate
      // again.
      qvsim::faults::ScopedFault fault("malloc", 1);
      nQVBRALS100::tStatus status;
      IntMap::InsertResult result = map.insert_helper(7, 70, status);
      EXPECT_FALSE(result.second);
      // With no entry to point to, the result carries end(), unlike the duplicate case, where it
      // names the existing entry.
      EXPECT_EQ(result.first, map.end());
      EXPECT_EQ(status.getCode(), -52000);
   }
   EXPECT_EQ(contents(map), before);

   // A status that is already fatal: no allocation at all.
   qvsim::heap::resetCounters();
   nQVBRALS100::tStatus fatal;
   QV_SET_STATUS(fatal, -52005);
   IntMap::InsertResult result = map.insert_helper(8, 80, fatal);
   EXPECT_FALSE(result.second);
   EXPECT_EQ(result.first, map.end());
   // The code from before the call survives; the insert does not replace it with one of its own.
   EXPECT_EQ(fatal.getCode(), -52005);
   EXPECT_EQ(qvsim::heap::mallocCalls(), 0u);
   EXPECT_EQ(contents(map), before);
}

TEST_F(MapTest, SwapWithEmpty)
{
   IntMap full;
   IntMap empty;
   fill(full, {4, 2, 6, 1, 3, 5, 7});
   const auto before = contents(full);

   full.swap(empty);
   EXPECT_EQ(full.size(), 0u);
   // The empty side must lose its root as well as its count, or both maps would own the same
   // entries.
   EXPECT_EQ(qvitl_RBTree_getStartNode(&full), nullptr);
   EXPECT_EQ(contents(empty), before);
   // The root stores the address of its header, so a swap that exchanged the headers alone would
   // leave it naming the old map. Comparing contents might not reveal that, hence the separate
   // check.
   EXPECT_TRUE(rootBelongsTo(empty));
   EXPECT_TRUE(rootBelongsTo(full));

   // And back, between two non-empty maps.
   IntMap other;
   fill(other, {100, 200});
   // Afterwards other holds the seven entries and the map named empty holds 100 and 200, so both
   // roots had to be given a new parent.
   empty.swap(other);
   EXPECT_EQ(contents(other), before);
   EXPECT_EQ(empty.size(), 2u);
   EXPECT_TRUE(rootBelongsTo(other));
   EXPECT_TRUE(rootBelongsTo(empty));
   // Entries found through the swapped maps can still be erased (the tree is whole).
   other.erase(other.find(4));
   EXPECT_EQ(other.size(), 6u);
}

TEST_F(MapTest, CopyWithStatus)
{
   IntMap source;
   fill(source, {8, 3, 5, 1, 9});

   nQVBRALS100::tStatus status;
   IntMap copy(source, status);
   EXPECT_TRUE(status.isSuccess());
   EXPECT_EQ(contents(copy), contents(source));
   // Equal contents but different nodes: the copy owns its entries and does not share those of the
   // source.
   EXPECT_NE(copy.find(8).node_, source.find(8).node_);

   // The third allocation fails: the copy holds the first two keys in ascending order.
   qvsim::faults::ScopedFault fault("malloc", 3);
   nQVBRALS100::tStatus failed;
   IntMap partial(source, failed);
   EXPECT_EQ(failed.getCode(), -52000);
   // In ascending order the source is 1, 3, 5, 8, 9, so the allocation that fails is the one for
   // 5, and what was copied before it stays in the map.
   EXPECT_EQ(contents(partial), (std::vector<std::pair<unsigned int, int>>{{1, 10}, {3, 30}}));
}

TEST_F(MapTest, AssignReplacesOnlyWhenTheCopySucceeds)
{
   IntMap source;
   fill(source, {10, 20, 30});
   IntMap target;
   fill(target, {1});

   nQVBRALS100::tStatus status;
   {
      // The source has three entries, so the failure comes in the middle of the copy, after one
      // entry has been built.
      qvsim::faults::ScopedFault fault("malloc", 2);
      target.assign(source, status);
   }
   EXPECT_EQ(status.getCode(), -52000);
   // The target still has its old entry and none from the source, so nothing of a half-finished
   // copy gets into it.
   EXPECT_EQ(contents(target), (std::vector<std::pair<unsigned int, int>>{{1, 10}}));

   // A new status is needed here, as the first one already carries -52000.
   nQVBRALS100::tStatus ok;
   target.assign(source, ok);
   EXPECT_TRUE(ok.isSuccess());
   EXPECT_EQ(contents(target), contents(source));
   EXPECT_TRUE(rootBelongsTo(target));
}

TEST_F(MapTest, SignedAndNarrowKeysOrderByTheirType)
{
   qvhtl::Map<int, unsigned short> byStatus;
   qvhtl::Map<unsigned short, unsigned char> byId;
   nQVBRALS100::tStatus status;
   // The list mixes negative and positive codes out of order; the value is the low half of the
   // code, so -1 is stored with 0xffff.
   for (int code : {-52000, 7, -1, 0, -1074117885})
   {
      byStatus.insert_helper(code, static_cast<unsigned short>(code & 0xffff), status);
   }
   for (unsigned short id : {0xffff, 0x8000, 1, 0x7fff})
   {
      byId.insert_helper(id, static_cast<unsigned char>(id & 0xff), status);
   }
   ASSERT_TRUE(status.isSuccess());

   std::vector<int> codes;
   for (auto it = byStatus.begin(); it != byStatus.end(); ++it)
   {
      codes.push_back(it->first);
   }
   // Compared as unsigned numbers, the negative codes would come after 7.
   EXPECT_EQ(codes, (std::vector<int>{-1074117885, -52000, -1, 0, 7}));
   std::vector<unsigned short> ids;
   for (auto it = byId.begin(); it != byId.end(); ++it)
   {
      ids.push_back(it->first);
   }
   // Compared as signed 16-bit numbers, 0x8000 and 0xffff would be negative and come first.
   EXPECT_EQ(ids, (std::vector<unsigned short>{1, 0x7fff, 0x8000, 0xffff}));
}

}  // namespace
