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
   for (uint32_t n = 0; n < constants::numberOfDMAChannels; ++n)
   {
      _windows[n] = nullptr;
      _streamCircuitRegMaps[n] = nullptr;
      _measureStreamFifoRegMaps[n] = nullptr;
      _sourceStreamFifoRegMaps[n] = nullptr;
   }
   for (uint32_t n = 0; n < constants::numberOfDMAChannels; ++n)
   {
      buildChannel(n, status);
   }
   for (uint32_t n = 0; n < constants::numberOfDMAChannels; ++n)
   {
      registerFifo(n, status);
   }
}

void StreamCircuitRegMaps::buildChannel(uint32_t channel, nQVBRALS100::tStatus& status)
{
   QV_RETURN_IF_FATAL(status);
   _windows[channel] = new (status, false)
       TMX9RegMaps::MapWindow(_bar0, getDMAChannelConstants(channel).streamCircuitOffset,
                              kStreamCircuitWindowSize, status);
   QV_RETURN_IF_FATAL(status);
   _streamCircuitRegMaps[channel] =
       new (status, false) tStreamCircuitRegMap(_windows[channel]->getAdapter());
   QV_RETURN_IF_FATAL(status);
   _armDispatcher->add(kStreamCircuitNames[channel], *_streamCircuitRegMaps[channel], status);
}

void StreamCircuitRegMaps::registerFifo(uint32_t channel, nQVBRALS100::tStatus& status)
{
   QV_RETURN_IF_FATAL(status);
   const DMAChannelConstants& constants = getDMAChannelConstants(channel);
   // Channels 0 and 1 use the FIFO pair at 0x1000, channel 2 the pair at 0x1200.
   const bool firstPair = channel < 2;
   if (constants.transferDirection == wexeltools::transferDirectionDeviceToHost)
   {
      tMeasureStreamFifoRegMap* fifo =
          firstPair ? &_nisoFpgaRegMap->MeasureStreams0 : &_nisoFpgaRegMap->MeasureStreams1;
      _measureStreamFifoRegMaps[channel] = fifo;
      _armDispatcher->add(constants.streamFifoName, *fifo, status);
   }
   else
   {
      tSourceStreamFifoRegMap* fifo =
          firstPair ? &_nisoFpgaRegMap->SourceStreams0 : &_nisoFpgaRegMap->SourceStreams1;
      _sourceStreamFifoRegMaps[channel] = fifo;
      _armDispatcher->add(constants.streamFifoName, *fifo, status);
   }
}

StreamCircuitRegMaps::~StreamCircuitRegMaps()
{
   for (uint32_t n = 0; n < constants::numberOfDMAChannels; ++n)
   {
      nQVBRALS100::tStatus dropped;
      _armDispatcher->remove(getDMAChannelConstants(n).streamFifoName, dropped);
      _measureStreamFifoRegMaps[n] = nullptr;
      _sourceStreamFifoRegMaps[n] = nullptr;
      _armDispatcher->remove(kStreamCircuitNames[n], dropped);
      delete _streamCircuitRegMaps[n];
      _streamCircuitRegMaps[n] = nullptr;
      delete _windows[n];
      _windows[n] = nullptr;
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
