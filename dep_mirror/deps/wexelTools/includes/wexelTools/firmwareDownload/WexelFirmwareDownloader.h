// Download of an FPGA image through the bridge chip's FPGA loader: the host streams the image
// into the loader's data register and the bridge drives it out of one configuration port.
//
// download(image):
//   1. the image's target must be the downloader's (else kStatusFirmwareTargetMismatch) and its
//      size exactly the expected size (else kStatusFirmwareSizeMismatch); no register is
//      written before both hold;
//   2. active configuration port (bits 10:8) and byte count, each written only if changed;
//   3. start bit of the loading control, always written; wait for load status bit 2;
//   4. size / 8 single 64-bit writes of the image's little-endian words, then one 8-bit write
//      per remaining byte; after every 30th write (words and bytes counted together) one read
//      of the load status (its value is not used);
//   5. wait for load status bit 5.
// Both waits poll every 1 us (sleeping) for at most 500 ms and fail with
// kStatusFirmwareLoadTimeout. Nothing is rolled back after a failure.
#pragma once

#include <stdint.h>

#include <qvbral/quarks/time/time.h>
#include <qvsdbg/qvsdbg.h>
#include <wexelTools/armgen/WEXEL.h>
#include <wexelTools/firmwareDownload/FirmwareDownloaderInterface.h>
#include <wexelTools/statusCodes.h>
#include <yelt/poller/Poller.h>

namespace wexeltools
{

// The part of the downloader that does not depend on the target type.
class WexelFirmwareLoader
{
public:
   typedef tWEXELWithOffset<0u> tCoreMap;
   typedef yelt::Poller<
       nQVBRAL000::tTimeout<nQVBRAL000::tTimeWasterSleep, nQVBRAL000::tTimebasePrecise>,
       uint32_t>
       tPoller;

   static constexpr uint32_t kReadyForDataBit = 0x4;
   static constexpr uint32_t kLoadedBit = 0x20;
   static constexpr uint64_t kLoadTimeoutUs = 500000;
   static constexpr uint64_t kPollIntervalUs = 1;
   // The load status is read once per this many data writes.
   static constexpr uint64_t kWritesPerStatusRead = 30;

   // expectedSize must not be 0 (asserted).
   WexelFirmwareLoader(tCoreMap* coreMap, uint64_t expectedSize, uint8_t configurationPort);

   uint64_t getExpectedSize() const { return _expectedSize; }
   // Steps 2 to 5 for `size` bytes at `data` (the caller checked the size).
   void load(const uint8_t* data, uint64_t size, nQVBRALS100::tStatus& status);

private:
   // The status read after a run of kWritesPerStatusRead data writes; restarts the count.
   void readStatusAfterWrites(uint64_t& untilStatusRead, nQVBRALS100::tStatus& status);

   tCoreMap* _coreMap;
   uint64_t _expectedSize;
   uint8_t _configurationPort;
   tPoller _poller;
};

template <typename TTarget>
class WexelFirmwareDownloader : public FirmwareDownloaderInterface<TTarget>
{
public:
   typedef WexelFirmwareLoader::tCoreMap tCoreMap;

   WexelFirmwareDownloader(tCoreMap* coreMap, TTarget target, uint64_t expectedSize,
                           uint8_t configurationPort)
       : _target(target), _loader(coreMap, expectedSize, configurationPort)
   {
   }

   // Step 1 alone: whether the image is one this downloader takes (status set if not).
   void checkImage(const dravk::FirmwareInterface<TTarget>& image, nQVBRALS100::tStatus& status)
   {
      QV_RETURN_IF_FATAL(status);
      if (image.getTarget() != _target)
      {
         QV_SET_STATUS(status, kStatusFirmwareTargetMismatch);
      }
      else if (image.size() != _loader.getExpectedSize())
      {
         QV_SET_STATUS(status, kStatusFirmwareSizeMismatch);
      }
   }

   void download(const dravk::FirmwareInterface<TTarget>& image,
                 nQVBRALS100::tStatus& status) override
   {
      checkImage(image, status);
      QV_RETURN_IF_FATAL(status);
      _loader.load(image.data(), image.size(), status);
   }

private:
   TTarget _target;
   WexelFirmwareLoader _loader;
};

// A downloader whose target, expected size (an embedded image's size object, read at
// construction) and configuration port are template arguments.
template <typename TTarget, TTarget kTarget, const uint64_t& kExpectedSize,
          uint8_t kConfigurationPort>
class WexelFirmwareDownloaderTemplate : public WexelFirmwareDownloader<TTarget>
{
public:
   explicit WexelFirmwareDownloaderTemplate(typename WexelFirmwareDownloader<TTarget>::tCoreMap*
                                                coreMap)
       : WexelFirmwareDownloader<TTarget>(coreMap, kTarget, kExpectedSize, kConfigurationPort)
   {
   }
};

}  // namespace wexeltools
