// The board helper's hardware-error operations over the isolated controller set:
//   getHardwareErrors        the 32-byte report to the user address (a null address or a size
//                            other than 32: kStatusInvalidParameter, nothing read)
//   checkBoard...Errors      the hardware-error controller's check of the channels
//   clearChannel...Errors    the controller's clear of the channels, then a wait of at most
//                            kClearWait us for the sequencer's error-clearing program on
//                            interrupt source 1 (kStatusErrorClearTimeout)
// A set without a hardware-error controller (its construction failed) answers
// kStatusNotSupported. The channel masks were checked by the board device.
#pragma once

#include <stdint.h>

#include <qvbral/quarks/status/status.h>

#include <qv5917_driver/services/HardwareErrorService.h>

namespace qv5917_driver
{

class IsolatedControllers;

class HardwareErrorOperations final : public HardwareErrorService
{
public:
   static constexpr uint32_t kReportSize = 32;
   static constexpr uint32_t kClearSource = 1;
   static constexpr uint32_t kClearWait = 15000;

   explicit HardwareErrorOperations(IsolatedControllers& controllers) : _controllers(&controllers)
   {
   }
   ~HardwareErrorOperations() = default;

   void getHardwareErrors(uint64_t bufferAddress, uint32_t bufferSize,
                          nQVBRALS100::tStatus& status) override;
   void checkBoardAndChannelBasedHardwareErrors(uint64_t channelMask,
                                                nQVBRALS100::tStatus& status) override;
   void clearChannelBasedHardwareErrors(uint64_t channelMask,
                                        nQVBRALS100::tStatus& status) override;

private:
   IsolatedControllers* _controllers;

   HardwareErrorOperations(const HardwareErrorOperations&) = delete;
   HardwareErrorOperations& operator=(const HardwareErrorOperations&) = delete;
};

}  // namespace qv5917_driver
