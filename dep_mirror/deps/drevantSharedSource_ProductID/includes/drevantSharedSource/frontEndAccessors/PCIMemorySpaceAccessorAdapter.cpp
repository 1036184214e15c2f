/*
 * Forwards each 32-bit access to the mapped window unless the caller's status already holds an
 * error.
 */
#include <drevantSharedSource/frontEndAccessors/PCIMemorySpaceAccessorAdapter.h>

namespace drevantsharedsource
{

PCIMemorySpaceAccessorAdapter::PCIMemorySpaceAccessorAdapter(MemorySpaceAccessorInterface* window)
    : _window(window)
{
}

PCIMemorySpaceAccessorAdapter::~PCIMemorySpaceAccessorAdapter() {}

void PCIMemorySpaceAccessorAdapter::write32(uint32_t offset, uint32_t value,
                                            nQVBRALS100::tStatus& status)
{
   QV_RETURN_IF_FATAL(status);
   _window->write32(offset, value);
}

uint32_t PCIMemorySpaceAccessorAdapter::read32(uint32_t offset, nQVBRALS100::tStatus& status)
{
   // A register may itself read as all ones, so only the status tells a skipped read from a real
   // one.
   QV_RETURN_VALUE_IF_FATAL(status, 0xFFFFFFFFu);
   return _window->read32(offset);
}

}  // namespace drevantsharedsource
