/*
 * Builds the add-device description from the state a simulated PCI function has at the moment of
 * the call.
 */
#include "board_pci.h"

namespace qvtest
{

nQVBRAL000::tPCIDeviceDescription pciDescription(qvsim::PciFunction& function)
{
   // Zeroed first, so that fields not assigned below have a defined value.
   nQVBRAL000::tPCIDeviceDescription description = {};
   description.busType = nQVBRAL200_kBusTypePCI;
   description.kernelPCIHandle = function.handle();
   description.vendorID = function.config().vendorID;
   description.deviceID = function.config().deviceID;
   description.subsystemVendorID = function.config().subsystemVendorID;
   description.subsystemID = function.config().subsystemID;
   description.interruptLine = function.currentLine();
   description.msiInUse = function.msiEnabled() ? 1 : 0;
   // Derived from the flag just stored, so the two interrupt fields cannot disagree.
   description.interruptKind = description.msiInUse != 0 ? nQVBRAL000::kPCIInterruptKindMSI
                                                          : nQVBRAL000::kPCIInterruptKindLegacy;
   // Must match the number of windows filled in below.
   description.numMemoryWindows = 1;
   description.memoryWindows[0] = {function.barAddress(0), function.barSize(0)};
   return description;
}

}  // namespace qvtest
