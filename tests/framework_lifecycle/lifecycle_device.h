// A small device on the device template with setup levels, for the tests of the template
// itself: conditions the board device cannot be brought to on demand. Its set-up runs one
// "task" per level 1 to 14 inside a helper object (each task takes a kernel-heap block that
// tear-down gives back in reverse), honours the tracker's target, and fails on demand at any
// level; a call can be held inside its gate; every hook is recorded. Its sessions carry
// validity, a cleanup list (hung into the helper's list) and a channel reservation, like the
// board's. The board device itself is tested whole in tests/board.
//
// The program that uses it defines the board-device hook:
//    nQVBRAL000::tDevice* nQVBRAL200_constructBoardDevice(description, status)
//    { return lifecycle::constructDevice(description, status); }
//
// Calls of its interface (ioctl codes; input and output blocks as noted; the operation's
// status is the call's status, so it reaches the kernel layer translated):
//    kCallSetupLevel   level 0      out u32 current level
//    kCallAtLevel      in u32 L     a gate at level L, nothing else
//    kCallReset        in ResetCall out nothing; the template's reset
//    kCallReserve      in u64 mask  level 15; reserve for the session
//    kCallCheck        in u64 mask  level 15; checkReserved
//    kCallCleanup      level 0      run the session's cleanup list and clear it
//    kCallHold         level 0      stays inside the gate until releaseHolds()
#pragma once

#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include <dravk_Utilities/cleanupOperation/CleanupOperationComposite.h>
#include <dravk_Utilities/cleanupOperation/CleanupOperationSession.h>
#include <dravk_Utilities/device/Device.h>
#include <dravk_Utilities/invalidatableSession/ResetInvalidatableSession.h>
#include <dravk_Utilities/resourceReservation/ResourceReservation.h>
#include <dravk_Utilities/resourceReservation/ResourceReservationManager.h>
#include <qv5917_shared/SetupLevel.h>
#include <qvbral/protons/driver/tDeviceInterface.h>
#include <qvbral/protons/driver/tSession.h>
#include <qvbral/protons/pci/tPCIDevice.h>

namespace lifecycle
{

using nQVBRAL000::tDeviceInterface;
using nQVBRAL000::tEventDescriptor;
using nQVBRAL000::tSession;
using nQVBRALS100::tStatus;
using Level = qv5917_shared::SetupLevel;

constexpr int32_t kSessionInvalid = -1074097799;
constexpr int32_t kAlreadyReserved = -1074117863;
constexpr int32_t kNotReserved = -1074117862;
constexpr int32_t kInvalidResource = -1074117885;
constexpr int32_t kDrainTimeout = -1074117883;
constexpr uint32_t kSessionCleanupCapacity = 20;

enum : uint32_t
{
   kCallSetupLevel = 0x40208600,
   kCallAtLevel = 0x40208601,
   kCallReset = 0x40208602,
   kCallReserve = 0x40208603,
   kCallCheck = 0x40208604,
   kCallCleanup = 0x40208605,
   kCallHold = 0x40208606,
};

// The 96-byte block a reset may carry.
struct ResetParameters
{
   uint64_t words[12];
};
static_assert(sizeof(ResetParameters) == 96, "the reset block is 96 bytes");

// Input block of kCallReset.
struct ResetCall
{
   uint32_t level;
   uint32_t reserved;
   uint64_t parametersAddress;  // user address of a ResetParameters block, or 0
};

class TestSession;
class TestDevice;
using DeviceBase = dravk::Device<nQVBRAL000::tPCIDevice, Level, TestSession, ResetParameters>;

// What the next set-up does. Reset by resetConfig().
struct Config
{
   int failLevel = -1;  // the level whose task fails (-1: none)
   int32_t failCode = -1074100001;
   bool failEveryTime = false;  // also in later set-ups (else only the first)
   // Runs in onSetUp before the tasks (the device, the tracker's target).
   std::function<void(TestDevice&, Level::type)> beforeSetUp;
};
Config& config();
void resetConfig();

// Record of what the device's hooks did, in order ("setUp:15", "task:3", "teardown", ...).
std::vector<std::string> events();
void clearEvents();
void recordEvent(const std::string& event);

// The platform status of the last call of the interface on this thread, before the kernel
// layer's translation (which maps every driver code to one value).
int64_t lastCallCode();

// Holding calls (kCallHold).
int heldCalls();  // calls inside kCallHold now
bool waitForHeldCalls(int count, int timeoutMs = 5000);
void releaseHolds();  // lets every held call (and later ones) return
void resetHolds();    // later kCallHold calls hold again

class TestInterface : public tDeviceInterface
{
public:
   TestInterface(TestDevice* device, const char* name);
   uint64_t decodeIOControl(const tEventDescriptor& eventDescriptor, uint32_t code,
                            uint64_t inputAddress, uint64_t inputSize, uint64_t outputAddress,
                            uint64_t outputSize, tStatus& status) override;

private:
   uint64_t decode(const tEventDescriptor& eventDescriptor, uint32_t code, uint64_t inputAddress,
                   uint64_t inputSize, uint64_t outputAddress, uint64_t outputSize,
                   tStatus& status);

   TestDevice* _device;
};

// An undo action that counts its runs (sessions register some through tests).
class CountingCleanup : public dravk::CleanupOperationInterface
{
public:
   void cleanup(tStatus& status) override;
   int runs = 0;
   int32_t code = 0;  // reported on each run when not 0
};

class TestSession : public tSession, public dravk::InvalidatableSessionInterface
{
public:
   TestSession(TestDevice* device, tDeviceInterface* deviceInterface, tStatus& status);
   ~TestSession() override;

   bool isValid() override { return _validity.isValid(); }
   void checkValid(tStatus& status) override { _validity.checkValid(status); }
   void revalidate() override { _validity.revalidate(); }

   dravk::CleanupOperationComposite& cleanupList()
   {
      return _cleanup.getCleanupOperationComposite();
   }
   dravk::ResourceReservation& reservation() { return _reservation; }
   int id() const { return _id; }

private:
   dravk::ResetInvalidatableSession _validity;
   dravk::ResourceReservation _reservation;
   // Last member: its destructor runs the list, whose actions (the reservation) still exist.
   dravk::CleanupOperationSession _cleanup;
   int _id;
};

// What set-up built: one kernel-heap block per completed level, and the helper's cleanup list
// into which every session's list is hung.
class TestHelper
{
public:
   TestHelper(tStatus& status);
   // Cleans up every session still hung in, then gives the levels back, last first.
   ~TestHelper();

   void runTasks(const ResetParameters* parameters, dravk::SetupTracker<Level>& tracker);

   dravk::CleanupOperationComposite composite;
   void* levelBlocks[Level::count()] = {};
};

class TestDevice : public DeviceBase
{
public:
   TestDevice(const nQVBRAL000::tPCIDeviceDescription& description, tStatus& status);
   ~TestDevice() override;

   void onSetUp(const tEventDescriptor& eventDescriptor, const ResetParameters* parameters,
                dravk::SetupTracker<Level>& tracker) override;
   void onPostStart() override;
   void onTearDown() override;
   tSession* onCreateSession(const tEventDescriptor& eventDescriptor,
                             tDeviceInterface* deviceInterface, tStatus& status) override;
   void onCleanupSession(const tEventDescriptor& eventDescriptor, tSession* session) override;
   void onRegisterProperties(tStatus& status) override;
   bool onSuspendIOProcessing(const tEventDescriptor& eventDescriptor, tSuspendReason reason,
                              bool vetoable) override;
   void onResumeIOProcessing(const tEventDescriptor& eventDescriptor) override;

   TestHelper* helper() const { return _helper; }
   dravk::ResourceReservationManager& reservations() { return _reservations; }
   TestInterface* mainInterface() const { return _interface; }
   // The reset block the last set-up received, and whether it received one.
   bool lastSetUpHadParameters() const { return _hadParameters; }
   const ResetParameters& lastParameters() const { return _lastParameters; }
   // The level the suspend hook saw the helper at (-1: no helper), per call.
   std::vector<int> suspendHookSawLevels;

private:
   dravk::ResourceReservationManager _reservations;
   TestInterface* _interface = nullptr;
   TestHelper* _helper = nullptr;
   nQVBRAL000::tProperty _property;
   bool _hadParameters = false;
   ResetParameters _lastParameters = {};
   int _setUpCount = 0;
};

// The board-device hook's body.
nQVBRAL000::tDevice* constructDevice(const nQVBRAL000::tPCIDeviceDescription& description,
                                     tStatus& status);

}  // namespace lifecycle
