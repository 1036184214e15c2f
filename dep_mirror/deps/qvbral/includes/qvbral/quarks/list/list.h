// Intrusive doubly linked list of the platform. A detached node points to itself in both
// fields; a list head is a node of the same kind and the list is empty while the head is
// detached. The list never allocates nodes. The checks and link steps are the container
// library's (qvitl/ListNode.h), printed with this list's own assertion texts.
#pragma once

#include <stddef.h>

#include <qvitl/ListNode.h>

struct nQVBRAL200_tListNode
{
   nQVBRAL200_tListNode* next;
   nQVBRAL200_tListNode* prev;
};

struct nQVBRAL200_tListNodeTexts
{
   static constexpr const char* kInsertText =
       "ASSERT(nQVBRAL200_listNodeIsAttached(newNode) == false)";
   static constexpr const char* kDetachText = "ASSERT(nQVBRAL200_listNodeIsAttached(node) == true)";
};

typedef qvitl::internal::ListNodeOps<nQVBRAL200_tListNode, nQVBRAL200_tListNodeTexts>
    nQVBRAL200_tListNodeOps;

// A node points to itself in both fields or in neither.
inline void nQVBRAL200_listCheckNode(const nQVBRAL200_tListNode* node)
{
   nQVBRAL200_tListNodeOps::check(node);
}

// Makes the node (or list head) detached: it points to itself.
inline void nQVBRAL200_listInitializeNode(nQVBRAL200_tListNode* node)
{
   nQVBRAL200_tListNodeOps::initialize(node);
}

inline bool nQVBRAL200_listNodeIsAttached(const nQVBRAL200_tListNode* node)
{
   return nQVBRAL200_tListNodeOps::isAttached(node);
}

// Inserts newNode before node; with node the list head that is the tail of the list.
inline void nQVBRAL200_listInsertBefore(nQVBRAL200_tListNode* node, nQVBRAL200_tListNode* newNode)
{
   nQVBRAL200_tListNodeOps::insertBefore(node, newNode);
}

// Appends newNode at the tail of the list whose head is head.
inline void nQVBRAL200_listInsertTail(nQVBRAL200_tListNode* head, nQVBRAL200_tListNode* newNode)
{
   nQVBRAL200_tListNodeOps::insertBefore(head, newNode);
}

// Unlinks the node and points it to itself.
inline void nQVBRAL200_listDetachNode(nQVBRAL200_tListNode* node)
{
   nQVBRAL200_tListNodeOps::detach(node);
}

// First node of the list, or null when the list is empty.
inline nQVBRAL200_tListNode* nQVBRAL200_listFirst(nQVBRAL200_tListNode* head)
{
   return nQVBRAL200_listNodeIsAttached(head) ? head->next : NULL;
}
