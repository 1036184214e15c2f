// IO port 2 of the bridge chip, reached through its register map (whose accessor is the
// timing-chip port accessor). The non-isolated FPGA's download disables the port around the
// download and enables it again afterwards.
//
//   disable: control/status bit 0 set (always written), then wait until (value & 0x81) == 0x01;
//   enable:  register 0xC bits 1:0 = 2 (always written); the serializer control fields (one
//            write if changed); control/status bit 2 and bit 1 from the object, bit 0 clear (one
//            write if changed); then wait until (value & 0x81) == 0x80;
//   isReady: bit 7 of a fresh read of the control/status register.
// The waits poll every 1 us (sleeping) for at most 500 ms and fail with kStatusIOPortTimeout.
// Every operation returns at once when the status already holds an error.
#pragma once

#include <stdint.h>

#include <qvbral/quarks/status/status.h>
#include <wexelTools/armgen/IOPort2RegMap.h>

namespace wexeltools
{

class IOPort2
{
public:
   typedef tIOPort2RegMapWithOffset<0u> tIOPort2Map;

   static constexpr uint32_t kStateMask = 0x81;
   static constexpr uint32_t kDisabledState = 0x01;
   static constexpr uint32_t kReadyState = 0x80;
   static constexpr uint64_t kTimeoutUs = 500000;
   static constexpr uint64_t kPollIntervalUs = 1;
   static constexpr uint8_t kControl0CValue = 2;

   // The map is not owned.
   IOPort2(tIOPort2Map* map, uint8_t serializerField8, uint8_t serializerField16,
           uint8_t serializerField24, nIOPort2RegMap::IoPort2PllRange_t pllRange,
           uint8_t serializerField0, bool controlBit2, bool controlBit1);
   virtual ~IOPort2();

   virtual void enable(nQVBRALS100::tStatus& status);
   virtual void disable(nQVBRALS100::tStatus& status);
   virtual bool isReady(nQVBRALS100::tStatus& status);

private:
   void waitForState(uint32_t state, nQVBRALS100::tStatus& status);

   tIOPort2Map* _map;
   uint8_t _serializerField8;
   uint8_t _serializerField16;
   uint8_t _serializerField24;
   nIOPort2RegMap::IoPort2PllRange_t _pllRange;
   uint8_t _serializerField0;
   bool _controlBit2;
   bool _controlBit1;

   IOPort2(const IOPort2&) = delete;
   IOPort2& operator=(const IOPort2&) = delete;
};

// An IO port 2 whose settings are template arguments, in the order of the constructor's.
template <uint8_t kSerializerField8, uint8_t kSerializerField16, uint8_t kSerializerField24,
          nIOPort2RegMap::IoPort2PllRange_t kPllRange, uint8_t kSerializerField0,
          bool kControlBit2, bool kControlBit1>
class IOPort2Template : public IOPort2
{
public:
   explicit IOPort2Template(tIOPort2Map* map)
       : IOPort2(map, kSerializerField8, kSerializerField16, kSerializerField24, kPllRange,
                 kSerializerField0, kControlBit2, kControlBit1)
   {
   }
};

}  // namespace wexeltools
