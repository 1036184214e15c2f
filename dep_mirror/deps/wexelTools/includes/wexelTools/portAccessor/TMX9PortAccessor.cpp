/*
 * Turns 32-bit register accesses into exchanges of a command word and a data word with the
 * bus-interface map. read32 and write32 each take the transaction lock and share issueCommand,
 * which builds the command word. The order depends on the direction: a write places its data
 * before the command, a read fetches its data after the done bit. A fatal status ends a
 * transaction before its next step.
 */
#include <wexelTools/portAccessor/TMX9PortAccessor.h>

#include <qvbral/quarks/time/time.h>
#include <qvsdbg/numeric_cast.h>
#include <yelt/poller/Poller.h>

namespace wexeltools
{

namespace
{

const char* const kSourceUnit =
    "dep_mirror/deps/wexelTools/includes/wexelTools/portAccessor/TMX9PortAccessor";

typedef yelt::Poller<
    nQVBRAL000::tTimeout<nQVBRAL000::tTimeWasterSleep, nQVBRAL000::tTimebasePrecise>, uint32_t>
    tSleepingPoller;

constexpr uint32_t kDoneBit = 0x4u;

}  // namespace

TMX9PortAccessor::TMX9PortAccessor(tBusInterfaceMap* busInterfaceMap, uint8_t port,
                                   uint32_t selector, nQVBRAL000::tMutex& transactionLock)
    : _busInterfaceMap(busInterfaceMap),
      _port(port),
      _selector(selector),
      _transactionLock(transactionLock)
{
}

TMX9PortAccessor::~TMX9PortAccessor() {}

void TMX9PortAccessor::issueCommand(Direction direction, uint32_t offset,
                                    nQVBRALS100::tStatus& status)
{
   QV_RETURN_IF_FATAL(status);
   tBusInterfaceMap::tConfigControlReg& command = _busInterfaceMap->ConfigControlReg;
   // Starting from zero keeps fields of an earlier command out of this one. A write to port 2,
   // selector 1, offset 0x10 gives 0x10200101.
   command.setRegister(0);
   command.setWriteCommand(direction == kDirectionWrite);
   command.setReadCommand(direction == kDirectionRead);
   command.setSelector(static_cast<uint8_t>(qvsdbg::numeric_cast<uint8_t>(_selector) & 0x7u));
   command.setPort(static_cast<uint8_t>(_port & 0xFu));
   command.setRegisterOffset(qvsdbg::numeric_cast<uint8_t>(offset));
   // A new command always differs from the previous one, whose command bits the flush
   // cleared, so it is written; the keep mask then clears bits 0-1 again.
   command.flush(status, false);
}

void TMX9PortAccessor::write32(uint32_t offset, uint32_t value, nQVBRALS100::tStatus& status)
{
   QV_RETURN_IF_FATAL(status);
   nQVBRAL000::tMutexGuard lock(_transactionLock);
   tBusInterfaceMap::tConfigDataReg& data = _busInterfaceMap->ConfigDataReg;
   data.setRegister(value);
   // The data word must be in place before the command that consumes it. If this flush fails,
   // issueCommand returns at its status check and sends nothing.
   data.flush(status, false);
   issueCommand(kDirectionWrite, offset, status);
}

uint32_t TMX9PortAccessor::read32(uint32_t offset, nQVBRALS100::tStatus& status)
{
   // All ones can also be a genuine register value, so callers must detect failure through the
   // status.
   QV_RETURN_VALUE_IF_FATAL(status, 0xFFFFFFFFu);
   nQVBRAL000::tMutexGuard lock(_transactionLock);
   issueCommand(kDirectionRead, offset, status);
   QV_RETURN_VALUE_IF_FATAL(status, 0xFFFFFFFFu);
   tSleepingPoller poller(kPollInitialIntervalUs, kPollMaximumIntervalUs, kReadTimeoutCode);
   // Mask and expected value are both the done bit, so the other command bits do not affect the
   // wait.
   poller.poll(_busInterfaceMap->ConfigControlReg,
               &tBusInterfaceMap::tConfigControlReg::readRegister, kDoneBit, kDoneBit,
               kPollTimeoutUs, true, tSleepingPoller::kConditionAllSet, status);
   tBusInterfaceMap::tConfigDataReg& data = _busInterfaceMap->ConfigDataReg;
   QV_RETURN_VALUE_IF_FATAL(status, data.getRegister());
   return data.readRegister(status);
}

void TMX9PortAccessor::unsupportedOperation(nQVBRALS100::tStatus& status)
{
   status.setCode(kUnsupportedOperationCode, QVSDBG_COMPONENT_NAME, kSourceUnit, 82);
}

}  // namespace wexeltools
