// Everything one DMA channel reads its transfers from: the user buffers that sessions added
// (pinned and mapped for DMA), the finite list and the ring built from their segments, and the
// combined view the channel starts from. It is its own cleanup operation: a session that added
// the first buffer holds it, and its cleanup clears the lists and unpins every buffer.
//
// addTransfer pins the user pages with the access the device needs: for writing when the
// device writes them (a transfer from the device, finite or ring), for reading when it only
// reads them. It then maps them in the transfer's direction and appends every segment
// repeat-count times to the chosen list. Checks, before anything is pinned: repeat count 0
// (kStatusRepeatCountZero), a direction of 2 or other than the channel's
// (kStatusDirectionNotAllowed), a range that wraps (kStatusPageListFailed), and more entries
// than a channel may hold (kMaxEntries, counted as pages times repeat count:
// kStatusMemoryFull). A range the caller may not access so (not mapped, or not writable for a
// transfer from the device) is refused by the kernel layer's pin: kStatusPageListFailed, and
// the controller is left as it was. A buffer whose mapping or list append failed stays on the
// pinned list, so release unpins whatever was pinned.
//
// The recursive mutex covers construction and addTransfer; clear, release and commit rely on
// their callers (the dispatcher) not to overlap them with addTransfer on the same channel.
#pragma once

#include <stdint.h>

#include <dravk_Utilities/cleanupOperation/CleanupOperationInterface.h>
#include <qvbral/protons/dma/tDMAConfiguration.h>
#include <qvbral/protons/dma/tDMAMap.h>
#include <qvbral/protons/memory/tPageList.h>
#include <qvbral/protons/memory/tUserBuffer.h>
#include <qvbral/quarks/synchronization/synchronization.h>
#include <wexelTools/sgl/FiniteAndContinuousSGL.h>

namespace wexeltools
{

class SGLController : public dravk::CleanupOperationInterface
{
public:
   // Transfer entries one channel may hold at once (16 MiB of link entries).
   static constexpr uint64_t kMaxEntries = 1ull << 20;
   static constexpr uint32_t kDirectionEither = 2;

   SGLController(nQVBRAL000::tDMAConfiguration& config, uint32_t linkSize,
                 uint32_t allowedDirection, nQVBRALS100::tStatus& status);
   ~SGLController() override;

   void cleanup(nQVBRALS100::tStatus& status) override;
   virtual void addTransfer(uint32_t type, const nQVBRAL000::tUserBuffer& buffer,
                            uint32_t direction, uint32_t repeatCount,
                            nQVBRALS100::tStatus& status);
   // Unmaps and unpins every buffer, first added first.
   virtual void release();

   void clear(nQVBRALS100::tStatus& status);
   void commit(nQVBRALS100::tStatus& status);
   const tFiniteAndContinuousSGL& getSGL() const { return _sgl; }
   bool isEmpty() const;
   dravk::CleanupOperationInterface* getCleanupOperation() { return this; }
   uint64_t getEntryCount() const { return _entries; }

private:
   struct PinnedUserBuffer
   {
      explicit PinnedUserBuffer(nQVBRAL000::tDMAConfiguration& config) : map(config) {}
      nQVBRAL000::tStandardDMAMap map;
      nQVBRAL000::tPageList pageList;
   };
   struct Node
   {
      PinnedUserBuffer* buffer;
      Node* next;
   };

   bool entriesFit(uint64_t pages, uint32_t repeatCount) const;
   void pin(PinnedUserBuffer& pinned, const nQVBRAL000::tUserBuffer& buffer, uint32_t direction,
            nQVBRALS100::tStatus& status);
   void append(Node* node);

   nQVBRAL000::tMutex _mutex;
   nQVBRAL000::tDMAConfiguration& _config;
   uint32_t _linkSize;
   Node* _first;
   Node* _last;
   tFiniteSGL _finite;
   tContinuousSGL _continuous;
   tFiniteAndContinuousSGL _sgl;
   uint32_t _allowedDirection;
   uint64_t _entries;

   SGLController(const SGLController&) = delete;
   SGLController& operator=(const SGLController&) = delete;
};

}  // namespace wexeltools
