// Front-end accessor of the registers behind one port of the bridge chip (IO port 2, the
// isolation port). Each 32-bit access becomes a command word written to the port command
// register of the switched bus-interface module, with the data passing through its port data
// register:
//   bit 0 write, bit 1 read, bit 2 done (read back), bits 8-10 selector, bits 20-23 port,
//   bits 24-31 the register offset.
// A write does not wait for completion; a read polls the done bit with growing sleeps and
// fails with kStatusPortReadTimeout when it does not come within 100 ms.
//
// One access is a sequence on the shared command and data registers, so every access holds a
// recursive lock for its whole transaction. The lock is the owner's (the register-map set that
// builds the accessor): it also registers the bus-interface map and the port maps by name under
// that same lock, so a use by name (a raw write of the command or data register, a whole-map
// flush) cannot fall between the command and the data word of another thread's transaction.
// The same thread may enter again. A read sleeps while it polls: not for interrupt or DPC
// context.
#pragma once

#include <stdint.h>

#include <drevantSharedSource/frontEndAccessors/FrontEndAccessorInterface.h>
#include <qvbral/quarks/synchronization/synchronization.h>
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

   // Neither the map nor the lock is owned: the lock is created by the caller, who keeps it
   // alive as long as the accessor and destroys it afterwards. The selector must fit in 8 bits
   // (only its low 3 bits reach the command word).
   TMX9PortAccessor(tBusInterfaceMap* busInterfaceMap, uint8_t port, uint32_t selector,
                    nQVBRAL000::tMutex& transactionLock);
   ~TMX9PortAccessor() override;

   void write32(uint32_t offset, uint32_t value, nQVBRALS100::tStatus& status) override;
   uint32_t read32(uint32_t offset, nQVBRALS100::tStatus& status) override;
   virtual void unsupportedOperation(nQVBRALS100::tStatus& status);

   // The lock of the transactions.
   nQVBRAL000::tMutex& getMutex() { return _transactionLock; }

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
   nQVBRAL000::tMutex& _transactionLock;
};

}  // namespace wexeltools
