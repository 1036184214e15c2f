/*
 * Builds and guards the transfer lists of a DMA channel. An add checks its request, pins and maps
 * the user pages, feeds their segments through _sgl into the finite list or the ring, and keeps
 * the buffer on a linked list until it is unpinned. While the lists are lent to a stream, adds and
 * clears are refused and the owner's cleanup is put off until giveBack. The private helpers take
 * no lock themselves and rely on their caller for it.
 */
#include <wexelTools/dma/SGLController.h>

#include <qvbral/protons/memory/memory.h>
#include <qvsdbg/qvsdbg.h>
#include <wexelTools/statusCodes.h>

namespace wexeltools
{

SGLController::SGLController(nQVBRAL000::tDMAConfiguration& config, uint32_t linkSize,
                             uint32_t allowedDirection, nQVBRALS100::tStatus& status)
    : _mutex(),
      _config(config),
      _linkSize(linkSize),
      _first(NULL),
      _last(NULL),
      _sgl(_finite, _continuous),
      _allowedDirection(allowedDirection),
      _entries(0),
      _lent(false),
      _abandoned(false)
{
   // Without a mutex, construction ends here, before the guard that would lock it.
   _mutex.create(status);
   QV_RETURN_IF_FATAL(status);
   nQVBRAL000::tMutexGuard guard(_mutex);
   _finite.initialize(&_config, _linkSize, status);
   _continuous.initialize(&_config, _linkSize, status);
}

SGLController::~SGLController()
{
   // No lock: nothing else runs at destruction, and a mutex that could not be made is null.
   releaseBuffers();
   // The finite tail must not name a ring that goes first.
   _finite.disconnect();
   QVSDBG_ASSERT(_first == NULL && _last == NULL);
   _mutex.destroy();
}

// The status is not looked at, so the lists are cleared or marked even when the caller already
// carries a fatal error.
void SGLController::cleanup(nQVBRALS100::tStatus& status)
{
   nQVBRAL000::tMutexGuard guard(_mutex);
   if (_lent)
   {
      // Another session's stream runs on these lists: they go when it stops.
      _abandoned = true;
      return;
   }
   clearLists();
}

bool SGLController::isEmpty()
{
   nQVBRAL000::tMutexGuard guard(_mutex);
   QVSDBG_ASSERT((_first == NULL) == (_last == NULL));
   return _first == NULL;
}

// The answer can be out of date as soon as the lock is dropped. A caller that acts on it keeps a
// tHold around both steps, which works because the mutex is recursive.
bool SGLController::isLent()
{
   nQVBRAL000::tMutexGuard guard(_mutex);
   return _lent;
}

bool SGLController::entriesFit(uint64_t pages, uint32_t repeatCount) const
{
   // Testing pages alone first keeps the product from wrapping: it is then at most 2^20 times a
   // 32-bit count. With 1,000,000 entries held, 48,576 are left: 100 pages fit 400 times (40,000)
   // but not 500 times (50,000).
   const uint64_t left = kMaxEntries - _entries;
   return pages <= left && pages * repeatCount <= left;
}

void SGLController::pin(PinnedUserBuffer& pinned, const nQVBRAL000::tUserBuffer& buffer,
                        uint32_t direction, nQVBRALS100::tStatus& status)
{
   QV_RETURN_IF_FATAL(status);
   const uint64_t pageSize = nQVOXM100_getPageSize();
   const uint64_t inPage = buffer.getAddress() % pageSize;
   // Counts the pages touched, a partial first page included. With 4096-byte pages, 200 bytes at
   // offset 4000 give (199 + 4096 + 4000) / 4096 = 2.
   const uint64_t pages = (buffer.getSize() - 1 + pageSize + inPage) / pageSize;
   // The device writes the pages of a transfer from the device: the caller must be allowed to
   // write them too.
   const uint32_t flags = direction == nQVBRAL000::tDMAMapCore::kDMADirectionFromDevice
                              ? nQVOXM_kPageListPinForWriting
                              : nQVOXM_kPageListPinForReading;
   nQVOXM_tPageList handle =
       nQVOXM220_tPageList_createFromUser(buffer.getAddress() - inPage, pages, flags);
   if (handle == NULL)
   {
      // The page list stays unset, which is how addTransfer tells that nothing was pinned.
      QV_SET_STATUS(status, nQVBRALS100::kStatusPageListFailed);
      return;
   }
   pinned.pageList.set(handle, buffer.getSize(), inPage);
}

void SGLController::append(Node* node)
{
   node->next = NULL;
   if (_last == NULL)
   {
      _first = node;
   }
   else
   {
      _last->next = node;
   }
   _last = node;
}

bool SGLController::ensureLists(nQVBRALS100::tStatus& status)
{
   QV_RETURN_VALUE_IF_FATAL(status, false);
   // One missing head is enough to rebuild both, so the lists are made and dropped together.
   const bool made = _finite.getHead() == NULL || _continuous.getHead() == NULL;
   if (made)
   {
      // Nothing is pinned while a list has no head: a clear gave their link memory back.
      QVSDBG_ASSERT(_first == NULL);
      dropLists();
      _finite.initialize(&_config, _linkSize, status);
      _continuous.initialize(&_config, _linkSize, status);
      if (status.isFatal())
      {
         dropLists();
      }
   }
   return made;
}

void SGLController::dropLists()
{
   _finite.uninitialize();
   _continuous.uninitialize();
}

bool SGLController::addTransfer(uint32_t type, const nQVBRAL000::tUserBuffer& buffer,
                                uint32_t direction, uint32_t repeatCount,
                                nQVBRALS100::tStatus& status)
{
   QV_RETURN_VALUE_IF_FATAL(status, false);
   if (repeatCount == 0)
   {
      QV_SET_STATUS(status, kStatusRepeatCountZero);
      return false;
   }
   if (direction == kDirectionEither ||
       (_allowedDirection != kDirectionEither && direction != _allowedDirection))
   {
      QV_SET_STATUS(status, kStatusDirectionNotAllowed);
      return false;
   }
   const uint64_t address = buffer.getAddress();
   const uint64_t size = buffer.getSize();
   // A zero size must stop here, since the page count below subtracts 1 from it.
   if (size == 0 || address + size < address)
   {
      QV_SET_STATUS(status, size == 0 ? nQVBRALS100::kStatusInvalidParameter
                                      : nQVBRALS100::kStatusPageListFailed);
      return false;
   }
   const uint64_t pageSize = nQVOXM100_getPageSize();
   // An upper bound, as an unaligned start always adds a page: 200 bytes at offset 100 of a
   // 4096-byte page count as 2 though they touch 1.
   const uint64_t pages = (size - 1) / pageSize + 1 + ((address % pageSize) != 0 ? 1 : 0);
   // Held until the buffer is appended, so no lend or clear can come between the checks and the
   // changes they allow.
   nQVBRAL000::tMutexGuard guard(_mutex);
   if (_lent)
   {
      QV_SET_STATUS(status, kStatusStreamAlreadyRunning);
      return false;
   }
   if (type == kSGLTypeFinite && (!_continuous.isEmpty() || _finite.isConnected()))
   {
      QV_SET_STATUS(status, nQVBRALS100::kStatusInvalidParameter);
      return false;
   }
   if (!entriesFit(pages, repeatCount))
   {
      QV_SET_STATUS(status, nQVBRALS100::kStatusMemoryFull);
      return false;
   }
   // A refused add leaves the lists as it found them: the lists it made go again.
   const bool madeLists = ensureLists(status);
   // Nothing to undo on failure: ensureLists has already dropped what it made.
   QV_RETURN_VALUE_IF_FATAL(status, false);
   Node* node = new (status, false) Node;
   if (node == NULL)
   {
      if (madeLists)
      {
         dropLists();
      }
      return false;
   }
   node->buffer = new (status, false) PinnedUserBuffer(_config);
   if (node->buffer == NULL)
   {
      delete node;
      if (madeLists)
      {
         dropLists();
      }
      return false;
   }
   PinnedUserBuffer& pinned = *node->buffer;
   pin(pinned, buffer, direction, status);
   if (pinned.pageList.getHandle() == NULL)
   {
      // Nothing was pinned: the refused buffer leaves no trace, nor the lists it made.
      delete node->buffer;
      delete node;
      if (madeLists)
      {
         dropLists();
      }
      return false;
   }
   // From here on a failure is not rolled back: the pages are pinned, so the node must reach the
   // list that releaseBuffers walks.
   pinned.map.load(pinned.pageList, 0, size,
                   direction == 1 ? nQVBRAL000::tDMAMapCore::kDMADirectionFromDevice
                                  : nQVBRAL000::tDMAMapCore::kDMADirectionToDevice,
                   status);
   // Each pass appends the whole buffer again, so the iterator is rewound first: 5 segments
   // repeated 3 times add 15 entries. _entries grows by segments, not by the page estimate checked
   // above.
   for (uint32_t pass = 0; pass < repeatCount && status.isNotFatal(); ++pass)
   {
      pinned.map.resetSGLIterator();
      _sgl.addTransfer(type, pinned.map, status);
      _entries += pinned.map.numSGLSegments();
   }
   // Read before append changes it, and returned even when mapping or appending failed: the pinned
   // buffer still needs an owner to clean it up.
   const bool first = _first == NULL;
   append(node);
   return first;
}

void SGLController::release()
{
   nQVBRAL000::tMutexGuard guard(_mutex);
   releaseBuffers();
}

void SGLController::releaseBuffers()
{
   while (_first != NULL)
   {
      Node* const node = _first;
      _first = node->next;
      PinnedUserBuffer* const pinned = node->buffer;
      // The mapping goes before the pages under it are unpinned.
      pinned->map.unload();
      nQVOXM220_tPageList_destroy(pinned->pageList.getHandle());
      pinned->pageList.clear();
      delete pinned;
      delete node;
   }
   // Restores the rule that isEmpty asserts: both ends are null or neither is.
   _last = NULL;
}

void SGLController::clear(nQVBRALS100::tStatus& status)
{
   QV_RETURN_IF_FATAL(status);
   nQVBRAL000::tMutexGuard guard(_mutex);
   if (_lent)
   {
      QV_SET_STATUS(status, kStatusStreamAlreadyRunning);
      return;
   }
   clearLists();
}

void SGLController::clearLists()
{
   // The links go first, so none is left naming pages that are already unpinned.
   dropLists();
   releaseBuffers();
   _entries = 0;
}

void SGLController::commit(nQVBRALS100::tStatus& status)
{
   QV_RETURN_IF_FATAL(status);
   nQVBRAL000::tMutexGuard guard(_mutex);
   // If this joins the finite list to the ring, a later lend and later finite adds are refused.
   _sgl.commit(status);
}

void SGLController::lend(nQVBRALS100::tStatus& status)
{
   QV_RETURN_IF_FATAL(status);
   nQVBRAL000::tMutexGuard guard(_mutex);
   if (_finite.isEmpty() && _continuous.isEmpty())
   {
      QV_SET_STATUS(status, nQVBRALS100::kStatusInvalidParameter);
      return;
   }
   if (_lent || _finite.isConnected())
   {
      QV_SET_STATUS(status, kStatusStreamAlreadyRunning);
      return;
   }
   _sgl.commit(status);
   // A failed commit leaves the lists with their owner, and a giveBack that follows does nothing.
   _lent = status.isNotFatal();
}

void SGLController::giveBack()
{
   nQVBRAL000::tMutexGuard guard(_mutex);
   if (!_lent)
   {
      return;
   }
   _lent = false;
   // Cleared under the same lock that ends the loan, so no new lend can take abandoned lists.
   if (_abandoned)
   {
      _abandoned = false;
      // The owner left while the stream ran.
      clearLists();
   }
}

}  // namespace wexeltools
