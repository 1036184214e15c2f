// qvitl_ListNode: linking at the tail, the front and in the middle (the way a sorted list or
// a front-linked session list uses it), unlinking, and the checks that halt on misuse.

#include <cstdio>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <qvitl/ListNode.h>
#include <qvitl/Map.h>

#include "qvtest.h"

namespace
{

// The node comes after value, so its address differs from that of the record, and recordOf has to
// subtract a real offset to get back.
struct Record
{
   int value;
   qvitl_ListNode node;
};

// Only for a node embedded in a Record. The list head stands alone, so converting it would give a
// pointer to no record; walk stops at the head before it could do that.
Record* recordOf(qvitl_ListNode* node)
{
   return qvitl::getContainingObject<Record, qvitl_ListNode, &Record::node>(node);
}

// Values from the head forward, checking every back link on the way.
std::vector<int> walk(qvitl_ListNode* head)
{
   std::vector<int> values;
   // The list is a ring closed by head, which must be initialized. In an empty list head->next is
   // head itself, so the loop body never runs.
   for (qvitl_ListNode* node = head->next; node != head; node = node->next)
   {
      // For the last node this checks head->prev. The one back link the loop can't reach, from the
      // first node to head, is checked after it.
      EXPECT_EQ(node->next->prev, node);
      values.push_back(recordOf(node)->value);
   }
   EXPECT_EQ(head->next->prev, head);
   return values;
}

std::string pointerText(const void* p)
{
   // The result is searched for inside the list's halt messages, so pointers must be formatted
   // here just as they are there.
   char text[32];
   std::snprintf(text, sizeof(text), "%p", p);
   return text;
}

class QvitlListNodeTest : public qvtest::KernelHeapTest
{
protected:
   void SetUp() override
   {
      qvtest::KernelHeapTest::SetUp();
      qvitl_ListNode_initialize(&head);
      for (int i = 0; i < 4; ++i)
      {
         records[i].value = i;
         // insertBefore first checks that the new node is detached, which means reading its links,
         // so each node must point to itself before its first use.
         qvitl_ListNode_initialize(&records[i].node);
      }
   }

   qvitl_ListNode head;
   Record records[4];
};

TEST_F(QvitlListNodeTest, LinksAtTheTailTheFrontAndInTheMiddleAndUnlinks)
{
   EXPECT_FALSE(qvitl_ListNode_isAttached(&head)) << "an empty list's head is detached";
   // In a ring, the place before head is the tail. The order grows as 1; then 1, 3; then 0, 1, 3;
   // then 0, 1, 2, 3.
   qvitl_ListNode_insertBefore(&head, &records[1].node);             // tail
   qvitl_ListNode_insertBefore(&head, &records[3].node);             // tail
   qvitl_ListNode_insertBefore(head.next, &records[0].node);         // front
   qvitl_ListNode_insertBefore(&records[3].node, &records[2].node);  // before a given node
   EXPECT_EQ(walk(&head), (std::vector<int>{0, 1, 2, 3}));
   EXPECT_TRUE(qvitl_ListNode_isAttached(&head));
   for (const Record& r : records)
   {
      EXPECT_TRUE(qvitl_ListNode_isAttached(&r.node)) << r.value;
   }

   qvitl_ListNode_detach(&records[2].node);  // middle
   qvitl_ListNode_detach(&records[0].node);  // first
   qvitl_ListNode_detach(&records[3].node);  // last
   EXPECT_EQ(walk(&head), (std::vector<int>{1}));
   EXPECT_FALSE(qvitl_ListNode_isAttached(&records[2].node));
   EXPECT_EQ(records[2].node.next, &records[2].node) << "an unlinked node points to itself";
   EXPECT_EQ(records[2].node.prev, &records[2].node);

   qvitl_ListNode_detach(&records[1].node);
   EXPECT_FALSE(qvitl_ListNode_isAttached(&head)) << "the last unlink empties the list";
   EXPECT_EQ(head.next, &head);
   EXPECT_EQ(head.prev, &head);
}

TEST_F(QvitlListNodeTest, MisuseHaltsWithTheListsOwnTextsAndChangesNothing)
{
   qvitl_ListNode_insertBefore(&head, &records[0].node);
   qvitl_ListNode_insertBefore(&head, &records[1].node);
   qvitl_ListNode* a = &records[0].node;
   qvitl_ListNode* b = &records[1].node;
   qvitl_ListNode* c = &records[2].node;

   std::string output;
   // Node a already sits between head and b, which is why the message gives b as next and head as
   // prev.
   EXPECT_TRUE(qvtest::haltsOnce([&] { qvitl_ListNode_insertBefore(&head, a); }, &output));
   EXPECT_NE(output.find("ASSERT(qvitl_ListNode_isAttached(newNode) == false)"), std::string::npos)
       << output;
   EXPECT_NE(output.find("Node (" + pointerText(a) + ", next: " + pointerText(b) +
                         ", prev: " + pointerText(&head) + ") already attached to another list.\n"),
             std::string::npos)
       << output;
   EXPECT_EQ(walk(&head), (std::vector<int>{0, 1}));

   EXPECT_TRUE(qvtest::haltsOnce([&] { qvitl_ListNode_detach(c); }, &output));
   EXPECT_NE(output.find("ASSERT(qvitl_ListNode_isAttached(node) == true)"), std::string::npos)
       << output;
   EXPECT_NE(output.find("Node (" + pointerText(c) +
                         ") is being detached but it is not attached to any list!!\n"),
             std::string::npos)
       << output;

   // Only c changes: next says attached while prev still points to c itself. Nodes a and b keep
   // their links, so the real list can still be walked afterwards.
   c->next = b;  // half-linked: corrupted, whichever routine meets it
   for (int routine = 0; routine < 3; ++routine)
   {
      EXPECT_TRUE(qvtest::haltsOnce(
          [&]
          {
             if (routine == 0)
             {
                qvitl_ListNode_isAttached(c);
             }
             else if (routine == 1)
             {
                // Here c is the position and records[3] the valid new node. The message must name
                // c, which shows that the position is checked too, and before anything is linked.
                qvitl_ListNode_insertBefore(c, &records[3].node);
             }
             else
             {
                qvitl_ListNode_detach(c);
             }
          },
          &output))
          << routine;
      EXPECT_NE(output.find("Node (" + pointerText(c) + "; next: " + pointerText(b) +
                            ", prev: " + pointerText(c) + ") corrupted.\n"),
                std::string::npos)
          << routine << output;
   }
   EXPECT_EQ(walk(&head), (std::vector<int>{0, 1}));
   EXPECT_FALSE(qvitl_ListNode_isAttached(&records[3].node));

   std::string nullOutput;
   EXPECT_TRUE(qvtest::haltsOnce([&] { qvitl_ListNode_isAttached(nullptr); }, &nullOutput));
   EXPECT_NE(nullOutput.find("ASSERT(node != NULL)"), std::string::npos) << nullOutput;

   qvitl_ListNode_detach(a);
   qvitl_ListNode_detach(b);
}

}  // namespace
