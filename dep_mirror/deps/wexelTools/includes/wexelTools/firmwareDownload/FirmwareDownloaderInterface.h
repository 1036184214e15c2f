// One way of putting a firmware image into its device.
#pragma once

#include <dravk_Utilities/firmwareDownload/LZ4CompressedFirmware.h>
#include <qvbral/quarks/status/status.h>

namespace wexeltools
{

template <typename TTarget>
class FirmwareDownloaderInterface
{
public:
   virtual ~FirmwareDownloaderInterface() {}
   // Returns at once when the status already holds an error.
   virtual void download(const dravk::FirmwareInterface<TTarget>& image,
                         nQVBRALS100::tStatus& status) = 0;
};

}  // namespace wexeltools
