// Owning ordered map from key to value over the intrusive red-black tree.
//
// The map is the tree header itself and keeps no element count. Every entry (ItlMapNode:
// tree node, key, value) is allocated on its own from the kernel heap without a header and
// is owned by the map. Allocating operations take the status record last, do nothing when it
// is already fatal, and on failure set kStatusMemoryFull and leave the map as it was. A key that is
// already present is not an error: the existing entry is kept and returned.

#ifndef QVHTL_MAP_H
#define QVHTL_MAP_H

#include <stddef.h>
#include <stdint.h>
#include <new>

#include <qvbral/quarks/status/status.h>
#include <qvhtl/bral/Allocator.h>
#include <qvitl/Map.h>
#include <qvitl/RBTree.h>
#include <qvsdbg/qvsdbg.h>

namespace qvhtl
{

template <typename K, typename V, typename Less = qvitl::GenericLessFunctor<K> >
class Map : public qvitl_RBTree
{
public:
   struct ItlMapNode
   {
      qvitl::MapNode mapNode;
      K first;
      V second;

      ItlMapNode(const K& key, const V& value) : mapNode(), first(key), second(value) {}

      ~ItlMapNode()
      {
         QVSDBG_ASSERT_MSG(!isAttached(),
                           "Destructing map node (%p; parentAndColor:%lx, left:%p, right:%p) "
                           "while it's still attached.",
                           static_cast<void*>(this),
                           static_cast<unsigned long>(mapNode.parentAndColor),
                           static_cast<void*>(mapNode.left), static_cast<void*>(mapNode.right));
      }

      bool isAttached() const { return qvitl_RBNode_isAttached(&mapNode); }

      ItlMapNode(const ItlMapNode&) = delete;
      ItlMapNode& operator=(const ItlMapNode&) = delete;
   };

   typedef qvitl::Map<ItlMapNode, K, &ItlMapNode::first, &ItlMapNode::mapNode, Less> ItlMap;

   // (map, entry); the entry is null at end().
   template <typename Entry>
   class IteratorBase
   {
   public:
      IteratorBase() : map_(NULL), node_(NULL) {}
      IteratorBase(const Map* map, Entry* node) : map_(map), node_(node) {}

      Entry& operator*() const { return *node_; }
      Entry* operator->() const { return node_; }

      // Toward larger keys; end() after the largest.
      IteratorBase& operator++()
      {
         node_ = toEntry(qvitl_RBTree_getNextNode(map_, &node_->mapNode, qvitl_kRBRight));
         return *this;
      }

      // Toward smaller keys; from end() to the largest key.
      IteratorBase& operator--()
      {
         node_ = toEntry(
             qvitl_RBTree_getNextNode(map_, node_ != NULL ? &node_->mapNode : NULL, qvitl_kRBLeft));
         return *this;
      }

      bool operator==(const IteratorBase& other) const
      {
         return map_ == other.map_ && node_ == other.node_;
      }
      bool operator!=(const IteratorBase& other) const { return !(*this == other); }

      const Map* map_;
      Entry* node_;
   };

   typedef IteratorBase<ItlMapNode> iterator;
   typedef IteratorBase<const ItlMapNode> const_iterator;

   // Result of an insertion: the entry with the key, and whether it was inserted now.
   struct InsertResult
   {
      iterator first;
      bool second;
   };

   Map() { resetHeader(); }

   // A map holding a copy of each entry of other, inserted in ascending order. Stops at the
   // first failure; the copy then holds the entries inserted so far.
   Map(const Map& other, nQVBRALS100::tStatus& status)
   {
      resetHeader();
      for (const_iterator it = other.begin(); it != other.end() && status.isNotFatal(); ++it)
      {
         insert_helper(it->first, it->second, status);
      }
   }

   ~Map()
   {
      clear();
      QVSDBG_ASSERT_MSG(qvitl_RBTree_getStartNode(this) == NULL,
                        "destroying map (%p; start node: %p) while not empty.",
                        static_cast<void*>(this),
                        static_cast<void*>(qvitl_RBTree_getStartNode(this)));
   }

   Map(const Map&) = delete;
   Map& operator=(const Map&) = delete;

   iterator begin() { return iterator(this, toEntry(qvitl_RBTree_getNextNode(this, NULL, 1))); }
   const_iterator begin() const
   {
      return const_iterator(this, toEntry(qvitl_RBTree_getNextNode(this, NULL, 1)));
   }
   iterator end() { return iterator(this, NULL); }
   const_iterator end() const { return const_iterator(this, NULL); }

   // Inserts (key, value) unless the key is present. Returns the entry holding the key and
   // whether it was inserted; an existing entry keeps its value. (end(), false) when the
   // status is fatal or no memory is available (kStatusMemoryFull).
   InsertResult insert_helper(const K& key, const V& value, nQVBRALS100::tStatus& status)
   {
      InsertResult result = {end(), false};
      QV_RETURN_VALUE_IF_FATAL(status, result);

      EntryAllocator allocator;
      ItlMapNode* entry = allocator.allocate(1, status);
      if (entry == NULL)
      {
         return result;
      }
      new (static_cast<void*>(entry)) ItlMapNode(key, value);

      ItlMapNode* existing = findEntry(key);
      if (existing != NULL)
      {
         destroyEntry(entry);
         result.first = iterator(this, existing);
         return result;
      }

      qvitl_RBTree_insert(this, &entry->mapNode, &ItlMap::cmp, static_cast<qvitl_RBTree*>(this));
      result.first = iterator(this, entry);
      result.second = true;
      return result;
   }

   [[nodiscard]] iterator find(const K& key) { return iterator(this, findEntry(key)); }
   [[nodiscard]] const_iterator find(const K& key) const
   {
      return const_iterator(this, findEntry(key));
   }

   // Unlinks and frees the entry; returns the entry after it.
   iterator erase(iterator position)
   {
      QVSDBG_ASSERT(position.node_ != NULL);
      iterator next = position;
      ++next;
      qvitl_RBTree_remove(&position.node_->mapNode);
      destroyEntry(position.node_);
      return next;
   }

   // Number of entries, counted by walking the tree.
   uint64_t size() const
   {
      uint64_t count = 0;
      for (const_iterator it = begin(); it != end(); ++it)
      {
         ++count;
      }
      return count;
   }

   // Frees every entry.
   void clear()
   {
      ItlMapNode* entry = toEntry(qvitl_RBTree_getNextNode(this, NULL, 1));
      while (entry != NULL)
      {
         ItlMapNode* next = toEntry(qvitl_RBTree_getNextNode(this, &entry->mapNode, 1));
         qvitl_RBTree_remove(&entry->mapNode);
         destroyEntry(entry);
         entry = next;
      }
   }

   // Exchanges the two trees.
   void swap(Map& other)
   {
      qvitl_RBNode* root = left;
      left = other.left;
      other.left = root;
      adoptRoot();
      other.adoptRoot();
   }

   // Replaces the entries with a copy of other's. A copy that fails leaves this map as it
   // was; its status is merged into status.
   void assign(const Map& other, nQVBRALS100::tStatus& status)
   {
      QV_RETURN_IF_FATAL(status);
      nQVBRALS100::tLocalStatus copyStatus(status);
      Map copy(other, copyStatus);
      if (copyStatus.isSuccess())
      {
         swap(copy);
      }
   }

private:
   typedef qvhtl::bral::AllocatorBase<ItlMapNode> EntryAllocator;

   static ItlMapNode* toEntry(qvitl_RBNode* node)
   {
      return node != NULL ? ItlMap::toObject(node) : NULL;
   }

   void resetHeader()
   {
      parentAndColor = 0;
      left = NULL;
      right = NULL;
   }

   // Points the root's parent word at this header, black.
   void adoptRoot()
   {
      if (left != NULL)
      {
         left->parentAndColor =
             static_cast<uint64_t>(reinterpret_cast<uintptr_t>(static_cast<qvitl_RBTree*>(this))) |
             1;
      }
   }

   [[nodiscard]] ItlMapNode* findEntry(const K& key) const
   {
      const Less less;
      qvitl_RBNode* current = qvitl_RBTree_getStartNode(this);
      while (current != NULL)
      {
         ItlMapNode* entry = ItlMap::toObject(current);
         if (less(key, entry->first))
         {
            current = current->left;
         }
         else if (less(entry->first, key))
         {
            current = current->right;
         }
         else
         {
            return entry;
         }
      }
      return NULL;
   }

   static void destroyEntry(ItlMapNode* entry)
   {
      entry->~ItlMapNode();
      EntryAllocator().deallocate(entry, 1);
   }
};

}  // namespace qvhtl

#endif
