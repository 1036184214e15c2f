// The narrow path through which a register map reaches one register space: 32-bit reads and
// writes at a byte offset. What an offset means is the implementation's (an offset within a
// PCI window, an isolated-side register offset, an INA231 register pointer, a port address).
#pragma once

#include <stdint.h>

#include <qvbral/quarks/status/status.h>

namespace drevantsharedsource
{

class FrontEndAccessorInterface
{
public:
   virtual ~FrontEndAccessorInterface() {}
   // Writes one 32-bit word; does nothing when the status already holds an error.
   virtual void write32(uint32_t offset, uint32_t value, nQVBRALS100::tStatus& status) = 0;
   // Reads one 32-bit word; returns 0xFFFFFFFF without an access when the status already
   // holds an error.
   virtual uint32_t read32(uint32_t offset, nQVBRALS100::tStatus& status) = 0;
};

}  // namespace drevantsharedsource
