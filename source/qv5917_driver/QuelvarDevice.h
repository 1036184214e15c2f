// The device object of one board.
//
// The device template (dravk::Device) drives set-up, start, stop, suspend, resume and reset
// and calls back through its hooks; the board device fills them by creating and deleting the
// board helper, which owns every hardware object of the board, and by building the per-client
// kernel session. It owns the two call-interface objects ("smu_qv5917" first, then
// "nPXICOOLING_17_2_pxiCooling"), the board's resource-reservation manager (one resource bit:
// the board's single channel), the cooling-mode state that survives every reset, and the four
// board properties. It serves the IO-notifier requests of the sessions.
//
// Every user-mode call of the main interface reaches one operation below (named group_call).
// Each operation runs its checks marked "before the gate" on the caller's status, then enters
// an IO gate at its setup level with a fresh local status (a refusal is merged into the
// caller's status and the result is the call's refused result, 0 or false unless its call
// description says otherwise), then runs its remaining checks and its work on the caller's
// status. The frames of the operations are generated from the call descriptions, and so are
// the forwards of the operations that a service of the board helper serves: the forward calls
// the service's method through serve, which answers a service that is not set up. The device
// writes only the checks and the work of the operations with logic of their own
// (<operation>_behindGate). The caller's status may hold an error on entry (the caller's own
// code): the gate is entered and left all the same, and nothing that takes the status acts. The
// thirteen calls the board does not support are answered by the call interface itself.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include <type_traits>

#include <dravk_Utilities/device/Device.h>
#include <dravk_Utilities/ioGate/AutoIOGate.h>
#include <dravk_Utilities/resourceReservation/ResourceReservationManager.h>
#include <drevantSharedSource/channels/ChannelChecks.h>
#include <qv5917_shared/SetupLevel.h>
#include <qvbral/protons/driver/tProperty.h>
#include <qvbral/protons/io_notification/tIONotifier.h>
#include <qvbral/protons/pci/tPCIDevice.h>
#include <qvbral/quarks/status/status.h>

#include <qv5917_driver/CoolingModeState.h>
#include <qv5917_driver/CustomResetParameters.h>
#include <qv5917_driver/KernelSession.h>
#include <qv5917_driver/QuelvarHelper.h>
#include <qv5917_driver/services/CallAdapters.h>
#include <qv5917_driver/services/ServeOrAnswer.h>
#include <qv5917_driver/statusCodes.h>
#include <qv5917_driver/qvbralcodegen/qv5917DeviceOperations.h>
#include <qv5917_driver/qvbralcodegen/tInterface_pxiCooling.h>
#include <qv5917_driver/qvbralcodegen/tInterface_qv5917.h>

namespace qv5917_driver
{

class QuelvarDevice;
template <class Host>
struct ServiceForwards;

typedef dravk::Device<nQVBRAL000::tPCIDevice, qv5917_shared::SetupLevel,
                      halvanesharedsource::KernelSession, CustomResetParameters>
    QuelvarDeviceBase;

// The device is also the object the generated forwards serve the calls on: its serve, and the
// named adapters of the call descriptions (CallAdapters).
class QuelvarDevice : public QuelvarDeviceBase, public CallAdapters
{
public:
   typedef qv5917_shared::SetupLevel Level;
   typedef dravk::SetupTracker<Level> tSetupTracker;
   typedef tInterfaceTemplate_qv5917<QuelvarDevice, halvanesharedsource::KernelSession>
       MainInterface;
   typedef tInterfaceTemplate_pxiCooling<QuelvarDevice, halvanesharedsource::KernelSession>
       CoolingInterface;

   // Codes of the board device.
   static constexpr int32_t kDrainTimeoutCode = kStatusDrainTimeout;
   static constexpr int32_t kAlreadyReservedCode = kStatusAlreadyReserved;
   static constexpr int32_t kNotReservedCode = kStatusNotReserved;
   static constexpr int32_t kInvalidChannelCode = drevantsharedsource::kStatusInvalidChannel;
   static constexpr int32_t kInvalidSelectorCode = kStatusInvalidSelector;
   // The only notifier type the board serves.
   static constexpr uint32_t kRoutingNotifierType = 0x80000000u;
   static constexpr uint64_t kSessionCleanupCapacity = 20;
   // Largest sample count of a charge-balance raw-data fetch (8 MiB of samples).
   static constexpr uint32_t kMaxChargeBalanceSamples = 1048576;
   // Largest FPGA image and subroutine-package array (its command words, and each of its two
   // subroutine tables) accepted with a reset.
   static constexpr uint64_t kMaxCustomImageSize = 64ull << 20;
   // Largest count of route possibilities a routing call wraps (the seeds and destinations it
   // copies in are bounded by the route calculation's own caps).
   static constexpr uint32_t kMaxRoutePossibilities = 65536;

   QuelvarDevice(const nQVBRAL000::tPCIDeviceDescription& description,
                 nQVBRALS100::tStatus& status);
   ~QuelvarDevice() override;

   // ---- hooks of the device template ----
   void onSetUp(const nQVBRAL000::tEventDescriptor& eventDescriptor,
                const CustomResetParameters* parameters, tSetupTracker& tracker) override;
   void onPostStart() override;
   void onTearDown() override;
   nQVBRAL000::tSession* onCreateSession(const nQVBRAL000::tEventDescriptor& eventDescriptor,
                                         nQVBRAL000::tDeviceInterface* deviceInterface,
                                         nQVBRALS100::tStatus& status) override;
   void onCleanupSession(const nQVBRAL000::tEventDescriptor& eventDescriptor,
                         nQVBRAL000::tSession* session) override;
   void onRegisterProperties(nQVBRALS100::tStatus& status) override;
   bool onSuspendIOProcessing(const nQVBRAL000::tEventDescriptor& eventDescriptor,
                              tSuspendReason reason, bool vetoable) override;
   void onResumeIOProcessing(const nQVBRAL000::tEventDescriptor& eventDescriptor) override;

   // ---- IO-notifier requests (level 15; type 0x80000000 only) ----
   // Opens the IO notifier of the session's routing session. A session without a routing session
   // gets kStatusNoRoutingResources; a notifier that is already open stays open and the request
   // gets kStatusInvalidParameter.
   void createIONotifier(const nQVBRAL000::tEventDescriptor& eventDescriptor, uint32_t notifierType,
                         const nQVBRAL000::tIONotifierParams& params,
                         nQVBRALS100::tStatus& status) override;
   void destroyIONotifier(const nQVBRAL000::tEventDescriptor& eventDescriptor,
                          uint32_t notifierType) override;

   // ---- the operations of the call interfaces ----
   // Generated from the call descriptions (qv5917DeviceFrames.cpp): each runs its checks
   // before the gate, enters its IO gate at the level of its call, and behind the gate runs its
   // checks, then either forwards to its service (qv5917ServiceForwards.h) or runs the device's
   // own work below.
   QV5917_DEVICE_OPERATION_DECLARATIONS

   // ---- argument-error helpers ----
   void reportInvalidChannel(nQVBRALS100::tStatus& status);
   void checkChannelIsZero(uint64_t channel, nQVBRALS100::tStatus& status);

   // ---- state (tests and diagnostics) ----
   QuelvarHelper* getHelper() const { return helperPtr; }
   const CoolingModeState& getCoolingModeState() const { return coolingModeState; }
   uint32_t getConnectedAccessory() const { return connectedAccessory; }
   MainInterface& getMainInterface() { return mainInterface; }
   CoolingInterface& getCoolingInterface() { return coolingInterface; }
   dravk::ResourceReservationManager& getResourceReservationManager()
   {
      return resourceReservationManager;
   }

private:
   template <class Host>
   friend struct ServiceForwards;

   // The device's own work of the operations that are not forwards, run behind their gate on
   // the caller's status (QuelvarDevice<Group>.cpp).
   QV5917_DEVICE_BEHIND_GATE_DECLARATIONS

   // Runs work on the helper's service Service, or answers that it is not set up (the one place,
   // answerUnlessServed). The instantiating unit includes QuelvarServices.h.
   template <class Service, class Work>
   auto serve(nQVBRALS100::tStatus& status, Work&& work)
   {
      return answerUnlessServed(helperPtr->template service<Service>(), status,
                                static_cast<Work&&>(work));
   }

   // The frame of an operation: dravk::gatedCall for the calling session at the level (the
   // refusal merged into the caller's status answers refusedResult; call() runs on the
   // caller's status whatever that holds on entry).
   template <typename Call, typename Result = std::invoke_result_t<Call&>>
   Result gatedCall(const nQVBRAL000::tEventDescriptor& eventDescriptor, Level::type level,
                    nQVBRALS100::tStatus& status, std::type_identity_t<Result> refusedResult,
                    Call&& call)
   {
      return dravk::gatedCall<halvanesharedsource::KernelSession>(
          *this, eventDescriptor.getSession(), getSetupTracker(), level, status, refusedResult,
          static_cast<Call&&>(call));
   }
   // The same for an operation without a result.
   template <typename Call>
   void gatedCall(const nQVBRAL000::tEventDescriptor& eventDescriptor, Level::type level,
                  nQVBRALS100::tStatus& status, Call&& call)
   {
      dravk::gatedCall<halvanesharedsource::KernelSession>(*this, eventDescriptor.getSession(),
                                                           getSetupTracker(), level, status,
                                                           static_cast<Call&&>(call));
   }

   // A zero-filled kernel block of bytes bytes (null for 0 bytes, or with the status set when
   // the allocation fails); freeBlock frees one (null: nothing).
   static void* allocateZeroed(uint64_t bytes, nQVBRALS100::tStatus& status);
   static void freeBlock(void* block);

   // The calling session of an operation (the event descriptor's first member).
   static halvanesharedsource::KernelSession* sessionOf(
       const nQVBRAL000::tEventDescriptor& eventDescriptor);

   // ---- the checks behind the gate (a call description's "checks") ----
   // Each takes the call, the checked input and the caller's status.

   // A channel mask of the board's channels, not empty (the channel-number library's checks),
   // reserved by the calling session.
   void checkReservedChannels(const nQVBRAL000::tEventDescriptor& eventDescriptor,
                              uint64_t channelMask, nQVBRALS100::tStatus& status);
   // A channel mask of the board's channels; empty passes and no reservation is asked for.
   void checkBoardChannels(const nQVBRAL000::tEventDescriptor& eventDescriptor,
                           uint64_t channelMask, nQVBRALS100::tStatus& status);
   // Exactly one channel, channel 0.
   void checkSequenceEngineMask(const nQVBRAL000::tEventDescriptor& eventDescriptor,
                                uint64_t channelMask, nQVBRALS100::tStatus& status);
   // Channel 0 (while the status is not fatal).
   void checkChannel(const nQVBRAL000::tEventDescriptor& eventDescriptor, uint64_t channel,
                     nQVBRALS100::tStatus& status);
   // Channel 0, then the reservation of its bit.
   void checkChannelReserved(const nQVBRAL000::tEventDescriptor& eventDescriptor, uint64_t channel,
                             nQVBRALS100::tStatus& status);
   // DMA channel 0 or 1 (board channel 0), reserved by the calling session.
   void checkDMAChannel(const nQVBRAL000::tEventDescriptor& eventDescriptor, uint64_t dmaChannel,
                        nQVBRALS100::tStatus& status);
   // Temperature sensor 0 (while the status is not fatal; others kInvalidSelectorCode).
   void checkSensor(const nQVBRAL000::tEventDescriptor& eventDescriptor, uint64_t sensor,
                    nQVBRALS100::tStatus& status);
   // Reads the PXI geographic address of the board; 0 with the status set when it cannot.
   uint32_t readPXIGeographicAddress(nQVBRALS100::tStatus& status);

   char serialNumberText[9];
   nQVBRAL000::tProperty serialNumberProperty;
   nQVBRAL000::tProperty modelNameProperty;
   nQVBRAL000::tProperty manufacturerNameProperty;
   nQVBRAL000::tProperty pxiGeographicAddressProperty;
   MainInterface mainInterface;
   CoolingInterface coolingInterface;
   alignas(4) volatile uint32_t connectedAccessory;
   dravk::ResourceReservationManager resourceReservationManager;
   CoolingModeState coolingModeState;
   QuelvarHelper* helperPtr;
   // Sessions created and not yet cleaned up. The kernel layer's count drops when a close
   // begins, before that session's cleanup has stopped its streams; this one drops after it,
   // under the lock that a creation takes to count itself, so the close that stops every
   // stream is the last one and no session can start a stream meanwhile.
   nQVBRAL000::tMutex liveSessionLock;
   uint32_t liveSessions;

   QuelvarDevice(const QuelvarDevice&) = delete;
   QuelvarDevice& operator=(const QuelvarDevice&) = delete;
};

}  // namespace qv5917_driver
