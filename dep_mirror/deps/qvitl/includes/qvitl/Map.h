// Binding of a record type to the intrusive red-black tree: the record embeds a
// qvitl::MapNode and a key; qvitl::Map supplies the tree's comparison callback over those
// members.

#ifndef QVITL_MAP_H
#define QVITL_MAP_H

#include <stddef.h>
#include <stdint.h>

#include <qvitl/RBTree.h>
#include <qvsdbg/qvsdbg.h>

namespace qvitl
{

// The node as the map templates embed it.
typedef qvitl_RBNode MapNode;

// Orders keys with the key type's less-than operator.
template <typename Key>
struct GenericLessFunctor
{
   bool operator()(const Key& a, const Key& b) const { return a < b; }
};

// Position of a member inside its record, in bytes.
template <typename Object, typename Member>
inline uintptr_t memberOffset(Member Object::*member)
{
   // Only addresses are taken; the storage is never read.
   alignas(Object) unsigned char storage[sizeof(Object)];
   const Object* object = reinterpret_cast<const Object*>(storage);
   return static_cast<uintptr_t>(reinterpret_cast<const unsigned char*>(&(object->*member)) -
                                 reinterpret_cast<const unsigned char*>(object));
}

// The record that embeds *memberPtr.
template <typename Object, typename Member, Member Object::*member>
inline Object* getContainingObject(Member* memberPtr)
{
   QVSDBG_ASSERT_MSG(memberPtr != NULL, "getContainingObject() called with NULL memberPtr");
   return reinterpret_cast<Object*>(reinterpret_cast<unsigned char*>(memberPtr) -
                                    memberOffset(member));
}

template <typename Object, typename Member, Member Object::*member>
inline const Object* getContainingObject(const Member* memberPtr)
{
   QVSDBG_ASSERT_MSG(memberPtr != NULL, "getContainingObject() called with NULL memberPtr");
   return reinterpret_cast<const Object*>(reinterpret_cast<const unsigned char*>(memberPtr) -
                                          memberOffset(member));
}

// Binds Object, its key member and its node member to the tree.
template <typename Object, typename Key, Key Object::*keyMember, MapNode Object::*nodeMember,
          typename Less = GenericLessFunctor<Key> >
class Map
{
public:
   // The tree's comparison callback: whether a's key orders before b's. The context is not
   // used.
   static bool cmp(const qvitl_RBNode* a, const qvitl_RBNode* b, void* context)
   {
      (void)context;
      const Object* objectA = getContainingObject<Object, MapNode, nodeMember>(a);
      const Object* objectB = getContainingObject<Object, MapNode, nodeMember>(b);
      return Less()(objectA->*keyMember, objectB->*keyMember);
   }

   static Object* toObject(qvitl_RBNode* node)
   {
      return getContainingObject<Object, MapNode, nodeMember>(node);
   }

   static const Object* toObject(const qvitl_RBNode* node)
   {
      return getContainingObject<Object, MapNode, nodeMember>(node);
   }
};

}  // namespace qvitl

#endif
