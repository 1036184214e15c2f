// A link list that is a ring: its tail names its head, so the channel repeats the transfers
// until it is stopped. A ring always has two links or more.
#pragma once

#include <stdint.h>

#include <qvbral/quarks/status/status.h>
#include <qvsdbg/qvsdbg.h>

namespace wexeltools
{

// Adds status checks and head assertions around tSGL and keeps no state of its own. Unlike
// FiniteSGL it has no connected flag, so nothing here stops a ring from being changed while a
// finite tail names its head.
template <class tSGL, class tDMAConfiguration, class tDMAMap, class tLink>
class ContinuousSGL : public tSGL
{
public:
   ContinuousSGL() {}
   ~ContinuousSGL() override {}

   virtual void initialize(tDMAConfiguration* config, uint32_t linkSize,
                           nQVBRALS100::tStatus& status)
   {
      QV_RETURN_IF_FATAL(status);
      tSGL::initialize(config, linkSize, status);
   }
   virtual void uninitialize() { tSGL::uninitialize(); }
   virtual void addTransfer(tDMAMap& map, nQVBRALS100::tStatus& status)
   {
      QV_RETURN_IF_FATAL(status);
      tSGL::addTransfer(map, status);
   }
   virtual tLink* addSelfConfig(uint32_t localOffset, uint32_t data, uint32_t byteDepth,
                                nQVBRALS100::tStatus& status, bool newLink,
                                uint32_t& entryOffset)
   {
      return tSGL::addSelfConfig(localOffset, data, byteDepth, status, newLink, entryOffset);
   }
   // FiniteAndContinuousSGL::commit passes true when the ring runs alone and false when a finite
   // list leads into it.
   virtual void makeContinuous(bool pairFlag, nQVBRALS100::tStatus& status)
   {
      QV_RETURN_IF_FATAL(status);
      tSGL::makeContinuous(pairFlag, status);
   }
   // FiniteSGL::connect stores this pointer in its tail link, so the head must stay valid until
   // that list is disconnected.
   virtual tLink* getHeadOfList() const
   {
      QVSDBG_ASSERT_MSG(this->_head != NULL,
                        "There is no SGL. Check that the transfers have been added.");
      return this->_head;
   }
   // True both before a first link exists and while the head link holds no entries; the null test
   // must come first.
   virtual bool isEmpty() const { return this->_head == NULL || this->_head->isEmpty(); }
   virtual operator nQVBRAL000::tLinkInformation() const
   {
      QVSDBG_ASSERT_MSG(this->_head != NULL,
                        "There is no SGL. Check that the transfers have been added, and the SGL "
                        "made.");
      return this->getLinkInformation();
   }
};

}  // namespace wexeltools
