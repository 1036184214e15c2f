// Reads and writes of one mapped window of PCI memory space (a BAR mapped into kernel space),
// at a byte offset from the window's first byte. Every access is checked against the mapped
// size before it is made; an access outside the mapping is a programming error and halts.
//
// Build it from the address that tPCIDevice::mapMemoryWindow returned and from
// getMemoryWindowSize of the same window. It owns nothing and takes no lock: callers
// serialise their register traffic with their own mutexes.
#pragma once

#include <stdint.h>

#include <qvoxm/mmio.h>
#include <qvsdbg/qvsdbg.h>

namespace nQVBRAL000
{

template <bool kDebug>
class tPCIMemorySpaceAccessorDebug;

template <>
class tPCIMemorySpaceAccessorDebug<false>
{
public:
   tPCIMemorySpaceAccessorDebug() : _address(0), _mappedSize(0) {}
   tPCIMemorySpaceAccessorDebug(void* address, uint64_t mappedSize)
       : _address(reinterpret_cast<uintptr_t>(address)), _mappedSize(mappedSize)
   {
   }

   uint8_t read8(uint64_t offset) const
   {
      checkBounds(offset, 0, "ASSERT(offset < _mappedSize)", "Attempt to read out of bounds");
      return nQVOXM100_memoryRead8(at(offset));
   }
   uint16_t read16(uint64_t offset) const
   {
      checkBounds(offset, 1, "ASSERT(offset + 1 < _mappedSize)", "Attempt to read out of bounds");
      return nQVOXM100_memoryRead16(at(offset));
   }
   uint32_t read32(uint64_t offset) const
   {
      checkBounds(offset, 3, "ASSERT(offset + 3 < _mappedSize)", "Attempt to read out of bounds");
      return nQVOXM100_memoryRead32(at(offset));
   }
   // One 64-bit read, for the 64-bit registers (a DMA channel's transfer count).
   uint64_t read64(uint64_t offset) const
   {
      checkBounds(offset, 7, "ASSERT(offset + 7 < _mappedSize)", "Attempt to read out of bounds");
      return nQVOXM100_memoryRead64(at(offset));
   }

   void write8(uint64_t offset, uint8_t value) const
   {
      checkBounds(offset, 0, "ASSERT(offset < _mappedSize)", "Attempt to write out of bounds");
      nQVOXM100_memoryWrite8(at(offset), value);
   }
   void write16(uint64_t offset, uint16_t value) const
   {
      checkBounds(offset, 1, "ASSERT(offset + 1 < _mappedSize)", "Attempt to write out of bounds");
      nQVOXM100_memoryWrite16(at(offset), value);
   }
   void write32(uint64_t offset, uint32_t value) const
   {
      checkBounds(offset, 3, "ASSERT(offset + 3 < _mappedSize)", "Attempt to write out of bounds");
      nQVOXM100_memoryWrite32(at(offset), value);
   }
   // One 64-bit write, for the 64-bit registers of the register maps.
   void write64(uint64_t offset, uint64_t value) const
   {
      checkBounds(offset, 7, "ASSERT(offset + 7 < _mappedSize)", "Attempt to write out of bounds");
      nQVOXM100_memoryWrite64(at(offset), value);
   }

   void* getAddress() const { return reinterpret_cast<void*>(_address); }
   uint64_t getMappedSize() const { return _mappedSize; }

private:
   // The accessed bytes [offset, offset + last] must lie inside the mapping. Written so that
   // no offset can wrap around.
   void checkBounds(uint64_t offset, uint64_t last, const char* assertionText,
                    const char* message) const
   {
      if (__builtin_expect(!(offset < _mappedSize && last < _mappedSize - offset), 0))
      {
         qvsdbg_assertFailedMessage(QVSDBG_COMPONENT_NAME, __FILE__, __LINE__, assertionText, "%s",
                                    message);
      }
   }
   void* at(uint64_t offset) const { return reinterpret_cast<void*>(_address + offset); }

   uint64_t _address;  // kernel virtual address of the mapped window
   uint64_t _mappedSize;
};

}  // namespace nQVBRAL000
