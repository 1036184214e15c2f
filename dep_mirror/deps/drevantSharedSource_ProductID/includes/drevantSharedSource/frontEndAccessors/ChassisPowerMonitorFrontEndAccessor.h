// The front-end accessor of one INA231 power monitor: each 32-bit read or write at an INA231
// register pointer (0 to 7) becomes one register transfer through the power-monitor engine of
// the non-isolated FPGA, driven through two records of the stand-alone engine map:
//   configuration  the request word: bits 0-15 the value to write, 16-18 the register
//                  pointer, 19 write request, 22 read request, 24-27 the device selector;
//                  its keep mask clears all of them after each flush
//   read-back      bit 21 transfer done, bit 29 engine busy, bits 0-15 the value read
// write32: wait until the engine is idle, write the request, wait until idle again.
// read32: wait until idle, write the request, wait for done and answer bits 0-15 of the
// read-back word (0xFFFFFFFF on any error).
// Polls (sleeps in microseconds): idle 50 doubling to 100, time-out 500,
// kStatusPowerMonitorEngineBusy; done 100 doubling to 2000, time-out 10000,
// kStatusPowerMonitorTransferNotDone.
//
// A value wider than 16 bits or a pointer above 0xFF (a register write from user mode carries the
// map's 32-bit soft copy) answers kStatusInvalidParameter with no transfer. A pointer from 8 to 255
// selects the pointer equal to it modulo 8.
//
// The accessors of both monitors share one engine and one recursive lock (owned by their
// register-map set), held across a whole transfer, both polls included; the same thread may
// enter again. They sleep while they poll: not for interrupt or DPC context.
#pragma once

#include <stdint.h>

#include <drevantSharedSource/frontEndAccessors/FrontEndAccessorInterface.h>
#include <drevantSharedSource/statusCodes.h>
#include <qvbral/quarks/synchronization/synchronization.h>
#include <qvbral/quarks/time/time.h>
#include <yelt/poller/Poller.h>

namespace drevantsharedsource
{

// Puts a constant device selector into the device-select field of the configuration register.
template <class tConfigReg, class tDeviceSelectType, tDeviceSelectType kSelector>
class ChassisPowerMonitorDeviceSelector
{
public:
   static void select(tConfigReg& config) { config.setDeviceSelect(kSelector); }
};

template <class tConfigReg, class tReadReg, uint32_t kDoneMask, uint32_t kBusyMask,
          uint32_t kIdleValue, class tDeviceSelector>
class ChassisPowerMonitorFrontEndAccessor : public FrontEndAccessorInterface
{
public:
   static constexpr uint64_t kIdlePollInitialIntervalUs = 50;
   static constexpr uint64_t kIdlePollMaximumIntervalUs = 100;
   static constexpr uint64_t kIdlePollTimeoutUs = 500;
   static constexpr uint64_t kDonePollInitialIntervalUs = 100;
   static constexpr uint64_t kDonePollMaximumIntervalUs = 2000;
   static constexpr uint64_t kDonePollTimeoutUs = 10000;

   // None of the three is owned; the lock is created and destroyed by its owner.
   ChassisPowerMonitorFrontEndAccessor(tConfigReg* config, tReadReg* readBack,
                                       nQVBRAL000::tMutex* sharedLock)
       : _config(config), _readBack(readBack), _lock(sharedLock)
   {
   }
   ~ChassisPowerMonitorFrontEndAccessor() override {}

   void write32(uint32_t offset, uint32_t value, nQVBRALS100::tStatus& status) override
   {
      QV_RETURN_IF_FATAL(status);
      if (!admits(offset, value, status))
      {
         return;
      }
      nQVBRAL000::tMutexGuard lock(*_lock);
      pollIdle(status);
      if (status.isNotFatal())
      {
         _config->setValue(static_cast<uint16_t>(value));
         tDeviceSelector::select(*_config);
         _config->setRegisterPointer(static_cast<uint8_t>(offset & 0x7u));
         _config->setWriteRequest(true);
      }
      _config->flush(status, false);
      pollIdle(status);
   }

   uint32_t read32(uint32_t offset, nQVBRALS100::tStatus& status) override
   {
      QV_RETURN_VALUE_IF_FATAL(status, 0xFFFFFFFFu);
      if (!admits(offset, 0, status))
      {
         return 0xFFFFFFFFu;
      }
      nQVBRAL000::tMutexGuard lock(*_lock);
      pollIdle(status);
      if (status.isNotFatal())
      {
         _config->setRegisterPointer(static_cast<uint8_t>(offset & 0x7u));
         tDeviceSelector::select(*_config);
         _config->setReadRequest(true);
      }
      _config->flush(status, false);
      QV_RETURN_VALUE_IF_FATAL(status, 0xFFFFFFFFu);
      tPoller poller(kDonePollInitialIntervalUs, kDonePollMaximumIntervalUs,
                     static_cast<int32_t>(kStatusPowerMonitorTransferNotDone));
      poller.poll(*_readBack, &tReadReg::readRegister, kDoneMask, kDoneMask, kDonePollTimeoutUs,
                  true, tPoller::kConditionEqual, status);
      QV_RETURN_VALUE_IF_FATAL(status, 0xFFFFFFFFu);
      return _readBack->getRegister() & 0xFFFFu;
   }

private:
   typedef yelt::Poller<
       nQVBRAL000::tTimeout<nQVBRAL000::tTimeWasterSleep, nQVBRAL000::tTimebasePrecise>, uint32_t>
       tPoller;

   // An INA231 register holds 16 bits and the request word carries an 8-bit pointer.
   static bool admits(uint32_t offset, uint32_t value, nQVBRALS100::tStatus& status)
   {
      if (offset > 0xFFu || value > 0xFFFFu)
      {
         QV_SET_STATUS(status, nQVBRALS100::kStatusInvalidParameter);
         return false;
      }
      return true;
   }

   void pollIdle(nQVBRALS100::tStatus& status)
   {
      tPoller poller(kIdlePollInitialIntervalUs, kIdlePollMaximumIntervalUs,
                     static_cast<int32_t>(kStatusPowerMonitorEngineBusy));
      poller.poll(*_readBack, &tReadReg::readRegister, kIdleValue, kBusyMask, kIdlePollTimeoutUs,
                  true, tPoller::kConditionEqual, status);
   }

   tConfigReg* _config;
   tReadReg* _readBack;
   nQVBRAL000::tMutex* _lock;
};

}  // namespace drevantsharedsource
