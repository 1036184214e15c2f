/*
 * Programs, forces, acknowledges and polls interrupt sources through registers of the isolated
 * FPGA map. A source is configured first, which ties it to an address and a priority, and can then
 * be forced and polled. The writes that change a field start from the register's soft copy, so the
 * mutex keeps two callers from overwriting each other's bits.
 */
#include <qv5917_driver/controllers/InterruptGeneratorController.h>

#include <qvsdbg/qvsdbg.h>

namespace qv5917_driver
{

namespace
{

// tIsoInterruptConfigReg: the source number and its priority level.
constexpr uint32_t kConfigSourceMask = 0x7u;
// The priority sits directly above the source field and its spare bit: source 2 with level 4 gives
// 0x42.
constexpr uint32_t kConfigPriorityShift = 4;
constexpr uint32_t kConfigPriorityMask = 0x7u << kConfigPriorityShift;
// tInterruptControlReg: the pulse that takes a configuration.
constexpr uint32_t kControlConfigurePulse = 1u << 0;
// tInterruptForcingReg and tInterruptHandledReg: a source number in bits 0-3.
constexpr uint32_t kSourceFieldMask = 0xFu;
// tInterruptStatusReg: the pending bits examined.
constexpr uint32_t kPendingMask = 0xFFFFu;

}  // namespace

InterruptGeneratorController::InterruptGeneratorController(
    qv5917_regmaps::tQuelvarIsoFpgaRegMap& isoFpgaRegMap_, nQVBRALS100::tStatus& status)
    : isoFpgaRegMap(isoFpgaRegMap_)
{
   mutex.create(status);
}

InterruptGeneratorController::~InterruptGeneratorController()
{
   mutex.destroy();
}

void InterruptGeneratorController::configureInterruptSource(uint32_t source,
                                                            uint32_t localRAMAddress,
                                                            nQVBRALS100::tStatus& status)
{
   QV_RETURN_IF_FATAL(status);
   // The source also indexes kPriorityLevels below, so it must stay under 6.
   QVSDBG_ASSERT_MSG(source < kSourceCount, " Invalid interrupt source specified");
   nQVBRAL000::tMutexGuard lock(mutex);
   // Address and configuration must both be in place before the pulse takes them; the status
   // checks in between stop the sequence, so a failed write is never followed by the pulse.
   isoFpgaRegMap.IsoInterruptAddressReg.writeRegister(localRAMAddress, status, true);
   QV_RETURN_IF_FATAL(status);
   auto& config = isoFpgaRegMap.IsoInterruptConfigReg;
   // Both fields are cleared first, since OR alone would mix old and new: level 4 over level 1
   // would read as 5.
   const uint32_t kept = config.getRegister() & ~(kConfigSourceMask | kConfigPriorityMask);
   config.writeRegister(kept | source | (kPriorityLevels[source] << kConfigPriorityShift), status,
                        true);
   QV_RETURN_IF_FATAL(status);
   auto& control = isoFpgaRegMap.IsoChannel.InterruptControlReg;
   control.writeRegister(control.getRegister() | kControlConfigurePulse, status, true);
}

void InterruptGeneratorController::forceInterrupt(uint32_t source, nQVBRALS100::tStatus& status)
{
   QV_RETURN_IF_FATAL(status);
   nQVBRAL000::tMutexGuard lock(mutex);
   auto& forcing = isoFpgaRegMap.IsoChannel.InterruptForcingReg;
   // The forced write matters when the same source is raised twice in a row, because the value
   // then equals the soft copy.
   forcing.writeRegister((forcing.getRegister() & ~kSourceFieldMask) | (source & kSourceFieldMask),
                         status, true);
}

void InterruptGeneratorController::acknowledgeInterrupt(uint32_t value,
                                                        nQVBRALS100::tStatus& status)
{
   QV_RETURN_IF_FATAL(status);
   nQVBRAL000::tMutexGuard lock(mutex);
   auto& handled = isoFpgaRegMap.IsoChannel.InterruptHandledReg;
   handled.writeRegister((handled.getRegister() & ~kSourceFieldMask) | (value & kSourceFieldMask),
                         status, true);
}

bool InterruptGeneratorController::isInterruptPending(uint32_t source,
                                                      nQVBRALS100::tStatus& status)
{
   QV_RETURN_VALUE_IF_FATAL(status, false);
   nQVBRAL000::tMutexGuard lock(mutex);
   auto& pending = isoFpgaRegMap.IsoChannel.InterruptStatusReg;
   (void)pending.readRegister(status);
   // Source 3 tests bit 0x8.
   return (pending.getRegister() & kPendingMask & (1u << source)) != 0;
}

}  // namespace qv5917_driver
