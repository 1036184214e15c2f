// Out-of-line operations of the shared-pointer count block.

#include <qvhtl/internal/SharedPtrStorage.h>

namespace qvhtl
{
namespace internal
{

namespace
{

// Source name and lines reported by the count checks of releaseObjRef.
const char* const kStorageSource = "dep_mirror/deps/qvhtl/includes/qvhtl/internal/SharedPtrStorage";
constexpr int32_t kObjRefCheckLine = 34;
constexpr int32_t kWeakRefCheckLine = 77;

}  // namespace

SharedPtrStorageBase::~SharedPtrStorageBase()
{
   QVSDBG_ASSERT_TEXT(qvatomicop::load(&objRefCount_) == 0, "ASSERT(objRefCount_ == 0)");
   QVSDBG_ASSERT_TEXT(qvatomicop::load(&weakRefCount_) == 0, "ASSERT(weakRefCount_ == 0)");
}

void SharedPtrStorageBase::releaseObjRef()
{
   if (__builtin_expect(!(qvatomicop::load(&objRefCount_) > 0), 0))
   {
      qvsdbg_assertFailed(QVSDBG_COMPONENT_NAME, kStorageSource, kObjRefCheckLine,
                          "ASSERT(qvatomicop::load(&objRefCount_) > 0)");
   }
   if (qvatomicop::decrement(&objRefCount_) != 0)
   {
      return;
   }
   deallocObj();

   // Release the weak reference held by the object references.
   if (__builtin_expect(!(qvatomicop::load(&weakRefCount_) > 0), 0))
   {
      qvsdbg_assertFailed(QVSDBG_COMPONENT_NAME, kStorageSource, kWeakRefCheckLine,
                          "ASSERT(qvatomicop::load(&weakRefCount_) > 0)");
   }
   if (qvatomicop::load(&weakRefCount_) == 1)
   {
      // Nobody else holds the block: no locked decrement needed.
      qvatomicop::store(&weakRefCount_, 0u);
      deallocSelf();
   }
   else if (qvatomicop::decrement(&weakRefCount_) == 0)
   {
      deallocSelf();
   }
}

}  // namespace internal
}  // namespace qvhtl
