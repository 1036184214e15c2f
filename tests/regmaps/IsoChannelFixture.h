// The isolated-channel map as the isolated FPGA map places it on the board (base 0x1000, window
// start 0, 0x800 words), over a recording front-end accessor.
#pragma once

#include <cstdint>

#include <drevantSharedSource/statusCodes.h>
#include <qv5917_regMaps/Quelvar_QuelvarIsoChannelRegmap.h>
#include <qvbral/quarks/status/statusCodes.h>
#include <qvtest.h>

#include "RegisterFakes.h"

namespace regmaps_test
{

constexpr int64_t kRefused = nQVBRALS100::kStatusInvalidParameter;
constexpr int64_t kOutside = nQVBRALS100::kStatusOutOfWindow;
constexpr int64_t kNoRegister = nQVBRALS100::kStatusNotSupported;
constexpr int64_t kTooSmall = nQVBRALS100::kStatusBufferTooSmall;
constexpr int64_t kMailboxTimeout = drevantsharedsource::kStatusIsoRegNotReadyForNewAccess;
constexpr int64_t kNoResponse = drevantsharedsource::kStatusIsoRegNoReadResponse;

class IsoChannelTest : public qvtest::KernelHeapTest
{
protected:
   using tMap = qv5917_regmaps::tQuelvarIsoChannelRegmap;

   static constexpr uint32_t kBase = 0x1000;

   // The soft copy of the register named by a register or field ID.
   uint64_t softCopyOf(uint32_t id)
   {
      nQVBRALS100::tStatus status;
      uint64_t value = 0;
      map.get((id & 0x00FFFFFFu) | 0x80000000u, value, status, 0);
      EXPECT_EQ(status.getCode(), 0);
      return value;
   }
   // The record of the register named by a register or field ID.
   const arm::RegisterRecord& recordOf(uint32_t id)
   {
      const arm::MapDescription& d = map.getDescription();
      const uint32_t registerId = (id & 0x00FFFFFFu) | 0x80000000u;
      for (uint16_t i = 0; i < d.registerCount; ++i)
      {
         if (d.registers[i].id == registerId)
         {
            return map.getRecord(i);
         }
      }
      ADD_FAILURE() << "no register for ID " << id;
      return map.getRecord(0);
   }
   // An incoming status that already holds an error.
   static nQVBRALS100::tStatus failed()
   {
      nQVBRALS100::tStatus status;
      status.setCode(kMailboxTimeout, "qv5917_driver", "test", 1);
      return status;
   }

   // An incoming status that holds a warning.
   static nQVBRALS100::tStatus warned()
   {
      nQVBRALS100::tStatus status;
      status.setCode(kWarning, "qv5917_driver", "test", 1);
      return status;
   }
   static constexpr int64_t kWarning = 5;

   FakeFrontEnd port;
   tMap map{&port, kBase, 0, 0x800};
};

}  // namespace regmaps_test
