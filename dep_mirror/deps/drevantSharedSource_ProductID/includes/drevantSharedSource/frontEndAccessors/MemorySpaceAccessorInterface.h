// One mapped window of memory space as the register maps see it: single 8-, 16-, 32- and
// 64-bit accesses at a byte offset from the window's first byte.
//
// An implementation checks the last byte of every access against the window's mapped size
// and takes the assertion path when it lies outside ("Attempt to read out of bounds",
// "Attempt to write out of bounds"); an access itself cannot fail, so no status is taken.
// PCIMemorySpaceWindowAdapter puts the platform's PCI memory-space accessor behind this
// interface; tests put a recording fake behind it.
#pragma once

#include <stdint.h>

namespace drevantsharedsource
{

class MemorySpaceAccessorInterface
{
public:
   virtual ~MemorySpaceAccessorInterface() {}

   virtual uint8_t read8(uint32_t offset) = 0;
   virtual uint16_t read16(uint32_t offset) = 0;
   virtual uint32_t read32(uint32_t offset) = 0;
   virtual uint64_t read64(uint32_t offset) = 0;

   virtual void write8(uint32_t offset, uint8_t value) = 0;
   virtual void write16(uint32_t offset, uint16_t value) = 0;
   virtual void write32(uint32_t offset, uint32_t value) = 0;
   virtual void write64(uint32_t offset, uint64_t value) = 0;
};

}  // namespace drevantsharedsource
