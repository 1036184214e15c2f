// A chain of chunky links (tWEXELSGLChunkyLink.h) in link memory: the list a bridge DMA channel
// walks, with the steps that give it its final shape (an ending list, a ring).
//
// Link memory: DMA buffers of whole pages allocated through the device's DMA configuration
// (flags 5, alignment 512), mapped into kernel space and for the device, and carved into
// 512-byte-aligned slots of the link size. A list holds its blocks newest first; its head
// sits at offset 0 of the oldest block.
//
// Entries are only appended to the tail; a full tail gets a successor (a new block when the
// newest is used up). `compact` packs entries towards the head, `balance` evens out the links
// of a list about to become a ring, `makeContinuous` closes the ring (doubling a one-link
// list so that a ring always has two links), `makeFinite` ends the list, `commit` writes every
// header and hands the link memory to the device. Nothing here takes a lock.
#pragma once

#include <stdint.h>

#include <qvbral/protons/WEXEL/tWEXELSGLChunkyLink.h>
#include <qvbral/protons/dma/tDMAConfiguration.h>
#include <qvbral/protons/dma/tDMAMap.h>
#include <qvbral/protons/memory/tPageList.h>
#include <qvoxm/heap.h>

namespace nQVBRAL000
{

class tWEXELSGL
{
public:
   static constexpr uint32_t kLinkMemoryFlags = 5;
   static constexpr uint64_t kLinkAlignment = 512;

   // One block of link memory.
   class tLinkMemory
   {
   public:
      tLinkMemory() : bytesUsed(0), linkSeg{0, 0}, kernelAddress(NULL), next(NULL) {}
      virtual ~tLinkMemory() {}
      // Hands out n bytes, rounded up to the next 512-byte boundary.
      virtual void consume(unsigned long n);
      // Store fence, then the mapping handed to the device.
      virtual void commit() = 0;
      virtual void reset();

      uint64_t bytesUsed;
      tDMASegment linkSeg;
      uint8_t* kernelAddress;
      tLinkMemory* next;
   };

   template <class tMap>
   class tDMALinkMemory : public tLinkMemory
   {
   public:
      explicit tDMALinkMemory(tDMAConfiguration& config) : map(config), _config(config) {}
      // Completes and unloads the mapping, unmaps the kernel mapping, frees the buffer.
      ~tDMALinkMemory() override
      {
         map.completeDMA(~0ull);
         map.unload();
         if (kernelAddress != NULL)
         {
            const uint64_t inPage = pageList.getOffset() % nQVOXM100_getPageSize();
            nQVOXM220_tPageList_unmapFromKernel(pageList.getHandle(), kernelAddress - inPage);
         }
         if (pageList.getHandle() != NULL)
         {
            _config.freeDMABuffer(pageList);
         }
      }
      void commit() override
      {
         __atomic_thread_fence(__ATOMIC_RELEASE);
         map.prepareForDMA();
      }

      tPageList pageList;
      tMap map;

   private:
      tDMAConfiguration& _config;
   };

   tWEXELSGL();
   // uninitialize.
   virtual ~tWEXELSGL();
   // A new block of link memory; returned also when the status became fatal on the way (the
   // caller destroys it).
   virtual tLinkMemory* allocateLinkMemory(nQVBRALS100::tStatus& status);

   // One empty head link in a first block.
   void initialize(tDMAConfiguration* config, uint32_t linkSize, nQVBRALS100::tStatus& status);
   // Frees every link and block; a channel must not be walking the list.
   void uninitialize();
   // One entry; size 0 gives kStatusInvalidParameter. A full tail gets a successor. The link that took it.
   tWEXELSGLChunkyLink* addTransfer(uint64_t busAddress, uint32_t size,
                                    nQVBRALS100::tStatus& status, bool newLink);
   // Every remaining segment of a loaded map, one entry each.
   void addTransfer(tDMAMapCore& map, nQVBRALS100::tStatus& status);
   tWEXELSGLChunkyLink* addSelfConfig(uint32_t localOffset, uint32_t data, uint32_t byteDepth,
                                      nQVBRALS100::tStatus& status, bool newLink,
                                      uint32_t& entryOffset);
   void commit();
   void makeFinite();
   void makeContinuous(bool pairFlag, nQVBRALS100::tStatus& status);
   tLinkInformation getLinkInformation() const;

   void terminate();
   void closeRing();
   void closePairRing();
   uint32_t compact();
   void balance();
   tWEXELSGLChunkyLink* appendLink(nQVBRALS100::tStatus& status);

   tWEXELSGLChunkyLink* getHead() const { return _head; }
   tWEXELSGLChunkyLink* getTail() const { return _tail; }
   uint32_t getLinkSize() const { return _linkSize; }
   tDMAConfiguration* getDMAConfiguration() const { return _dmaConfig; }

protected:
   uint32_t _linkSize;
   tWEXELSGLChunkyLink* _head;
   tWEXELSGLChunkyLink* _tail;
   tDMAConfiguration* _dmaConfig;
   tLinkMemory* _blocks;

private:
   // A ring that makeContinuous made by doubling a single link grows again from that link
   // alone: the second link and the copies go, so that the next ring laps over each entry once.
   void undouble();

   // Entry bytes of the single link that makeContinuous doubled into a ring (0: none).
   uint32_t _doubledEntryBytes;

   tWEXELSGL(const tWEXELSGL&) = delete;
   tWEXELSGL& operator=(const tWEXELSGL&) = delete;
};

}  // namespace nQVBRAL000
