// Intrusive red-black tree: insertion, removal and in-order stepping.

#include <qvitl/RBTree.h>

#include <qvsdbg/qvsdbg.h>

namespace
{

// Mask for the colour bit; the other 63 bits hold the parent address. A helper that changes one
// part must keep the other: a black node under a parent at 0x1000 stores 0x1001, and reddening it
// leaves 0x1000.
const uint64_t kBlack = 1;

inline bool isBlack(const qvitl_RBNode* node)
{
   // A missing child counts as black.
   return node == NULL || (node->parentAndColor & kBlack) != 0;
}

inline bool isRed(const qvitl_RBNode* node)
{
   return !isBlack(node);
}

inline void setBlack(qvitl_RBNode* node)
{
   node->parentAndColor |= kBlack;
}

inline void setRed(qvitl_RBNode* node)
{
   node->parentAndColor &= ~kBlack;
}

inline void copyColor(qvitl_RBNode* node, const qvitl_RBNode* from)
{
   node->parentAndColor = (node->parentAndColor & ~kBlack) | (from->parentAndColor & kBlack);
}

// Sets the parent and keeps the node's own colour.
inline void setParent(qvitl_RBNode* node, qvitl_RBNode* parent)
{
   node->parentAndColor =
       static_cast<uint64_t>(reinterpret_cast<uintptr_t>(parent)) | (node->parentAndColor & kBlack);
}

// The header is the only linked node without a parent.
inline bool isHeader(const qvitl_RBNode* node)
{
   return qvitl_RBNode_getParent(node) == NULL;
}

// Index of node's slot in its parent (the root sits in the header's left slot).
inline int slotInParent(const qvitl_RBNode* node)
{
   // Valid only while the parent still links to node, so callers read the slot before they relink
   // anything.
   return qvitl_RBNode_getParent(node)->children[qvitl_kRBLeft] == node ? qvitl_kRBLeft
                                                                        : qvitl_kRBRight;
}

// Lifts node's child on side `side` over node.
void rotate(qvitl_RBNode* node, int side)
{
   qvitl_RBNode* child = node->children[side];
   QVSDBG_ASSERT(child != NULL);
   QVSDBG_ASSERT(qvitl_RBNode_getParent(node) != NULL);

   qvitl_RBNode* parent = qvitl_RBNode_getParent(node);
   // When node is the root this writes the header's left slot, so a new root needs no special
   // case. Colours stay with their nodes; callers recolour.
   parent->children[slotInParent(node)] = child;
   setParent(child, parent);

   // The inner subtree's keys lie between node and child, so it can change parents without
   // breaking the order.
   qvitl_RBNode* inner = child->children[!side];
   node->children[side] = inner;
   if (inner != NULL)
   {
      setParent(inner, node);
   }

   child->children[!side] = node;
   setParent(node, child);
}

// A red newcomer leaves the black count of every path unchanged, so the only rule it can break is
// that a red node has no red parent. Each pass either ends or moves that conflict two levels up.
void rebalanceAfterInsert(qvitl_RBNode* node)
{
   setRed(node);
   for (;;)
   {
      qvitl_RBNode* parent = qvitl_RBNode_getParent(node);
      if (isHeader(parent))
      {
         // Blackening the root adds one black to every path alike, so the counts stay equal.
         setBlack(node);
         return;
      }
      if (isBlack(parent))
      {
         return;
      }

      // A red parent is never the root, so the grandparent is a real node.
      qvitl_RBNode* grandparent = qvitl_RBNode_getParent(parent);
      const int parentSide =
          grandparent->children[qvitl_kRBLeft] == parent ? qvitl_kRBLeft : qvitl_kRBRight;
      qvitl_RBNode* uncle = grandparent->children[!parentSide];
      if (isRed(uncle))
      {
         // Moving the black from grandparent down to both its children keeps the counts, but the
         // now red grandparent may clash with its own parent.
         setBlack(parent);
         setBlack(uncle);
         setRed(grandparent);
         node = grandparent;
         continue;
      }

      // The node that ends up heading the subtree. With grandparent 10, parent 30 and node 20, the
      // first rotation lifts 20 over 30 and the second lifts it over 10, leaving black 20 above
      // red 10 and 30.
      qvitl_RBNode* top = parent;
      if (parent->children[parentSide] != node)
      {
         // Inner grandchild: bring it up over its parent first.
         rotate(parent, !parentSide);
         top = node;
      }
      rotate(grandparent, parentSide);
      setRed(grandparent);
      setBlack(top);
      return;
   }
}

// Paths through x are one black short. x may be null and then has no parent word to read, so its
// parent is passed separately.
void rebalanceAfterRemove(qvitl_RBNode* x, qvitl_RBNode* parent)
{
   if (x != NULL && isRed(x))
   {
      setBlack(x);
      return;
   }

   // Once x is the root, every path is short by the same one black and the tree is balanced again.
   while (!isHeader(parent))
   {
      // Also right for a null x: the sibling side must hold a black node, so only x's own slot can
      // be null.
      const int isRightChild = parent->children[qvitl_kRBRight] == x;
      qvitl_RBNode* sibling = parent->children[!isRightChild];
      QVSDBG_ASSERT(sibling != NULL);

      // A red sibling is rotated above parent, which gives x a black sibling under a red parent;
      // the cases below then finish without climbing.
      if (isRed(sibling))
      {
         setBlack(sibling);
         setRed(parent);
         rotate(parent, !isRightChild);
         sibling = parent->children[!isRightChild];
         QVSDBG_ASSERT(sibling != NULL);
      }

      if (isRed(sibling->children[qvitl_kRBLeft]) || isRed(sibling->children[qvitl_kRBRight]))
      {
         if (isBlack(sibling->children[!isRightChild]))
         {
            // Only the near child is red: turn it into the far one.
            setRed(sibling);
            setBlack(sibling->children[isRightChild]);
            rotate(sibling, isRightChild);
            sibling = parent->children[!isRightChild];
            QVSDBG_ASSERT(sibling != NULL);
         }
         // The sibling heads the subtree in parent's old colour. Parent, now black, supplies x's
         // missing black, and the blackened far child makes up for the sibling on the other side.
         copyColor(sibling, parent);
         setBlack(parent);
         QVSDBG_ASSERT(sibling->children[!isRightChild] != NULL);
         setBlack(sibling->children[!isRightChild]);
         rotate(parent, !isRightChild);
         return;
      }

      // With no red nephew, reddening the sibling makes both sides equally short. A red parent
      // repays that by turning black; otherwise the shortage moves up.
      setRed(sibling);
      if (isRed(parent))
      {
         setBlack(parent);
         return;
      }
      x = parent;
      parent = qvitl_RBNode_getParent(parent);
   }
}

}  // namespace

extern "C" void qvitl_RBTree_insert(qvitl_RBTree* tree, qvitl_RBNode* newNode,
                                    qvitl_RBTree_LessFunction less, void* context)
{
   QVSDBG_ASSERT(qvitl_RBNode_isAttached(newNode) == false);

   newNode->left = NULL;
   newNode->right = NULL;

   qvitl_RBNode* current = tree->children[qvitl_kRBLeft];
   if (current == NULL)
   {
      tree->children[qvitl_kRBLeft] = newNode;
      newNode->parentAndColor = static_cast<uint64_t>(reinterpret_cast<uintptr_t>(tree)) | kBlack;
      return;
   }

   for (;;)
   {
      const int side = less(newNode, current, context) ? qvitl_kRBLeft : qvitl_kRBRight;
      if (current->children[side] == NULL)
      {
         current->children[side] = newNode;
         // The colour bit is left clear, so the node starts red; its parent must be set before
         // rebalancing climbs from it.
         newNode->parentAndColor = static_cast<uint64_t>(reinterpret_cast<uintptr_t>(current));
         break;
      }
      current = current->children[side];
   }

   rebalanceAfterInsert(newNode);
}

// Nodes are relinked and never copied, since each is embedded in its caller's record; pointers to
// the remaining records stay valid.
extern "C" void qvitl_RBTree_remove(qvitl_RBNode* nodeToRemove)
{
   QVSDBG_ASSERT(qvitl_RBNode_isAttached(nodeToRemove) == true);

   qvitl_RBNode* node = nodeToRemove;
   bool removedBlack = isBlack(node);
   qvitl_RBNode* x;
   qvitl_RBNode* xParent;
   qvitl_RBNode* parent = qvitl_RBNode_getParent(node);
   const int slot = slotInParent(node);

   if (node->left != NULL && node->right != NULL)
   {
      // The in-order successor takes the node's place.
      qvitl_RBNode* successor = node->right;
      while (successor->left != NULL)
      {
         successor = successor->left;
      }
      // The successor takes over node's colour, so the colour lost is the one at its old place.
      // Removing root 20 above red 10 and 30 loses only a red, and 30 becomes the black root
      // without rebalancing.
      removedBlack = isBlack(successor);
      x = successor->right;

      if (successor == node->right)
      {
         // x stays below the successor, which itself moves up, so the successor is the parent to
         // start from.
         xParent = successor;
      }
      else
      {
         xParent = qvitl_RBNode_getParent(successor);
         xParent->left = x;
         if (x != NULL)
         {
            setParent(x, xParent);
         }
         successor->right = node->right;
         setParent(node->right, successor);
      }

      successor->left = node->left;
      setParent(node->left, successor);
      parent->children[slot] = successor;
      successor->parentAndColor = node->parentAndColor;
   }
   else
   {
      x = node->left != NULL ? node->left : node->right;
      xParent = parent;
      parent->children[slot] = x;
      if (x != NULL)
      {
         setParent(x, parent);
      }
   }

   if (removedBlack)
   {
      rebalanceAfterRemove(x, xParent);
   }

   // A zero parent word marks the node detached, so it can be inserted again. Stepping from it is
   // no longer possible: fetch the neighbour before removing.
   node->parentAndColor = 0;
   node->left = NULL;
   node->right = NULL;
}

extern "C" qvitl_RBNode* qvitl_RBTree_getNextNode(const qvitl_RBTree* tree,
                                                  const qvitl_RBNode* node, int direction)
{
   const int d = direction != 0 ? qvitl_kRBRight : qvitl_kRBLeft;

   if (node == NULL)
   {
      QVSDBG_ASSERT(tree != NULL);
      qvitl_RBNode* current = tree->children[qvitl_kRBLeft];
      if (current == NULL)
      {
         return NULL;
      }
      while (current->children[!d] != NULL)
      {
         current = current->children[!d];
      }
      return current;
   }

   if (node->children[d] != NULL)
   {
      qvitl_RBNode* current = node->children[d];
      while (current->children[!d] != NULL)
      {
         current = current->children[!d];
      }
      return current;
   }

   const qvitl_RBNode* current = node;
   for (;;)
   {
      qvitl_RBNode* parent = qvitl_RBNode_getParent(current);
      // This test must precede the next one: the root sits in the header's left slot, so stepping
      // toward larger keys would otherwise return the header as a record's node.
      if (isHeader(parent))
      {
         return NULL;
      }
      // The first ancestor reached from its opposite side is the neighbour. With 20 above 10 and
      // 30, direction 1 from 10 gives 20, while 30 climbs past 20 to the header and gives null.
      if (parent->children[!d] == current)
      {
         return parent;
      }
      current = parent;
   }
}
