// The count block of qvhtl::SharedPtr, kept apart from the shared object.
//
// objRefCount_ counts the shared pointers that hold the object; weakRefCount_ keeps the block
// alive, and all object references together hold one weak reference. The holder that drops
// the object count to 0 destroys the object; the one that drops the weak count to 0 frees
// the block. Both counts are 32-bit atomics, so copies and releases may run on any thread.

#ifndef QVHTL_INTERNAL_SHAREDPTRSTORAGE_H
#define QVHTL_INTERNAL_SHAREDPTRSTORAGE_H

#include <stddef.h>
#include <new>

#include <qvatomicop/operations.h>
#include <qvhtl/bral/Allocator.h>
#include <qvhtl/internal/Platform.h>

namespace qvhtl
{

// Destroys a shared object with delete, so that its virtual deleting destructor runs.
template <typename T>
class DeallocatorUsingDelete
{
public:
   void operator()(T* object) const { delete object; }
};

namespace internal
{

class SharedPtrStorageBase
{
public:
   // A new block holds one object reference and the weak reference of the object
   // references.
   SharedPtrStorageBase() : objRefCount_(1u), weakRefCount_(1u) {}

   // Destroys the held object.
   virtual void deallocObj() = 0;
   // Destroys and frees the block.
   virtual void deallocSelf() = 0;

   // Freeing a block requires both counts at 0.
   virtual ~SharedPtrStorageBase();

   // Blocks come from the kernel heap without the allocation header.
   static void operator delete(void* block) { internal::freeRaw(block); }

   // Takes one more object reference.
   void addObjRef() { qvatomicop::increment(&objRefCount_); }

   // Drops one object reference: the last one destroys the object and releases the weak
   // reference of the object references, which frees the block when it was the last.
   void releaseObjRef();

   qvatomicop::Integer<unsigned int> objRefCount_;
   qvatomicop::Integer<unsigned int> weakRefCount_;

private:
   SharedPtrStorageBase(const SharedPtrStorageBase&) = delete;
   SharedPtrStorageBase& operator=(const SharedPtrStorageBase&) = delete;
};

template <typename T, typename Alloc = bral::Allocator<int>,
          typename Dealloc = DeallocatorUsingDelete<T>>
class SharedPtrStorageIndirect : public SharedPtrStorageBase
{
public:
   // A block for obj with both counts at 1; null (and kStatusMemoryFull) when the heap has no
   // memory.
   static SharedPtrStorageIndirect* create(T* obj, nQVBRALS100::tStatus& status)
   {
      const uint64_t units = (sizeof(SharedPtrStorageIndirect) + sizeof(int) - 1) / sizeof(int);
      void* block = Alloc().allocate(units, status);
      if (block == NULL)
      {
         return NULL;
      }
      return new (block) SharedPtrStorageIndirect(obj);
   }

   void deallocObj() override
   {
      QVSDBG_ASSERT(obj_);
      deallocator_(obj_);
      obj_ = NULL;
   }

   void deallocSelf() override
   {
      this->~SharedPtrStorageIndirect();
      Alloc().deallocate(reinterpret_cast<int*>(this), 0);
   }

   ~SharedPtrStorageIndirect() override { QVSDBG_ASSERT(!obj_); }

private:
   explicit SharedPtrStorageIndirect(T* obj) : obj_(obj) {}

   Alloc allocator_;
   Dealloc deallocator_;
   T* obj_;
};

}  // namespace internal
}  // namespace qvhtl

#endif  // QVHTL_INTERNAL_SHAREDPTRSTORAGE_H
