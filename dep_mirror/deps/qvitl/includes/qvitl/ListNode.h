// Intrusive doubly linked list node of the container library.
//
// The caller embeds a qvitl_ListNode in its own record; the list never allocates. A detached
// node points to itself in both fields; a list head is a node of the same kind and the list is
// empty while the head is detached. Inserting before the head appends at the tail, inserting
// before the head's next node puts a node at the front. Every routine checks the nodes it
// touches (a node points to itself in both fields or in neither) and halts on misuse.
//
// The checks and link steps live once in qvitl::internal::ListNodeOps, over any node record
// with next and prev; the platform's list (qvbral/quarks/list/list.h) uses the same steps
// with its own assertion texts.
#ifndef QVITL_LISTNODE_H
#define QVITL_LISTNODE_H

#include <stddef.h>

#include <qvsdbg/qvsdbg.h>

struct qvitl_ListNode
{
   qvitl_ListNode* next;
   qvitl_ListNode* prev;
};

namespace qvitl
{
namespace internal
{

// Texts supplies the two membership assertions as the node's own routines print them:
// kInsertText (the node to insert is detached) and kDetachText (the node to detach is attached).
template <typename Node, typename Texts>
struct ListNodeOps
{
   static void check(const Node* node)
   {
      QVSDBG_ASSERT_MSG(((node->next == node && node->prev == node) ||
                         (node->next != node && node->prev != node)),
                        "Node (%p; next: %p, prev: %p) corrupted.\n", (const void*)node,
                        (const void*)node->next, (const void*)node->prev);
   }

   static void initialize(Node* node)
   {
      QVSDBG_ASSERT(node != NULL);
      node->next = node;
      node->prev = node;
   }

   static bool isAttached(const Node* node)
   {
      QVSDBG_ASSERT(node != NULL);
      check(node);
      return node->next != node;
   }

   static void insertBefore(Node* node, Node* newNode)
   {
      QVSDBG_ASSERT(node != NULL);
      QVSDBG_ASSERT(newNode != NULL);
      check(node);
      if (__builtin_expect(isAttached(newNode), 0))
      {
         qvsdbg_assertFailedMessage(QVSDBG_COMPONENT_NAME, __FILE__, __LINE__, Texts::kInsertText,
                                    "Node (%p, next: %p, prev: %p) already attached to another "
                                    "list.\n",
                                    (const void*)newNode, (const void*)newNode->next,
                                    (const void*)newNode->prev);
      }
      newNode->next = node;
      newNode->prev = node->prev;
      node->prev->next = newNode;
      node->prev = newNode;
   }

   static void detach(Node* node)
   {
      QVSDBG_ASSERT(node != NULL);
      if (__builtin_expect(!isAttached(node), 0))
      {
         qvsdbg_assertFailedMessage(QVSDBG_COMPONENT_NAME, __FILE__, __LINE__, Texts::kDetachText,
                                    "Node (%p) is being detached but it is not attached to any "
                                    "list!!\n",
                                    (const void*)node);
      }
      node->prev->next = node->next;
      node->next->prev = node->prev;
      node->next = node;
      node->prev = node;
   }
};

struct QvitlListNodeTexts
{
   static constexpr const char* kInsertText = "ASSERT(qvitl_ListNode_isAttached(newNode) == false)";
   static constexpr const char* kDetachText = "ASSERT(qvitl_ListNode_isAttached(node) == true)";
};

typedef ListNodeOps<qvitl_ListNode, QvitlListNodeTexts> QvitlListNodeOps;

}  // namespace internal
}  // namespace qvitl

// Makes the node (or list head) detached: it points to itself.
inline void qvitl_ListNode_initialize(qvitl_ListNode* node)
{
   qvitl::internal::QvitlListNodeOps::initialize(node);
}

// True when the node is in a list (for a head: when the list is not empty).
inline bool qvitl_ListNode_isAttached(const qvitl_ListNode* node)
{
   return qvitl::internal::QvitlListNodeOps::isAttached(node);
}

// Links the detached newNode just before node; with node a list head that is the tail.
inline void qvitl_ListNode_insertBefore(qvitl_ListNode* node, qvitl_ListNode* newNode)
{
   qvitl::internal::QvitlListNodeOps::insertBefore(node, newNode);
}

// Unlinks an attached node and points it to itself.
inline void qvitl_ListNode_detach(qvitl_ListNode* node)
{
   qvitl::internal::QvitlListNodeOps::detach(node);
}

#endif  // QVITL_LISTNODE_H
