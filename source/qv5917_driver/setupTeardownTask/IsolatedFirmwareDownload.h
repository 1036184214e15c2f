// Level 7: download of the isolated FPGA image (the caller's image when the reset gave one,
// else the embedded one), between the steps of the isolated-communication handshake that the
// non-isolated FPGA carries (its IsoComm configuration and status registers).
//
// All of the work happens in the constructor; the object holds nothing and undoes nothing:
//   1. (asserted) the timing-chip and non-isolated objects exist; return on a fatal status;
//   2. request 1 (IsoComm command, a strobe) and wait for state 1;
//   3. downloadFirmware with the image, target 1 and the bridge's map set. A load-status
//      time-out (wexeltools::kStatusFirmwareLoadTimeout) is cleared and the task goes on: the
//      isolated side may not report "loaded" on its port, and a bad isolated image shows up
//      later as a mailbox time-out (levels 8 and 9 are the first to reach it). Any other
//      error ends the task;
//   4. request 2 and wait for state 2;
//   5. the start-up strobe (bit 8) and wait for the DC-bus start-up to be reported.
// The waits poll the status register (100 us first, doubling up to 100 ms, sleeping) for 1 s:
// a missing state gives kStatusIsoCommHandshakeStateMissing, a missing DC-bus start-up
// kStatusDcBusStartupNotComplete.
#pragma once

#include <stdint.h>

#include <qvbral/protons/driver/tEventDescriptor.h>
#include <qvbral/quarks/status/status.h>

#include <qv5917_driver/fpga/firmware/FirmwareDownloadTarget.h>

namespace qv5917_driver
{

class TMX9Objects;
class NonIsolatedObjects;

class IsolatedFirmwareDownload
{
public:
   static constexpr uint64_t kPollFirstWaitUs = 100;
   static constexpr uint64_t kPollMaximumWaitUs = 100000;
   static constexpr uint64_t kPollTimeoutUs = 1000000;

   // imageAddress, imageSize: the caller's image (either 0: the embedded image).
   IsolatedFirmwareDownload(const nQVBRAL000::tEventDescriptor& eventDescriptor,
                            uint64_t imageAddress, uint64_t imageSize,
                            FirmwareDownloadTarget target, TMX9Objects* tmx9Objects,
                            NonIsolatedObjects* nonIsolatedObjects, nQVBRALS100::tStatus& status);

private:
   IsolatedFirmwareDownload(const IsolatedFirmwareDownload&) = delete;
   IsolatedFirmwareDownload& operator=(const IsolatedFirmwareDownload&) = delete;
};

}  // namespace qv5917_driver
