/* Intrusive red-black tree.
 *
 * The caller embeds a qvitl_RBNode in its own record and supplies the ordering as a
 * callback; the tree never allocates. The colour lives in bit 0 of the parent word (1 black,
 * 0 red), so a node costs three words and must be at least 2-byte aligned.
 *
 * The tree header is itself a pseudo-node: its parent word is always 0 and its left child is
 * the root, whose parent word points back at the header with the black bit set. Since only
 * the header has a zero parent word among linked nodes, a node can be removed without its
 * tree. Equal keys go to the right, so they keep their insertion order. */
#ifndef QVITL_RBTREE_H
#define QVITL_RBTREE_H

#include <stddef.h>
#include <stdint.h>
#ifndef __cplusplus
#include <stdbool.h>
#endif

#ifdef __cplusplus
#define QVITL_EXTERN_C extern "C"
#else
#define QVITL_EXTERN_C
#endif

typedef struct qvitl_RBNode qvitl_RBNode;

struct qvitl_RBNode
{
   /* Address of the parent with the colour in bit 0; 0 while the node is detached. */
   uint64_t parentAndColor;
   union
   {
      struct
      {
         qvitl_RBNode* left;  /* smaller keys */
         qvitl_RBNode* right; /* larger or equal keys */
      };
      qvitl_RBNode* children[2]; /* indexed by qvitl_kRBLeft / qvitl_kRBRight */
   };
};

/* The header has the node's layout: parentAndColor 0, left the root, right unused. */
typedef qvitl_RBNode qvitl_RBTree;

enum
{
   qvitl_kRBLeft = 0,
   qvitl_kRBRight = 1
};

/* Answers whether a orders before b. The tree passes the node being inserted as a. */
typedef bool (*qvitl_RBTree_LessFunction)(const qvitl_RBNode* a, const qvitl_RBNode* b,
                                          void* context);

static inline qvitl_RBNode* qvitl_RBNode_getParent(const qvitl_RBNode* node)
{
   return (qvitl_RBNode*)(uintptr_t)(node->parentAndColor & ~(uint64_t)1);
}

static inline bool qvitl_RBNode_isAttached(const qvitl_RBNode* node)
{
   return qvitl_RBNode_getParent(node) != NULL;
}

/* The root, null when the tree is empty. */
static inline qvitl_RBNode* qvitl_RBTree_getStartNode(const qvitl_RBTree* tree)
{
   return tree->left;
}

/* Links a detached node and rebalances. */
QVITL_EXTERN_C void qvitl_RBTree_insert(qvitl_RBTree* tree, qvitl_RBNode* newNode,
                                        qvitl_RBTree_LessFunction less, void* context);

/* Unlinks an attached node, rebalances, and zeroes the node. */
QVITL_EXTERN_C void qvitl_RBTree_remove(qvitl_RBNode* nodeToRemove);

/* The neighbour of node toward larger keys (direction 1) or smaller keys (direction 0), or
 * null past the end. A null node answers the first node in that direction: the smallest for
 * 1, the largest for 0. */
QVITL_EXTERN_C qvitl_RBNode* qvitl_RBTree_getNextNode(const qvitl_RBTree* tree,
                                                      const qvitl_RBNode* node, int direction);

#endif
