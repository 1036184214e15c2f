/*
 * Gives each DMA channel a heap object that owns its stream-circuit window, map and name
 * registrations, and keeps per-channel pointer tables that the getters read. Work comes in two
 * phases: the constructor builds and registers the circuits, and registerFifos later fills the
 * FIFO tables, so a FIFO getter has nothing to return before that call. A fatal status turns the
 * remaining per-channel steps into no-ops, leaving null slots that the teardown code accepts.
 */
#include <qv5917_driver/regMaps/StreamCircuitRegMaps.h>

#include <qvbral/protons/memory/memory.h>
#include <qvsdbg/qvsdbg.h>

namespace qv5917_driver
{

namespace
{

// Look-up of one kind of per-channel map; both checks are assertions.
template <class tRegMap>
tRegMap* channelMap(tRegMap* const (&regMaps)[constants::numberOfDMAChannels],
                    uint32_t dmaChannelNumber)
{
   QVSDBG_ASSERT_TEXT(dmaChannelNumber < constants::numberOfDMAChannels,
                      "ASSERT(dmaChannelNumber < constants::numberOfDMAChannels)");
   // A slot is null when the channel runs in the other direction or its map was not set up: asking
   // for the source map of channel 0, a measure channel, stops here although 0 is in range.
   QVSDBG_ASSERT_TEXT(regMaps[dmaChannelNumber] != nullptr,
                      "ASSERT(regMaps[dmaChannelNumber] != nullptr)");
   return regMaps[dmaChannelNumber];
}

}  // namespace

const char* const StreamCircuitRegMaps::kStreamCircuitNames[constants::numberOfDMAChannels] = {
    "StreamCircuitRegMap0", "StreamCircuitRegMap1", "StreamCircuitRegMap2"};

StreamCircuitRegMaps::StreamCircuitRegMaps(qv5917_regmaps::tQuelvarNisoFpgaRegMap* nisoFpgaRegMap,
                                           const TMX9RegMaps::tWindow& bar0,
                                           pelmok::ARMDispatcher* armDispatcher,
                                           nQVBRALS100::tStatus& status)
    : _nisoFpgaRegMap(nisoFpgaRegMap), _armDispatcher(armDispatcher), _bar0(bar0)
{
   QVSDBG_ASSERT(nisoFpgaRegMap != nullptr && armDispatcher != nullptr);
   // Cleared in a loop of its own because buildChannel may return early and the destructor still
   // walks the whole table.
   for (uint32_t n = 0; n < constants::numberOfDMAChannels; ++n)
   {
      _channels[n] = nullptr;
      _streamCircuitRegMaps[n] = nullptr;
      _measureStreamFifoRegMaps[n] = nullptr;
      _sourceStreamFifoRegMaps[n] = nullptr;
   }
   for (uint32_t n = 0; n < constants::numberOfDMAChannels; ++n)
   {
      buildChannel(n, status);
   }
}

void StreamCircuitRegMaps::registerFifos(nQVBRAL000::tMutex& fifoLock,
                                         nQVBRALS100::tStatus& status)
{
   for (uint32_t n = 0; n < constants::numberOfDMAChannels; ++n)
   {
      registerFifo(n, fifoLock, status);
   }
}

void StreamCircuitRegMaps::removeFifos()
{
   // n is unsigned, so it is tested before the decrement: with three channels the body sees 2, 1,
   // 0.
   for (uint32_t n = constants::numberOfDMAChannels; n-- > 0;)
   {
      if (_channels[n] != nullptr)
      {
         _channels[n]->fifoRegistration.remove();
      }
   }
}

StreamCircuitRegMaps::Channel::Channel(const TMX9RegMaps::tWindow& bar0, uint64_t offset,
                                       nQVBRALS100::tStatus& status)
    : window(bar0, offset, kStreamCircuitWindowSize, status),
      map(window.getAdapter()),
      circuitRegistration(),
      fifoRegistration()
{
}

void StreamCircuitRegMaps::buildChannel(uint32_t channel, nQVBRALS100::tStatus& status)
{
   QV_RETURN_IF_FATAL(status);
   Channel* const built = new (status, false)
       Channel(_bar0, getDMAChannelConstants(channel).streamCircuitOffset, status);
   // Stored before the status check so that a channel whose window was refused is still freed by
   // the destructor; its map is not published below, so the getter asserts instead of handing it
   // out.
   _channels[channel] = built;
   QV_RETURN_IF_FATAL(status);
   _streamCircuitRegMaps[channel] = &built->map;
   built->circuitRegistration.add(*_armDispatcher, kStreamCircuitNames[channel], built->map,
                                  nullptr, status);
}

void StreamCircuitRegMaps::registerFifo(uint32_t channel, nQVBRAL000::tMutex& fifoLock,
                                        nQVBRALS100::tStatus& status)
{
   // Tested before the assertion, because after a failed construction the channel may legitimately
   // be null.
   QV_RETURN_IF_FATAL(status);
   QVSDBG_ASSERT(_channels[channel] != nullptr);
   const DMAChannelConstants& constants = getDMAChannelConstants(channel);
   // Channels 0 and 1 use the FIFO pair at 0x1000, channel 2 the pair at 0x1200.
   const bool firstPair = channel < 2;
   tRegistration& registration = _channels[channel]->fifoRegistration;
   // The direction decides which table gets the entry and leaves the other null. Channel 2 moves
   // data from the device and is outside the first pair, so it gets MeasureStreams1.
   if (constants.transferDirection == wexeltools::transferDirectionDeviceToHost)
   {
      tMeasureStreamFifoRegMap* fifo =
          firstPair ? &_nisoFpgaRegMap->MeasureStreams0 : &_nisoFpgaRegMap->MeasureStreams1;
      _measureStreamFifoRegMaps[channel] = fifo;
      registration.add(*_armDispatcher, constants.streamFifoName, *fifo, &fifoLock, status);
   }
   else
   {
      tSourceStreamFifoRegMap* fifo =
          firstPair ? &_nisoFpgaRegMap->SourceStreams0 : &_nisoFpgaRegMap->SourceStreams1;
      _sourceStreamFifoRegMaps[channel] = fifo;
      registration.add(*_armDispatcher, constants.streamFifoName, *fifo, &fifoLock, status);
   }
}

StreamCircuitRegMaps::~StreamCircuitRegMaps()
{
   for (uint32_t n = 0; n < constants::numberOfDMAChannels; ++n)
   {
      // Frees the channel's own window and map; the FIFO pointers below are only cleared, since
      // those maps live inside the FPGA map.
      delete _channels[n];
      _channels[n] = nullptr;
      _streamCircuitRegMaps[n] = nullptr;
      _measureStreamFifoRegMaps[n] = nullptr;
      _sourceStreamFifoRegMaps[n] = nullptr;
   }
}

StreamCircuitRegMaps::tStreamCircuitRegMap* StreamCircuitRegMaps::getStreamCircuitRegMap(
    uint32_t dmaChannelNumber)
{
   return channelMap(_streamCircuitRegMaps, dmaChannelNumber);
}

StreamCircuitRegMaps::tMeasureStreamFifoRegMap* StreamCircuitRegMaps::getMeasureStreamFifoRegMap(
    uint32_t dmaChannelNumber)
{
   return channelMap(_measureStreamFifoRegMaps, dmaChannelNumber);
}

StreamCircuitRegMaps::tSourceStreamFifoRegMap* StreamCircuitRegMaps::getSourceStreamFifoRegMap(
    uint32_t dmaChannelNumber)
{
   return channelMap(_sourceStreamFifoRegMaps, dmaChannelNumber);
}

}  // namespace qv5917_driver
