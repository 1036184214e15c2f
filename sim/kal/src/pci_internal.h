// PCI family internals of the stand-in kernel layer, for MMIO, DMA, user memory maps and the
// loader: live functions by handle, BAR windows by physical address, attach and release.
#pragma once

#include <cstdint>
#include <memory>

#include <qvoxm/driver.h>
#include <qvoxm/pci.h>
#include <qvsim/pci.h>

namespace qvsim::detail
{

// The function behind a handle; null (and a misuse report naming `operation`) when the
// handle is not a live function.
PciFunction::Impl* functionFromHandle(nQVOXM_tPCIHandle handle, const char* operation);
uint64_t dmaMaskOf(nQVOXM_tPCIHandle handle);
// The device model behind [physical, physical + size) when the range lies inside one memory
// BAR of a live function.
struct BarWindow
{
   std::shared_ptr<BarDevice> device;
   uint64_t offset = 0;  // of `physical` within the BAR
   PciFunction::Impl* function = nullptr;
};
bool findBarWindow(uint64_t physical, uint64_t size, BarWindow* window);
// Kernel mappings (nQVOXM230_mapPhysicalToKernel) of the function's BARs alive now.
uint64_t kernelMappingsOf(const PciFunction::Impl* function);
// A loader's device takes the function (attach) and gives it back with MSI off (release).
void attachFunction(PciFunction& function);
void releaseFunction(PciFunction& function);
void addPciRecordFields(PciFunction& function, nQVOXM_tPCIDevice* record);

}  // namespace qvsim::detail
