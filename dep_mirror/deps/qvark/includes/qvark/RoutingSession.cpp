#include <qvark/RoutingSession.h>

namespace qvark
{

RoutingSession::RoutingSession(RoutingResourcesManagerInterface* manager_,
                               nQVBRALS100::tStatus& status)
    : initialized(false), manager(manager_)
{
   mutex.create(status);
   if (status.isNotFatal())
   {
      initialized = true;
      if (manager != NULL)
      {
         manager->registerSession(this);
      }
   }
}

RoutingSession::~RoutingSession()
{
   if (mutex.mutex != NULL)
   {
      nQVBRAL000::tMutexGuard lock(mutex);
      if (ioNotifier.isOpen())
      {
         ioNotifier.close();
      }
   }
   if (initialized && manager != NULL)
   {
      manager->unregisterSession(this);
   }
   initialized = false;
   mutex.destroy();
}

uint32_t RoutingSession::queryVersion()
{
   return kVersion;
}

bool RoutingSession::ownsRoute(uint32_t routeId) const
{
   for (uint64_t i = 0; i < ownedRouteIds.size(); ++i)
   {
      if (ownedRouteIds[i] == routeId)
      {
         return true;
      }
   }
   return false;
}

void RoutingSession::reportNoRoutingResources(nQVBRALS100::tStatus& status)
{
   QV_SET_STATUS(status, nQVBRALS100::kStatusNoRoutingResources);
}

void RoutingSession::destroyRoute(uint32_t routeId)
{
   nQVBRAL000::tMutexGuard lock(mutex);
   // Without routing resources no route exists to destroy.
   (void)routeId;
}

void RoutingSession::unreserveRoute(uint32_t routeId)
{
   nQVBRAL000::tMutexGuard lock(mutex);
   (void)routeId;
}

void RoutingSession::unprogramRoute(uint32_t routeId)
{
   nQVBRAL000::tMutexGuard lock(mutex);
   (void)routeId;
}

void RoutingSession::programRoute(uint32_t routeId, nQVBRALS100::tStatus& status)
{
   QV_RETURN_IF_FATAL(status);
   nQVBRAL000::tMutexGuard lock(mutex);
   if (initialized)
   {
      reportNoRoutingResources(status);
   }
}

void RoutingSession::resetTerminal(uint32_t terminalId, uint32_t argument,
                                   nQVBRALS100::tStatus& status)
{
   QV_RETURN_IF_FATAL(status);
   nQVBRAL000::tMutexGuard lock(mutex);
   if (initialized)
   {
      reportNoRoutingResources(status);
   }
}

uint32_t RoutingSession::calculateResetTerminal(uint64_t argument0, uint32_t argument1,
                                                uint32_t argument2, nQVBRALS100::tStatus& status)
{
   QV_RETURN_VALUE_IF_FATAL(status, 0);
   nQVBRAL000::tMutexGuard lock(mutex);
   if (initialized)
   {
      reportNoRoutingResources(status);
   }
   return 0;
}

void RoutingSession::getTopographyName(const BRALUserBufferWrapper& buffer,
                                       nQVBRALS100::tStatus& status)
{
   QV_RETURN_IF_FATAL(status);
   nQVBRAL000::tMutexGuard lock(mutex);
   if (initialized)
   {
      reportNoRoutingResources(status);
   }
}

void RoutingSession::getRouteTerminalPath(uint32_t routeId, const BRALUserBufferWrapper& buffer,
                                          uint32_t& count, nQVBRALS100::tStatus& status)
{
   QV_RETURN_IF_FATAL(status);
   nQVBRAL000::tMutexGuard lock(mutex);
   if (initialized && !ownsRoute(routeId))
   {
      QV_SET_STATUS(status, nQVBRALS100::kStatusInvalidParameter);
   }
}

void RoutingSession::reserveRoute(uint32_t routeId, const BRALUserBufferWrapper& buffer,
                                  uint32_t& count, nQVBRALS100::tStatus& status)
{
   QV_RETURN_IF_FATAL(status);
   nQVBRAL000::tMutexGuard lock(mutex);
   if (initialized && !ownsRoute(routeId))
   {
      QV_SET_STATUS(status, nQVBRALS100::kStatusInvalidParameter);
   }
}

uint32_t RoutingSession::calculateRoute(uint64_t argument0, const RouteCalculationSeedBase* seeds,
                                        uint32_t seedCount, const uint32_t* terminalIds,
                                        uint32_t terminalCount, uint32_t argument5,
                                        const BRALUserBufferWrapper& possibilities,
                                        uint32_t& possibilityCount, nQVBRALS100::tStatus& status)
{
   QV_RETURN_VALUE_IF_FATAL(status, 0);
   nQVBRAL000::tMutexGuard lock(mutex);
   if (initialized)
   {
      reportNoRoutingResources(status);
   }
   return 0;
}

void RoutingSession::demoteSession()
{
   if (!initialized)
   {
      return;
   }
   nQVBRAL000::tMutexGuard lock(mutex);
   if (ioNotifier.isOpen())
   {
      nQVBRALS100::tStatus notifyStatus;
      ioNotifier.notify(NULL, 0, notifyStatus);
   }
}

}  // namespace qvark
