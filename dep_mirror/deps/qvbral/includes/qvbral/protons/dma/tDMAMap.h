// DMA maps: a range of a page list turned into bus-address segments a DMA engine follows.
//
// One transfer: construct over the device's configuration, load, prepareForDMA, walk the
// segments (resetSGLIterator, then nextSGLSegment while moreSGLSegments), run the DMA,
// completeDMA(bytes transferred), unload, destroy. A map is unloaded before it goes.
//
// tStandardDMAMap maps through the kernel layer's scatter-gather list for PCI.
// tDirectDMAMap builds the segments itself from physical addresses and, for a 32-bit device
// on a machine with memory above 4 GiB, copies the parts above 4 GiB through bounce buffers.
#pragma once

#include <stdint.h>

#include <qvbral/protons/dma/tDMAConfiguration.h>
#include <qvbral/protons/memory/tPageList.h>
#include <qvbral/quarks/status/status.h>
#include <qvoxm/dma.h>

namespace nQVBRAL000
{

struct tDMASegment
{
   uint64_t address;  // bus address
   uint64_t length;   // bytes
};

class tDMAMapCore
{
public:
   enum tDMADirection
   {
      kDMADirectionToDevice = 0,    // the device reads host memory
      kDMADirectionFromDevice = 1,  // the device writes host memory
   };

   // Asserts that DMA is configured (type not disabled).
   explicit tDMAMapCore(tDMAConfiguration& dmaConfig);
   // Asserts that the map is unloaded.
   virtual ~tDMAMapCore();

   virtual void reserveSegments(uint64_t bytes, nQVBRALS100::tStatus& status) = 0;
   virtual void releaseResources() = 0;
   // Base: checks the range against the page list and stores range and direction.
   virtual void load(const tPageList& pageList, uint64_t offset, uint64_t size,
                     tDMADirection direction, nQVBRALS100::tStatus& status);
   // Base: clears offset and size.
   virtual void unload();
   virtual void prepareForDMA() = 0;
   virtual void completeDMA(uint64_t transferred) = 0;
   virtual uint64_t numSGLSegments() = 0;
   virtual void resetSGLIterator() = 0;
   virtual bool moreSGLSegments() = 0;
   // The next segment, {0, 0} when none is left.
   virtual tDMASegment nextSGLSegment() = 0;

   uint64_t getOffset() const { return _offset; }
   uint64_t getSize() const { return _size; }
   tDMADirection getDirection() const { return _direction; }
   tDMAConfiguration& getDMAConfiguration() const { return _dmaConfig; }

   // Segments needed for a range of that many bytes: the count itself for 0 or 1, else
   // whole pages plus one for a range that does not start on a page boundary.
   static uint64_t segmentsFor(uint64_t bytes);

protected:
   tDMAConfiguration& _dmaConfig;
   uint64_t _offset;
   uint64_t _size;
   tDMADirection _direction;

private:
   tDMAMapCore(const tDMAMapCore&) = delete;
   tDMAMapCore& operator=(const tDMAMapCore&) = delete;
};

class tStandardDMAMap : public tDMAMapCore
{
public:
   explicit tStandardDMAMap(tDMAConfiguration& dmaConfig);
   virtual ~tStandardDMAMap();

   virtual void reserveSegments(uint64_t bytes, nQVBRALS100::tStatus& status);
   virtual void releaseResources();
   // Requires an unloaded map: a second load asserts before it touches anything, so the
   // mapping of the first load (and its kernel list) stays as it is.
   virtual void load(const tPageList& pageList, uint64_t offset, uint64_t size,
                     tDMADirection direction, nQVBRALS100::tStatus& status);
   virtual void unload();
   virtual void prepareForDMA();
   virtual void completeDMA(uint64_t transferred);
   virtual uint64_t numSGLSegments();
   virtual void resetSGLIterator();
   virtual bool moreSGLSegments();
   virtual tDMASegment nextSGLSegment();

   uint64_t getSegmentCapacity() const { return _capacity; }
   bool isMapped() const { return _mapped; }

private:
   nQVOXM_tSGL _sgl;
   uint64_t _capacity;
   uint64_t _iterator;
   bool _mapped;  // the kernel list holds a mapping that unload gives back
};

class tDirectDMAMap : public tDMAMapCore
{
public:
   // A bounce record: a range of the mapped data copied through the bounce page list.
   struct tBounceRecord
   {
      uint64_t offset;        // within the mapped range
      uint64_t length;        // bytes
      uint64_t bounceOffset;  // within the bounce page list
   };

   // Reads once whether the machine has memory above 4 GiB (bouncing enabled).
   explicit tDirectDMAMap(tDMAConfiguration& dmaConfig);
   virtual ~tDirectDMAMap();

   virtual void reserveSegments(uint64_t bytes, nQVBRALS100::tStatus& status);
   virtual void releaseResources();
   virtual void load(const tPageList& pageList, uint64_t offset, uint64_t size,
                     tDMADirection direction, nQVBRALS100::tStatus& status);
   virtual void unload();
   virtual void prepareForDMA();
   virtual void completeDMA(uint64_t transferred);
   virtual uint64_t numSGLSegments();
   virtual void resetSGLIterator();
   virtual bool moreSGLSegments();
   virtual tDMASegment nextSGLSegment();

   uint64_t getSegmentCapacity() const { return _totalSegs; }
   uint64_t getBounceBufferCount() const { return _numBounceBuffers; }
   const tBounceRecord* getBounceRecords() const { return _bounceRecords; }
   const tPageList& getBouncePageList() const { return _bouncePageList; }
   bool isBounceEnabled() const { return _bounceEnabled; }

private:
   bool needsBouncing() const;
   void addSegment(uint64_t address, uint64_t length);
   // Copies between the mapped page list (at mapped offset) and the bounce list (at bounce
   // offset), page by page; toBounce selects the direction.
   void copyBounce(uint64_t mappedOffset, uint64_t bounceOffset, uint64_t length, bool toBounce);

   tDMASegment* _segments;
   uint64_t _totalSegs;
   uint64_t _numSegs;
   uint64_t _iterator;
   tBounceRecord* _bounceRecords;
   uint64_t _numBounceBuffers;
   tPageList _bouncePageList;
   const tPageList* _mappedPageList;
   bool _bounceEnabled;
};

}  // namespace nQVBRAL000
