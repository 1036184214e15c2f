// What the board device's operations hand on to the board helper and to the DMA dispatcher once
// their own checks have passed: one function per forward, named after its call.
//
// The functions are a class template over the helper and the session, so that a test can put
// recording stand-ins in their place and check every argument a forward passes (the fixed
// direction and repeat count of the two add-transfer calls, the two steps of the application-FIFO
// clear, the subroutine time-out in microseconds, the calling session's cleanup list). The board
// device instantiates it with QuelvarHelper and KernelSession; everything is inline and nothing is
// allocated. The DMA dispatcher's type is the one the helper's getDMADispatcher returns.
//
// Every forward takes the caller's status last. A DMA forward answers kStatusNotSupported (and 0)
// when the helper has no DMA dispatcher, and touches nothing on an incoming error; the others
// hand the status on as it stands (the helper's operations return at once on an error).
#pragma once

#include <stdint.h>

#include <type_traits>
#include <utility>

#include <qvbral/protons/driver/tEventDescriptor.h>
#include <qvbral/quarks/status/status.h>
#include <wexelTools/TransferDirection.h>

#include <qv5917_driver/CoolingModeState.h>

namespace qv5917_driver
{

template <class Helper, class Session>
class DeviceForwards
{
public:
   typedef std::remove_pointer_t<decltype(std::declval<Helper&>().getDMADispatcher())>
       DMADispatcher;
   typedef const nQVBRAL000::tEventDescriptor& Call;
   typedef nQVBRALS100::tStatus& Status;

   // The time-out of a subroutine call (milliseconds) in microseconds, saturated at 2^32 - 1.
   static uint32_t subroutineTimeoutInMicroseconds(uint32_t milliseconds)
   {
      const uint64_t microseconds = static_cast<uint64_t>(milliseconds) * 1000u;
      return microseconds > 0xFFFFFFFFull ? 0xFFFFFFFFu : static_cast<uint32_t>(microseconds);
   }

   // ---- DMA (the dispatcher; the waits go to the helper) ----

   static uint64_t getTransferCount(Helper& helper, uint32_t dmaChannel, Status status)
   {
      DMADispatcher* const dispatcher = dmaDispatcher(helper, status);
      return dispatcher == nullptr ? 0 : dispatcher->getTransferCount(dmaChannel, status);
   }
   static void writeStreamAdditiveTransferCount(Helper& helper, uint32_t dmaChannel, uint32_t count,
                                                Status status)
   {
      DMADispatcher* const dispatcher = dmaDispatcher(helper, status);
      if (dispatcher != nullptr)
      {
         dispatcher->writeStreamAdditiveTransferCount(dmaChannel, count, status);
      }
   }
   static void clearTransfers(Helper& helper, Session& session, uint32_t dmaChannel, Status status)
   {
      DMADispatcher* const dispatcher = dmaDispatcher(helper, status);
      if (dispatcher != nullptr)
      {
         dispatcher->clearTransfers(dmaChannel, cleanupOf(session), status);
      }
   }
   static void stopDMA(Helper& helper, Session& session, uint32_t dmaChannel, Status status)
   {
      DMADispatcher* const dispatcher = dmaDispatcher(helper, status);
      if (dispatcher != nullptr)
      {
         dispatcher->stopDMA(dmaChannel, cleanupOf(session), status);
      }
   }
   static void startDMA(Helper& helper, Session& session, uint32_t dmaChannel, uint8_t flag,
                        Status status)
   {
      DMADispatcher* const dispatcher = dmaDispatcher(helper, status);
      if (dispatcher != nullptr)
      {
         dispatcher->startDMA(dmaChannel, flag != 0, cleanupOf(session), status);
      }
   }
   // Device to host, once.
   static void addTransferFromDevice(Helper& helper, Session& session, uint32_t dmaChannel,
                                     uint32_t transferKind, uint64_t dataAddress,
                                     uint64_t byteCount, Status status)
   {
      DMADispatcher* const dispatcher = dmaDispatcher(helper, status);
      if (dispatcher != nullptr)
      {
         dispatcher->addTransfer(dmaChannel, transferKind, dataAddress, byteCount,
                                 wexeltools::transferDirectionDeviceToHost, 1, cleanupOf(session),
                                 status);
      }
   }
   // Host to device, repeat times.
   static void addTransferToDevice(Helper& helper, Session& session, uint32_t dmaChannel,
                                   uint32_t transferKind, uint64_t dataAddress, uint64_t byteCount,
                                   uint32_t repeat, Status status)
   {
      DMADispatcher* const dispatcher = dmaDispatcher(helper, status);
      if (dispatcher != nullptr)
      {
         dispatcher->addTransfer(dmaChannel, transferKind, dataAddress, byteCount,
                                 wexeltools::transferDirectionHostToDevice, repeat,
                                 cleanupOf(session), status);
      }
   }
   // Resets the FIFO, then starts the credits again, on one status.
   static void clearApplicationFIFO(Helper& helper, Session& session, uint32_t dmaChannel,
                                    Status status)
   {
      DMADispatcher* const dispatcher = dmaDispatcher(helper, status);
      if (dispatcher != nullptr)
      {
         dispatcher->resetApplicationFifo(dmaChannel, cleanupOf(session), status);
         dispatcher->startStreamCredits(dmaChannel, cleanupOf(session), status);
      }
   }
   static void waitUntilBytesTransferred(Helper& helper, uint32_t dmaChannel,
                                         uint64_t referenceCount, uint32_t byteCount,
                                         uint32_t timeout, uint8_t* timedOut, Status status)
   {
      helper.waitUntilBytesTransferred(dmaChannel, referenceCount, byteCount, timeout, timedOut,
                                       status);
   }
   // No status reaches the helper: the caller checks it first.
   static void cancelWaitUntilBytesTransferred(Helper& helper, uint32_t dmaChannel)
   {
      helper.cancelWaitUntilBytesTransferred(dmaChannel);
   }

   // ---- sequence engine, subroutines, triggers and event latches ----

   static void startSequenceEngine(Helper& helper, Call call, uint64_t channelMask,
                                   uint32_t commandCount, Status status)
   {
      helper.startSequenceEngine(call, channelMask, commandCount, status);
   }
   static void resetSequenceEngine(Helper& helper, Call call, uint64_t channelMask, Status status)
   {
      helper.resetSequenceEngine(call, channelMask, status);
   }
   static bool isSequenceEngineRunning(Helper& helper, Call call, uint64_t channelMask,
                                       Status status)
   {
      return helper.isSequenceEngineRunning(call, channelMask, status);
   }
   static void getSubroutines(Helper& helper, Call call, uint64_t subroutineIdsAddress,
                              uint64_t subroutineAddressesAddress, uint32_t subroutineCount,
                              Status status)
   {
      helper.getSubroutines(call, subroutineIdsAddress, subroutineAddressesAddress, subroutineCount,
                            status);
   }
   static uint32_t getNumSubroutines(Helper& helper, Status status)
   {
      return helper.getNumSubroutines(status);
   }
   // timeout in milliseconds; the helper waits in microseconds.
   static void executeSubroutine(Helper& helper, uint32_t subroutineId, uint32_t timeout,
                                 Status status)
   {
      helper.executeSubroutine(subroutineId, subroutineTimeoutInMicroseconds(timeout), status);
   }
   static bool overrideTrigger(Helper& helper, uint64_t channelMask, uint32_t trigger,
                               Status status)
   {
      return helper.overrideTrigger(channelMask, trigger, status);
   }
   static bool checkEventLatch(Helper& helper, uint64_t channelMask, uint16_t event, Status status)
   {
      return helper.checkEventLatch(channelMask, event, status);
   }
   static void clearEventLatch(Helper& helper, uint64_t channelMask, uint16_t event, Status status)
   {
      helper.clearEventLatch(channelMask, event, status);
   }
   static void clearAllEventLatches(Helper& helper, uint64_t channelMask, Status status)
   {
      helper.clearAllEventLatches(channelMask, status);
   }

   // ---- cooling, hardware conditions, measure unit, hardware state ----

   static uint32_t getCoolingMode(Helper& helper) { return helper.getCoolingMode(); }
   static uint32_t getRequestedCoolingMode(Helper& helper)
   {
      return helper.getRequestedCoolingMode();
   }
   // The main interface's override, and the cooling interface's plain set.
   static void overrideCoolingMode(Helper& helper, uint32_t coolingMode, Status status)
   {
      helper.setCoolingMode(coolingMode, kCoolingModeSourceOverride, status);
   }
   static void setCoolingMode(Helper& helper, uint32_t coolingMode, Status status)
   {
      helper.setCoolingMode(coolingMode, kCoolingModeSourcePlainSet, status);
   }
   static void clearChannelBasedHardwareErrors(Helper& helper, uint64_t channelMask, Status status)
   {
      helper.clearChannelBasedHardwareErrors(channelMask, status);
   }
   static void checkBoardAndChannelBasedHardwareErrors(Helper& helper, uint64_t channelMask,
                                                       Status status)
   {
      helper.checkBoardAndChannelBasedHardwareErrors(channelMask, status);
   }
   static void checkMeasureFIFOOverflowStatus(Helper& helper, uint64_t channelMask, Status status)
   {
      helper.checkMeasureFIFOOverflowStatus(channelMask, status);
   }
   static void armMeasureUnit(Helper& helper, Session& session, uint32_t channel, Status status)
   {
      helper.armMeasureUnit(&session, channel, status);
   }
   static void resetMeasureUnit(Helper& helper, Session& session, uint32_t channel, Status status)
   {
      helper.resetMeasureUnit(&session, channel, status);
   }
   static void checkHardwareState(Helper& helper, uint64_t argument, Status status)
   {
      helper.checkHardwareState(argument, status);
   }

   // ---- the tavik group ----

   static void getHardwareErrors(Helper& helper, Call call, uint64_t bufferAddress,
                                 uint32_t bufferSize, Status status)
   {
      helper.getHardwareErrors(call, bufferAddress, bufferSize, status);
   }
   static uint32_t readTemperatureSensor(Helper& helper, Status status)
   {
      return helper.readTemperatureSensor(status);
   }
   static bool queryInCompliance(Helper& helper, uint8_t channel, Status status)
   {
      return helper.queryInCompliance(channel, status);
   }
   static void loadCalibrationToFirmwareFromStorageMapSoftcopy(Helper& helper, uint64_t channelMask,
                                                               Status status)
   {
      helper.loadCalibrationToFirmwareFromStorageMapSoftcopy(channelMask, status);
   }
   // configuration: the 64-byte record the device copied in; flag: armed mode when not 0.
   static void configureMeasureUnit(Helper& helper, uint32_t mode, const uint8_t* configuration,
                                    uint8_t flag, Status status)
   {
      helper.configureMeasureUnit(mode, configuration, flag != 0, status);
   }
   static void getMeasurement(Helper& helper, Call call, uint8_t channel, uint32_t mode,
                              uint64_t bufferAddress, uint32_t bufferSize, Status status)
   {
      helper.getMeasurement(call, channel, mode, bufferAddress, bufferSize, status);
   }
   // samples: the device's kernel block of sampleCount samples.
   static void fetchChargeBalanceOffsetRawData(Helper& helper, uint8_t channel, uint32_t index,
                                               uint64_t* samples, uint32_t sampleCount,
                                               Status status)
   {
      helper.fetchChargeBalanceOffsetRawData(channel, index, samples, sampleCount, status);
   }
   // configuration: the eight words the device copied in.
   static void setAuxiliaryIoConfig(Helper& helper, const uint32_t* configuration, Status status)
   {
      helper.setAuxiliaryIoConfig(configuration, status);
   }

private:
   static DMADispatcher* dmaDispatcher(Helper& helper, Status status)
   {
      QV_RETURN_VALUE_IF_FATAL(status, nullptr);
      DMADispatcher* const dispatcher = helper.getDMADispatcher();
      if (dispatcher == nullptr)
      {
         QV_SET_STATUS(status, nQVBRALS100::kStatusNotSupported);
      }
      return dispatcher;
   }
   static auto& cleanupOf(Session& session) { return *session.getCleanupOperationComposite(); }
};

}  // namespace qv5917_driver
