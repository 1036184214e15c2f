// The kernel session and the notifier requests. Sessions of this build get no routing session
// (the board has no routing objects yet), so the routing-session paths run on kernel sessions
// built here against the real device with a recording routing-resources manager.
#include <atomic>
#include <cstring>
#include <memory>
#include <set>
#include <thread>

#include <qvark/RouteCalculationSeedBase.h>
#include <qvark/RoutingResourcesManagerInterface.h>
#include <qvark/RoutingSession.h>
#include <qvsim/heap.h>
#include <qvsim/kal.h>
#include <qvsim/registry.h>
#include <qvsim/usermem.h>

#include "board_fixture.h"

namespace board
{
namespace
{

using halvanesharedsource::KernelSession;
using nQVBRAL000::tEventDescriptor;
using nQVBRALS100::tStatus;

constexpr uint32_t kRoutingNotifier = 0x80000000u;
constexpr int32_t kTranslatedSetupLevelReached = -51104;

class RecordingRoutingManager : public qvark::RoutingResourcesManagerInterface
{
public:
   void setRoutingResources(qvark::RoutingResourcesInterface*) override {}
   void clearRoutingResources() override {}
   void registerRoutingSession(qvark::RoutingSession* session) override
   {
      registered.insert(session);
      ++registrations;
   }
   void unregisterRoutingSession(qvark::RoutingSession* session) override
   {
      registered.erase(session);
      ++unregistrations;
   }

   std::set<qvark::RoutingSession*> registered;
   int registrations = 0;
   int unregistrations = 0;
};

class SessionTest : public BoardTest
{
protected:
   std::unique_ptr<KernelSession> makeSession(tStatus& status)
   {
      return std::make_unique<KernelSession>(
          &device_->getMainInterface(), device_->getResetCounter(), kNotReserved,
          &device_->getResourceReservationManager(), &manager_, 20, status);
   }

   RecordingRoutingManager manager_;
};

TEST_F(SessionTest, RoutingSessionLivesUntilTheSessionsCleanup)
{
   tStatus status;
   std::unique_ptr<KernelSession> session = makeSession(status);
   ASSERT_EQ(status.getCode(), 0);
   ASSERT_NE(session->getRoutingSession(), nullptr);
   EXPECT_EQ(manager_.registered.count(session->getRoutingSession()), 1u);
   const tEventDescriptor call(session.get());

   EXPECT_EQ(device_->routing_queryVersion(call, status), 1u);
   device_->routing_programRoute(call, 3, status);
   EXPECT_EQ(status.getCode(), kNoRoutingResources);  // this manager hands over no resources
   status.clear();
   uint32_t count = 4;
   device_->routing_getRouteTerminalPath(call, 3, 0x1000, &count, status);
   EXPECT_EQ(status.getCode(), kNoRoutingResources);
   status.clear();

   // The session's own entry is the first of its list, so it runs last.
   session->reserveResources(1, status);
   ASSERT_EQ(status.getCode(), 0);
   EXPECT_EQ(session->getCleanupOperationComposite()->size(), 2u);
   session->getCleanupOperationComposite()->cleanup(status);
   EXPECT_EQ(status.getCode(), 0);
   EXPECT_EQ(session->getRoutingSession(), nullptr);
   EXPECT_TRUE(manager_.registered.empty());
   EXPECT_EQ(device_->getResourceReservationManager().getReservedMask(), 0u);

   // Without a routing session: -52020 for the calls with a status, 0 and nothing otherwise.
   device_->routing_programRoute(call, 3, status);
   EXPECT_EQ(status.getCode(), kNoRoutingResources);
   status.clear();
   EXPECT_EQ(device_->routing_queryVersion(call, status), 0u);
   device_->routing_destroyRoute(call, 3, status);
   EXPECT_EQ(status.getCode(), 0);
}

TEST_F(SessionTest, DestroyingAValidSessionRunsItsListFirst)
{
   tStatus status;
   std::unique_ptr<KernelSession> session = makeSession(status);
   session->reserveResources(1, status);
   ASSERT_EQ(status.getCode(), 0);
   session.reset();
   EXPECT_EQ(device_->getResourceReservationManager().getReservedMask(), 0u);
   EXPECT_EQ(manager_.registrations, 1);
   EXPECT_EQ(manager_.unregistrations, 1);

   // An invalidated session skips its list (its undo actions belong to the old board), but
   // does not keep a routing session registered.
   session = makeSession(status);
   ASSERT_EQ(reset(open(), 15), 0);
   EXPECT_FALSE(session->isValid());
   session.reset();
   EXPECT_TRUE(manager_.registered.empty());
}

TEST_F(SessionTest, NotifierOpensOnceAndClosesWithItsRoutingSession)
{
   tStatus status;
   std::unique_ptr<KernelSession> session = makeSession(status);
   const tEventDescriptor call(session.get());
   qvark::RoutingSession* routing = session->getRoutingSession();
   qvsim::clearSocketMessages();

   device_->createIONotifier(call, 5, {0x11, 70}, status);  // other types: no effect
   EXPECT_EQ(status.getCode(), 0);
   EXPECT_FALSE(routing->getIONotifier().isOpen());

   device_->createIONotifier(call, kRoutingNotifier, {0x1234, 77}, status);
   ASSERT_EQ(status.getCode(), 0);
   EXPECT_TRUE(routing->getIONotifier().isOpen());
   device_->createIONotifier(call, kRoutingNotifier, {0x5678, 78}, status);
   EXPECT_EQ(status.getCode(), kInvalidParameter);
   status.clear();
   EXPECT_EQ(routing->getIONotifier().getSocketPort(), 77u);
   EXPECT_EQ(routing->getIONotifier().getUserValue(), 0x1234u);

   // A demotion reaches user mode as a notification without payload.
   routing->demoteSession();
   ASSERT_EQ(qvsim::socketMessages(77).size(), 1u);
   const qvsim::SocketMessage demotion = qvsim::socketMessages(77)[0];
   EXPECT_EQ(demotion.type, 1u);
   ASSERT_EQ(demotion.bytes.size(), 48u);
   uint32_t payloadSize = 0xFFFFFFFF;
   std::memcpy(&payloadSize, demotion.bytes.data() + 8, 4);
   EXPECT_EQ(payloadSize, 0u);

   device_->destroyIONotifier(call, kRoutingNotifier);
   EXPECT_FALSE(routing->getIONotifier().isOpen());
   ASSERT_EQ(qvsim::socketMessages(77).size(), 2u);
   EXPECT_EQ(qvsim::socketMessages(77)[1].type, 2u);    // the closing message
   device_->destroyIONotifier(call, kRoutingNotifier);  // nothing open: nothing happens
   EXPECT_EQ(qvsim::socketMessages(77).size(), 2u);

   // Opened again, it is closed when the cleanup deletes the routing session; afterwards a
   // create answers -52020 and opens nothing.
   device_->createIONotifier(call, kRoutingNotifier, {0x1, 79}, status);
   ASSERT_EQ(status.getCode(), 0);
   session->getCleanupOperationComposite()->cleanup(status);
   ASSERT_EQ(qvsim::socketMessages(79).size(), 1u);
   EXPECT_EQ(qvsim::socketMessages(79)[0].type, 2u);
   device_->createIONotifier(call, kRoutingNotifier, {0x1, 80}, status);
   EXPECT_EQ(status.getCode(), kNoRoutingResources);
   EXPECT_TRUE(qvsim::socketMessages(80).empty());
   EXPECT_EQ(qvsim::liveKernelObjects().socketBuffers, 0u);
}

TEST_F(SessionTest, NotifierRequestsThroughTheDriver)
{
   // A session opened at level 15 has a routing session, whose notifier the requests open and
   // close (the closing message); other types do nothing.
   qvsim::clearSocketMessages();
   const qvsim::SessionId session = open();
   EXPECT_NE(sessionOf(session)->getRoutingSession(), nullptr);
   EXPECT_EQ(loader_->createNotifier(session, 1, 90, kRoutingNotifier), 0);
   EXPECT_EQ(loader_->createNotifier(session, 1, 90, 7), 0);
   EXPECT_EQ(loader_->destroyNotifier(session, kRoutingNotifier), 0);
   ASSERT_EQ(qvsim::socketMessages(90).size(), 1u);
   EXPECT_EQ(qvsim::socketMessages(90)[0].type, 2u);
   ASSERT_EQ(reset(session, 14), kSetupLevelReached);
   // Below level 15 the requests are refused at the gate (level 14 still has routing sessions).
   const qvsim::SessionId low = open();
   EXPECT_NE(sessionOf(low)->getRoutingSession(), nullptr);
   EXPECT_EQ(loader_->createNotifier(low, 1, 91, kRoutingNotifier), kTranslatedSetupLevelReached);
   EXPECT_EQ(loader_->destroyNotifier(low, kRoutingNotifier), 0);
   EXPECT_TRUE(qvsim::socketMessages(91).empty());
}

TEST_F(SessionTest, RoutingCountsAreBoundedBeforeAnyAllocation)
{
   tStatus status;
   std::unique_ptr<KernelSession> session = makeSession(status);
   const tEventDescriptor call(session.get());
   qvsim::UserSpace::Scope scope(&loader_->userSpace());
   using qv5917_driver::QuelvarDevice;
   struct Counts
   {
      uint32_t seeds;
      uint32_t terminals;
      uint32_t possibilities;
   };
   // What a call costs without any array (the IO gate's own bookkeeping).
   uint64_t before = qvsim::heap::mallocCalls();
   uint32_t none = 0;
   device_->routing_calculateRoute(call, 0, 0, 0, 0, 0, 0, 0, &none, status);
   EXPECT_EQ(status.getCode(), kNoRoutingResources);
   status.clear();
   const uint64_t withoutArrays = qvsim::heap::mallocCalls() - before;
   for (const Counts& counts : {Counts{qvark::kMaxRouteCalculationSeeds + 1, 0, 0},
                                Counts{0, qvark::kMaxRouteCalculationDestinations + 1, 0},
                                Counts{0, 0, QuelvarDevice::kMaxRoutePossibilities + 1},
                                Counts{0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF}})
   {
      before = qvsim::heap::mallocCalls();
      uint32_t possibilities = counts.possibilities;
      device_->routing_calculateRoute(call, 0, 0x1000, counts.seeds, 0x2000, counts.terminals, 0,
                                      0x3000, &possibilities, status);
      EXPECT_EQ(status.getCode(), kInvalidParameter);
      EXPECT_EQ(qvsim::heap::mallocCalls() - before, withoutArrays);
      status.clear();
   }
   // Within the bounds the seeds and identifiers are copied in and the routing session runs.
   const std::vector<uint8_t> seeds(2 * sizeof(qvark::RouteCalculationSeedBase), 0);
   const uint32_t terminals[3] = {1, 2, 3};
   uint32_t possibilities = 4;
   before = qvsim::heap::mallocCalls();
   device_->routing_calculateRoute(call, 0, place(seeds.data(), seeds.size()), 2,
                                   place(terminals, sizeof(terminals)), 3, 0, placeZeros(80),
                                   &possibilities, status);
   EXPECT_EQ(status.getCode(), kNoRoutingResources);
   EXPECT_EQ(qvsim::heap::mallocCalls() - before, withoutArrays + 2);
   status.clear();
   // A seed array that user memory does not hold fails the copy and frees what it took.
   device_->routing_calculateRoute(call, 0, 0x10, 2, 0, 0, 0, 0, &possibilities, status);
   EXPECT_EQ(status.getCode(), kKernelFailure);
}

TEST_F(SessionTest, CleanupOnAnotherThreadDoesNotPullTheRoutingSessionFromUnderACall)
{
   for (int round = 0; round < 20; ++round)
   {
      tStatus status;
      std::unique_ptr<KernelSession> session = makeSession(status);
      ASSERT_EQ(status.getCode(), 0);
      const tEventDescriptor call(session.get());
      std::atomic<bool> started{false};
      std::thread caller(
          [&]
          {
             for (int i = 0; i < 200; ++i)
             {
                tStatus callStatus;
                device_->routing_queryVersion(call, callStatus);
                device_->routing_resetTerminal(call, 1, 0, callStatus);
                started = true;
             }
          });
      while (!started)
      {
         std::this_thread::yield();
      }
      tStatus cleanupStatus;
      session->getCleanupOperationComposite()->cleanup(cleanupStatus);
      caller.join();
      EXPECT_EQ(session->getRoutingSession(), nullptr);
   }
   EXPECT_TRUE(manager_.registered.empty());
}

}  // namespace
}  // namespace board
