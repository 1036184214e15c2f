// The register-write helper of a route programmer: writes one word at once to a register ID
// of the non-isolated FPGA map, the isolated FPGA map or one of the isolated-channel maps,
// through the register-map contract's write (write-through, field offset 0).
#pragma once

#include <stdint.h>

#include <qvbral/quarks/status/status.h>
#include <qvsdbg/qvsdbg.h>

namespace tavik_shared
{

// Which map a route programmer writes.
enum RouteProgrammerRegmapSelection : uint32_t
{
   kRouteProgrammerRegmapNone = 0,
   kRouteProgrammerRegmapNisoFpga = 1,
   kRouteProgrammerRegmapIsoFpga = 2,
   kRouteProgrammerRegmapIsoChannel = 3,  // the channel map at the index
};

template <class tNisoFpgaRegMap, class tIsoFpgaRegMap, class tIsoChannelRegMap,
          uint32_t kChannelCount>
class RouteProgrammerHelper
{
public:
   // The maps are borrowed; isoChannelRegMaps holds kChannelCount pointers (copied).
   RouteProgrammerHelper(tNisoFpgaRegMap* nisoFpgaRegMap, tIsoFpgaRegMap* isoFpgaRegMap,
                         tIsoChannelRegMap* const* isoChannelRegMaps)
       : _nisoFpgaRegMap(nisoFpgaRegMap), _isoFpgaRegMap(isoFpgaRegMap)
   {
      for (uint32_t channel = 0; channel < kChannelCount; ++channel)
      {
         _isoChannelRegMaps[channel] = isoChannelRegMaps[channel];
      }
   }

   // Writes word to registerId of the selected map; selection 0 writes nothing. An unknown
   // selection or a channel index outside the array is a programming error (assertion).
   void writeRegisterAndValue(uint32_t selection, uint32_t registerId, int32_t index,
                              uint32_t word, nQVBRALS100::tStatus& status)
   {
      QV_RETURN_IF_FATAL(status);
      switch (selection)
      {
         case kRouteProgrammerRegmapNone:
            return;
         case kRouteProgrammerRegmapNisoFpga:
            _nisoFpgaRegMap->write(registerId, word, true, status, 0);
            return;
         case kRouteProgrammerRegmapIsoFpga:
            _isoFpgaRegMap->write(registerId, word, true, status, 0);
            return;
         case kRouteProgrammerRegmapIsoChannel:
            QVSDBG_ASSERT_MSG(index >= 0 && static_cast<uint32_t>(index) < kChannelCount,
                              "isolated-channel index outside the channel maps");
            _isoChannelRegMaps[index]->write(registerId, word, true, status, 0);
            return;
         default:
            QVSDBG_ASSERT_MSG(false, "unknown RouteProgrammerRegmapSelection");
            return;
      }
   }

private:
   tNisoFpgaRegMap* _nisoFpgaRegMap;
   tIsoFpgaRegMap* _isoFpgaRegMap;
   tIsoChannelRegMap* _isoChannelRegMaps[kChannelCount];

   RouteProgrammerHelper(const RouteProgrammerHelper&) = delete;
   RouteProgrammerHelper& operator=(const RouteProgrammerHelper&) = delete;
};

}  // namespace tavik_shared
