// Download of the non-isolated FPGA's image: IO port 2 of the bridge is disabled around the
// download through the inner downloader, then the bus-interface route is set.
//
// download(image):
//   0. the inner downloader's check of the image's target and size, before anything is
//      written: a wrong image leaves IO port 2 as it was;
//   1. IO port 2 disable; 2. the inner download; 3. IO port 2 enable;
//   4. when all succeeded: route-define bits 10:8 = routeSelector, bits 23:20 = routePort,
//      other bits kept, one write if changed.
#pragma once

#include <stdint.h>

#include <wexelTools/armgen/SwitchedWexelBimRegMap.h>
#include <wexelTools/firmwareDownload/IOPort2.h>
#include <wexelTools/firmwareDownload/WexelFirmwareDownloader.h>

namespace wexeltools
{

template <typename TTarget>
class WexelPortAwareFirmwareDownloaderImpl : public FirmwareDownloaderInterface<TTarget>
{
public:
   typedef tSwitchedWexelBimRegMapWithOffset<0u> tBusInterfaceMap;

   static constexpr uint32_t kRouteSelectorShift = 8;
   static constexpr uint32_t kRouteSelectorMask = 0x7;
   static constexpr uint32_t kRoutePortShift = 20;
   static constexpr uint32_t kRoutePortMask = 0xF;

   // Nothing is owned.
   WexelPortAwareFirmwareDownloaderImpl(IOPort2* ioPort, tBusInterfaceMap* busInterfaceMap,
                                        uint8_t routeSelector, uint8_t routePort,
                                        WexelFirmwareDownloader<TTarget>* downloader)
       : _ioPort(ioPort),
         _busInterfaceMap(busInterfaceMap),
         _routeSelector(routeSelector),
         _routePort(routePort),
         _downloader(downloader)
   {
   }

   void download(const dravk::FirmwareInterface<TTarget>& image,
                 nQVBRALS100::tStatus& status) override
   {
      _downloader->checkImage(image, status);
      _ioPort->disable(status);
      _downloader->download(image, status);
      _ioPort->enable(status);
      QV_RETURN_IF_FATAL(status);
      typename tBusInterfaceMap::tRouteDefineReg& route = _busInterfaceMap->RouteDefineReg;
      uint32_t value = route.getRegister();
      value &= ~((kRouteSelectorMask << kRouteSelectorShift) | (kRoutePortMask << kRoutePortShift));
      value |= (static_cast<uint32_t>(_routeSelector) & kRouteSelectorMask) << kRouteSelectorShift;
      value |= (static_cast<uint32_t>(_routePort) & kRoutePortMask) << kRoutePortShift;
      route.setRegister(value);
      route.flush(status, false);
   }

private:
   IOPort2* _ioPort;
   tBusInterfaceMap* _busInterfaceMap;
   uint8_t _routeSelector;
   uint8_t _routePort;
   WexelFirmwareDownloader<TTarget>* _downloader;
};

// The port-aware downloader with its inner downloader held by value.
template <typename TTarget>
class WexelPortAwareFirmwareDownloader : public FirmwareDownloaderInterface<TTarget>
{
public:
   typedef typename WexelPortAwareFirmwareDownloaderImpl<TTarget>::tBusInterfaceMap
       tBusInterfaceMap;
   typedef typename WexelFirmwareDownloader<TTarget>::tCoreMap tCoreMap;

   WexelPortAwareFirmwareDownloader(IOPort2* ioPort, tBusInterfaceMap* busInterfaceMap,
                                    uint8_t routeSelector, uint8_t routePort, tCoreMap* coreMap,
                                    TTarget target, uint64_t expectedSize,
                                    uint8_t configurationPort)
       : _downloader(coreMap, target, expectedSize, configurationPort),
         _impl(ioPort, busInterfaceMap, routeSelector, routePort, &_downloader)
   {
   }

   void download(const dravk::FirmwareInterface<TTarget>& image,
                 nQVBRALS100::tStatus& status) override
   {
      _impl.download(image, status);
   }

private:
   WexelFirmwareDownloader<TTarget> _downloader;
   WexelPortAwareFirmwareDownloaderImpl<TTarget> _impl;
};

template <uint8_t kRouteSelector, uint8_t kRoutePort, typename TTarget, TTarget kTarget,
          const uint64_t& kExpectedSize, uint8_t kConfigurationPort>
class WexelPortAwareFirmwareDownloaderTemplate : public WexelPortAwareFirmwareDownloader<TTarget>
{
public:
   typedef WexelPortAwareFirmwareDownloader<TTarget> tBase;

   WexelPortAwareFirmwareDownloaderTemplate(IOPort2* ioPort,
                                            typename tBase::tBusInterfaceMap* busInterfaceMap,
                                            typename tBase::tCoreMap* coreMap)
       : tBase(ioPort, busInterfaceMap, kRouteSelector, kRoutePort, coreMap, kTarget,
               kExpectedSize, kConfigurationPort)
   {
   }
};

}  // namespace wexeltools
