// A user buffer of a routing call, as the routing session reads and writes it.
#pragma once

#include <stdint.h>

#include <qvbral/protons/memory/tUserBuffer.h>
#include <qvbral/quarks/status/status.h>

namespace qvark
{

class BRALUserBufferWrapper
{
public:
   explicit BRALUserBufferWrapper(const nQVBRAL000::tUserBuffer& buffer) : _buffer(buffer) {}

   // Copies from and to the user buffer (the range must lie inside it).
   void read(uint64_t offset, void* destination, uint64_t size, nQVBRALS100::tStatus& status) const
   {
      _buffer.read(offset, destination, size, status);
   }
   void write(uint64_t offset, const void* source, uint64_t size,
              nQVBRALS100::tStatus& status) const
   {
      _buffer.write(offset, source, size, status);
   }
   uint64_t getSize() const { return _buffer.getSize(); }

private:
   const nQVBRAL000::tUserBuffer& _buffer;
};

}  // namespace qvark
