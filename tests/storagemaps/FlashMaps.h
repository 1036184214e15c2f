// The board's storage-map set over a memory window holding a flash image, with its
// dispatcher and the channel's calibration-map record, as the level-3 task builds them.
#pragma once

#include <memory>
#include <vector>

#include <flashimage/flash_image.h>
#include <qv5917_driver_codegen/QuelvarStorageMaps.h>
#include <storageMapGenerator/StorageMapDispatcher.h>
#include <tavik_shared/ChannelCalibrationStorageMaps.h>

#include "MemoryWindow.h"

namespace storagemaps_test
{

using qv5917_storagemaps::QuelvarStorageMaps;

struct FlashMaps
{
   explicit FlashMaps(const std::vector<uint8_t>& image) : window(image.size())
   {
      window.soft = image;
      window.device = image;
      tStatus status;
      maps = std::make_unique<QuelvarStorageMaps>(&window, dispatcher.get(), status);
      EXPECT_TRUE(status.isSuccess());
      calibration = {&maps->getDefaultCalibrationChannel0(),
                     &maps->getFactoryCalibrationChannel0(),
                     &maps->getExternalCalibrationChannel0(),
                     &maps->getSelfCalibrationChannel0(),
                     QuelvarStorageMaps::kCalibrationHighestVersion,
                     QuelvarStorageMaps::kCalibrationLowestVersion};
   }
   ~FlashMaps()
   {
      maps.reset();
      dispatcher.reset();
   }

   // The map named name (of the set).
   storagemap::StorageMapCommon& map(const std::string& name)
   {
      for (uint32_t i = 0; i < QuelvarStorageMaps::kNumberOfMaps; ++i)
      {
         if (name == QuelvarStorageMaps::getLayout(i).name)
         {
            return maps->getMap(i);
         }
      }
      throw std::logic_error("no map " + name);
   }

   // Offsets of the window reads since the last clear, as [first, last] of all of them.
   std::pair<uint64_t, uint64_t> readSpan() const
   {
      uint64_t first = UINT64_MAX;
      uint64_t last = 0;
      for (const MemoryWindow::Call& c : window.log)
      {
         if (c.kind == 'g')
         {
            first = std::min(first, c.offset);
            last = std::max(last, c.offset + c.size - 1);
         }
      }
      return {first, last};
   }

   MemoryWindow window;
   std::unique_ptr<storagemap::StorageMapDispatcher> dispatcher =
       std::make_unique<storagemap::StorageMapDispatcher>();
   std::unique_ptr<QuelvarStorageMaps> maps;
   tavik_shared::ChannelCalibrationStorageMaps calibration{};
};

}  // namespace storagemaps_test
