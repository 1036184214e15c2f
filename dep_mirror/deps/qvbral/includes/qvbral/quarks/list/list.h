// Intrusive doubly linked list of the platform. A detached node points to itself in both
// fields; a list head is a node of the same kind and the list is empty while the head is
// detached. The list never allocates nodes.
#pragma once

#include <stddef.h>

#include <qvsdbg/qvsdbg.h>

struct nQVBRAL200_tListNode
{
   nQVBRAL200_tListNode* next;
   nQVBRAL200_tListNode* prev;
};

// A node points to itself in both fields or in neither.
inline void nQVBRAL200_listCheckNode(const nQVBRAL200_tListNode* node)
{
   QVSDBG_ASSERT_MSG(
       ((node->next == node && node->prev == node) || (node->next != node && node->prev != node)),
       "Node (%p; next: %p, prev: %p) corrupted.\n", (const void*)node, (const void*)node->next,
       (const void*)node->prev);
}

// Makes the node (or list head) detached: it points to itself.
inline void nQVBRAL200_listInitializeNode(nQVBRAL200_tListNode* node)
{
   QVSDBG_ASSERT(node != NULL);
   node->next = node;
   node->prev = node;
}

inline bool nQVBRAL200_listNodeIsAttached(const nQVBRAL200_tListNode* node)
{
   QVSDBG_ASSERT(node != NULL);
   nQVBRAL200_listCheckNode(node);
   return node->next != node;
}

// Inserts newNode before node; with node the list head that is the tail of the list.
inline void nQVBRAL200_listInsertBefore(nQVBRAL200_tListNode* node, nQVBRAL200_tListNode* newNode)
{
   QVSDBG_ASSERT(node != NULL);
   QVSDBG_ASSERT(newNode != NULL);
   nQVBRAL200_listCheckNode(node);
   QVSDBG_ASSERT_MSG(nQVBRAL200_listNodeIsAttached(newNode) == false,
                     "Node (%p, next: %p, prev: %p) already attached to another list.\n",
                     (const void*)newNode, (const void*)newNode->next, (const void*)newNode->prev);
   newNode->next = node;
   newNode->prev = node->prev;
   node->prev->next = newNode;
   node->prev = newNode;
}

// Appends newNode at the tail of the list whose head is head.
inline void nQVBRAL200_listInsertTail(nQVBRAL200_tListNode* head, nQVBRAL200_tListNode* newNode)
{
   nQVBRAL200_listInsertBefore(head, newNode);
}

// Unlinks the node and points it to itself.
inline void nQVBRAL200_listDetachNode(nQVBRAL200_tListNode* node)
{
   QVSDBG_ASSERT(node != NULL);
   QVSDBG_ASSERT_MSG(nQVBRAL200_listNodeIsAttached(node) == true,
                     "Node (%p) is being detached but it is not attached to any list!!\n",
                     (const void*)node);
   node->prev->next = node->next;
   node->next->prev = node->prev;
   node->next = node;
   node->prev = node;
}

// First node of the list, or null when the list is empty.
inline nQVBRAL200_tListNode* nQVBRAL200_listFirst(nQVBRAL200_tListNode* head)
{
   return nQVBRAL200_listNodeIsAttached(head) ? head->next : NULL;
}
