// A link list that ends: its tail names no successor and carries the last-link flag, so the
// channel stops after the last transfer. Once connected to a ring (connect), the list is fixed
// until it is disconnected: building operations on a connected list are programming errors.
#pragma once

#include <stdint.h>

#include <qvbral/quarks/status/status.h>
#include <qvsdbg/qvsdbg.h>

namespace wexeltools
{

template <class tSGL, class tDMAConfiguration, class tDMAMap, class tLink>
class FiniteSGL : public tSGL
{
public:
   FiniteSGL() : sglConnected(false) {}
   ~FiniteSGL() override {}

   virtual void initialize(tDMAConfiguration* config, uint32_t linkSize,
                           nQVBRALS100::tStatus& status)
   {
      QVSDBG_ASSERT_MSG(!sglConnected,
                        "We should never call initialize() after connecting the continuous SGL.");
      QV_RETURN_IF_FATAL(status);
      tSGL::initialize(config, linkSize, status);
   }
   virtual void uninitialize()
   {
      disconnect();
      tSGL::uninitialize();
   }
   virtual void addTransfer(tDMAMap& map, nQVBRALS100::tStatus& status)
   {
      QVSDBG_ASSERT_MSG(!sglConnected,
                        "We should never call addTransfer() after connecting the continuous SGL.");
      QV_RETURN_IF_FATAL(status);
      tSGL::addTransfer(map, status);
   }
   virtual tLink* addSelfConfig(uint32_t localOffset, uint32_t data, uint32_t byteDepth,
                                nQVBRALS100::tStatus& status, bool newLink,
                                uint32_t& entryOffset)
   {
      QVSDBG_ASSERT_MSG(!sglConnected,
                        "We should never call addSelfConfig() after connecting the continuous SGL.");
      return tSGL::addSelfConfig(localOffset, data, byteDepth, status, newLink, entryOffset);
   }
   virtual void commit(nQVBRALS100::tStatus& status)
   {
      QVSDBG_ASSERT_MSG(!sglConnected,
                        "We should never call commit() after connecting the continuous SGL.");
      QV_RETURN_IF_FATAL(status);
      tSGL::commit();
   }
   virtual void makeFinite(nQVBRALS100::tStatus& status)
   {
      QVSDBG_ASSERT_MSG(!sglConnected,
                        "We should never call makeFinite() after connecting the continuous SGL.");
      QV_RETURN_IF_FATAL(status);
      tSGL::makeFinite();
   }
   // The tail names the ring's head; the header lands in link memory committed before.
   template <class tContinuous>
   void connect(tContinuous& continuous, nQVBRALS100::tStatus& status)
   {
      QV_RETURN_IF_FATAL(status);
      QVSDBG_ASSERT_MSG(this->_tail != NULL,
                        "There is no SGL. Check that the transfers have been added.");
      this->_tail->setNext(continuous.getHeadOfList());
      this->_tail->writeHeader();
      sglConnected = true;
   }
   virtual bool isEmpty() const { return this->_head == NULL || this->_head->isEmpty(); }
   virtual operator nQVBRAL000::tLinkInformation() const
   {
      QVSDBG_ASSERT_MSG(this->_head != NULL,
                        "There is no SGL. Check that the transfers have been added, and the SGL "
                        "made.");
      return this->getLinkInformation();
   }
   virtual void disconnect()
   {
      if (this->_tail != NULL)
      {
         this->_tail->setNext(NULL);
         this->_tail->writeHeader();
      }
      sglConnected = false;
   }
   bool isConnected() const { return sglConnected; }

private:
   bool sglConnected;
};

}  // namespace wexeltools
