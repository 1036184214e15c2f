/*
 * Serves the routing calls of one client by forwarding them to the board's routing resources under
 * the session mutex. Results arrive in a scratch buffer and are then copied to the user buffer.
 * IDs of routes made by calculateRoute and calculateResetTerminal are kept in sessionRoutes, and
 * reserving, programming, undoing either and destroying work only on IDs found there. The
 * resources come and go through setRoutingResources and clearRoutingResources; the latter destroys
 * the recorded routes, while demoteSession just notifies the client.
 */
#include <qvark/RoutingSession.h>

#include <string.h>

#include <qvsdbg/qvsdbg.h>

#include <qvark/routing-resources/RouteConflict.h>
#include <qvark/routing-resources/RoutingResourcesInterface.h>
#include <qvark/topography/Route.h>
#include <qvark/topography/RouteCalculation.h>
#include <qvark/topography/TopographyInfo.h>

namespace qvark
{

namespace
{

// A buffer the routing resources grew through their reallocation callback, freed on leaving.
template <typename T>
class ScratchBuffer
{
public:
   // The helper is kept by reference and must outlive this object. data stays null until the
   // resources allocate something.
   explicit ScratchBuffer(const AllocHelper& alloc_) : alloc(alloc_), data(nullptr) {}
   ~ScratchBuffer()
   {
      if (data != nullptr)
      {
         // A reallocation to size 0 frees the block.
         alloc.reallocate(data, 0, alloc.userData);
      }
   }
   const AllocHelper& alloc;
   T* data;
};

// Whether the user buffer holds count records of recordSize bytes (in 64 bits).
bool holds(const BRALUserBufferWrapper& buffer, uint32_t count, uint64_t recordSize)
{
   // For example, 0x10000000 records of 16 bytes need 2^32 bytes; a 32-bit product would wrap to 0
   // and every buffer would pass.
   return buffer.getSize() >= static_cast<uint64_t>(count) * recordSize;
}

}  // namespace

RoutingSession::RoutingSession(RoutingResourcesManagerInterface* manager_,
                               nQVBRALS100::tStatus& status)
    : manager(manager_), routingResources(nullptr), initialized(false)
{
   // Done before anything can fail, because the destructor examines the node even when the mutex
   // could not be created.
   nQVBRAL200_listInitializeNode(&routingSessionManagerListNode.node);
   routingSessionManagerListNode.session = this;
   mutex.create(status);
   if (status.isNotFatal())
   {
      initialized = true;
      if (manager != nullptr)
      {
         // Registration comes last: the manager may hand over the resources from now on, and
         // setRoutingResources needs the mutex.
         manager->registerRoutingSession(this);
      }
   }
}

RoutingSession::~RoutingSession()
{
   // The handle is null when creation failed, and then there is nothing to lock. The guard ends
   // with this block, so the mutex is free when the manager is called and when it is destroyed.
   if (mutex.mutex != nullptr)
   {
      nQVBRAL000::tMutexGuard lock(mutex);
      if (ioNotifier.isOpen())
      {
         ioNotifier.close();
      }
   }
   if (initialized && manager != nullptr)
   {
      manager->unregisterRoutingSession(this);
   }
   // A node still attached would leave the manager's list pointing into a dead object.
   QVSDBG_ASSERT(!nQVBRAL200_listNodeIsAttached(&routingSessionManagerListNode.node));
   initialized = false;
   mutex.destroy();
}

uint32_t RoutingSession::queryVersion()
{
   return kVersion;
}

uint64_t RoutingSession::getRouteCount()
{
   nQVBRAL000::tMutexGuard lock(mutex);
   return sessionRoutes.size();
}

// Linear search; position is written only on a hit. Callers hold the mutex, which keeps the
// position valid until they use it.
bool RoutingSession::findRoute(uint32_t routeId, uint64_t& position) const
{
   for (uint64_t i = 0; i < sessionRoutes.size(); ++i)
   {
      if (sessionRoutes[i] == routeId)
      {
         position = i;
         return true;
      }
   }
   return false;
}

bool RoutingSession::ownsRoute(uint32_t routeId) const
{
   uint64_t position = 0;
   return findRoute(routeId, position);
}

bool RoutingSession::haveResources(nQVBRALS100::tStatus& status)
{
   QV_RETURN_VALUE_IF_FATAL(status, false);
   if (routingResources == nullptr)
   {
      QV_SET_STATUS(status, nQVBRALS100::kStatusNoRoutingResources);
      return false;
   }
   return true;
}

// Makes room for more IDs ahead of time, so that a later append cannot fail after a route already
// exists. Reaching kMaxSessionRoutes exactly is allowed.
void RoutingSession::reserveRouteIds(uint64_t more, nQVBRALS100::tStatus& status)
{
   QV_RETURN_IF_FATAL(status);
   const uint64_t wanted = sessionRoutes.size() + more;
   if (wanted > kMaxSessionRoutes)
   {
      QV_SET_STATUS(status, nQVBRALS100::kStatusMemoryFull);
      return;
   }
   sessionRoutes.reserve(wanted, status);
}

// For routes not yet recorded in sessionRoutes. The caller holds the mutex and has checked that
// the resources are present.
void RoutingSession::destroyCalculated(const RoutePossibilityBase* possibilities, uint32_t count)
{
   for (uint32_t i = 0; i < count; ++i)
   {
      routingResources->destroyRoute(possibilities[i].routeId);
   }
}

bool RoutingSession::calculateRoute(uint64_t owner, const RouteCalculationSeedBase* seeds,
                                    uint32_t numSeeds, const uint32_t* destinations,
                                    uint32_t numDestinations, uint32_t flags,
                                    const BRALUserBufferWrapper& possibilities,
                                    uint32_t& possibilityCount, nQVBRALS100::tStatus& status)
{
   QV_RETURN_VALUE_IF_FATAL(status, false);
   nQVBRAL000::tMutexGuard lock(mutex);
   if (!initialized || !haveResources(status))
   {
      return false;
   }
   if (!holds(possibilities, possibilityCount, sizeof(RoutePossibilityBase)))
   {
      QV_SET_STATUS(status, nQVBRALS100::kStatusInvalidParameter);
      return false;
   }
   // The count comes in as the buffer's capacity in records and goes out as the number of routes
   // found.
   const uint32_t capacity = possibilityCount;
   // Room for the new IDs first, so that recording them needs no allocation; never past the
   // session's bound (checked again against the routes actually found).
   const uint64_t room = sessionRoutes.size() + capacity > kMaxSessionRoutes
                             ? kMaxSessionRoutes - sessionRoutes.size()
                             : capacity;
   // If the bound were 100, with 90 routes held and a capacity of 20, room would be 10. A generous
   // buffer therefore does not fail by itself.
   reserveRouteIds(room, status);
   QV_RETURN_VALUE_IF_FATAL(status, false);

   ScratchBuffer<RoutePossibilityBase> found(routingResources->getAllocHelper());
   uint32_t foundCapacity = 0;
   uint32_t foundCount = 0;
   const bool result =
       routingResources->calculateRoute(owner, seeds, numSeeds, destinations, numDestinations,
                                        flags, found.data, foundCapacity, foundCount, status);
   QV_RETURN_VALUE_IF_FATAL(status, false);
   // The client learns the count it needs and receives no records. The routes found are destroyed,
   // so a retry calculates them afresh.
   if (capacity < foundCount)
   {
      possibilityCount = foundCount;
      QV_SET_STATUS(status, nQVBRALS100::kStatusBufferTooSmall);
      destroyCalculated(found.data, foundCount);
      return false;
   }
   // Here possibilityCount keeps the caller's value.
   if (sessionRoutes.size() + foundCount > kMaxSessionRoutes)
   {
      QV_SET_STATUS(status, nQVBRALS100::kStatusMemoryFull);
      destroyCalculated(found.data, foundCount);
      return false;
   }
   possibilityCount = foundCount;
   // With no routes found, the scratch pointer may still be null.
   if (foundCount != 0)
   {
      possibilities.write(0, found.data,
                          static_cast<uint64_t>(foundCount) * sizeof(RoutePossibilityBase),
                          status);
   }
   if (status.isFatal())
   {
      // No route exists that the client never heard of.
      destroyCalculated(found.data, foundCount);
      return false;
   }
   // Recorded only after the copy succeeded. Both checks above passed, so foundCount is within the
   // room reserved.
   for (uint32_t i = 0; i < foundCount; ++i)
   {
      sessionRoutes.append(found.data[i].routeId, status);
   }
   return result;
}

// An unknown ID is ignored without an error, so a second call with the same ID does nothing.
void RoutingSession::destroyRoute(uint32_t routeId)
{
   nQVBRAL000::tMutexGuard lock(mutex);
   uint64_t position = 0;
   if (!initialized || !findRoute(routeId, position))
   {
      return;
   }
   sessionRoutes.erase(sessionRoutes.begin() + position);
   if (routingResources != nullptr)
   {
      routingResources->destroyRoute(routeId);
   }
}

void RoutingSession::reserveRoute(uint32_t routeId, const BRALUserBufferWrapper& conflicts,
                                  uint32_t& count, nQVBRALS100::tStatus& status)
{
   QV_RETURN_IF_FATAL(status);
   nQVBRAL000::tMutexGuard lock(mutex);
   if (!initialized || !haveResources(status))
   {
      return;
   }
   // count must describe the real buffer, as it limits the copy below.
   if (!holds(conflicts, count, sizeof(RouteConflict)) || !ownsRoute(routeId))
   {
      QV_SET_STATUS(status, nQVBRALS100::kStatusInvalidParameter);
      return;
   }
   ScratchBuffer<RouteConflict> found(routingResources->getAllocHelper());
   uint32_t foundCount = 0;
   // The status is not checked after this call: the conflicts are copied out even when the
   // reservation failed, and the caller gets both.
   routingResources->reserveRoute(routeId, found.data, foundCount, status);
   // The list is cut short to the buffer; a failed copy only empties the count.
   const uint32_t written = foundCount < count ? foundCount : count;
   if (written != 0)
   {
      // A status of its own keeps the outcome of the reservation apart from that of the copy. With
      // 5 conflicts and room for 3, count ends as 3 and no error is added.
      nQVBRALS100::tStatus copyStatus;
      conflicts.write(0, found.data, static_cast<uint64_t>(written) * sizeof(RouteConflict),
                      copyStatus);
      count = copyStatus.isFatal() ? 0 : written;
   }
   else
   {
      count = 0;
   }
}

void RoutingSession::programRoute(uint32_t routeId, nQVBRALS100::tStatus& status)
{
   QV_RETURN_IF_FATAL(status);
   nQVBRAL000::tMutexGuard lock(mutex);
   if (!initialized || !haveResources(status))
   {
      return;
   }
   // IDs are looked up in this session's list, so a route of another session is refused.
   if (!ownsRoute(routeId))
   {
      QV_SET_STATUS(status, nQVBRALS100::kStatusInvalidParameter);
      return;
   }
   routingResources->programRoute(routeId, status);
}

// Has no status to report through: an unowned ID or absent resources make it do nothing. The ID
// stays recorded, so the route can still be destroyed later.
void RoutingSession::unreserveRoute(uint32_t routeId)
{
   nQVBRAL000::tMutexGuard lock(mutex);
   if (initialized && routingResources != nullptr && ownsRoute(routeId))
   {
      routingResources->unreserveRoute(routeId);
   }
}

void RoutingSession::unprogramRoute(uint32_t routeId)
{
   nQVBRAL000::tMutexGuard lock(mutex);
   if (initialized && routingResources != nullptr && ownsRoute(routeId))
   {
      routingResources->unprogramRoute(routeId);
   }
}

// Acts on a terminal directly and records no route ID, unlike calculateResetTerminal.
void RoutingSession::resetTerminal(uint32_t terminalId, uint32_t mode,
                                   nQVBRALS100::tStatus& status)
{
   QV_RETURN_IF_FATAL(status);
   nQVBRAL000::tMutexGuard lock(mutex);
   if (initialized && haveResources(status))
   {
      routingResources->resetTerminal(terminalId, mode, status);
   }
}

uint32_t RoutingSession::calculateResetTerminal(uint64_t owner, uint32_t terminalId,
                                                uint32_t mode, nQVBRALS100::tStatus& status)
{
   QV_RETURN_VALUE_IF_FATAL(status, 0);
   nQVBRAL000::tMutexGuard lock(mutex);
   if (!initialized || !haveResources(status))
   {
      return 0;
   }
   // Room first: a full list fails here, before a route exists that could not be recorded.
   reserveRouteIds(1, status);
   QV_RETURN_VALUE_IF_FATAL(status, 0);
   const uint32_t routeId =
       routingResources->calculateResetTerminal(owner, terminalId, mode, status);
   QV_RETURN_VALUE_IF_FATAL(status, 0);
   // An ID of 0 is returned to the caller but not recorded.
   if (routeId != 0)
   {
      sessionRoutes.append(routeId, status);
   }
   return routeId;
}

void RoutingSession::getRouteTerminalPath(uint32_t routeId, const BRALUserBufferWrapper& path,
                                          uint32_t& length, nQVBRALS100::tStatus& status)
{
   QV_RETURN_IF_FATAL(status);
   nQVBRAL000::tMutexGuard lock(mutex);
   if (!initialized || !haveResources(status))
   {
      return;
   }
   if (!holds(path, length, sizeof(uint32_t)))
   {
      QV_SET_STATUS(status, nQVBRALS100::kStatusInvalidParameter);
      return;
   }
   ScratchBuffer<uint32_t> found(routingResources->getAllocHelper());
   uint32_t foundLength = 0;
   routingResources->getRouteTerminalPath(routeId, found.data, foundLength, status);
   QV_RETURN_IF_FATAL(status);
   // Unlike the conflict list of reserveRoute, a path is never cut short: with room for 4 and a
   // path of 6, length becomes 6 and nothing is written.
   if (length < foundLength)
   {
      length = foundLength;
      QV_SET_STATUS(status, nQVBRALS100::kStatusBufferTooSmall);
      return;
   }
   path.write(0, found.data, static_cast<uint64_t>(foundLength) * sizeof(uint32_t), status);
   length = foundLength;
}

void RoutingSession::getTopographyName(const BRALUserBufferWrapper& name,
                                       nQVBRALS100::tStatus& status)
{
   QV_RETURN_IF_FATAL(status);
   nQVBRAL000::tMutexGuard lock(mutex);
   if (!initialized || !haveResources(status))
   {
      return;
   }
   const char* const text = routingResources->getTopInfo().name;
   const uint64_t length = text == nullptr ? 0 : strlen(text);
   // Strictly more than length, to leave a byte for the terminator: a 5-character name needs 6
   // bytes. A null name is delivered as an empty text and needs 1.
   if (name.getSize() <= length)
   {
      QV_SET_STATUS(status, nQVBRALS100::kStatusBufferTooSmall);
      return;
   }
   const char terminator = 0;
   if (length != 0)
   {
      name.write(0, text, length, status);
   }
   name.write(length, &terminator, 1, status);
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
      // An empty message is the whole signal. Its status is dropped, so a failed notification does
      // not hold up the demotion.
      ioNotifier.notify(nullptr, 0, notifyStatus);
   }
}

void RoutingSession::setRoutingResources(RoutingResourcesInterface* resources)
{
   nQVBRAL000::tMutexGuard lock(mutex);
   // Old resources must be cleared first, since the recorded IDs belong to them.
   QVSDBG_ASSERT(routingResources == nullptr);
   routingResources = resources;
}

void RoutingSession::clearRoutingResources()
{
   nQVBRAL000::tMutexGuard lock(mutex);
   if (routingResources != nullptr)
   {
      while (!sessionRoutes.empty())
      {
         // The ID is copied before pop_back removes it. Routes go newest first.
         const uint32_t routeId = sessionRoutes.back();
         sessionRoutes.pop_back();
         routingResources->destroyRoute(routeId);
      }
   }
   QVSDBG_ASSERT(sessionRoutes.empty());
   // Reset last, as the loop needs the pointer. From here on, haveResources reports
   // kStatusNoRoutingResources.
   routingResources = nullptr;
}

}  // namespace qvark
