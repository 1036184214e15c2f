// Front-end accessor of the registers behind one port of the bridge chip (IO port 2, the
// isolation port). Each 32-bit access becomes a command word written to the port command
// register of the switched bus-interface module, with the data passing through its port data
// register:
//   bit 0 write, bit 1 read, bit 2 done (read back), bits 8-10 selector, bits 20-23 port,
//   bits 24-31 the register offset.
// A write does not wait for completion; a read polls the done bit with growing sleeps and
// fails with kStatusPortReadTimeout when it does not come within 100 ms.
//
// The accessor takes no lock: one access is a sequence on shared bus-interface registers,
// so its callers must not let two accesses overlap.
#pragma once

#include <stdint.h>

#include <drevantSharedSource/frontEndAccessors/FrontEndAccessorInterface.h>
#include <wexelTools/armgen/SwitchedWexelBimRegMap.h>
#include <wexelTools/statusCodes.h>

namespace wexeltools
{

class TMX9PortAccessor : public drevantsharedsource::FrontEndAccessorInterface
{
public:
   typedef tSwitchedWexelBimRegMapWithOffset<0u> tBusInterfaceMap;

   static constexpr int32_t kReadTimeoutCode = kStatusPortReadTimeout;
   static constexpr int32_t kUnsupportedOperationCode = kStatusDirectionNotAllowed;
   static constexpr uint64_t kPollInitialIntervalUs = 10;
   static constexpr uint64_t kPollMaximumIntervalUs = 100;
   static constexpr uint64_t kPollTimeoutUs = 100000;

   // The map is not owned. The selector must fit in 8 bits (only its low 3 bits reach the
   // command word).
   TMX9PortAccessor(tBusInterfaceMap* busInterfaceMap, uint8_t port, uint32_t selector);
   ~TMX9PortAccessor() override;

   void write32(uint32_t offset, uint32_t value, nQVBRALS100::tStatus& status) override;
   uint32_t read32(uint32_t offset, nQVBRALS100::tStatus& status) override;
   virtual void unsupportedOperation(nQVBRALS100::tStatus& status);

private:
   enum Direction : uint32_t
   {
      kDirectionRead = 0,
      kDirectionWrite = 1,
   };

   void issueCommand(Direction direction, uint32_t offset, nQVBRALS100::tStatus& status);

   tBusInterfaceMap* _busInterfaceMap;
   uint8_t _port;
   uint32_t _selector;
};

}  // namespace wexeltools
