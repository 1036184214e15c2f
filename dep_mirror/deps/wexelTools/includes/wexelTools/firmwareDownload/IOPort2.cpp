/*
 * Takes the bridge's port down and brings it up again, each time by writing register fields and
 * then polling until the hardware reports the new state. The settings given at construction stay
 * in the object and reach the registers only in enable, so a disable and enable pair restores the
 * same configuration. Errors travel in the caller's status, and no lock is taken here.
 */
#include <wexelTools/firmwareDownload/IOPort2.h>

#include <qvbral/quarks/time/time.h>
#include <wexelTools/statusCodes.h>
#include <yelt/poller/Poller.h>

namespace wexeltools
{

namespace
{

typedef yelt::Poller<
    nQVBRAL000::tTimeout<nQVBRAL000::tTimeWasterSleep, nQVBRAL000::tTimebasePrecise>, uint32_t>
    tPoller;

}  // namespace

IOPort2::IOPort2(tIOPort2Map* map, uint8_t serializerField8, uint8_t serializerField16,
                 uint8_t serializerField24, nIOPort2RegMap::IoPort2PllRange_t pllRange,
                 uint8_t serializerField0, bool controlBit2, bool controlBit1)
    : _map(map),
      _serializerField8(serializerField8),
      _serializerField16(serializerField16),
      _serializerField24(serializerField24),
      _pllRange(pllRange),
      _serializerField0(serializerField0),
      _controlBit2(controlBit2),
      _controlBit1(controlBit1)
{
}

IOPort2::~IOPort2() {}

// Compares only the bits under kStateMask: while waiting for 0x80, a read of 0x86 passes because
// 0x86 & 0x81 is 0x80, but 0x81 keeps the wait going.
void IOPort2::waitForState(uint32_t state, nQVBRALS100::tStatus& status)
{
   tPoller poller(kPollIntervalUs, kPollIntervalUs, static_cast<int32_t>(kStatusIOPortTimeout));
   poller.poll(_map->IoPort2ControlStatusRegister,
               &tIOPort2Map::tIoPort2ControlStatusRegister::readRegister, state, kStateMask,
               kTimeoutUs, true, tPoller::kConditionEqual, status);
}

void IOPort2::disable(nQVBRALS100::tStatus& status)
{
   QV_RETURN_IF_FATAL(status);
   tIOPort2Map::tIoPort2ControlStatusRegister& control = _map->IoPort2ControlStatusRegister;
   control.setControlBit0(true);
   control.flush(status, true);
   waitForState(kDisabledState, status);
}

void IOPort2::enable(nQVBRALS100::tStatus& status)
{
   QV_RETURN_IF_FATAL(status);
   _map->IoPort2ControlReg0C.setControl0C(kControl0CValue);
   _map->IoPort2ControlReg0C.flush(status, true);

   tIOPort2Map::tIoPort2SerializerControlReg& serializer = _map->IoPort2SerializerControlReg;
   // Each mask is as wide as its field, so an oversized setting cannot spill into a neighbouring
   // one: bits 8 to 14 take seven bits, and 0xFF becomes 0x7F.
   serializer.setSerializer8To14(_serializerField8 & 0x7F);
   serializer.setSerializer16To22(_serializerField16 & 0x7F);
   serializer.setSerializer24To29(_serializerField24 & 0x3F);
   serializer.setPllRange(static_cast<nIOPort2RegMap::IoPort2PllRange_t>(_pllRange & 0x7));
   serializer.setSerializer0To1(_serializerField0 & 0x3);
   serializer.flush(status, false);

   // The three bits are staged first and go out in one flush, after the serializer fields, so the
   // port is released with its configuration already in place.
   tIOPort2Map::tIoPort2ControlStatusRegister& control = _map->IoPort2ControlStatusRegister;
   control.setControlBit2(_controlBit2);
   control.setControlBit1(_controlBit1);
   control.setControlBit0(false);
   control.flush(status, false);
   waitForState(kReadyState, status);
}

bool IOPort2::isReady(nQVBRALS100::tStatus& status)
{
   QV_RETURN_VALUE_IF_FATAL(status, false);
   // Tests less than enable waits for: a value of 0x81 counts as ready here although bit 0 is
   // still set.
   return (_map->IoPort2ControlStatusRegister.readRegister(status) & kReadyState) != 0;
}

}  // namespace wexeltools
