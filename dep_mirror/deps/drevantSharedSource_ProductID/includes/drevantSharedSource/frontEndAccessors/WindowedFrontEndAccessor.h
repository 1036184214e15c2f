// The front-end accessor of the isolated FPGA: each 32-bit read or write at an isolated-side
// register offset (16 bits) becomes one transaction on the mailbox of the non-isolated FPGA,
// through the records of the non-isolated FPGA map (their soft copies are the map's):
//   status     0x200  bit 16 read response waiting, bit 17 ready for a new access, bit 31 fault
//   address    0x204  bits 0-15 isolated offset, bit 16 direction (keep mask clears 0-16)
//   write data 0x208
//   read data  0x20C
// write32: wait until ready, write the data (always, forced), then the address with the write
// direction, which starts the isolated-side write; no completion wait.
// read32: wait until ready, write the address with the read direction, wait for the response,
// read the data. On failure read32 answers the read-data soft copy (the last value read).
// Both waits poll with sleeps and give up after 0.5 s:
//   ready     1 ms fixed                    kStatusIsoRegNotReadyForNewAccess
//   response  5 us doubling up to 100 ms    kStatusIsoRegNoReadResponse
// When a poll sees the fault bit it runs the board's hardware-state checkers with the
// caller's status, so a fault they find becomes the error of the access; the poll itself
// never succeeds while the bit is set.
//
// A recursive mutex makes each transaction atomic with respect to other threads; the same
// thread may enter again. The checkers may use the mailbox again on the same thread: while
// they run from a poll of this accessor, a poll of a nested transaction neither runs them
// again nor succeeds, so a fault bit that stays set cannot recurse without bound and a nested
// transaction cannot take or overwrite the response the outer one waits for (the nested
// access ends with its time-out code). The accessor sleeps while it polls: not for interrupt
// or DPC context.
//
// tNisoFpgaRegMap is the non-isolated FPGA map; kReadAccess and kWriteAccess are the values
// of its direction field for a read and a write.
#pragma once

#include <stdint.h>

#include <dravk_Utilities/hardwareStateChecker/HardwareStateCheckerInterface.h>
#include <drevantSharedSource/frontEndAccessors/FrontEndAccessorInterface.h>
#include <drevantSharedSource/statusCodes.h>
#include <qvbral/quarks/synchronization/synchronization.h>
#include <qvbral/quarks/time/time.h>
#include <qvsdbg/numeric_cast.h>
#include <yelt/poller/Poller.h>

namespace drevantsharedsource
{

template <class tNisoFpgaRegMap, class tIsoRegAccessType, tIsoRegAccessType kReadAccess,
          tIsoRegAccessType kWriteAccess>
class WindowedFrontEndAccessor : public FrontEndAccessorInterface
{
public:
   static constexpr uint64_t kPollTimeoutUs = 500000;
   static constexpr uint64_t kReadyPollIntervalUs = 1000;
   static constexpr uint64_t kResponsePollInitialIntervalUs = 5;
   static constexpr uint64_t kResponsePollMaximumIntervalUs = 100000;
   static constexpr uint32_t kFaultBit = 0x80000000u;

   // Neither the map nor the fault handler is owned. A failed mutex creation sets
   // kStatusMemoryFull.
   WindowedFrontEndAccessor(tNisoFpgaRegMap* nisoFpgaRegMap,
                            dravk::HardwareStateCheckerInterface* faultHandler,
                            nQVBRALS100::tStatus& status)
       : _status(&nisoFpgaRegMap->IsoRegAccessStatusRegType),
         _address(&nisoFpgaRegMap->IsoRegAccessAddrRegType),
         _writeData(&nisoFpgaRegMap->IsoRegAccessWriteDataRegType),
         _readData(&nisoFpgaRegMap->IsoRegAccessReadDataRegType),
         _faultHandler(faultHandler),
         _ownMutex(),
         _mutex(_ownMutex),
         _checkingHardwareState(false)
   {
      _ownMutex.create(status);
   }

   // The same over a lock that the caller creates and destroys (and keeps alive as long as the
   // accessor), so that the lock's owner can keep other users of the mailbox registers apart
   // from the transactions: the non-isolated register-map set holds it around every use of the
   // non-isolated FPGA map by name.
   WindowedFrontEndAccessor(tNisoFpgaRegMap* nisoFpgaRegMap,
                            dravk::HardwareStateCheckerInterface* faultHandler,
                            nQVBRAL000::tMutex& sharedLock)
       : _status(&nisoFpgaRegMap->IsoRegAccessStatusRegType),
         _address(&nisoFpgaRegMap->IsoRegAccessAddrRegType),
         _writeData(&nisoFpgaRegMap->IsoRegAccessWriteDataRegType),
         _readData(&nisoFpgaRegMap->IsoRegAccessReadDataRegType),
         _faultHandler(faultHandler),
         _ownMutex(),
         _mutex(sharedLock),
         _checkingHardwareState(false)
   {
   }

   // A borrowed lock stays with its owner; the own one was never created then.
   ~WindowedFrontEndAccessor() override { _ownMutex.destroy(); }

   void write32(uint32_t offset, uint32_t value, nQVBRALS100::tStatus& status) override
   {
      QV_RETURN_IF_FATAL(status);
      nQVBRAL000::tMutexGuard lock(_mutex);
      pollReady(status);
      if (status.isNotFatal())
      {
         _writeData->setRegister(value);
         _writeData->flush(status, true);
      }
      if (status.isNotFatal())
      {
         _address->setIsoRegAccess(kWriteAccess);
      }
      startAccess(offset, status);
   }

   uint32_t read32(uint32_t offset, nQVBRALS100::tStatus& status) override
   {
      QV_RETURN_VALUE_IF_FATAL(status, 0xFFFFFFFFu);
      nQVBRAL000::tMutexGuard lock(_mutex);
      pollReady(status);
      if (status.isNotFatal())
      {
         _address->setIsoRegAccess(kReadAccess);
      }
      startAccess(offset, status);
      if (status.isNotFatal())
      {
         tPoller poller(kResponsePollInitialIntervalUs, kResponsePollMaximumIntervalUs,
                        static_cast<int32_t>(kStatusIsoRegNoReadResponse));
         poller.poll(*this, &WindowedFrontEndAccessor::pollIsoRegAccessStatusNewIsoRegReadResponse,
                     1u, 0xFFFFFFFFu, kPollTimeoutUs, true, tPoller::kConditionEqual, status);
      }
      if (status.isNotFatal())
      {
         _readData->refresh(status);
      }
      return _readData->getRegister();
   }

   // The poll predicates: refresh the mailbox status and tell whether the mailbox takes a new
   // access, or whether a read response waits; never while the fault bit is set.
   bool pollIsoRegAccessStatusReadyForNewAccess(nQVBRALS100::tStatus& status)
   {
      return sampleStatus(status, 0x20000u);
   }
   bool pollIsoRegAccessStatusNewIsoRegReadResponse(nQVBRALS100::tStatus& status)
   {
      return sampleStatus(status, 0x10000u);
   }

   // The mutex of the transactions, for callers that must keep a sequence of their own on the
   // mailbox registers apart from the accessor's transactions.
   nQVBRAL000::tMutex& getMutex() { return _mutex; }

private:
   typedef yelt::Poller<
       nQVBRAL000::tTimeout<nQVBRAL000::tTimeWasterSleep, nQVBRAL000::tTimebasePrecise>, uint32_t>
       tPoller;

   void pollReady(nQVBRALS100::tStatus& status)
   {
      tPoller poller(kReadyPollIntervalUs, kReadyPollIntervalUs,
                     static_cast<int32_t>(kStatusIsoRegNotReadyForNewAccess));
      poller.poll(*this, &WindowedFrontEndAccessor::pollIsoRegAccessStatusReadyForNewAccess, 1u,
                  0xFFFFFFFFu, kPollTimeoutUs, true, tPoller::kConditionEqual, status);
   }

   // Puts the offset into the address register and writes it, which starts the isolated-side
   // access; the keep mask then clears offset and direction in the soft copy.
   void startAccess(uint32_t offset, nQVBRALS100::tStatus& status)
   {
      const uint16_t isolatedOffset = qvsdbg::numeric_cast<uint16_t>(offset);
      QV_RETURN_IF_FATAL(status);
      _address->setIsoRegAddress(isolatedOffset);
      _address->flush(status, true);
   }

   bool sampleStatus(nQVBRALS100::tStatus& status, uint32_t bit)
   {
      if (_checkingHardwareState)
      {
         // A transaction nested in the checkers of an outer poll: it must not start.
         return false;
      }
      _status->refresh(status);
      const uint32_t word = _status->getRegister();
      if ((word & kFaultBit) != 0)
      {
         if (_faultHandler != 0)
         {
            _checkingHardwareState = true;
            _faultHandler->checkHardwareState(status);
            _checkingHardwareState = false;
         }
         return false;
      }
      return (word & bit) != 0;
   }

   typename tNisoFpgaRegMap::tIsoRegAccessStatusRegType* _status;
   typename tNisoFpgaRegMap::tIsoRegAccessAddrRegType* _address;
   typename tNisoFpgaRegMap::tIsoRegAccessWriteDataRegType* _writeData;
   typename tNisoFpgaRegMap::tIsoRegAccessReadDataRegType* _readData;
   dravk::HardwareStateCheckerInterface* _faultHandler;
   nQVBRAL000::tMutex _ownMutex;
   nQVBRAL000::tMutex& _mutex;  // _ownMutex or the borrowed lock
   bool _checkingHardwareState;
};

}  // namespace drevantsharedsource
