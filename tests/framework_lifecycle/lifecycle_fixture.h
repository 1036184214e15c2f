// Fixture of the lifecycle tests: the real driver entry loaded by the stand-in loader, with
// the lifecycle test device (lifecycle_device.h) as the board device, on a
// simulated PCI function with the board's IDs. Virtual time: the reset's drain polls cost
// nothing.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include <gtest/gtest.h>

#include <qvbral/protons/driver/tDevice.h>
#include <qvsim/board_ids.h>
#include <qvsim/clock.h>
#include <qvsim/kal.h>
#include <qvsim/loader.h>
#include <qvsim/pci.h>
#include <qvsim/usermem.h>

#include "lifecycle_device.h"
#include "board_pci.h"
#include "qvtest.h"

namespace lifecycle
{

using qvtest::boardPciConfig;

// The device object the add callback left for a loader device.
TestDevice* deviceOf(qvsim::Loader& loader, qvsim::DeviceId id);

class LifecycleTest : public qvtest::KernelHeapTest
{
protected:
   void SetUp() override;
   void TearDown() override;

   // Loads the driver and adds one board (prepare may change the function before it is
   // offered); the device is then up at level 15.
   void addBoard(const qvsim::PciFunctionConfig& config = boardPciConfig(),
                 const std::function<void(qvsim::PciFunction&)>& prepare = nullptr);

   qvsim::SessionId open();
   void close(qvsim::SessionId session);
   TestSession* sessionOf(qvsim::SessionId session);

   // The calls of the test interface. Each returns the ioctl's result (the call's status as
   // the kernel layer sees it).
   int32_t atLevel(qvsim::SessionId session, uint32_t level);
   int32_t reset(qvsim::SessionId session, uint32_t level, uint64_t parametersAddress = 0);
   int32_t reserve(qvsim::SessionId session, uint64_t mask);
   int32_t checkReserved(qvsim::SessionId session, uint64_t mask);
   int32_t cleanup(qvsim::SessionId session);
   uint32_t setupLevel(qvsim::SessionId session, int32_t* result = nullptr);

   std::unique_ptr<qvsim::VirtualClockScope> clock_;
   std::unique_ptr<qvsim::Loader> loader_;
   std::unique_ptr<qvsim::PciFunction> function_;
   qvsim::DeviceId deviceId_ = 0;
   TestDevice* device_ = nullptr;
};

}  // namespace lifecycle
