// Everything one DMA channel reads its transfers from: the user buffers that sessions added
// (pinned and mapped for DMA), the finite list and the ring built from their segments, and the
// combined view the channel starts from. It is its own cleanup operation: a session that added
// the first buffer holds it (the lists' owner), and its cleanup clears the lists and unpins
// every buffer.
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
// A clear (and a cleanup) gives the lists' link memory back with the buffers and allocates
// nothing, so it cannot fail for lack of memory, and the channel holds the same kernel objects
// after every clear. The next add makes
// fresh head links; when they cannot be had, the add answers kStatusMemoryFull and pins
// nothing, and an add refused before anything was appended gives back the lists it made (a
// refused add leaves the controller as it was).
//
// The lists belong to the stream that runs on them. lend commits them and hands them to the
// channel's stream; from then until giveBack nothing touches them: an add or a clear is
// refused (kStatusStreamAlreadyRunning), and the owner's cleanup (its session closing, or a
// board reset reaching that session first) only marks them abandoned. giveBack, when the
// stream has stopped, clears abandoned lists and unpins their buffers.
//
// One recursive mutex serialises construction, add, clear, cleanup, release, lend and giveBack
// (and a holder's decisions on whether the lists are lent, tHold).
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

   // The owner's session cleanup: clears the lists, or marks them abandoned while they are lent.
   void cleanup(nQVBRALS100::tStatus& status) override;
   // True when this add pinned the controller's first buffer: the caller is then the owner
   // and registers the controller with its session. Refused while the lists are lent
   // (kStatusStreamAlreadyRunning), and a finite transfer after ring transfers or after the
   // lists were joined (kStatusInvalidParameter).
   virtual bool addTransfer(uint32_t type, const nQVBRAL000::tUserBuffer& buffer,
                            uint32_t direction, uint32_t repeatCount,
                            nQVBRALS100::tStatus& status);
   // Unmaps and unpins every buffer, first added first.
   virtual void release();

   // Empties both lists (their link memory given back) and unpins every buffer; refused while
   // lent. Allocates nothing.
   void clear(nQVBRALS100::tStatus& status);
   void commit(nQVBRALS100::tStatus& status);
   // Commits the lists and lends them to the channel's stream. Refused, with nothing touched:
   // both lists empty (kStatusInvalidParameter); lists already lent, or a finite list already
   // joined to the ring by an earlier commit (kStatusStreamAlreadyRunning).
   void lend(nQVBRALS100::tStatus& status);
   // The stream has stopped: the lists are no longer lent, and abandoned lists are cleared.
   void giveBack();
   // Holds the lists' lock for one scope: what the holder decides from isLent stays true, no
   // start lending the lists meanwhile.
   class tHold
   {
   public:
      explicit tHold(SGLController& lists) : _guard(lists._mutex) {}

   private:
      nQVBRAL000::tMutexGuard _guard;
   };
   const tFiniteAndContinuousSGL& getSGL() const { return _sgl; }
   bool isEmpty();
   bool isLent();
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
   // Both lists with a head link, made when a clear (or a failed allocation) left them
   // without one; on failure neither keeps link memory. True when it made them.
   bool ensureLists(nQVBRALS100::tStatus& status);
   // Both lists uninitialised: their link memory given back.
   void dropLists();
   // release without the mutex (held by the caller, or destruction).
   void releaseBuffers();
   // Gives the lists' link memory back and releases every buffer (mutex held).
   void clearLists();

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
   bool _lent;       // committed and handed to the channel's stream
   bool _abandoned;  // the owner's cleanup ran while lent: cleared at giveBack

   SGLController(const SGLController&) = delete;
   SGLController& operator=(const SGLController&) = delete;
};

}  // namespace wexeltools
