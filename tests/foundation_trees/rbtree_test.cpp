// Intrusive red-black tree: structure invariants under insertion and removal, stepping,
// ordering of equal keys, and the checks that halt on misuse.

#include <qvitl/Map.h>
#include <qvitl/RBTree.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <numeric>
#include <random>
#include <vector>

#include "qvtest.h"

namespace
{

// The tree node sits inside the record, so the tree links records in place and allocates nothing.
// A record must therefore not move or be destroyed while its node is attached.
struct Record
{
   int key;
   qvitl::MapNode node;
   int sequence;  // insertion order, to tell equal keys apart
};

// Names the key and node members, which lets cmp order the nodes by key and toObject get from a
// node back to its record.
typedef qvitl::Map<Record, int, &Record::key, &Record::node> RecordMap;

int keyOf(const qvitl_RBNode* node)
{
   return RecordMap::toObject(node)->key;
}

// The colour shares a word with the parent address. Nodes are aligned, so the lowest address bit
// is free to hold it: 1 is black, 0 is red.
bool isBlack(const qvitl_RBNode* node)
{
   return (node->parentAndColor & 1) != 0;
}

// Checks the subtree below node; returns its black height (null children count 1).
int checkSubtree(const qvitl_RBNode* node, const qvitl_RBNode* parent, std::vector<int>* keys,
                 uint64_t* count)
{
   if (node == nullptr)
   {
      return 1;
   }
   // EXPECT is used throughout this helper because the ASSERT forms return without a value and so
   // cannot stand in a function that returns int.
   EXPECT_EQ(qvitl_RBNode_getParent(node), parent) << "parent link of key " << keyOf(node);
   // A red node may not have a red child; a missing child counts as black.
   if (!isBlack(node))
   {
      EXPECT_TRUE(node->left == nullptr || isBlack(node->left)) << "red-red at " << keyOf(node);
      EXPECT_TRUE(node->right == nullptr || isBlack(node->right)) << "red-red at " << keyOf(node);
   }
   const int leftHeight = checkSubtree(node->left, node, keys, count);
   // Stored between the two recursive calls, so the keys come out in tree order and checkTree can
   // test that they are sorted.
   keys->push_back(keyOf(node));
   ++*count;
   const int rightHeight = checkSubtree(node->right, node, keys, count);
   // Each path from a node down to a missing child must pass the same number of black nodes; this
   // is what bounds the depth of the tree.
   EXPECT_EQ(leftHeight, rightHeight) << "black height differs below key " << keyOf(node);
   // A red node adds nothing to the height. A red node without children returns 1, a black one 2.
   return leftHeight + (isBlack(node) ? 1 : 0);
}

// Verifies the header, the root, parent links, colours and order; returns the in-order keys.
std::vector<int> checkTree(const qvitl_RBTree& tree)
{
   std::vector<int> keys;
   uint64_t count = 0;
   // The header is a node too, and it serves as the parent of the root. Its own parent word and
   // right link stay zero whatever the tree holds.
   EXPECT_EQ(tree.parentAndColor, 0u);
   EXPECT_EQ(tree.right, nullptr);
   const qvitl_RBNode* root = qvitl_RBTree_getStartNode(&tree);
   if (root != nullptr)
   {
      EXPECT_EQ(root->parentAndColor, reinterpret_cast<uintptr_t>(&tree) | 1) << "root not black";
      checkSubtree(root, &tree, &keys, &count);
   }
   // Equal neighbours are accepted, as the tree may hold the same key more than once.
   EXPECT_TRUE(std::is_sorted(keys.begin(), keys.end()));
   return keys;
}

// Passing null as the current node starts at an end: direction 1 goes up from the smallest key,
// direction 0 goes down from the largest. An empty tree gives an empty vector.
std::vector<int> walk(const qvitl_RBTree& tree, int direction)
{
   std::vector<int> keys;
   for (const qvitl_RBNode* n = qvitl_RBTree_getNextNode(&tree, nullptr, direction); n != nullptr;
        n = qvitl_RBTree_getNextNode(&tree, n, direction))
   {
      keys.push_back(keyOf(n));
   }
   return keys;
}

// Removal leaves a node in this state. It is used for the header as well, where it means that the
// tree is empty.
bool isZeroed(const qvitl_RBNode& node)
{
   return node.parentAndColor == 0 && node.left == nullptr && node.right == nullptr;
}

class RBTreeTest : public qvtest::KernelHeapTest
{
protected:
   void insert(Record& record)
   {
      qvitl_RBTree_insert(&tree_, &record.node, &RecordMap::cmp, &tree_);
   }

   // A zeroed header is a valid empty tree, so no separate initialisation call is needed.
   qvitl_RBTree tree_ = {};
};

TEST_F(RBTreeTest, InsertKeepsInvariantsInEveryOrder)
{
   // Ascending and descending input push the growth to one side and so force steady rebalancing;
   // the shuffled order mixes the cases.
   std::vector<int> ascending(1000);
   std::iota(ascending.begin(), ascending.end(), 1);
   std::vector<int> descending(ascending.rbegin(), ascending.rend());
   std::vector<int> shuffled = ascending;
   std::shuffle(shuffled.begin(), shuffled.end(), std::mt19937(7));

   for (const std::vector<int>* order : {&ascending, &descending, &shuffled})
   {
      // Given its full size before the first insert, because a vector that grew later would move
      // the records and leave the tree pointing at their old places.
      std::vector<Record> records(order->size());
      tree_ = {};
      for (size_t i = 0; i < order->size(); ++i)
      {
         records[i].key = (*order)[i];
         insert(records[i]);
         // The whole tree is checked after each insertion, so a fault shows at the step that
         // causes it and not at the end.
         const std::vector<int> keys = checkTree(tree_);
         ASSERT_EQ(keys.size(), i + 1);
         // The helpers report through EXPECT, which does not stop the test; this ends it at the
         // first broken tree.
         ASSERT_FALSE(HasFailure());
      }
      EXPECT_EQ(walk(tree_, 1), ascending);
      EXPECT_EQ(walk(tree_, 0), descending);

      for (Record& r : records)
      {
         qvitl_RBTree_remove(&r.node);
      }
      // The records are about to go out of scope, so the tree has to be empty by now.
      EXPECT_EQ(qvitl_RBTree_getStartNode(&tree_), nullptr);
   }
}

TEST_F(RBTreeTest, RandomRemovalMatchesReference)
{
   // Keys from a small range, so that equal keys sit in the tree together.
   std::mt19937 rng(11);
   std::vector<Record> records(1000);
   std::multimap<int, int> reference;  // key -> sequence, equal keys in insertion order
   for (int i = 0; i < 1000; ++i)
   {
      // A thousand records share 300 possible keys, which guarantees repeated keys.
      records[i].key = int(rng() % 300);
      records[i].sequence = i;
      insert(records[i]);
      // A multimap puts an equal key behind those already there, the same rule that the tree is
      // held to.
      reference.emplace(records[i].key, i);
   }
   checkTree(tree_);

   std::vector<int> removalOrder(records.size());
   std::iota(removalOrder.begin(), removalOrder.end(), 0);
   std::shuffle(removalOrder.begin(), removalOrder.end(), rng);
   for (int index : removalOrder)
   {
      Record& r = records[index];
      qvitl_RBTree_remove(&r.node);
      ASSERT_TRUE(isZeroed(r.node));
      // Erasing from the reference by key would drop all its equal entries, so the one with this
      // sequence is looked for. The index works for that because records were numbered in the
      // order of their index.
      auto range = reference.equal_range(r.key);
      for (auto it = range.first; it != range.second; ++it)
      {
         if (it->second == index)
         {
            reference.erase(it);
            // The erased iterator must not be advanced, so the loop ends here.
            break;
         }
      }

      // Same records, same order (equal keys by sequence) as the reference.
      std::vector<int> sequences;
      for (const qvitl_RBNode* n = qvitl_RBTree_getNextNode(&tree_, nullptr, 1); n != nullptr;
           n = qvitl_RBTree_getNextNode(&tree_, n, 1))
      {
         sequences.push_back(RecordMap::toObject(n)->sequence);
      }
      std::vector<int> expected;
      for (const auto& entry : reference)
      {
         expected.push_back(entry.second);
      }
      ASSERT_EQ(sequences, expected);
      checkTree(tree_);
      ASSERT_FALSE(HasFailure());
   }
   // With the last node gone, the header is back to its initial state.
   EXPECT_TRUE(isZeroed(tree_));
}

TEST_F(RBTreeTest, SuccessorNodeTakesThePlaceOfARemovedInnerNode)
{
   std::vector<Record> records(31);
   for (int i = 0; i < 31; ++i)
   {
      records[i].key = i;
      insert(records[i]);
   }
   // The root of 31 ascending insertions has two children.
   qvitl_RBNode* victim = qvitl_RBTree_getStartNode(&tree_);
   ASSERT_NE(victim->left, nullptr);
   ASSERT_NE(victim->right, nullptr);
   // A copy of the links, since removal clears those in the node itself.
   const qvitl_RBNode before = *victim;
   // Asked for before the removal; afterwards the victim has no links left to step from.
   qvitl_RBNode* successor = qvitl_RBTree_getNextNode(&tree_, victim, 1);
   const int victimKey = keyOf(victim);

   qvitl_RBTree_remove(victim);

   // The node with the next larger key is relinked as the root. Pointers to the remaining records
   // therefore stay valid, which copying a payload from one node to another would not ensure.
   EXPECT_EQ(qvitl_RBTree_getStartNode(&tree_), successor);
   EXPECT_EQ(successor->left, before.left);
   EXPECT_EQ(qvitl_RBNode_getParent(successor), &tree_);
   for (int i = 0; i < 31; ++i)
   {
      EXPECT_EQ(records[i].key, i);  // no payload moved
   }
   std::vector<int> expected;
   for (int i = 0; i < 31; ++i)
   {
      if (i != victimKey)
      {
         expected.push_back(i);
      }
   }
   EXPECT_EQ(checkTree(tree_), expected);
   for (Record& r : records)
   {
      // The victim is already detached, and removing a detached node halts.
      if (qvitl_RBNode_isAttached(&r.node))
      {
         qvitl_RBTree_remove(&r.node);
      }
   }
}

TEST_F(RBTreeTest, NextNodeEnds)
{
   // With no node in the tree, both directions end at once.
   EXPECT_EQ(qvitl_RBTree_getNextNode(&tree_, nullptr, 1), nullptr);
   EXPECT_EQ(qvitl_RBTree_getNextNode(&tree_, nullptr, 0), nullptr);

   Record records[5] = {};
   const int keys[5] = {30, 10, 50, 20, 40};
   for (int i = 0; i < 5; ++i)
   {
      records[i].key = keys[i];
      insert(records[i]);
   }
   const qvitl_RBNode* largest = qvitl_RBTree_getNextNode(&tree_, nullptr, 0);
   const qvitl_RBNode* smallest = qvitl_RBTree_getNextNode(&tree_, nullptr, 1);
   EXPECT_EQ(keyOf(largest), 50);
   EXPECT_EQ(keyOf(smallest), 10);
   // Stepping beyond either end gives null; it does not wrap round or return the header.
   EXPECT_EQ(qvitl_RBTree_getNextNode(&tree_, smallest, 0), nullptr);
   EXPECT_EQ(qvitl_RBTree_getNextNode(&tree_, largest, 1), nullptr);
   // A node need not be given with its tree.
   EXPECT_EQ(keyOf(qvitl_RBTree_getNextNode(nullptr, smallest, 1)), 20);

   for (Record& r : records)
   {
      qvitl_RBTree_remove(&r.node);
   }
}

TEST_F(RBTreeTest, EqualKeysKeepInsertionOrder)
{
   Record records[6] = {};
   const int keys[6] = {5, 3, 5, 5, 3, 7};
   for (int i = 0; i < 6; ++i)
   {
      records[i].key = keys[i];
      records[i].sequence = i;
      insert(records[i]);
   }
   std::vector<int> sequences;
   for (const qvitl_RBNode* n = qvitl_RBTree_getNextNode(&tree_, nullptr, 1); n != nullptr;
        n = qvitl_RBTree_getNextNode(&tree_, n, 1))
   {
      sequences.push_back(RecordMap::toObject(n)->sequence);
   }
   // Key 3 was inserted as numbers 1 and 4, key 5 as 0, 2 and 3, and key 7 as 5. Reading the
   // groups by key gives this list.
   EXPECT_EQ(sequences, (std::vector<int>{1, 4, 0, 2, 3, 5}));
   for (Record& r : records)
   {
      qvitl_RBTree_remove(&r.node);
   }
}

TEST_F(RBTreeTest, MisuseHalts)
{
   Record a = {1, {}, 0};
   Record detached = {2, {}, 0};
   insert(a);

   qvsim::debug::HaltRecord halt;
   // The node is already linked, and linking it a second time would overwrite the links that the
   // tree depends on.
   EXPECT_TRUE(qvtest::haltsOnce([&] { insert(a); }, nullptr, &halt));
   EXPECT_EQ(halt.message, "ASSERT(qvitl_RBNode_isAttached(newNode) == false)");
   EXPECT_TRUE(qvtest::haltsOnce([&] { qvitl_RBTree_remove(&detached.node); }, nullptr, &halt));
   EXPECT_EQ(halt.message, "ASSERT(qvitl_RBNode_isAttached(nodeToRemove) == true)");
   // With neither a tree nor a node there is nothing to start from.
   EXPECT_TRUE(
       qvtest::haltsOnce([&] { qvitl_RBTree_getNextNode(nullptr, nullptr, 1); }, nullptr, &halt));
   EXPECT_EQ(halt.message, "ASSERT(tree != NULL)");

   std::string output;
   EXPECT_TRUE(
       qvtest::haltsOnce([&] { RecordMap::cmp(&a.node, nullptr, nullptr); }, &output, &halt));
   EXPECT_EQ(halt.message, "ASSERT(memberPtr != NULL)");
   EXPECT_NE(output.find("getContainingObject() called with NULL memberPtr"), std::string::npos);

   // The refused second insert left the record attached, so this removal is a valid one.
   qvitl_RBTree_remove(&a.node);
}

}  // namespace
