// Configuration-space access on a PCI device description (the description's kernel PCI
// handle is the device argument of the kernel layer's functions). Every function asserts
// that the description is a PCI one, does nothing (and answers 0) when the status is fatal
// on entry, and sets kStatusKernelFailure when the kernel layer reports a failure.
#pragma once

#include <stdint.h>

#include <qvbral/protons/pci/tPCIDeviceDescription.h>
#include <qvbral/quarks/status/status.h>

namespace nQVBRAL000
{

// Capability IDs.
constexpr uint8_t kPCICapabilityPCIExpress = 0x10;

// Longest capability list walked: a list that is still going after this many entries is
// taken to be corrupt (a cycle) and the walk ends as if the capability was not found.
constexpr uint32_t kPCIMaxCapabilityHops = 48;

uint8_t pciConfigRead8(const tPCIDeviceDescription* device, uint32_t offset,
                       nQVBRALS100::tStatus& status);
uint16_t pciConfigRead16(const tPCIDeviceDescription* device, uint32_t offset,
                         nQVBRALS100::tStatus& status);
void pciConfigWrite16(const tPCIDeviceDescription* device, uint32_t offset, uint16_t value,
                      nQVBRALS100::tStatus& status);

// Configuration offset of the capability, or 0 with kStatusOutOfWindow when the device has none (or
// kStatusKernelFailure when a read failed). For the PCI Express capability a device whose list does
// not show it is also tried through the fallback location at 4 * (byte 0x0F).
[[nodiscard]] uint8_t findPCICapability(uint8_t capabilityID, const tPCIDeviceDescription* device,
                                        nQVBRALS100::tStatus& status);

}  // namespace nQVBRAL000
