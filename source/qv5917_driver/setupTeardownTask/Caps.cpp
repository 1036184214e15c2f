// Level 2: capabilities.

#include <qv5917_driver/setupTeardownTask/Caps.h>

#include <qvbral/protons/pci/tPCIDevice.h>
#include <tavik_caps_manager/CapsManager.h>

namespace qv5917_driver
{

// The lookup runs only for the two accepted IDs. capsPtr stays null for another ID and also when
// the table yields no record, so the single null check at the end reports both cases.
Caps::Caps(nQVBRAL000::tPCIDevice* device, nQVBRALS100::tStatus& status) : capsPtr(nullptr)
{
   QV_RETURN_IF_FATAL(status);
   const uint32_t subsystemID = device->getPCISubsystemID();
   if (subsystemID == tavik_caps::kQV5917SubsystemID ||
       subsystemID == tavik_caps::kQV5917_500kHzSubsystemID)
   {
      capsPtr = tavik_caps::CapsManager::getInstance().find(subsystemID, status);
   }
   if (capsPtr == nullptr)
   {
      QV_SET_STATUS(status, kStatusInvalidSubsystemID);
   }
}

}  // namespace qv5917_driver
