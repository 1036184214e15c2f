/*
 * Passes one resources pointer on to a changing set of routing sessions. Sessions that register
 * while resources are held receive them at once; those that register earlier wait in the list
 * until resources arrive. Withdrawing the resources empties the list and demotes each session in
 * it. The recursive mutex covers the pointer and the list together, so a session cannot slip
 * between the two.
 */
#include <qvark/routing-resources/RoutingResourcesManager.h>

#include <qvsdbg/qvsdbg.h>

#include <qvark/RoutingSession.h>

namespace qvark
{

RoutingResourcesManager::RoutingResourcesManager(nQVBRALS100::tStatus& status)
    : routingResources(nullptr)
{
   nQVBRAL200_listInitializeNode(&demotableSessionList);
   mutex.create(status);
}

RoutingResourcesManager::~RoutingResourcesManager()
{
   QVSDBG_ASSERT(!nQVBRAL200_listNodeIsAttached(&demotableSessionList));
   QVSDBG_ASSERT(routingResources == nullptr);
   mutex.destroy();
}

void RoutingResourcesManager::setRoutingResources(RoutingResourcesInterface* resources)
{
   nQVBRAL000::tMutexGuard lock(mutex);
   if (resources == routingResources)
   {
      // Already held (a resume without a suspend before it): the sessions have them.
      return;
   }
   if (routingResources != nullptr)
   {
      // This also detaches the sessions that had the old resources, so the loop below no longer
      // finds them in the list.
      clearUnderMutex();
   }
   routingResources = resources;
   if (resources == nullptr)
   {
      return;
   }
   // The list is circular, so the walk ends on returning to the head.
   for (nQVBRAL200_tListNode* node = nQVBRAL200_listFirst(&demotableSessionList);
        node != nullptr && node != &demotableSessionList; node = node->next)
   {
      RoutingSession::fromManagerListNode(node)->setRoutingResources(resources);
   }
}

// The caller holds the mutex. The loop takes the first node anew each time, since a detached node
// no longer leads to the rest. Detaching comes before the session calls, so an
// unregisterRoutingSession for that session finds nothing left to do. Each session gives up the
// resources before it is demoted.
void RoutingResourcesManager::clearUnderMutex()
{
   for (nQVBRAL200_tListNode* node = nQVBRAL200_listFirst(&demotableSessionList); node != nullptr;
        node = nQVBRAL200_listFirst(&demotableSessionList))
   {
      nQVBRAL200_listDetachNode(node);
      RoutingSession* const session = RoutingSession::fromManagerListNode(node);
      session->clearRoutingResources();
      session->demoteSession();
   }
   routingResources = nullptr;
}

void RoutingResourcesManager::clearRoutingResources()
{
   nQVBRAL000::tMutexGuard lock(mutex);
   clearUnderMutex();
}

void RoutingResourcesManager::registerRoutingSession(RoutingSession* session)
{
   nQVBRAL000::tMutexGuard lock(mutex);
   if (routingResources != nullptr)
   {
      session->setRoutingResources(routingResources);
   }
   nQVBRAL200_tListNode* const node = session->getManagerListNode();
   // New sessions go to the front: after A and then B register, the order is B, A. In an empty
   // list the head itself is the insertion point.
   nQVBRAL200_listInsertBefore(nQVBRAL200_listNodeIsAttached(&demotableSessionList)
                                   ? demotableSessionList.next
                                   : &demotableSessionList,
                               node);
}

void RoutingResourcesManager::unregisterRoutingSession(RoutingSession* session)
{
   nQVBRAL000::tMutexGuard lock(mutex);
   nQVBRAL200_tListNode* const node = session->getManagerListNode();
   // A session that clearUnderMutex has already detached is skipped, so unregistering after a
   // withdrawal is harmless.
   if (nQVBRAL200_listNodeIsAttached(node))
   {
      nQVBRAL200_listDetachNode(node);
      session->clearRoutingResources();
   }
}

}  // namespace qvark
