/*
 * Implements a small device whose set-up, tear-down and control calls tests can steer and observe.
 * A control call enters decodeIOControl and goes on to decode, where the codes that need a setup
 * level work inside a gate for it. Set-up builds a TestHelper whose tasks raise the tracker's
 * level step by step; tear-down deletes it, which runs the session lists still hung in it before
 * the blocks are freed. The hooks and the tests share the event log and the hold state, each under
 * its own mutex, and the settings, which have no lock.
 */
#include "lifecycle_device.h"

#include <atomic>
#include <chrono>
#include <condition_variable>

#include <dravk_Utilities/ioGate/AutoIOGate.h>
#include <qvbral/protons/memory/memory.h>
#include <qvbral/protons/memory/tUserBuffer.h>

namespace lifecycle
{

namespace
{

std::mutex eventsMutex;
std::vector<std::string> eventLog;

// Guards held and holdsReleased. Held calls and waitForHeldCalls() sleep on the same condition
// variable with different predicates, hence notify_all: notify_one could wake the wrong kind of
// waiter.
std::mutex holdMutex;
std::condition_variable holdChanged;
int held = 0;
bool holdsReleased = false;

// Counts on for the life of the process and is not restarted by clearEvents(), so match session
// events against id() rather than a fixed number.
std::atomic<int> nextSessionId{1};

thread_local int64_t lastCode = 0;

void holdCall()
{
   std::unique_lock<std::mutex> lock(holdMutex);
   ++held;
   holdChanged.notify_all();
   // The predicate is tested before sleeping, so a call that arrives after releaseHolds() passes
   // straight through.
   holdChanged.wait(lock, [] { return holdsReleased; });
   --held;
   holdChanged.notify_all();
}

// The size must match exactly: 4 bytes offered for the 8-byte mask are refused before user memory
// is read. On false the callers return without using value.
template <typename T>
bool readInput(uint64_t address, uint64_t size, T& value, tStatus& status)
{
   if (size != sizeof(T))
   {
      QV_SET_STATUS(status, nQVBRALS100::kStatusInvalidParameter);
      return false;
   }
   nQVBRAL000::tUserBuffer(address, size).read(0, &value, sizeof(T), status);
   return status.isNotFatal();
}

}  // namespace

// Built on first use. Reads and writes are not locked, so change the settings before starting the
// call that triggers a set-up.
Config& config()
{
   static Config instance;
   return instance;
}

void resetConfig()
{
   config() = Config();
}

// Returns a copy, so the caller can walk it while hooks go on appending.
std::vector<std::string> events()
{
   std::lock_guard<std::mutex> lock(eventsMutex);
   return eventLog;
}

void clearEvents()
{
   std::lock_guard<std::mutex> lock(eventsMutex);
   eventLog.clear();
}

void recordEvent(const std::string& event)
{
   std::lock_guard<std::mutex> lock(eventsMutex);
   eventLog.push_back(event);
}

int64_t lastCallCode()
{
   return lastCode;
}

int heldCalls()
{
   std::lock_guard<std::mutex> lock(holdMutex);
   return held;
}

// Returns the predicate's final value: true once at least count calls are held, false if the
// timeout passes first. A count of 0 succeeds at once.
bool waitForHeldCalls(int count, int timeoutMs)
{
   std::unique_lock<std::mutex> lock(holdMutex);
   return holdChanged.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                               [count] { return held >= count; });
}

void releaseHolds()
{
   std::lock_guard<std::mutex> lock(holdMutex);
   holdsReleased = true;
   holdChanged.notify_all();
}

// Wakes nobody, since clearing the flag satisfies no waiter. Call it when heldCalls() is 0: a
// released call that has not yet retaken the mutex would find the flag false and sleep again.
void resetHolds()
{
   std::lock_guard<std::mutex> lock(holdMutex);
   holdsReleased = false;
}

// ---------------------------------------------------------------- interface

TestInterface::TestInterface(TestDevice* device, const char* name)
    : tDeviceInterface(device, name), _device(device)
{
}

uint64_t TestInterface::decodeIOControl(const tEventDescriptor& eventDescriptor, uint32_t code,
                                        uint64_t inputAddress, uint64_t inputSize,
                                        uint64_t outputAddress, uint64_t outputSize,
                                        tStatus& status)
{
   // The code is stored after decode has returned, so its gates are already destroyed and each of
   // its return paths is covered.
   const uint64_t written =
       decode(eventDescriptor, code, inputAddress, inputSize, outputAddress, outputSize, status);
   lastCode = status.getCode();
   return written;
}

uint64_t TestInterface::decode(const tEventDescriptor& eventDescriptor, uint32_t code,
                               uint64_t inputAddress, uint64_t inputSize, uint64_t outputAddress,
                               uint64_t outputSize, tStatus& status)
{
   TestSession* session = static_cast<TestSession*>(eventDescriptor.getSession());
   const dravk::SetupTracker<Level>& tracker = _device->getSetupTracker();
   using Gate = dravk::AutoIOGate<Level, TestSession>;
   switch (code)
   {
      case kCallSetupLevel:
      {
         // A named local keeps the gate until the end of the case; an unnamed temporary would be
         // gone before the level is read.
         Gate gate(*_device, session, tracker, Level::kNothingSetUp, status);
         if (status.isFatal() || outputSize != sizeof(uint32_t))
         {
            return 0;
         }
         const uint32_t level = static_cast<uint32_t>(tracker.getCurrentSetupLevel());
         nQVBRAL000::tUserBuffer(outputAddress, outputSize).write(0, &level, sizeof(level), status);
         return status.isNotFatal() ? sizeof(level) : 0;
      }
      case kCallAtLevel:
      {
         uint32_t level = 0;
         if (!readInput(inputAddress, inputSize, level, status))
         {
            return 0;
         }
         Gate gate(*_device, session, tracker, Level::fromValue(level), status);
         return 0;
      }
      case kCallReset:
      {
         ResetCall call = {};
         if (!readInput(inputAddress, inputSize, call, status))
         {
            return 0;
         }
         // Valid levels run from 0 to count() - 1, so count() itself is refused before the
         // template sees it.
         if (call.level >= Level::count())
         {
            QV_SET_STATUS(status, nQVBRALS100::kStatusInvalidParameter);
            return 0;
         }
         // No gate is built here, unlike in the neighbouring cases. The address goes on as a raw
         // user pointer, and 0 becomes null, meaning no block.
         _device->reset(eventDescriptor, call.level,
                        reinterpret_cast<void*>(static_cast<uintptr_t>(call.parametersAddress)),
                        status);
         return 0;
      }
      case kCallReserve:
      case kCallCheck:
      {
         uint64_t mask = 0;
         if (!readInput(inputAddress, inputSize, mask, status))
         {
            return 0;
         }
         dravk::gatedCall<TestSession>(*_device, session, tracker, Level::kFullySetUp, status,
                                       [&]
                                       {
                                          if (code == kCallReserve)
                                          {
                                             // The session's list is passed along so that the
                                             // reservation can be undone by kCallCleanup, by
                                             // tear-down or when the session ends.
                                             session->reservation().reserve(
                                                 session->cleanupList(), mask, status);
                                          }
                                          else
                                          {
                                             session->reservation().checkReserved(mask, status);
                                          }
                                       });
         return 0;
      }
      case kCallCleanup:
      {
         dravk::gatedCall<TestSession>(*_device, session, tracker, Level::kNothingSetUp, status,
                                       [&]
                                       {
                                          // Run first, then empty: clearing first would drop the
                                          // actions unrun, and not clearing would leave them to
                                          // run again later.
                                          session->cleanupList().cleanup(status);
                                          session->cleanupList().clear();
                                       });
         return 0;
      }
      case kCallHold:
      {
         // The gate reports into its own status, and the call holds whatever the verdict. The
         // verdict is merged once the call is released.
         tStatus gateStatus;
         Gate gate(*_device, session, tracker, Level::kNothingSetUp, gateStatus);
         holdCall();
         status.merge(gateStatus);
         return 0;
      }
      default:
         return tDeviceInterface::decodeIOControl(eventDescriptor, code, inputAddress, inputSize,
                                                  outputAddress, outputSize, status);
   }
}

// ---------------------------------------------------------------- cleanup action

void CountingCleanup::cleanup(tStatus& status)
{
   ++runs;
   if (code != 0)
   {
      QV_SET_STATUS(status, code);
   }
}

// ---------------------------------------------------------------- session

TestSession::TestSession(TestDevice* device, tDeviceInterface* deviceInterface, tStatus& status)
    : tSession(deviceInterface, status),
      _validity(device->getResetCounter(), kSessionInvalid),
      _reservation(kNotReserved, &device->reservations(), status),
      _cleanup(kSessionCleanupCapacity, this, status),
      _id(nextSessionId++)
{
}

// This body runs before the members are destroyed, so the event is logged ahead of the cleanup
// list's final run.
TestSession::~TestSession()
{
   recordEvent("sessionFreed:" + std::to_string(_id));
}

// ---------------------------------------------------------------- helper

TestHelper::TestHelper(tStatus& status) : composite(8, status) {}

// A failure at level 3 leaves blocks 1 and 2, logged as untask:2 and then untask:1; empty slots
// are skipped. Errors from the session lists stay in the local status, as a destructor cannot
// report them.
TestHelper::~TestHelper()
{
   tStatus cleanupStatus;
   composite.cleanup(cleanupStatus);
   for (uint32_t level = Level::count(); level > 0; --level)
   {
      if (levelBlocks[level - 1] != nullptr)
      {
         recordEvent("untask:" + std::to_string(level - 1));
         nQVOXM100_free(levelBlocks[level - 1]);
         levelBlocks[level - 1] = nullptr;
      }
   }
}

// Levels 1 to highest() - 1 each take a block; the highest has no task and is reached by the last
// advance(). The status is tested again on every pass, so a fatal one stops before the next block.
void TestHelper::runTasks(const ResetParameters* parameters, dravk::SetupTracker<Level>& tracker)
{
   Config& settings = config();
   for (uint32_t level = 1; level < Level::highest(); ++level)
   {
      tStatus& status = tracker.getStatus();
      if (status.isFatal())
      {
         return;
      }
      // Levels start at 1, so -1 never matches. With failLevel 3 the log reads task:1, task:2,
      // taskFailed:3, and unless failEveryTime is set the next set-up passes level 3.
      if (static_cast<int>(level) == settings.failLevel)
      {
         recordEvent("taskFailed:" + std::to_string(level));
         QV_SET_STATUS(status, settings.failCode);
         if (!settings.failEveryTime)
         {
            settings.failLevel = -1;
         }
         return;
      }
      levelBlocks[level] = nQVBRAL200_allocateMemory(16, status);
      if (status.isFatal())
      {
         return;
      }
      recordEvent("task:" + std::to_string(level));
      // Advances only once the block is stored, so the tracker never claims a level whose block is
      // absent.
      tracker.advance(Level::fromValue(level));
   }
   if (tracker.getStatus().isNotFatal())
   {
      tracker.advance(Level::highest());
   }
}

// ---------------------------------------------------------------- device

TestDevice::TestDevice(const nQVBRAL000::tPCIDeviceDescription& description, tStatus& status)
    : DeviceBase(description, kDrainTimeout, status),
      _reservations(kAlreadyReserved, kNotReserved, 1, kInvalidResource, status)
{
   _property = {"testProperty", nQVBRAL000::kPropertyTypeUInt32, nullptr, 5917, 0};
   _interface = new (status, true) TestInterface(this, "test_main");
   appendDeviceInterface(_interface, status);
}

TestDevice::~TestDevice()
{
   // Null after a tear-down, which makes this a no-op. Otherwise the session lists run here, while
   // _reservations still exists for them.
   delete _helper;
   delete _interface;
}

void TestDevice::onSetUp(const tEventDescriptor&, const ResetParameters* parameters,
                         dravk::SetupTracker<Level>& tracker)
{
   ++_setUpCount;
   recordEvent("setUp:" + std::to_string(tracker.getTargetSetupLevel()));
   _hadParameters = parameters != nullptr;
   if (parameters != nullptr)
   {
      // Copied only when a block came; otherwise the older contents stay, so ask
      // lastSetUpHadParameters() first.
      _lastParameters = *parameters;
   }
   if (config().beforeSetUp)
   {
      config().beforeSetUp(*this, tracker.getTargetSetupLevel());
   }
   if (tracker.isFatal())
   {
      return;
   }
   // Overwrites the pointer, so onTearDown() must have deleted the previous helper. If a task
   // fails the helper is kept, and tear-down gives back the levels it reached.
   _helper = new (tracker.getStatus(), true) TestHelper(tracker.getStatus());
   if (_helper != nullptr)
   {
      _helper->runTasks(parameters, tracker);
   }
}

void TestDevice::onPostStart()
{
   recordEvent("postStart");
}

void TestDevice::onTearDown()
{
   recordEvent("teardown");
   delete _helper;
   // The null tells the session and suspend hooks that there is no helper, and keeps the
   // destructor from deleting it twice.
   _helper = nullptr;
}

tSession* TestDevice::onCreateSession(const tEventDescriptor&, tDeviceInterface* deviceInterface,
                                      tStatus& status)
{
   TestSession* session = new (status, true) TestSession(this, deviceInterface, status);
   if (session != nullptr && _helper != nullptr)
   {
      // Hanging the list into the helper lets tear-down undo the session's work while the session
      // itself stays open.
      _helper->composite.add(&session->cleanupList(), status);
   }
   if (status.isFatal())
   {
      delete session;
      return nullptr;
   }
   recordEvent("sessionCreated:" + std::to_string(session->id()));
   return session;
}

void TestDevice::onCleanupSession(const tEventDescriptor&, tSession* session)
{
   TestSession* testSession = static_cast<TestSession*>(session);
   // The list must leave the helper before the session is deleted, or the helper would later run a
   // freed list. A session older than the last reset is not in the new helper's list, hence the
   // test.
   if (_helper != nullptr && _helper->composite.contains(&testSession->cleanupList()))
   {
      tStatus removeStatus;
      _helper->composite.remove(&testSession->cleanupList(), removeStatus);
   }
   delete testSession;
}

void TestDevice::onRegisterProperties(tStatus& status)
{
   recordEvent("registerProperties");
   // Registers the address of a member, so the property lasts as long as the device.
   appendDeviceProperty(&_property, status);
}

bool TestDevice::onSuspendIOProcessing(const tEventDescriptor& eventDescriptor,
                                       tSuspendReason reason, bool vetoable)
{
   recordEvent("suspend:" + std::to_string(reason));
   suspendHookSawLevels.push_back(_helper == nullptr ? -1 : getCurrentSetupLevel());
   return DeviceBase::onSuspendIOProcessing(eventDescriptor, reason, vetoable);
}

void TestDevice::onResumeIOProcessing(const tEventDescriptor&)
{
   recordEvent("resume");
}

nQVBRAL000::tDevice* constructDevice(const nQVBRAL000::tPCIDeviceDescription& description,
                                     tStatus& status)
{
   return new (status, true) TestDevice(description, status);
}

}  // namespace lifecycle
