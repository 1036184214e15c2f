// The device core: abstract base of every device object of the platform.
//
// It owns the device's life-cycle bookkeeping: the PnP state machine that the kernel-layer
// callbacks drive, the IO state that admits, delays or refuses each call, the counters of
// open sessions and of IO in progress with the events that let threads wait for them to
// drain, session opening and closing, and the lists of asynchronous IO that a suspension
// or a session abort cancels.
//
// The chain of device classes, bottom up: tDeviceCore, tDevice (kernel-layer device),
// tPCIDevice, dravk::Device (setup levels), the board device.
//
// Virtual slots, in declaration order (derived classes keep this order):
//    0, 1 destructors            12 start                  24 beginIO
//    2  getDeviceInterfaces      13 stop                   25 endIO
//    3  getDeviceProperties      14 suspendIOProcessing    26 acquireAsyncIOLock
//    4  open                     15 resumeIOProcessing     27 releaseAsyncIOLock
//    5  abortSessionIO           16 suspendPower           28 buildProperties   (tDevice)
//    6  closeAndFreeSession      17 restorePower           29 getProperties     (tDevice)
//    7  read                     18 enterNotPresent        30-33 interrupt reservation
//    8  write                    19 createIONotifier             (tPCIDevice)
//    9  deviceIOControl          20 destroyIONotifier      34-41 set-up hooks
//    10 mmap                     21 completeInitialization       (dravk::Device)
//    11 munmap                   22 reservedOperation
//                                23 configureDMA
//
// Admission is lock-free: beginIO increments ioCount and re-reads the IO state, undoing the
// increment when the state changed in between. IO is admitted while running, waits while
// suspended and is refused with kStatusIOStopped while stopped.
#pragma once

#include <stdint.h>

#include <qvatomicop/operations.h>
#include <qvbral/protons/dma/tDMAConfiguration.h>
#include <qvbral/protons/driver/tEventDescriptor.h>
#include <qvbral/quarks/list/list.h>
#include <qvbral/quarks/status/status.h>
#include <qvbral/quarks/synchronization/synchronization.h>
#include <qvoxm/sync.h>

namespace nQVBRAL000
{

class tAsyncIO;
class tDeviceInterface;
class tSession;
class tUserBuffer;
class tUserMemoryMap;
struct tIONotifierParams;
struct tProperty;

class tDeviceCore
{
public:
   // Why IO is suspended: 0 and 1 stop IO, 2 and more only suspend it.
   typedef uint32_t tSuspendReason;
   static constexpr tSuspendReason kSuspendReasonAdd = 0;     // passed by the add-device path
   static constexpr tSuspendReason kSuspendReasonRemove = 1;  // passed by remove-device
   static constexpr tSuspendReason kSuspendReasonReset = 2;   // passed by a device reset
   static constexpr tSuspendReason kSuspendReasonPower = 3;   // passed by the power callbacks

   enum tPnPState
   {
      kPnPStateNotStarted = 0,
      kPnPStateReady = 1,
      kPnPStateIOSuspended = 2,
      kPnPStateSleep = 3,
      kPnPStateNotPresent = 4,
   };

   enum tIOState
   {
      kIOStateStopped = 0,
      kIOStateSuspended = 1,
      kIOStateRunning = 2,
   };

   // Timeouts in milliseconds: 0 does not wait, kWaitForever waits without limit.
   static constexpr uint32_t kWaitForever = 0xFFFFFFFFu;

   // Creates the async-IO lock and both events (kStatusMemoryFull when a lock cannot be created).
   // PnP state NotStarted, IO state stopped, DMA disabled.
   explicit tDeviceCore(nQVBRALS100::tStatus& status);
   // Asserts that no session is left, no thread waits and no asynchronous IO is listed.
   virtual ~tDeviceCore();

   // ---- virtual operations (slot order) ----

   // Null-terminated list of the device's interfaces, or null (the default).
   virtual tDeviceInterface** getDeviceInterfaces();
   // Null-terminated list of the device's own properties, or null (the default).
   virtual tProperty** getDeviceProperties();
   // Creates a session for one open. Default: kStatusNotSupported and null.
   virtual tSession* open(const tEventDescriptor& eventDescriptor,
                          tDeviceInterface* deviceInterface, nQVBRALS100::tStatus& status);
   // Marks the event's session aborting and cancels its asynchronous IO.
   virtual void abortSessionIO(const tEventDescriptor& eventDescriptor);
   // Cleans up and frees a session. Must be implemented by a device that implements open.
   virtual void closeAndFreeSession(const tEventDescriptor& eventDescriptor, tSession* session);
   // Default: kStatusNotSupported and 0.
   virtual uint64_t read(const tEventDescriptor& eventDescriptor, tUserBuffer& buffer,
                         nQVBRALS100::tStatus& status);
   // Default: kStatusNotSupported and 0.
   virtual uint64_t write(const tEventDescriptor& eventDescriptor, tUserBuffer& buffer,
                          nQVBRALS100::tStatus& status);
   // Fallback of the interfaces' decoders for codes they do not know. Default: kStatusNotSupported
   // and 0.
   virtual uint64_t deviceIOControl(const tEventDescriptor& eventDescriptor, uint32_t code,
                                    tUserBuffer& inBuffer, tUserBuffer& outBuffer,
                                    nQVBRALS100::tStatus& status);
   // Default: kStatusNotSupported.
   virtual void mmap(const tEventDescriptor& eventDescriptor, tUserMemoryMap& map,
                     nQVBRALS100::tStatus& status);
   // Default: nothing.
   virtual void munmap(const tEventDescriptor& eventDescriptor, tUserMemoryMap& map);
   // PnP steps, called by commonChangePnPState. Defaults: nothing.
   virtual void start(const tEventDescriptor& eventDescriptor, nQVBRALS100::tStatus& status);
   virtual void stop(const tEventDescriptor& eventDescriptor);
   // Vetoes (false) when vetoable and sessions are open; reason 0/1 stops IO and wakes the
   // waiters, 2+ suspends it; then cancels all asynchronous IO.
   virtual bool suspendIOProcessing(const tEventDescriptor& eventDescriptor, tSuspendReason reason,
                                    bool isVetoable);
   // IO state := running, signal the IO-state event.
   virtual void resumeIOProcessing(const tEventDescriptor& eventDescriptor);
   virtual void suspendPower(const tEventDescriptor& eventDescriptor);
   virtual void restorePower(const tEventDescriptor& eventDescriptor);
   // IO state := stopped, signal the IO-state event.
   virtual void enterNotPresent(const tEventDescriptor& eventDescriptor);
   // Defaults: print a request to implement them and fail an assertion (create:
   // kStatusNotSupported).
   virtual void createIONotifier(const tEventDescriptor& eventDescriptor, uint32_t notifierType,
                                 const tIONotifierParams& params, nQVBRALS100::tStatus& status);
   virtual void destroyIONotifier(const tEventDescriptor& eventDescriptor, uint32_t notifierType);
   // Filled by the PCI device.
   virtual void completeInitialization(const tEventDescriptor& eventDescriptor,
                                       nQVBRALS100::tStatus& status) = 0;
   // Reserved slot; the PCI device fills it with an empty operation.
   virtual void reservedOperation() = 0;
   // Records the type and clears the configuration's description. The PCI device replaces
   // it with the DMA-mask set-up.
   virtual void configureDMA(tDMAConfiguration::tDMAType type, nQVBRALS100::tStatus& status);
   // Admits one IO for the session (or none). See the file comment; timeout in ms.
   virtual bool beginIO(tSession* session, nQVBRALS100::tStatus& status, uint32_t timeout);
   // Ends one admitted IO; a count that reaches 0 signals its drain event if a thread waits.
   virtual void endIO(tSession* session);
   // The async-IO lock, a DPC-level spin lock.
   virtual void acquireAsyncIOLock();
   virtual void releaseAsyncIOLock();

   // ---- non-virtual operations ----

   // Walks from the current PnP state to the target one step at a time. True when the
   // device is in the target state.
   bool commonChangePnPState(const tEventDescriptor& eventDescriptor, tPnPState targetState,
                             tSuspendReason reason, bool isVetoable, nQVBRALS100::tStatus& status);
   // Opens a session through open() and counts it.
   tSession* openSession(const tEventDescriptor& eventDescriptor, tDeviceInterface* deviceInterface,
                         nQVBRALS100::tStatus& status);
   // Waits for the session's IO to drain, uncounts it and frees it (closeAndFreeSession).
   void closeSession(const tEventDescriptor& eventDescriptor, tSession* session);
   // Returns once ioCount is 0 or the status is fatal.
   void waitForIODrain(bool interruptible, nQVBRALS100::tStatus& status, uint32_t timeout);
   // beginIO without waiting: kStatusIOStopped unless the IO state is running.
   bool tryBeginIO(tSession* session, nQVBRALS100::tStatus& status);
   void startAsyncIO(tAsyncIO& asyncIO, tSession* session, nQVBRALS100::tStatus& status);
   void cancelAllAsyncIO();
   void cancelSessionAsyncIO(tSession* session);
   void cancelAsyncIO(tAsyncIO& asyncIO);

   // "kPnPStateNotStarted" ... "kPnPStateNotPresent", "invalid" for any other value.
   static const char* getPnPStateName(int32_t state);

   // ---- state, for the derived classes and tests ----
   tPnPState getPnPState() const { return static_cast<tPnPState>(_pnpState); }
   tPnPState getPreviousPnPState() const { return static_cast<tPnPState>(_previousPnPState); }
   tIOState getIOState() const { return static_cast<tIOState>(qvatomicop::load(&_ioState)); }
   uint32_t getSessionCount() const { return qvatomicop::load(&sessionCount); }
   uint32_t getIOCount() const { return qvatomicop::load(&ioCount); }
   // The IO counter itself, for pollers that wait on its value.
   const qvatomicop::Integer<uint32_t>& getIOCounter() const { return ioCount; }
   bool getPowerRestoreFlag() const { return _powerRestore; }
   tDMAConfiguration& getDMAConfiguration() { return _dmaConfiguration; }
   const tDMAConfiguration& getDMAConfiguration() const { return _dmaConfiguration; }

protected:
   // For the overrides of suspend, resume and start in derived classes.
   void setIOState(tIOState state) { qvatomicop::store(&_ioState, static_cast<uint32_t>(state)); }
   void signalIOStateEvent();

private:
   friend class tAsyncIO;

   void completeAsyncIO(tAsyncIO& asyncIO);
   void cancelOneAsyncIO(tAsyncIO& asyncIO);
   void undoIOCount();
   // Counts an IO of the session on the device when the IO state reads running before and
   // after the count (true); else leaves both counts as they were (false).
   inline bool admitWhileRunning(tSession* session);
   // beginIO's loop for a device that is not running (or changed state while admitting).
   [[gnu::noinline]] bool beginIOWaiting(tSession* session, nQVBRALS100::tStatus& status,
                                         uint32_t timeout);

   nQVOXM_tSpinLock _asyncIOLock;
   int32_t _pnpState;
   int32_t _previousPnPState;
   nQVBRAL200_tSemEvent _drainEvent;
   qvatomicop::Integer<uint32_t> sessionCount;
   qvatomicop::Integer<uint32_t> ioCount;
   // Threads waiting on the drain event (coreEvents::signalIfWaited).
   qvatomicop::Integer<uint32_t> _drainWaiters;
   nQVBRAL200_tListNode _asyncIOList;
   nQVBRAL200_tSemEvent _ioStateEvent;
   qvatomicop::Integer<uint32_t> _ioState;
   bool _powerRestore;
   tDMAConfiguration _dmaConfiguration;

   tDeviceCore(const tDeviceCore&) = delete;
   tDeviceCore& operator=(const tDeviceCore&) = delete;
};

}  // namespace nQVBRAL000
