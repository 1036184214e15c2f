// The tentative-distance list of the shortest-path search: an intrusive doubly linked list of
// nodes in ascending distance. A node placed with a distance goes in front of every node of
// equal distance already listed, so among equal distances the one placed last is taken first.
//
// The node type carries `DistanceListNode<Node> listNode` and `uint32_t distance`. Only reached
// nodes are listed: a node of the unreached distance is never taken, so leaving it out keeps the
// order of the reached ones and makes taking the front node the whole stop test.
#pragma once

#include <stdint.h>

namespace qvgta
{

// Distance of a node that no search has reached.
constexpr uint32_t kUnreachedDistance = 0xFFFFFFFFu;
// The largest distance a reached node can carry: sums saturate here, below the unreached value.
constexpr uint32_t kLargestDistance = kUnreachedDistance - 1u;

// a + b, saturating at kLargestDistance.
inline uint32_t saturatingDistanceSum(uint32_t a, uint32_t b)
{
   const uint64_t sum = static_cast<uint64_t>(a) + b;
   return sum > kLargestDistance ? kLargestDistance : static_cast<uint32_t>(sum);
}

template <typename Node>
struct DistanceListNode
{
   Node* next;
   Node* previous;
   bool linked;
};

template <typename Node>
class DistanceList
{
public:
   DistanceList() : head(nullptr), tail(nullptr) {}

   Node* front() const { return head; }
   bool empty() const { return head == nullptr; }

   // Forgets every node without touching them (the caller resets each node's link).
   void clear()
   {
      head = nullptr;
      tail = nullptr;
   }

   static void resetNode(Node& node)
   {
      node.listNode.next = nullptr;
      node.listNode.previous = nullptr;
      node.listNode.linked = false;
   }

   void detach(Node& node)
   {
      if (!node.listNode.linked)
      {
         return;
      }
      Node* const next = node.listNode.next;
      Node* const previous = node.listNode.previous;
      (previous != nullptr ? previous->listNode.next : head) = next;
      (next != nullptr ? next->listNode.previous : tail) = previous;
      resetNode(node);
   }

   // Moves the node (linked or not) in front of the first listed node whose distance is greater
   // than or equal to its own. The scan runs from the tail: the place after the last node of a
   // smaller distance is the same place, and new distances mostly belong near the tail.
   void placeSorted(Node& node)
   {
      detach(node);
      Node* after = tail;
      while (after != nullptr && after->distance >= node.distance)
      {
         after = after->listNode.previous;
      }
      Node* const before = after != nullptr ? after->listNode.next : head;
      node.listNode.previous = after;
      node.listNode.next = before;
      node.listNode.linked = true;
      (after != nullptr ? after->listNode.next : head) = &node;
      (before != nullptr ? before->listNode.previous : tail) = &node;
   }

private:
   Node* head;
   Node* tail;
};

}  // namespace qvgta
