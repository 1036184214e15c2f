// The per-DMA-channel maps that the DMA objects take: the bridge chip's stream-circuit map of
// each channel, and the stream FIFO map of the non-isolated FPGA that each channel feeds or
// drains (sub-maps of the FPGA map, not owned).
//
//   channel  stream circuit, 0x938 bytes  FIFO map        registered as
//   0        BAR 0 + 0x84000              measure, 0x1000  "MainMeasureStreamFifo"
//   1        BAR 0 + 0x86000              source, 0x1000   "MainSourceStreamFifo"
//   2        BAR 0 + 0x88000              measure, 0x1200  "DebugMeasureStreamFifo"
// The stream circuits are registered as "StreamCircuitRegMap0" to "StreamCircuitRegMap2".
// The offsets, directions and FIFO names come from the DMA channel constants; a channel
// moving data from the device has a measure FIFO, the other one a source FIFO. The source
// FIFO at 0x1200 belongs to no channel.
//
// The FIFO maps are members of the FPGA map, whose whole-map operations reach them too: their
// names are registered by the owner of the FPGA map with the lock under which it registers the
// FPGA map (registerFifos), so that a use by either name holds the same lock, and removed with
// removeFifos before that lock goes.
//
// Construction, while the status stays clean: per channel its window, its stream-circuit
// map and the map's registration (one object per channel). registerFifos: the FIFO maps'
// registrations, channels 0, 1, 2. Destruction, per channel: remove the FIFO name (unless
// removeFifos already did), remove the circuit's name, free the map and then the window. The
// registrations are handles: a name that was never registered is not removed.
#pragma once

#include <stdint.h>

#include <pelmok/ARMDispatcher.h>
#include <qvRegiTools/ScopedRegistration.h>
#include <qv5917_regMaps/QuelvarNisoFpgaRegMap.h>
#include <qvbral/quarks/status/status.h>
#include <qvbral/quarks/synchronization/synchronization.h>
#include <wexelTools/armgen/StreamCircuitRegMap.h>

#include <qv5917_driver/regMaps/TMX9RegMaps.h>
#include <qv5917_driver/utilities/getDMAChannelConstants.h>

namespace qv5917_driver
{

class StreamCircuitRegMaps
{
public:
   typedef wexeltools::tStreamCircuitRegMapWithOffset<0u> tStreamCircuitRegMap;
   typedef qv5917_regmaps::tDcCommonTmx9MeasureStreams tMeasureStreamFifoRegMap;
   typedef qv5917_regmaps::tDcCommonTmx9SourceStreams tSourceStreamFifoRegMap;

   static constexpr uint32_t kStreamCircuitWindowSize = 0x938;
   static const char* const kStreamCircuitNames[constants::numberOfDMAChannels];

   // bar0: the whole of BAR 0 as mapped. Neither the FPGA map nor the dispatcher is owned.
   StreamCircuitRegMaps(qv5917_regmaps::tQuelvarNisoFpgaRegMap* nisoFpgaRegMap,
                        const TMX9RegMaps::tWindow& bar0, pelmok::ARMDispatcher* armDispatcher,
                        nQVBRALS100::tStatus& status);
   virtual ~StreamCircuitRegMaps();

   // Registers the FIFO map of each channel under its name with fifoLock as its registration
   // lock (created by its owner before any use by name, destroyed after removeFifos).
   void registerFifos(nQVBRAL000::tMutex& fifoLock, nQVBRALS100::tStatus& status);
   // Removes the FIFO maps' names (those never registered are not removed).
   void removeFifos();

   // The map of a channel below 3 that has one; anything else is an assertion failure.
   virtual tStreamCircuitRegMap* getStreamCircuitRegMap(uint32_t dmaChannelNumber);
   virtual tMeasureStreamFifoRegMap* getMeasureStreamFifoRegMap(uint32_t dmaChannelNumber);
   virtual tSourceStreamFifoRegMap* getSourceStreamFifoRegMap(uint32_t dmaChannelNumber);

private:
   typedef qvregitools::ScopedRegistration<pelmok::ARMDispatcher> tRegistration;

   // One channel: the stream circuit's window of BAR 0 and map, and the names of the circuit
   // and of the channel's FIFO (removed in that reverse order, before the map and window go).
   struct Channel
   {
      Channel(const TMX9RegMaps::tWindow& bar0, uint64_t offset, nQVBRALS100::tStatus& status);

      TMX9RegMaps::MapWindow window;
      tStreamCircuitRegMap map;
      tRegistration circuitRegistration;
      tRegistration fifoRegistration;
   };

   void buildChannel(uint32_t channel, nQVBRALS100::tStatus& status);
   void registerFifo(uint32_t channel, nQVBRAL000::tMutex& fifoLock,
                     nQVBRALS100::tStatus& status);

   qv5917_regmaps::tQuelvarNisoFpgaRegMap* _nisoFpgaRegMap;
   pelmok::ARMDispatcher* _armDispatcher;
   TMX9RegMaps::tWindow _bar0;
   Channel* _channels[constants::numberOfDMAChannels];
   tStreamCircuitRegMap* _streamCircuitRegMaps[constants::numberOfDMAChannels];
   tMeasureStreamFifoRegMap* _measureStreamFifoRegMaps[constants::numberOfDMAChannels];
   tSourceStreamFifoRegMap* _sourceStreamFifoRegMaps[constants::numberOfDMAChannels];

   StreamCircuitRegMaps(const StreamCircuitRegMaps&) = delete;
   StreamCircuitRegMaps& operator=(const StreamCircuitRegMaps&) = delete;
};

}  // namespace qv5917_driver
