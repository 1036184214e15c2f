// Test device of the framework tests: a kernel-layer device (tDevice) with configurable
// interfaces, properties and behaviour, built by the add-device factory through the build's
// board-device hook, which this program defines.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include <gtest/gtest.h>

#include <qvbral/protons/driver/driverEntry.h>
#include <qvbral/protons/driver/tDevice.h>
#include <qvbral/protons/driver/tDeviceInterface.h>
#include <qvbral/protons/driver/tSession.h>
#include <qvbral/protons/io_notification/tIONotifier.h>
#include <qvbral/protons/memory/memory.h>
#include <qvbral/protons/memory/tUserBuffer.h>
#include <qvbral/protons/memory/tUserMemoryMap.h>
#include <qvsim/kal.h>
#include <qvsim/loader.h>
#include <qvsim/pci.h>

#include "board_pci.h"
#include "qvtest.h"

namespace fwtest
{

using nQVBRAL000::tDeviceInterface;
using nQVBRAL000::tEventDescriptor;
using nQVBRAL000::tProperty;
using nQVBRAL000::tSession;
using nQVBRALS100::tStatus;

class TestSession : public tSession
{
public:
   TestSession(tDeviceInterface* deviceInterface, tStatus& status)
       : tSession(deviceInterface, status)
   {
   }
};

class TestInterface : public tDeviceInterface
{
public:
   TestInterface(nQVBRAL000::tDeviceCore* device, const char* name, tProperty** properties)
       : tDeviceInterface(device, name, properties)
   {
   }
};

// What the next constructed test device looks like and does. Reset by the fixtures.
struct DeviceConfig
{
   uint32_t interfaceCount = 1;
   bool interfaceProperties = true;  // one property per interface (else a null list)
   bool deviceProperties = true;
   bool failAllocation = false;  // the hook returns null with -52000
   int64_t constructorCode = 0;  // set by the constructor
   int64_t completeInitializationCode = 0;
   int64_t startCode = 0;  // set by start (which then leaves IO stopped)
   bool implementOpen = true;
   bool vetoSuspend = false;  // suspendIOProcessing answers false
   std::function<uint64_t(uint32_t, nQVBRAL000::tUserBuffer&, nQVBRAL000::tUserBuffer&,
                          tStatus&)>
       ioctl;  // deviceIOControl; empty: the device core's default
   std::function<void(nQVBRAL000::tUserMemoryMap&, tStatus&)> mmap;  // empty: default
};

DeviceConfig& config();

class TestDevice : public nQVBRAL000::tDevice
{
public:
   TestDevice(const nQVBRAL000::tPCIDeviceDescription& description, tStatus& status);
   ~TestDevice() override;

   void completeInitialization(const tEventDescriptor& eventDescriptor, tStatus& status) override;
   void reservedOperation() override {}
   void buildProperties() override;
   tProperty** getProperties() override { return pciPropertyList_; }
   tDeviceInterface** getDeviceInterfaces() override { return interfaceList_; }
   tProperty** getDeviceProperties() override
   {
      return config_.deviceProperties ? devicePropertyList_ : nullptr;
   }

   tSession* open(const tEventDescriptor& eventDescriptor, tDeviceInterface* deviceInterface,
                  tStatus& status) override;
   void closeAndFreeSession(const tEventDescriptor& eventDescriptor, tSession* session) override;
   uint64_t deviceIOControl(const tEventDescriptor& eventDescriptor, uint32_t code,
                            nQVBRAL000::tUserBuffer& in, nQVBRAL000::tUserBuffer& out,
                            tStatus& status) override;
   void mmap(const tEventDescriptor& eventDescriptor, nQVBRAL000::tUserMemoryMap& map,
             tStatus& status) override;
   void start(const tEventDescriptor& eventDescriptor, tStatus& status) override;
   void stop(const tEventDescriptor& eventDescriptor) override;
   bool suspendIOProcessing(const tEventDescriptor& eventDescriptor, tSuspendReason reason,
                            bool isVetoable) override;
   void resumeIOProcessing(const tEventDescriptor& eventDescriptor) override;
   void suspendPower(const tEventDescriptor& eventDescriptor) override;
   void restorePower(const tEventDescriptor& eventDescriptor) override;
   void enterNotPresent(const tEventDescriptor& eventDescriptor) override;
   void createIONotifier(const tEventDescriptor& eventDescriptor, uint32_t notifierType,
                         const nQVBRAL000::tIONotifierParams& params, tStatus& status) override;
   void destroyIONotifier(const tEventDescriptor& eventDescriptor, uint32_t notifierType) override;

   // Makes IO run, as the device template's start does at the end of set-up.
   void run()
   {
      setIOState(kIOStateRunning);
      signalIOStateEvent();
   }

   nQVBRAL000::tPCIDeviceDescription description;
   // Calls of the PnP operations, in order: "start", "stop", "suspend", ...
   std::vector<std::string> calls;
   // Sessions handed to deviceIOControl / createIONotifier / destroyIONotifier.
   std::vector<tSession*> ioctlSessions;
   struct NotifierCall
   {
      bool create;
      uint32_t type;
      uint64_t userValue;
      uint32_t port;
      int64_t statusOnEntry;
      tSession* session;
   };
   std::vector<NotifierCall> notifierCalls;
   TestInterface* interfaces[2] = {nullptr, nullptr};

   tProperty pciProperties[2] = {};
   tProperty deviceProperties[6] = {};
   tProperty interfaceProperty[2] = {};

private:
   DeviceConfig config_;
   tProperty* pciPropertyList_[3] = {};
   tProperty* devicePropertyList_[7] = {};
   tProperty* interfacePropertyLists_[2][2] = {};
   tDeviceInterface* interfaceList_[3] = {};
   uint8_t sizedBuffer_[3] = {7, 8, 9};
};

// Devices alive now and devices destroyed so far.
extern std::atomic<int> liveTestDevices;
extern std::atomic<int> destroyedTestDevices;
// The last device the hook constructed (whether it survived or not).
extern TestDevice* lastConstructedDevice;

// A simulated board with the given IDs (defaults: variant A of the board).
using qvtest::boardPciConfig;

// Base of the tests that load the driver: heap and kernel-object leak checks, a fresh device
// configuration, and a loader released before the checks.
class DriverTest : public qvtest::KernelHeapTest
{
protected:
   void SetUp() override;
   void TearDown() override;

   // Loads the real driver entry (PCI ID table on or off).
   void load(bool withIDTable = true);
   // Adds a board and returns the test device (null when the add failed).
   TestDevice* add(qvsim::PciFunction& board, int32_t* result = nullptr);

   std::unique_ptr<qvsim::Loader> loader_;
   qvsim::DeviceId deviceId_ = 0;
};

// A device built without the loader, for tests of the device core itself.
struct LooseDevice
{
   LooseDevice();
   ~LooseDevice();
   TestDevice* operator->() const { return device; }
   TestDevice* device = nullptr;
};

}  // namespace fwtest
