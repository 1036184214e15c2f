#include <wexelTools/firmwareDownload/WexelFirmwareDownloader.h>

#include <yelt/safeCast.h>

namespace wexeltools
{

WexelFirmwareLoader::WexelFirmwareLoader(tCoreMap* coreMap, uint64_t expectedFirmwareImageSize,
                                         uint8_t configurationPort)
    : _coreMap(coreMap),
      _expectedSize(expectedFirmwareImageSize),
      _configurationPort(configurationPort),
      _poller(kPollIntervalUs, kPollIntervalUs, static_cast<int32_t>(kStatusFirmwareLoadTimeout))
{
   QVSDBG_ASSERT_MSG(expectedFirmwareImageSize != 0, " Failed - An expected firmware size of 0 is invalid!");
}

void WexelFirmwareLoader::countWrite(uint64_t& writes, nQVBRALS100::tStatus& status)
{
   ++writes;
   if (writes % kWritesPerStatusRead == 0)
   {
      _coreMap->FPGALoadStatusRegister.readRegister(status);
   }
}

void WexelFirmwareLoader::load(const uint8_t* data, uint64_t size, nQVBRALS100::tStatus& status)
{
   QV_RETURN_IF_FATAL(status);
   tCoreMap& core = *_coreMap;
   core.ConfigurationActivePortRegister.writeDownloadPort(_configurationPort & 0x7, status, false);
   core.FPGALoadingByteCountRegister.writeByteCount(yelt::assertCast<uint32_t>(_expectedSize),
                                                    status, false);
   core.FPGALoadingControlRegister.writeStartLoading(true, status, true);
   _poller.poll(core.FPGALoadStatusRegister, &tCoreMap::tFPGALoadStatusRegister::readRegister, 0,
                kReadyForDataBit, kLoadTimeoutUs, true, tPoller::kConditionAnySet, status);

   uint64_t writes = 0;
   const uint64_t words = size / 8;
   for (uint64_t i = 0; i < words; ++i)
   {
      QV_RETURN_IF_FATAL(status);
      const uint8_t* bytes = data + 8 * i;
      uint64_t word = 0;
      for (unsigned b = 0; b < 8; ++b)
      {
         word |= static_cast<uint64_t>(bytes[b]) << (8 * b);
      }
      core.FPGABusLoadingDataRegister.writeRegister(word, status, true);
      countWrite(writes, status);
   }
   for (uint64_t at = 8 * words; at < size; ++at)
   {
      QV_RETURN_IF_FATAL(status);
      core.FPGABusLoadingDataRegister8.writeRegister(data[at], status, true);
      countWrite(writes, status);
   }
   _poller.poll(core.FPGALoadStatusRegister, &tCoreMap::tFPGALoadStatusRegister::readRegister, 0,
                kLoadedBit, kLoadTimeoutUs, true, tPoller::kConditionAnySet, status);
}

}  // namespace wexeltools
