// A buffer described page by page by the kernel layer. A zero handle and a zero size mean
// that no buffer is held.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include <qvoxm/dma.h>

namespace nQVBRAL000
{

class tPageList
{
public:
   tPageList() : _size(0), _offset(0), _handle(NULL) {}
   tPageList(nQVOXM_tPageList handle, uint64_t size, uint64_t offset)
       : _size(size), _offset(offset), _handle(handle)
   {
   }

   // Size in bytes.
   uint64_t getSize() const { return _size; }
   // Offset of the data within the first page.
   uint64_t getOffset() const { return _offset; }
   // The kernel layer's page-list handle.
   nQVOXM_tPageList getHandle() const { return _handle; }

   void set(nQVOXM_tPageList handle, uint64_t size, uint64_t offset)
   {
      _handle = handle;
      _size = size;
      _offset = offset;
   }
   void clear() { set(NULL, 0, 0); }

private:
   uint64_t _size;
   uint64_t _offset;
   nQVOXM_tPageList _handle;
};

}  // namespace nQVBRAL000
