// DMA maps: the standard map over the kernel layer's scatter-gather list, and the direct map
// with bounce buffers for 32-bit devices.

#include <qvbral/protons/dma/tDMAMap.h>

#include <qvbral/protons/memory/memory.h>
#include <qvbral/protons/pci/tPCIDeviceDescription.h>
#include <qvoxm/heap.h>
#include <qvsdbg/qvsdbg.h>

namespace nQVBRAL000
{

namespace
{

// Bus addresses at or above this need bouncing for a 32-bit device.
constexpr uint64_t k4GiB = 0x100000000ull;

// Maps a page-list range for DMA, either by handing it to a kernel scatter-gather list or by
// collecting physical runs and diverting unreachable ones through bounce pages. In both, load
// stores the range through the base class, grows the segment storage if needed and builds the
// mapping; when a step fails, it calls unload itself. Unload drops the mapping but keeps the
// storage for the next load, and releaseResources gives that back. In the direct map, load also
// fixes the bounce records that prepareForDMA and completeDMA later copy by, so both copies must
// happen before unload.
uint64_t roundUpToPages(uint64_t bytes, uint64_t pageSize)
{
   return (bytes / pageSize + ((bytes % pageSize) != 0 ? 1 : 0)) * pageSize;
}

uint64_t minimum(uint64_t a, uint64_t b)
{
   return a < b ? a : b;
}

// Physical address and contiguous length at a data offset of a page list.
uint64_t physicalAt(const tPageList& pageList, uint64_t offset, uint64_t* contiguousLength)
{
   QVSDBG_ASSERT_TEXT(offset <= pageList.getSize(), "ASSERT(offset <= getSize())");
   // Callers count from the start of the data, the kernel list from its first page, so the page
   // list's own offset has to be added.
   const uint64_t listOffset = offset + pageList.getOffset();
   QVSDBG_ASSERT_TEXT(listOffset < nQVOXM220_tPageList_getSize(pageList.getHandle()),
                      "ASSERT(offset < nQVBRAL210_tPageList_getSize(pageList))");
   return nQVOXM220_tPageList_getPhysicalAddress(pageList.getHandle(), listOffset,
                                                 contiguousLength);
}

}  // namespace

// ---------------------------------------------------------------- tDMAMapCore

tDMAMapCore::tDMAMapCore(tDMAConfiguration& dmaConfig)
    : _dmaConfig(dmaConfig), _offset(0), _size(0), _direction(kDMADirectionToDevice)
{
   QVSDBG_ASSERT(dmaConfig.getDMAType() != tDMAConfiguration::kDMATypeDisabled);
}

tDMAMapCore::~tDMAMapCore()
{
   // The derived destructors release storage but do not unload, so a map destroyed with a
   // non-empty range still loaded is caught here.
   QVSDBG_ASSERT(_offset == 0);
   QVSDBG_ASSERT(_size == 0);
}

uint64_t tDMAMapCore::segmentsFor(uint64_t bytes)
{
   // A single byte cannot cross a page boundary. Two or more can: 4098 bytes starting on the last
   // byte of a 4096-byte page touch three pages (1 + 4096 + 1), and the formula gives 1 + 1 + 1 =
   // 3.
   if (bytes <= 1)
   {
      return bytes;
   }
   const uint64_t pageSize = nQVOXM100_getPageSize();
   return bytes / pageSize + ((bytes % pageSize) != 0 ? 1 : 0) + 1;
}

void tDMAMapCore::load(const tPageList& pageList, uint64_t offset, uint64_t size,
                       tDMADirection direction, nQVBRALS100::tStatus& status)
{
   // Catches a sum that wraps around, which the comparison with the list size below would
   // otherwise accept.
   QVSDBG_ASSERT((offset + size) >= offset);
   // An out-of-range request is tolerated when the status is already fatal, because nothing is
   // stored then.
   QVSDBG_ASSERT(status.isFatal() || ((offset + size) <= pageList.getSize()));
   QV_RETURN_IF_FATAL(status);
   _offset = offset;
   _size = size;
   _direction = direction;
}

void tDMAMapCore::unload()
{
   _offset = 0;
   _size = 0;
}

// ---------------------------------------------------------------- tStandardDMAMap

tStandardDMAMap::tStandardDMAMap(tDMAConfiguration& dmaConfig)
    : tDMAMapCore(dmaConfig), _sgl(NULL), _capacity(0), _iterator(0), _mapped(false)
{
}

tStandardDMAMap::~tStandardDMAMap()
{
   tStandardDMAMap::releaseResources();
}

void tStandardDMAMap::reserveSegments(uint64_t bytes, nQVBRALS100::tStatus& status)
{
   QV_RETURN_IF_FATAL(status);
   const uint64_t needed = segmentsFor(bytes);
   // Capacity never shrinks on unload, so a map reused for an equal or smaller range keeps its
   // kernel list.
   if (_capacity >= needed)
   {
      return;
   }
   const tPCIDeviceDescription* description = _dmaConfig.getDeviceDescription();
   nQVOXM_tSGL sgl = nQVOXM220_tSGL_createForPCI(
       description != NULL ? description->kernelPCIHandle : NULL, needed);
   // The new list is created before the old one is destroyed; on failure the old list and its
   // capacity stay in place.
   if (sgl == NULL)
   {
      QV_SET_STATUS(status, nQVBRALS100::kStatusMemoryFull);
      return;
   }
   if (_sgl != NULL)
   {
      nQVOXM220_tSGL_destroy(_sgl);
   }
   _sgl = sgl;
   _capacity = needed;
}

void tStandardDMAMap::releaseResources()
{
   if (_sgl != NULL)
   {
      nQVOXM220_tSGL_destroy(_sgl);
      _sgl = NULL;
   }
   _capacity = 0;
}

void tStandardDMAMap::load(const tPageList& pageList, uint64_t offset, uint64_t size,
                           tDMADirection direction, nQVBRALS100::tStatus& status)
{
   // A loaded map is never loaded again: the reservation below could replace its kernel list
   // and a failure would unload the mapping that its owner still uses.
   QVSDBG_ASSERT(!_mapped);
   tDMAMapCore::load(pageList, offset, size, direction, status);
   QV_RETURN_IF_FATAL(status);
   reserveSegments(size, status);
   if (status.isNotFatal() && _sgl != NULL)
   {
      // The kernel list takes an offset from the start of the page list, hence the added
      // getOffset(). The last argument is 1 when the device writes host memory.
      const int32_t result =
          nQVOXM220_tSGL_map(_sgl, pageList.getHandle(), offset + pageList.getOffset(), size,
                             direction != kDMADirectionToDevice ? 1 : 0);
      QV_SET_OXM_STATUS(status, result);
      // Set only on success, so that unload never unmaps a list whose mapping failed.
      _mapped = (result == 0);
   }
   if (status.isFatal())
   {
      // Clears the range the base class has already stored; without this, the destructor's asserts
      // would fire after a failed load.
      unload();
   }
}

void tStandardDMAMap::unload()
{
   // Clearing _mapped below makes a repeated unload skip the kernel call. The list itself stays
   // allocated for the next load.
   if (_sgl != NULL && _mapped)
   {
      nQVOXM220_tSGL_unmap(_sgl);
   }
   _mapped = false;
   _iterator = 0;
   tDMAMapCore::unload();
}

void tStandardDMAMap::prepareForDMA()
{
   if (_sgl != NULL)
   {
      nQVOXM220_tSGL_prepareForDMA(_sgl);
   }
}

void tStandardDMAMap::completeDMA(uint64_t transferred)
{
   if (transferred != 0 && _sgl != NULL)
   {
      nQVOXM220_tSGL_completeDMA(_sgl, transferred);
   }
}

uint64_t tStandardDMAMap::numSGLSegments()
{
   return _sgl != NULL ? nQVOXM220_tSGL_numSegments(_sgl) : 0;
}

// Two cursors move together: the one inside the kernel list and _iterator, which counts against
// the number of segments. Unload zeroes only _iterator, so call this before each walk.
void tStandardDMAMap::resetSGLIterator()
{
   if (_sgl != NULL)
   {
      nQVOXM220_tSGL_iterate(_sgl);
   }
   _iterator = 0;
}

bool tStandardDMAMap::moreSGLSegments()
{
   return _sgl != NULL && _iterator < nQVOXM220_tSGL_numSegments(_sgl);
}

tDMASegment tStandardDMAMap::nextSGLSegment()
{
   tDMASegment segment = {0, 0};
   if (moreSGLSegments())
   {
      // Address and size belong to the kernel list's current segment, so both are read before the
      // cursor moves on.
      segment.address = nQVOXM220_tSGL_getSegmentAddress(_sgl);
      segment.length = nQVOXM220_tSGL_getSegmentSize(_sgl);
      nQVOXM220_tSGL_nextSegment(_sgl);
      ++_iterator;
   }
   return segment;
}

// ---------------------------------------------------------------- tDirectDMAMap

tDirectDMAMap::tDirectDMAMap(tDMAConfiguration& dmaConfig)
    : tDMAMapCore(dmaConfig),
      _segments(NULL),
      _totalSegs(0),
      _numSegs(0),
      _iterator(0),
      _bounceRecords(NULL),
      _numBounceBuffers(0),
      _bouncePageList(),
      _mappedPageList(NULL),
      _bounceEnabled(nQVOXM200_isAddressableMemOver4G() != 0)
{
}

tDirectDMAMap::~tDirectDMAMap()
{
   tDirectDMAMap::releaseResources();
}

bool tDirectDMAMap::needsBouncing() const
{
   // The DMA type must stay the same while storage is reserved: reserveSegments allocates the
   // bounce records only when this is true, and load fills them under the same test.
   return _bounceEnabled && _dmaConfig.getDMAType() == tDMAConfiguration::kDMAType32Bit;
}

void tDirectDMAMap::reserveSegments(uint64_t bytes, nQVBRALS100::tStatus& status)
{
   QV_RETURN_IF_FATAL(status);
   const uint64_t needed = segmentsFor(bytes);
   if (_totalSegs >= needed)
   {
      return;
   }
   // A count whose byte size overflows fails like an exhausted heap.
   if (needed > UINT64_MAX / sizeof(tBounceRecord))
   {
      QV_SET_STATUS(status, nQVBRALS100::kStatusMemoryFull);
      return;
   }
   // The check above divides by the larger element, 24 bytes for a record against 16 for a
   // segment, so neither product here can wrap.
   tDMASegment* segments =
       static_cast<tDMASegment*>(nQVBRAL200_allocateMemory(needed * sizeof(tDMASegment), status));
   if (segments == NULL)
   {
      return;
   }
   tBounceRecord* records = NULL;
   if (needsBouncing())
   {
      records = static_cast<tBounceRecord*>(
          nQVBRAL200_allocateMemory(needed * sizeof(tBounceRecord), status));
      if (records == NULL)
      {
         // The new segment array is not yet owned by a member, so it must be freed here; the old
         // arrays stay in use.
         nQVOXM100_free(segments);
         return;
      }
      nQVOXM240_memSet(records, 0, needed * sizeof(tBounceRecord));
   }
   // Reached only once all new arrays exist. Old contents are dropped, not copied, which is why
   // load reserves before it adds a segment.
   nQVOXM100_free(_segments);
   nQVOXM100_free(_bounceRecords);
   _segments = segments;
   _bounceRecords = records;
   _totalSegs = needed;
}

void tDirectDMAMap::releaseResources()
{
   QVSDBG_ASSERT(_mappedPageList == NULL);
   nQVOXM100_free(_segments);
   _segments = NULL;
   nQVOXM100_free(_bounceRecords);
   _bounceRecords = NULL;
   _totalSegs = 0;
   // The bounce pages survive unload; they go back here, or in load when a bigger buffer is
   // needed.
   if (_bouncePageList.getHandle() != NULL)
   {
      _dmaConfig.freeDMABuffer(_bouncePageList);
   }
}

void tDirectDMAMap::addSegment(uint64_t address, uint64_t length)
{
   QVSDBG_ASSERT(_numSegs < _totalSegs);
   _segments[_numSegs].address = address;
   _segments[_numSegs].length = length;
   ++_numSegs;
}

void tDirectDMAMap::load(const tPageList& pageList, uint64_t offset, uint64_t size,
                         tDMADirection direction, nQVBRALS100::tStatus& status)
{
   tDMAMapCore::load(pageList, offset, size, direction, status);
   QV_RETURN_IF_FATAL(status);
   QVSDBG_ASSERT(_numSegs == 0);
   QVSDBG_ASSERT(_numBounceBuffers == 0);
   // Reserves for the whole list rather than the requested range, so loading another range of the
   // same list needs no new arrays.
   reserveSegments(pageList.getSize(), status);
   // Only the address is kept, so the caller's page list must outlive the mapping until unload.
   _mappedPageList = &pageList;
   const uint64_t pageSize = nQVOXM100_getPageSize();

   // Plan the bounce buffers: chunks whose last byte lies above 4 GiB - 1.
   if (status.isNotFatal() && needsBouncing() && size != 0)
   {
      uint64_t bounceTotal = 0;
      uint64_t position = 0;
      while (position < size)
      {
         uint64_t length = 0;
         const uint64_t physical = physicalAt(pageList, offset + position, &length);
         // A physical run can reach beyond the data and beyond the request. With a 6000-byte list,
         // offset 1000, size 3000 and position 0, a run of 8192 is cut to 5000 here and to 3000
         // below.
         length = minimum(length, pageList.getSize() - (offset + position));
         length = minimum(length, size - position);
         QVSDBG_ASSERT(length != 0);
         // A chunk ending exactly at 4 GiB passes: 0xFFFFF000 + 0x1000 is not greater. With length
         // 0x2000 the sum is 0x100001000, and the whole chunk is bounced, including its low part.
         if (physical + length > k4GiB)
         {
            // Rounded per chunk, while the second pass rounds per merged record, so the total is
            // never too small: chunks of 1000, 4096 and 500 plan 12288 bytes, and their merged
            // record of 5596 takes 8192.
            bounceTotal += roundUpToPages(length, pageSize);
            tBounceRecord* previous =
                (_numBounceBuffers != 0) ? &_bounceRecords[_numBounceBuffers - 1] : NULL;
            // Adjacent bounced chunks merge into one record. Records therefore stay in ascending
            // order with gaps between them, which the second pass and completeDMA rely on.
            if (previous != NULL && previous->offset + previous->length == position)
            {
               previous->length += length;
            }
            else
            {
               QVSDBG_ASSERT(_numBounceBuffers < _totalSegs);
               tBounceRecord& record = _bounceRecords[_numBounceBuffers++];
               record.offset = position;
               record.length = length;
               record.bounceOffset = 0;
            }
         }
         position += length;
      }
      if (bounceTotal > _bouncePageList.getSize())
      {
         if (_bouncePageList.getHandle() != NULL)
         {
            _dmaConfig.freeDMABuffer(_bouncePageList);
         }
         // No flag is passed because allocateDMABuffer adds the 32-bit one itself for this DMA
         // type. A failure makes the status fatal, which skips the second pass and ends in unload.
         _dmaConfig.allocateDMABuffer(_bouncePageList, bounceTotal, 0, status, pageSize);
      }
   }

   // Build the segments: bounce areas in place of the bounced chunks.
   uint64_t position = 0;
   uint64_t bounceOffset = 0;
   uint64_t nextRecord = 0;
   while (status.isNotFatal() && position < size)
   {
      // This pass cuts chunks by the same rules as the planning pass, so position lands exactly on
      // each record's offset and one forward index is enough.
      if (nextRecord < _numBounceBuffers && _bounceRecords[nextRecord].offset == position)
      {
         tBounceRecord& record = _bounceRecords[nextRecord++];
         record.bounceOffset = bounceOffset;
         uint64_t covered = 0;
         // The bounce pages need not be physically contiguous, so one record can yield several
         // segments.
         while (covered < record.length)
         {
            uint64_t length = 0;
            const uint64_t physical =
                physicalAt(_bouncePageList, record.bounceOffset + covered, &length);
            length = minimum(length, record.length - covered);
            QVSDBG_ASSERT(length != 0);
            addSegment(physical, length);
            covered += length;
         }
         // Every record starts on a bounce page of its own.
         bounceOffset += roundUpToPages(record.length, pageSize);
         position += record.length;
      }
      else
      {
         uint64_t length = 0;
         const uint64_t physical = physicalAt(pageList, offset + position, &length);
         length = minimum(length, pageList.getSize() - (offset + position));
         length = minimum(length, size - position);
         QVSDBG_ASSERT(length != 0);
         addSegment(physical, length);
         position += length;
      }
   }

   if (status.isFatal())
   {
      unload();
   }
}

void tDirectDMAMap::unload()
{
   // The record count gives the length to clear, so this comes before the count is reset.
   if (_bounceRecords != NULL && _numBounceBuffers != 0)
   {
      nQVOXM240_memSet(_bounceRecords, 0, _numBounceBuffers * sizeof(tBounceRecord));
   }
   _mappedPageList = NULL;
   _iterator = 0;
   _numSegs = 0;
   _numBounceBuffers = 0;
   tDMAMapCore::unload();
}

void tDirectDMAMap::copyBounce(uint64_t mappedOffset, uint64_t bounceOffset, uint64_t length,
                               bool toBounce)
{
   const uint64_t pageSize = nQVOXM100_getPageSize();
   uint64_t done = 0;
   while (done < length)
   {
      const uint64_t mapped = mappedOffset + _mappedPageList->getOffset() + done;
      const uint64_t bounce = bounceOffset + done;
      const uint64_t mappedIn = mapped % pageSize;
      const uint64_t bounceIn = bounce % pageSize;
      // Each copy stops at the nearer page end of the two sides. For 5000 bytes, 4096-byte pages,
      // a mapped offset of 3000 and a bounce offset of 0, the chunks are 1096, 3000 and 904.
      const uint64_t chunk =
          minimum(length - done, minimum(pageSize - mappedIn, pageSize - bounceIn));
      uint8_t* mappedVa = static_cast<uint8_t*>(
          nQVOXM220_tPageList_mapOnePageToKernel(_mappedPageList->getHandle(), mapped / pageSize));
      QVSDBG_ASSERT(mappedVa != NULL);
      uint8_t* bounceVa = static_cast<uint8_t*>(
          nQVOXM220_tPageList_mapOnePageToKernel(_bouncePageList.getHandle(), bounce / pageSize));
      QVSDBG_ASSERT(bounceVa != NULL);
      if (toBounce)
      {
         nQVOXM180_memCpy(bounceVa + bounceIn, mappedVa + mappedIn, chunk);
      }
      else
      {
         nQVOXM180_memCpy(mappedVa + mappedIn, bounceVa + bounceIn, chunk);
      }
      // Unmapping after every chunk keeps at most one page of each list mapped at a time.
      nQVOXM220_tPageList_unmapOnePageFromKernel(_mappedPageList->getHandle(), mappedVa);
      nQVOXM220_tPageList_unmapOnePageFromKernel(_bouncePageList.getHandle(), bounceVa);
      done += chunk;
   }
}

void tDirectDMAMap::prepareForDMA()
{
   // The device reads the bounce pages, not the caller's, so data must be in place before this
   // call; later changes to bounced parts do not reach it.
   if (_direction != kDMADirectionToDevice)
   {
      return;
   }
   for (uint64_t i = 0; i < _numBounceBuffers; ++i)
   {
      const tBounceRecord& record = _bounceRecords[i];
      copyBounce(_offset + record.offset, record.bounceOffset, record.length, true);
   }
}

void tDirectDMAMap::completeDMA(uint64_t transferred)
{
   if (_direction != kDMADirectionFromDevice)
   {
      return;
   }
   // Ascending offsets let the loop stop at the first record the transfer did not reach. With
   // records of 4096 bytes at 0 and 8192 and 10000 bytes transferred, the second copies only 1808.
   for (uint64_t i = 0; i < _numBounceBuffers && _bounceRecords[i].offset < transferred; ++i)
   {
      const tBounceRecord& record = _bounceRecords[i];
      const uint64_t length = minimum(record.length, transferred - record.offset);
      copyBounce(_offset + record.offset, record.bounceOffset, length, false);
   }
}

uint64_t tDirectDMAMap::numSGLSegments()
{
   return _numSegs;
}

void tDirectDMAMap::resetSGLIterator()
{
   // Segments stay in the array, so a loaded map can be walked repeatedly.
   _iterator = 0;
}

bool tDirectDMAMap::moreSGLSegments()
{
   return _iterator < _numSegs;
}

tDMASegment tDirectDMAMap::nextSGLSegment()
{
   tDMASegment segment = {0, 0};
   if (_iterator < _numSegs)
   {
      segment = _segments[_iterator++];
   }
   return segment;
}

}  // namespace nQVBRAL000
