// A front-end accessor over one mapped window of PCI memory space: 32-bit reads and writes
// at an offset of the window. The window's own bounds check ("ASSERT(offset + 3 <
// _mappedSize)", "Attempt to read out of bounds" / "Attempt to write out of bounds") guards
// every access; the adapter reports no error of its own.
#pragma once

#include <stdint.h>

#include <drevantSharedSource/frontEndAccessors/FrontEndAccessorInterface.h>
#include <drevantSharedSource/frontEndAccessors/MemorySpaceAccessorInterface.h>

namespace drevantsharedsource
{

class PCIMemorySpaceAccessorAdapter : public FrontEndAccessorInterface
{
public:
   // The window is not owned and must outlive the adapter.
   explicit PCIMemorySpaceAccessorAdapter(MemorySpaceAccessorInterface* window);
   ~PCIMemorySpaceAccessorAdapter() override;

   void write32(uint32_t offset, uint32_t value, nQVBRALS100::tStatus& status) override;
   uint32_t read32(uint32_t offset, nQVBRALS100::tStatus& status) override;

private:
   MemorySpaceAccessorInterface* _window;
};

}  // namespace drevantsharedsource
