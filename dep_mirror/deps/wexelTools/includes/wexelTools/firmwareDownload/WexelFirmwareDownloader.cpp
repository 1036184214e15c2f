/*
 * Streams an image through the bridge's loader registers: it selects the port, announces the byte
 * count, starts the load, pushes the data and waits for completion. Data goes out as 64-bit words
 * followed by single bytes, with one countdown running across both loops to space the status
 * reads. The order is fixed, since the loader must know port and count before the start, and must
 * report ready before the first data write.
 */
#include <wexelTools/firmwareDownload/WexelFirmwareDownloader.h>

#include <yelt/safeCast.h>

namespace wexeltools
{

namespace
{

// The little-endian word of the eight image bytes at `bytes` (any alignment), in one load.
inline uint64_t littleEndianWord(const uint8_t* bytes)
{
   // The attributes let the compiler load from any address and alias the byte buffer; a plain
   // uint64_t pointer would make this cast undefined behaviour.
   typedef uint64_t __attribute__((may_alias, aligned(1))) tUnalignedWord;
   const uint64_t word = *reinterpret_cast<const tUnalignedWord*>(bytes);
#if __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
   // Both branches give the same value: bytes 01 02 03 04 05 06 07 08 become 0x0807060504030201.
   return __builtin_bswap64(word);
#else
   return word;
#endif
}

}  // namespace

WexelFirmwareLoader::WexelFirmwareLoader(tCoreMap* coreMap, uint64_t expectedFirmwareImageSize,
                                         uint8_t configurationPort)
    : _coreMap(coreMap),
      _expectedSize(expectedFirmwareImageSize),
      _configurationPort(configurationPort),
      _poller(kPollIntervalUs, kPollIntervalUs, static_cast<int32_t>(kStatusFirmwareLoadTimeout))
{
   QVSDBG_ASSERT_MSG(expectedFirmwareImageSize != 0, " Failed - An expected firmware size of 0 is invalid!");
}

void WexelFirmwareLoader::readStatusAfterWrites(uint64_t& untilStatusRead,
                                                nQVBRALS100::tStatus& status)
{
   untilStatusRead = kWritesPerStatusRead;
   _coreMap->FPGALoadStatusRegister.readRegister(status);
}

void WexelFirmwareLoader::load(const uint8_t* data, uint64_t size, nQVBRALS100::tStatus& status)
{
   QV_RETURN_IF_FATAL(status);
   tCoreMap& core = *_coreMap;
   core.ConfigurationActivePortRegister.writeDownloadPort(_configurationPort & 0x7, status, false);
   // The announced count comes from the expected size while the loops below run on `size`, so the
   // caller must pass equal values.
   core.FPGALoadingByteCountRegister.writeByteCount(yelt::assertCast<uint32_t>(_expectedSize),
                                                    status, false);
   // Forced, so that a repeated load writes the start bit even when the register object already
   // holds it as set.
   core.FPGALoadingControlRegister.writeStartLoading(true, status, true);
   _poller.poll(core.FPGALoadStatusRegister, &tCoreMap::tFPGALoadStatusRegister::readRegister, 0,
                kReadyForDataBit, kLoadTimeoutUs, true, tPoller::kConditionAnySet, status);
   QV_RETURN_IF_FATAL(status);

   // Words, then the tail bytes, counted together for the status reads. A write that fails
   // leaves the status fatal: the writes after it up to the next status read do nothing, and
   // the load stops there.
   tCoreMap::tFPGABusLoadingDataRegister& wordPort = core.FPGABusLoadingDataRegister;
   tCoreMap::tFPGABusLoadingDataRegister8& bytePort = core.FPGABusLoadingDataRegister8;
   uint64_t untilStatusRead = kWritesPerStatusRead;
   // For 1003 bytes this is 1000: 125 word writes, then 3 byte writes, with status reads after
   // writes 30, 60, 90 and 120.
   const uint64_t wordBytes = size - size % 8;
   for (uint64_t at = 0; at < wordBytes; at += 8)
   {
      wordPort.writeRegister(littleEndianWord(data + at), status, true);
      if (--untilStatusRead == 0)
      {
         readStatusAfterWrites(untilStatusRead, status);
         QV_RETURN_IF_FATAL(status);
      }
   }
   // The countdown carries over from the word loop and is not restarted here.
   for (uint64_t at = wordBytes; at < size; ++at)
   {
      bytePort.writeRegister(data[at], status, true);
      if (--untilStatusRead == 0)
      {
         readStatusAfterWrites(untilStatusRead, status);
         QV_RETURN_IF_FATAL(status);
      }
   }
   _poller.poll(core.FPGALoadStatusRegister, &tCoreMap::tFPGALoadStatusRegister::readRegister, 0,
                kLoadedBit, kLoadTimeoutUs, true, tPoller::kConditionAnySet, status);
}

}  // namespace wexeltools
