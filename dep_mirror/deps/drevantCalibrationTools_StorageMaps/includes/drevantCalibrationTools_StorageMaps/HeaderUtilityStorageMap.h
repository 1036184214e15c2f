// An adapter over a calibration header map: its password, its comments and its flush, each
// forwarded unchanged. The header map is not owned.
#pragma once

#include <drevantCalibrationTools_StorageMaps/HeaderStorageMap.h>
#include <qvbral/quarks/status/status.h>
#include <storageMapGenerator/storageMapTypes.h>

namespace drevantcalibrationtools
{

class HeaderUtilityStorageMap
{
public:
   explicit HeaderUtilityStorageMap(HeaderStorageMap* header) : _header(header) {}
   virtual ~HeaderUtilityStorageMap() {}

   virtual void setPassword(const storagemap::String& value, nQVBRALS100::tStatus& status)
   {
      _header->setPassword(value, status);
   }
   virtual void getPassword(storagemap::String& value, nQVBRALS100::tStatus& status)
   {
      _header->getPassword(value, status);
   }
   virtual void setComments(const storagemap::String& value, nQVBRALS100::tStatus& status)
   {
      _header->setComments(value, status);
   }
   virtual void getComments(storagemap::String& value, nQVBRALS100::tStatus& status)
   {
      _header->getComments(value, status);
   }
   virtual void flush(bool force, nQVBRALS100::tStatus& status) { _header->flush(force, status); }

private:
   HeaderStorageMap* _header;

   HeaderUtilityStorageMap(const HeaderUtilityStorageMap&) = delete;
   HeaderUtilityStorageMap& operator=(const HeaderUtilityStorageMap&) = delete;
};

}  // namespace drevantcalibrationtools
