/*
 * Answers the two compliance queries by handing each flag's mask to one shared helper, which reads
 * the status register and tests that bit.
 */
#include <qv5917_driver/controllers/isolated/ChannelController.h>

#include <qvsdbg/qvsdbg.h>

namespace qv5917_driver
{

ChannelController::ChannelController(tIsoChannelRegMap* isoChannelRegMap,
                                     nQVBRALS100::tStatus& status)
    : _isoChannelRegMap(isoChannelRegMap)
{
   QVSDBG_ASSERT(status.isFatal() || isoChannelRegMap != nullptr);
}

bool ChannelController::readFirstComplianceFlag(nQVBRALS100::tStatus& status)
{
   return readFlag(kFirstComplianceFlag, status);
}

bool ChannelController::readSecondComplianceFlag(nQVBRALS100::tStatus& status)
{
   return readFlag(kSecondComplianceFlag, status);
}

bool ChannelController::readFlag(uint32_t flag, nQVBRALS100::tStatus& status)
{
   // This return comes before the map pointer is used, which matters because the constructor
   // accepts a null map when its status is already fatal.
   QV_RETURN_VALUE_IF_FATAL(status, false);
   return (_isoChannelRegMap->IsoChannelStatusReg.readRegister(status) & flag) != 0;
}

}  // namespace qv5917_driver
