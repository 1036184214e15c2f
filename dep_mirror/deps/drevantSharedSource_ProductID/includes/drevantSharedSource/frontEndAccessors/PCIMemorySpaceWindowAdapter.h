// Puts a platform PCI memory-space accessor (one mapped window of a BAR with bounds-checked
// accesses) behind MemorySpaceAccessorInterface, so the register maps reach it.
//
// tAccessor must provide, at a u32 byte offset from the window's first byte:
//   uint8_t  read8(uint32_t)    uint16_t read16(uint32_t)    uint32_t read32(uint32_t)
//   void write8(uint32_t, uint8_t)   void write16(uint32_t, uint16_t)
//   void write32(uint32_t, uint32_t) void write64(uint32_t, uint64_t)
// each one bounds check and one access. read64 is optional: no register of the maps is
// read with a 64-bit access, so without it a 64-bit read takes the assertion path.
// The adapter owns nothing; the accessor must outlive it.
#pragma once

#include <stdint.h>

#include <drevantSharedSource/frontEndAccessors/MemorySpaceAccessorInterface.h>
#include <qvsdbg/qvsdbg.h>

namespace drevantsharedsource
{

template <typename tAccessor>
class PCIMemorySpaceWindowAdapter : public MemorySpaceAccessorInterface
{
public:
   explicit PCIMemorySpaceWindowAdapter(tAccessor* accessor) : _accessor(accessor) {}
   ~PCIMemorySpaceWindowAdapter() override {}

   tAccessor* getAccessor() const { return _accessor; }

   uint8_t read8(uint32_t offset) override { return _accessor->read8(offset); }
   uint16_t read16(uint32_t offset) override { return _accessor->read16(offset); }
   uint32_t read32(uint32_t offset) override { return _accessor->read32(offset); }
   uint64_t read64(uint32_t offset) override
   {
      if constexpr (requires(tAccessor & a) { a.read64(offset); })
      {
         return _accessor->read64(offset);
      }
      else
      {
         QVSDBG_ASSERT_MSG(false, "64-bit reads are not supported by this window\n");
         return 0;
      }
   }

   void write8(uint32_t offset, uint8_t value) override { _accessor->write8(offset, value); }
   void write16(uint32_t offset, uint16_t value) override { _accessor->write16(offset, value); }
   void write32(uint32_t offset, uint32_t value) override { _accessor->write32(offset, value); }
   void write64(uint32_t offset, uint64_t value) override { _accessor->write64(offset, value); }

private:
   tAccessor* _accessor;
};

}  // namespace drevantsharedsource
