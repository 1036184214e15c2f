/*
 * Builds, connects and tears down the board's DMA objects. The constructor first checks the sizes
 * the bridge reports, then buildChannel makes one channel's objects in dependency order, handing
 * finished ones to those that need them, and the interrupt objects follow once the channels exist.
 * One status runs through the whole construction. Pointers start out null, so the destructor copes
 * with a set that was only partly built. The getters lend out pointers that stay owned here.
 */
#include <qv5917_driver/controllers/WexelDMAControllers.h>

#include <qvsdbg/qvsdbg.h>
#include <wexelTools/dma/InterruptController.h>

namespace qv5917_driver
{

WexelDMAControllers::WexelDMAControllers(nQVBRAL000::tPCIDevice* device,
                                         TMX9RegMaps& bridgeRegMaps,
                                         NonIsolatedRegMaps& nonIsolatedRegMaps,
                                         tIsoChannelRegMap* isoChannelRegMap,
                                         nQVBRALS100::tStatus& status)
    : _streamCircuitControllers(), _streamControllers(), _interruptController(NULL),
      _waiters(NULL), _sglControllers(), _fifoControllers(), _creditControllers(), _linkSize(0),
      _isoChannelRegMap(isoChannelRegMap)
{
   QV_RETURN_IF_FATAL(status);
   const uint32_t coreDR = bridgeRegMaps.getWEXELRegMap().COREDR.readRegister(status);
   QV_RETURN_IF_FATAL(status);
   // With COREDR = 0x000C7000, bits 12-15 hold 7 and the link size is 1 << 7 = 128 bytes; bits
   // 16-19 hold 12 and the channel window is 4,096 bytes.
   _linkSize = 1u << ((coreDR >> 12) & 0xFu);
   const uint64_t channelWindow = 1ull << ((coreDR >> 16) & 0xFu);
   // Both sizes are powers of two, so the smallest exponents that pass are 5 for the link (32
   // bytes) and 8 for the window (256 bytes, as 128 is below 0xA8).
   if (_linkSize < kMinimumLinkSize || channelWindow < kMinimumChannelWindow)
   {
      QV_SET_STATUS(status, nQVBRALS100::kStatusUnexpectedValue);
      return;
   }
   // The status is tested before each channel, so after a failure on channel 0 the entries of
   // later channels stay null.
   for (uint32_t channel = 0; channel < kChannels && status.isNotFatal(); ++channel)
   {
      buildChannel(channel, device, bridgeRegMaps, nonIsolatedRegMaps, status);
   }
   QV_RETURN_IF_FATAL(status);
   _interruptController = new (status, false)
       wexeltools::InterruptController(device, &bridgeRegMaps.getBar0(), status);
   QV_RETURN_IF_FATAL(status);
   // The waiters keep working through the interrupt controller they are given, which is why it is
   // built first and the status is checked in between.
   _waiters =
       new (status, false) wexeltools::WEXELDMAInterruptController(_interruptController, status);
}

void WexelDMAControllers::buildChannel(uint32_t channel, nQVBRAL000::tPCIDevice* device,
                                       TMX9RegMaps& bridgeRegMaps,
                                       NonIsolatedRegMaps& nonIsolatedRegMaps,
                                       nQVBRALS100::tStatus& status)
{
   const DMAChannelConstants& constants = getDMAChannelConstants(channel);
   StreamCircuitRegMaps& circuits = nonIsolatedRegMaps.getStreamCircuitRegMaps();
   _streamCircuitControllers[channel] =
       new (status, false) tStreamCircuitController(circuits.getStreamCircuitRegMap(channel));
   // The stream controller below takes the circuit controller's pointer, so the channel is
   // abandoned here if that object could not be made.
   QV_RETURN_IF_FATAL(status);
   TMX9RegMaps::tDMAChannelRegMap* channelMap = bridgeRegMaps.getDMAChannelRegMap(channel);
   QVSDBG_ASSERT(channelMap != NULL);
   _streamControllers[channel] = new (status, false) wexeltools::WEXELDMAStreamController(
       bridgeRegMaps.getBar0(), channelMap, _streamCircuitControllers[channel], channel, status);
   _sglControllers[channel] = new (status, false) wexeltools::SGLController(
       device->getDMAConfiguration(), _linkSize, constants.transferDirection, status);
   // The stream controller is built before the list controller, so it learns of its lists here
   // rather than in its constructor. No status check separates the two allocations, hence the null
   // test.
   if (_streamControllers[channel] != NULL)
   {
      _streamControllers[channel]->setLists(_sglControllers[channel]);
   }
   // This call and the next need no check in front of them: both factories return null on a fatal
   // status, which leaves the channel's entry null.
   _fifoControllers[channel] =
       createStreamFifoController(channel, circuits, _sglControllers[channel], status);
   _creditControllers[channel] = createStreamCreditController(channel, nonIsolatedRegMaps, status);
}

hlvdma::StreamFifoInterface* WexelDMAControllers::createStreamFifoController(
    uint32_t channel, StreamCircuitRegMaps& maps, wexeltools::SGLController* lists,
    nQVBRALS100::tStatus& status)
{
   QV_RETURN_VALUE_IF_FATAL(status, NULL);
   // The direction constant picks the controller type, not the channel number. Host to device gets
   // the source FIFO with its command registers; any other direction gets the measure FIFO.
   if (getDMAChannelConstants(channel).transferDirection ==
       wexeltools::transferDirectionHostToDevice)
   {
      StreamCircuitRegMaps::tSourceStreamFifoRegMap* map = maps.getSourceStreamFifoRegMap(channel);
      return new (status, false) hlvdma::SourceStreamFifoController(
          &map->CommandFifoControl, &map->CommandFifoStatus, lists, status);
   }
   StreamCircuitRegMaps::tMeasureStreamFifoRegMap* map = maps.getMeasureStreamFifoRegMap(channel);
   return new (status, false) hlvdma::MeasureStreamFifoController(
       &map->MeasureFifoControl, &map->MeasureFifoStatus, lists, status);
}

hlvdma::StreamCreditInterface* WexelDMAControllers::createStreamCreditController(
    uint32_t channel, NonIsolatedRegMaps& maps, nQVBRALS100::tStatus& status)
{
   QV_RETURN_VALUE_IF_FATAL(status, NULL);
   QVSDBG_ASSERT(channel < kChannels);
   if (channel == 0 || channel == 2)
   {
      QVSDBG_ASSERT(getDMAChannelConstants(channel).transferDirection ==
                    wexeltools::transferDirectionDeviceToHost);
      // A missing isolated map is not an error: the status stays as it was and the entry is null,
      // so construction goes on and users of the credit controller must expect null.
      if (_isoChannelRegMap == NULL)
      {
         return NULL;
      }
      tIsoChannelRegMap& iso = *_isoChannelRegMap;
      return channel == 0 ? new (status, false) tIsolatedCreditController(
                                &iso.IsoTxCreditControlRegT_0x043, &iso.IsoTxCreditStatusRegT_0x042)
                          : new (status, false) tIsolatedCreditController(
                                &iso.IsoTxCreditControlRegT_0x045, &iso.IsoTxCreditStatusRegT_0x044);
   }
   // Any channel other than 0 and 2 reaches this point and gets the single non-isolated credit
   // pair, so a second host-to-device channel would share these registers with the first.
   QVSDBG_ASSERT(getDMAChannelConstants(channel).transferDirection ==
                 wexeltools::transferDirectionHostToDevice);
   tNisoFpgaRegMap& fpga = maps.getNisoFpgaRegMap();
   return new (status, false)
       tNonIsolatedCreditController(&fpga.NisoTxCreditControlRegT, &fpga.NisoTxCreditStatusRegT);
}

WexelDMAControllers::~WexelDMAControllers()
{
   // The waiters refer to the interrupt controller and must be gone before it is deleted. Deleting
   // a null pointer does nothing, so entries that were not built need no test.
   delete _waiters;
   _waiters = NULL;
   delete _interruptController;
   _interruptController = NULL;
   for (uint32_t channel = 0; channel < kChannels; ++channel)
   {
      // The FIFO controller was given the list controller's pointer, so it is deleted ahead of the
      // lists.
      delete _creditControllers[channel];
      _creditControllers[channel] = NULL;
      delete _fifoControllers[channel];
      _fifoControllers[channel] = NULL;
      // The stream goes first: a channel still walking (its stop timed out) is reset before
      // the lists' link memory is freed and the user pages are unpinned.
      delete _streamControllers[channel];
      _streamControllers[channel] = NULL;
      delete _sglControllers[channel];
      _sglControllers[channel] = NULL;
      // The circuit controller comes last because the stream controller was built on its pointer.
      delete _streamCircuitControllers[channel];
      _streamCircuitControllers[channel] = NULL;
   }
}

void WexelDMAControllers::quiesce(Quiesce which, nQVBRALS100::tStatus& status)
{
   QV_RETURN_IF_FATAL(status);
   for (uint32_t channel = 0; channel < kChannels; ++channel)
   {
      if (_streamControllers[channel] != NULL)
      {
         // The caller's status is tested once, before the loop, and each channel works on its own
         // local status, so an error on channel 0 does not keep channels 1 and 2 from being
         // stopped.
         nQVBRALS100::tLocalStatus local(status);
         _streamControllers[channel]->quiesce(which == kAllStreams, local);
      }
   }
}

wexeltools::WEXELDMAStreamController* WexelDMAControllers::getStreamController(uint32_t channel)
{
   // The assertion is the sole check on the index and the pointer, so callers must ask only after
   // construction succeeded.
   QVSDBG_ASSERT(channel < kChannels && _streamControllers[channel] != NULL);
   return _streamControllers[channel];
}

wexeltools::WEXELDMAInterruptController* WexelDMAControllers::getWexelDmaInterruptController()
{
   QVSDBG_ASSERT(_waiters != NULL);
   return _waiters;
}

wexeltools::SGLController* WexelDMAControllers::getSGLController(uint32_t channel)
{
   QVSDBG_ASSERT(channel < kChannels && _sglControllers[channel] != NULL);
   return _sglControllers[channel];
}

hlvdma::StreamFifoInterface* WexelDMAControllers::getStreamFifoController(uint32_t channel)
{
   QVSDBG_ASSERT(channel < kChannels && _fifoControllers[channel] != NULL);
   return _fifoControllers[channel];
}

hlvdma::StreamCreditInterface* WexelDMAControllers::getStreamCreditController(
    uint32_t channel, nQVBRALS100::tStatus& status)
{
   QV_RETURN_VALUE_IF_FATAL(status, NULL);
   QVSDBG_ASSERT(channel < kChannels);
   // Null is a legitimate answer here, unlike in the getters above, so it is returned instead of
   // asserted against.
   return _creditControllers[channel];
}

}  // namespace qv5917_driver
