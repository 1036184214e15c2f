/*
 * Checks the product ID against the capability table before it allocates anything, then builds the
 * object and hands it to the caller, who owns it. Construction reports through the status, so a
 * finished allocation alone does not mean success.
 */
#include <qv5917_driver/routing/RoutingResourcesFactory.h>

#include <qv5917_driver/routing/BoardRoutingResources.h>
#include <qv5917_driver/statusCodes.h>
#include <qvbral/protons/memory/memory.h>
#include <tavik_caps_manager/CapsManager.h>

namespace qv5917_driver
{

bool RoutingResourcesFactory::isBoardProduct(uint32_t productId, nQVBRALS100::tStatus& status)
{
   QV_RETURN_VALUE_IF_FATAL(status, false);
   if (tavik_caps::CapsManager::getInstance().find(productId, status) == nullptr)
   {
      QV_SET_STATUS(status, kStatusInvalidSubsystemID);
      return false;
   }
   // A found entry is not enough: a fatal status from the lookup also answers false.
   return status.isNotFatal();
}

qvark::RoutingResourcesInterface* RoutingResourcesFactory::createRoutingResources(
    uint32_t productId, qvark::RouteProgrammerInterface* programmer,
    nQVBRALS100::tStatus& status) const
{
   if (!isBoardProduct(productId, status))
   {
      return nullptr;
   }
   QuelvarTopography::RoutingResources* const resources =
       new (status, true) QuelvarTopography::RoutingResources(programmer, &reallocate, status);
   // The object exists but its construction failed. It must be deleted here, as the caller gets
   // only null and could not free it.
   if (resources != nullptr && status.isFatal())
   {
      delete resources;
      return nullptr;
   }
   return resources;
}

qvark::RoutingResourcesManager* RoutingResourcesFactory::createRoutingResourcesManager(
    uint32_t productId, nQVBRALS100::tStatus& status) const
{
   if (!isBoardProduct(productId, status))
   {
      return nullptr;
   }
   qvark::RoutingResourcesManager* const manager =
       new (status, true) qvark::RoutingResourcesManager(status);
   if (manager != nullptr && status.isFatal())
   {
      delete manager;
      return nullptr;
   }
   return manager;
}

// Null has two meanings: newSize was 0 and the old block is gone, or the allocation failed and the
// old block still belongs to the caller. The status is local because the callback has no way to
// return one.
void* RoutingResourcesFactory::reallocate(void* oldPointer, size_t newSize, void* userData)
{
   void* block = nullptr;
   if (newSize != 0)
   {
      nQVBRALS100::tStatus status;
      block = nQVBRAL200_allocateMemory(newSize, status);
   }
   if ((block != nullptr || newSize == 0) && oldPointer != nullptr)
   {
      nQVOXM100_free(oldPointer);
   }
   return block;
}

}  // namespace qv5917_driver
