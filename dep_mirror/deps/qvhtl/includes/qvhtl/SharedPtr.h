// Reference-counted owning pointer with its counts in a separate block.
//
//   qvhtl::SharedPtr<Foo> p(new (status, 0) Foo(..., status), status);
//
// The pointer takes over the newly made object. When it cannot hold it (the object is null,
// the status is fatal, or the count block cannot be allocated, which sets kStatusMemoryFull) the
// pointer stays empty and a non-null object is deleted at once, so the caller never deletes
// it. Copies share the object; the last release deletes it and then frees the block.

#ifndef QVHTL_SHAREDPTR_H
#define QVHTL_SHAREDPTR_H

#include <stddef.h>

#include <qvhtl/internal/SharedPtrStorage.h>

namespace qvhtl
{

template <typename T>
class SharedPtr
{
   typedef internal::SharedPtrStorageIndirect<T> Storage;

public:
   SharedPtr() : obj_(NULL), storage_(NULL) {}

   SharedPtr(T* object, nQVBRALS100::tStatus& status) : obj_(NULL), storage_(NULL)
   {
      if (object == NULL)
      {
         return;
      }
      Storage* storage = status.isFatal() ? NULL : Storage::create(object, status);
      if (storage == NULL)
      {
         DeallocatorUsingDelete<T>()(object);
         return;
      }
      obj_ = object;
      storage_ = storage;
   }

   SharedPtr(const SharedPtr& other) : obj_(other.obj_), storage_(other.storage_)
   {
      if (storage_ != NULL)
      {
         storage_->addObjRef();
      }
   }

   SharedPtr& operator=(const SharedPtr& other)
   {
      SharedPtr copy(other);
      swap(copy);
      return *this;
   }

   ~SharedPtr() { reset(); }

   // Drops this pointer's reference; the pointer is then empty.
   void reset()
   {
      internal::SharedPtrStorageBase* const storage = storage_;
      obj_ = NULL;
      storage_ = NULL;
      if (storage != NULL)
      {
         storage->releaseObjRef();
      }
   }

   void swap(SharedPtr& other)
   {
      T* const obj = obj_;
      internal::SharedPtrStorageBase* const storage = storage_;
      obj_ = other.obj_;
      storage_ = other.storage_;
      other.obj_ = obj;
      other.storage_ = storage;
   }

   T* get() const { return obj_; }
   T* operator->() const { return obj_; }
   T& operator*() const { return *obj_; }
   explicit operator bool() const { return obj_ != NULL; }

private:
   T* obj_;
   internal::SharedPtrStorageBase* storage_;
};

}  // namespace qvhtl

#endif  // QVHTL_SHAREDPTR_H
