// Makes the board's routing resources and their manager, for the board's own product IDs only
// (those of the capability table; any other: kStatusInvalidSubsystemID and nothing is made).
#pragma once

#include <stdint.h>

#include <qvark/RouteProgrammerInterface.h>
#include <qvark/routing-resources/RoutingResourcesInterface.h>
#include <qvark/routing-resources/RoutingResourcesManager.h>
#include <qvbral/quarks/status/status.h>

namespace qv5917_driver
{

class RoutingResourcesFactory
{
public:
   virtual ~RoutingResourcesFactory() {}

   // The resources over the board's topography, programming through the programmer; null on a
   // fatal status (given or set).
   qvark::RoutingResourcesInterface* createRoutingResources(
       uint32_t productId, qvark::RouteProgrammerInterface* programmer,
       nQVBRALS100::tStatus& status) const;
   // A manager with no sessions and no resources; null on a fatal status (given or set).
   qvark::RoutingResourcesManager* createRoutingResourcesManager(
       uint32_t productId, nQVBRALS100::tStatus& status) const;

   // The reallocation callback of caller-owned routing buffers: a new block of newSize bytes
   // (none for 0) from the kernel heap, the old one freed when that worked or newSize is 0. The
   // old contents are not carried over.
   static void* reallocate(void* oldPointer, size_t newSize, void* userData);

private:
   static bool isBoardProduct(uint32_t productId, nQVBRALS100::tStatus& status);
};

}  // namespace qv5917_driver
