/*
 * Loads the driver against a simulated PCI board for a test and wraps the test device's control
 * codes in short calls. SetUp clears the process-wide settings, events and holds; the test then
 * calls addBoard before it opens sessions. The calls go through the loader, so they pass the
 * driver's own entry before reaching TestInterface. TearDown takes everything down and checks that
 * no kernel object is left.
 */
#include "lifecycle_fixture.h"

#include <qvbral/protons/driver/driverEntry.h>
#include <qvsim/driver_entry.h>

#include <cstring>

// The board device of this program.
nQVBRAL000::tDevice* nQVBRAL200_constructBoardDevice(
    const nQVBRAL000::tPCIDeviceDescription& description, nQVBRALS100::tStatus& status)
{
   return lifecycle::constructDevice(description, status);
}

namespace lifecycle
{

TestDevice* deviceOf(qvsim::Loader& loader, qvsim::DeviceId id)
{
   // Goes through tDevice first so that the compiler can apply any offset between base and derived
   // class. The downcast is not checked at run time.
   return static_cast<TestDevice*>(static_cast<nQVBRAL000::tDevice*>(loader.deviceObject(id)));
}

void LifecycleTest::SetUp()
{
   qvtest::KernelHeapTest::SetUp();
   resetConfig();
   clearEvents();
   resetHolds();
   clock_ = std::make_unique<qvsim::VirtualClockScope>();
}

void LifecycleTest::TearDown()
{
   // A call still inside kCallHold returns only when released, so this comes before the loader is
   // destroyed.
   releaseHolds();
   // The loader goes before the function it was given by reference, and the virtual clock outlasts
   // both.
   loader_.reset();
   function_.reset();
   clock_.reset();
   EXPECT_TRUE(qvsim::liveKernelObjects().allZero()) << qvsim::liveKernelObjects().describe();
   resetConfig();
   qvtest::KernelHeapTest::TearDown();
}

void LifecycleTest::addBoard(const qvsim::PciFunctionConfig& config,
                             const std::function<void(qvsim::PciFunction&)>& prepare)
{
   loader_ = std::make_unique<qvsim::Loader>();
   // A failed ASSERT leaves only this helper, not the test, and device_ then stays null.
   ASSERT_EQ(loader_->load(qvsim::realDriver()), 0);
   function_ = std::make_unique<qvsim::PciFunction>(config);
   function_->setBar(0, 0x10000, std::make_shared<qvsim::MemoryBar>(0x10000));
   if (prepare)
   {
      prepare(*function_);
   }
   ASSERT_EQ(loader_->addDevice(*function_, &deviceId_), 0);
   device_ = deviceOf(*loader_, deviceId_);
   ASSERT_NE(device_, nullptr);
}

qvsim::SessionId LifecycleTest::open()
{
   qvsim::SessionId session = 0;
   EXPECT_EQ(loader_->open(deviceId_, &session), 0);
   return session;
}

void LifecycleTest::close(qvsim::SessionId session)
{
   loader_->close(session);
}

TestSession* LifecycleTest::sessionOf(qvsim::SessionId session)
{
   return static_cast<TestSession*>(
       static_cast<nQVBRAL000::tSession*>(loader_->sessionContext(session)));
}

int32_t LifecycleTest::atLevel(qvsim::SessionId session, uint32_t level)
{
   return loader_->call(session, kCallAtLevel, &level, sizeof(level), 0).status;
}

int32_t LifecycleTest::reset(qvsim::SessionId session, uint32_t level, uint64_t parametersAddress)
{
   // Fills the reserved word with 0; the device accepts exactly sizeof(ResetCall) bytes.
   ResetCall call = {level, 0, parametersAddress};
   return loader_->call(session, kCallReset, &call, sizeof(call), 0).status;
}

int32_t LifecycleTest::reserve(qvsim::SessionId session, uint64_t mask)
{
   return loader_->call(session, kCallReserve, &mask, sizeof(mask), 0).status;
}

int32_t LifecycleTest::checkReserved(qvsim::SessionId session, uint64_t mask)
{
   return loader_->call(session, kCallCheck, &mask, sizeof(mask), 0).status;
}

int32_t LifecycleTest::cleanup(qvsim::SessionId session)
{
   const uint8_t none = 0;
   return loader_->call(session, kCallCleanup, &none, 0, 0).status;
}

uint32_t LifecycleTest::setupLevel(qvsim::SessionId session, int32_t* result)
{
   const uint8_t none = 0;
   qvsim::IoctlOutcome outcome = loader_->call(session, kCallSetupLevel, &none, 0, 4);
   if (result != nullptr)
   {
      *result = outcome.status;
   }
   // Stays 0xFFFFFFFF when the call did not return exactly 4 bytes, which sets a failure apart
   // from level 0.
   uint32_t level = 0xFFFFFFFF;
   if (outcome.output.size() == 4)
   {
      std::memcpy(&level, outcome.output.data(), 4);
   }
   return level;
}

}  // namespace lifecycle
