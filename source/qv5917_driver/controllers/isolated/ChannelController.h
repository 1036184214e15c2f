// The channel controller of the isolated channel: its two in-compliance flags, bits 16 and 17
// of `tIsoChannelStatusReg` (read side of channel word 0x200).
//
// Each read takes the register from the hardware into the soft copy before taking its bit.
// With a fatal status on entry the answer is false and nothing is read; a register outside the
// map's window reports kStatusOutOfWindow and the soft copy's bit is the answer. No lock: each
// query is one register read, which the mailbox serialises.
#pragma once

#include <stdint.h>

#include <qvbral/quarks/status/status.h>

#include <qv5917_driver/controllers/isolated/IsolatedControllerTypes.h>

namespace qv5917_driver
{

class ChannelController
{
public:
   static constexpr uint32_t kFirstComplianceFlag = 1u << 16;
   static constexpr uint32_t kSecondComplianceFlag = 1u << 17;

   // The isolated-channel map of channel 0; not owned.
   // The map may be missing only when status already holds a fatal error (the controller is then
   // inert: every read returns at once).
   ChannelController(tIsoChannelRegMap* isoChannelRegMap, nQVBRALS100::tStatus& status);
   virtual ~ChannelController() {}

   bool readFirstComplianceFlag(nQVBRALS100::tStatus& status);
   bool readSecondComplianceFlag(nQVBRALS100::tStatus& status);

private:
   bool readFlag(uint32_t flag, nQVBRALS100::tStatus& status);

   tIsoChannelRegMap* _isoChannelRegMap;

   ChannelController(const ChannelController&) = delete;
   ChannelController& operator=(const ChannelController&) = delete;
};

}  // namespace qv5917_driver
