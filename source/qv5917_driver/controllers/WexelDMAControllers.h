// The board's DMA objects per channel: stream circuit controller, bridge DMA stream
// controller, list controller, stream FIFO controller and stream credit controller, built
// from the register-map sets of the earlier levels and the DMA channel constants, and owned
// here.
//
//   channel  stream circuit  direction        FIFO (controller)                 credits
//   0        0x84000         device to host   "MainMeasureStreamFifo" (measure)  isolated 0x042/0x043
//   1        0x86000         host to device   "MainSourceStreamFifo" (source)    non-isolated 0x500
//   2        0x88000         device to host   "DebugMeasureStreamFifo" (measure) isolated 0x044/0x045
//
// Construction reads the bridge core's COREDR (0x0C) fresh: bits 12-15 give the log2 of the
// link size, bits 16-19 the log2 of the DMA channel window. A link size below 32 bytes (room for
// a header and one entry) or a channel window that cannot hold the channel's registers fails
// with kStatusUnexpectedValue before anything is built. Then, channel by channel: the circuit
// controller; the stream controller (which locates and resets its channel); the list
// controller over the device's DMA configuration with the channel's direction; the FIFO
// controller; the credit controller. Channels 0 and 2 get their credit controllers on the
// isolated-channel register map's pairs (level 10 passes the level-9 map); a set built without
// that map has none for them.
//
// After the channels, for the whole board: the bridge interrupt controller over BAR 0 (it
// reserves and enables the board interrupt and starts its worker "qv5917_driver") and the DMA
// interrupt waiters over it.
//
// Once the status is fatal nothing more is built; what was built stays and is destroyed with
// the set. Destruction: the waiters, then the interrupt controller (which joins its worker),
// then per channel 0, 1, 2: credit, FIFO, stream, list and circuit controller (the stream
// before the list, so a channel still walking is reset before its pages are unpinned).
#pragma once

#include <stdint.h>

#include <hlvdma_StreamCreditController_Interfaces/dmaDispatcher/DMAControllersInterface.h>
#include <hlvdma_StreamCreditController_Interfaces/streamControllers/StreamCreditController.h>
#include <hlvdma_StreamCreditController_Interfaces/streamControllers/StreamFifoController.h>
#include <qv5917_regMaps/Quelvar_QuelvarIsoChannelRegmap.h>
#include <qvbral/protons/pci/tPCIDevice.h>
#include <qvbral/quarks/status/status.h>
#include <wexelTools/dma/SGLController.h>
#include <wexelTools/dma/StreamCircuitController.h>
#include <wexelTools/dma/InterruptControllerInterface.h>
#include <wexelTools/dma/WEXELDMAInterruptController.h>
#include <wexelTools/dma/WEXELDMAStreamController.h>

#include <qv5917_driver/regMaps/NonIsolatedRegMaps.h>
#include <qv5917_driver/regMaps/TMX9RegMaps.h>
#include <qv5917_driver/utilities/getDMAChannelConstants.h>

namespace qv5917_driver
{

class WexelDMAControllers : public hlvdma::DMAControllersInterface
{
public:
   typedef wexeltools::WEXELDMAStreamController::tStreamCircuitController tStreamCircuitController;
   typedef qv5917_regmaps::tQuelvarNisoFpgaRegMap tNisoFpgaRegMap;
   typedef hlvdma::StreamCreditController<tNisoFpgaRegMap::tNisoTxCreditControlRegT,
                                          tNisoFpgaRegMap::tNisoTxCreditStatusRegT>
       tNonIsolatedCreditController;
   typedef qv5917_regmaps::tQuelvarIsoChannelRegmap tIsoChannelRegMap;
   typedef hlvdma::StreamCreditController<tIsoChannelRegMap::tIsoTxCreditControlRegT,
                                          tIsoChannelRegMap::tIsoTxCreditStatusRegT>
       tIsolatedCreditController;

   // Smallest link: a header and one transfer entry.
   static constexpr uint32_t kMinimumLinkSize = 32;
   // A channel window must hold the channel's registers (up to the count at 0xA0).
   static constexpr uint64_t kMinimumChannelWindow = 0xA8;

   // isoChannelRegMap: the isolated-channel map with the credit pairs of channels 0 and 2, or
   // null.
   WexelDMAControllers(nQVBRAL000::tPCIDevice* device, TMX9RegMaps& bridgeRegMaps,
                       NonIsolatedRegMaps& nonIsolatedRegMaps, tIsoChannelRegMap* isoChannelRegMap,
                       nQVBRALS100::tStatus& status);
   ~WexelDMAControllers() override;

   wexeltools::WEXELDMAStreamController* getStreamController(uint32_t channel) override;
   wexeltools::SGLController* getSGLController(uint32_t channel) override;
   hlvdma::StreamFifoInterface* getStreamFifoController(uint32_t channel) override;
   hlvdma::StreamCreditInterface* getStreamCreditController(uint32_t channel,
                                                            nQVBRALS100::tStatus& status) override;

   // Stops every channel's stream circuit and channel that the hardware shows running, with
   // the stream's own bounded stop, channel by channel on a fresh status each; the first error
   // in the caller's status (nothing on an error status). kUnknownStreams leaves the streams
   // the driver started to their sessions' cleanup; kAllStreams stops them too.
   enum Quiesce
   {
      kUnknownStreams,
      kAllStreams
   };
   void quiesce(Quiesce which, nQVBRALS100::tStatus& status);

   uint32_t getLinkSize() const { return _linkSize; }
   // The DMA interrupt waiters (asserted to exist); a channel's stream controller is the
   // progress source of its waits.
   wexeltools::WEXELDMAInterruptController* getWexelDmaInterruptController();

private:
   static constexpr uint32_t kChannels = constants::numberOfDMAChannels;

   void buildChannel(uint32_t channel, nQVBRAL000::tPCIDevice* device, TMX9RegMaps& bridgeRegMaps,
                     NonIsolatedRegMaps& nonIsolatedRegMaps, nQVBRALS100::tStatus& status);
   // The FIFO controller's cleanup leaves the FIFO to a stream that runs on `lists`.
   hlvdma::StreamFifoInterface* createStreamFifoController(uint32_t channel,
                                                           StreamCircuitRegMaps& maps,
                                                           wexeltools::SGLController* lists,
                                                           nQVBRALS100::tStatus& status);
   hlvdma::StreamCreditInterface* createStreamCreditController(uint32_t channel,
                                                               NonIsolatedRegMaps& maps,
                                                               nQVBRALS100::tStatus& status);


   tStreamCircuitController* _streamCircuitControllers[kChannels];
   wexeltools::WEXELDMAStreamController* _streamControllers[kChannels];
   wexeltools::InterruptControllerInterface* _interruptController;
   wexeltools::WEXELDMAInterruptController* _waiters;
   wexeltools::SGLController* _sglControllers[kChannels];
   hlvdma::StreamFifoInterface* _fifoControllers[kChannels];
   hlvdma::StreamCreditInterface* _creditControllers[kChannels];
   uint32_t _linkSize;
   tIsoChannelRegMap* _isoChannelRegMap;

   WexelDMAControllers(const WexelDMAControllers&) = delete;
   WexelDMAControllers& operator=(const WexelDMAControllers&) = delete;
};

}  // namespace qv5917_driver
