#include <wexelTools/dma/WEXELDMAStreamController.h>

#include <qvsdbg/qvsdbg.h>
#include <wexelTools/dma/SGLController.h>
#include <wexelTools/statusCodes.h>
#include <yelt/safeCast.h>

namespace wexeltools
{

namespace
{

typedef nQVBRAL000::tTimeout<nQVBRAL000::tTimeWasterSpin, nQVBRAL000::tTimebasePrecise> tTimeout;
typedef yelt::Poller<tTimeout, uint32_t> tChannelPoller;

constexpr uint64_t kWaitInitialInterval = 10;
constexpr uint64_t kWaitMaximumInterval = 1000;
constexpr unsigned long kWaitTimeoutMicroseconds = 50000;

}  // namespace

void DMACleanupOperation::cleanup(nQVBRALS100::tStatus& status)
{
   QV_RETURN_IF_FATAL(status);
   nQVBRALS100::tLocalStatus local(status);
   _owner->stop(local);
}

uint32_t WEXELDMAStreamController::narrowChannel(uint64_t channel, nQVBRALS100::tStatus& status)
{
   QV_RETURN_VALUE_IF_FATAL(status, 0);
   if (channel > 0xFFFFFFFFull)
   {
      QV_SET_STATUS(status, nQVBRALS100::kStatusUnexpectedValue);
      return 0;
   }
   return static_cast<uint32_t>(channel);
}

WEXELDMAStreamController::WEXELDMAStreamController(const tMemoryWindow& bar,
                                                   tDMAChannelRegMap* channelMap,
                                                   tStreamCircuitController* streamCircuit,
                                                   uint64_t channel,
                                                   nQVBRALS100::tStatus& status)
    : tWEXELDMAChannel(bar, narrowChannel(channel, status)),
      _channelMap(channelMap),
      _streamCircuit(streamCircuit),
      _mutex(),
      _cleanupOperation(this),
      _lists(NULL),
      _holdsLists(false)
{
   _mutex.create(status);
}

WEXELDMAStreamController::~WEXELDMAStreamController()
{
   if (isTransferInProgress())
   {
      // The last stop timed out: reset the channel rather than leave it walking.
      qvsdbg_printfLevel(1, "DMA channel %u: transfer still in progress at destruction; "
                            "resetting the channel\n",
                         getChannelNumber());
      reactivate();
   }
   _mutex.destroy();
}

void WEXELDMAStreamController::waitForChannel(uint32_t bits, int64_t timeoutCode,
                                              nQVBRALS100::tStatus& status)
{
   tChannelPoller poller(kWaitInitialInterval, kWaitMaximumInterval,
                         static_cast<int32_t>(timeoutCode));
   poller.poll(_channelMap->ChannelStatus, &tDMAChannelRegMap::tChannelStatus::readRegister, 0,
               bits, kWaitTimeoutMicroseconds, true, tChannelPoller::kConditionAnySet, status);
}

void WEXELDMAStreamController::start(const tFiniteAndContinuousSGL& sgl, bool startFlag,
                                     nQVBRALS100::tStatus& status)
{
   nQVBRAL000::tMutexGuard guard(_mutex);
   // The caller lent the lists for this start: from here they are the stream's, whatever the
   // start does, until a stop that leaves the channel idle gives them back.
   _holdsLists = true;
   QV_RETURN_IF_FATAL(status);
   if (isTransferInProgress())
   {
      QV_SET_STATUS(status, kStatusStreamAlreadyRunning);
      return;
   }
   const nQVBRAL000::tLinkInformation link = sgl;
   startTransfer(link, true);
   waitForChannel(kChannelReadyBit, kStatusChannelReadyTimeout, status);
   _streamCircuit->start(startFlag, status);
   if (status.isFatal())
   {
      nQVBRALS100::tLocalStatus local(status);
      stopStream(local);
   }
}

void WEXELDMAStreamController::stop(nQVBRALS100::tStatus& status)
{
   QV_RETURN_IF_FATAL(status);
   nQVBRAL000::tMutexGuard guard(_mutex);
   nQVBRALS100::tLocalStatus local(status);
   stopStream(local);
   giveListsBack();
}

bool WEXELDMAStreamController::giveBackUnlessRunning()
{
   nQVBRAL000::tMutexGuard guard(_mutex);
   giveListsBack();
   return isTransferInProgress();
}

void WEXELDMAStreamController::giveListsBack()
{
   // Lists that a start lent but that no start has taken yet are not the stream's: a stale
   // stop (a session whose stream another already stopped) must leave them to that start.
   if (isTransferInProgress() || !_holdsLists)
   {
      return;
   }
   _holdsLists = false;
   if (_lists != NULL)
   {
      _lists->giveBack();
      if (_lists->isEmpty())
      {
         // The owner had left: its lists went with the give-back.
         forgetLink();
      }
   }
}

void WEXELDMAStreamController::quiesce(bool alsoStarted, nQVBRALS100::tStatus& status)
{
   QV_RETURN_IF_FATAL(status);
   nQVBRAL000::tMutexGuard guard(_mutex);
   if (isTransferInProgress())
   {
      if (!alsoStarted)
      {
         return;
      }
   }
   else
   {
      // A failed read leaves its error and the channel as the driver knows it; the circuit is
      // stopped all the same.
      nQVBRALS100::tLocalStatus read(status);
      const uint32_t channelStatus = _channelMap->ChannelStatus.readRegister(read);
      if (read.isNotFatal() && (channelStatus & kChannelReadyBit) != 0 &&
          (channelStatus & kChannelDoneBits) == 0)
      {
         setTransferInProgress(true);
      }
   }
   nQVBRALS100::tLocalStatus local(status);
   stopStream(local);
   if (!isTransferInProgress())
   {
      // A quiesce comes before the lists may go (a clear, a close's cleanup, a teardown).
      forgetLink();
      // Only lists that a start handed to the stream go back; lists that are lent but not
      // yet taken belong to a start that waits for this mutex to start the channel on them.
      giveListsBack();
   }
}

void WEXELDMAStreamController::stopStream(nQVBRALS100::tStatus& status)
{
   _streamCircuit->stop(status);
   if (isTransferInProgress())
   {
      deactivate();
      nQVBRALS100::tLocalStatus wait(status);
      waitForChannel(kChannelDoneBits, kStatusTransferDoneTimeout, wait);
      if (wait.isNotFatal())
      {
         setTransferInProgress(false);
      }
   }
}

void WEXELDMAStreamController::setProgressThreshold(uint64_t threshold,
                                                    nQVBRALS100::tStatus& status)
{
   QV_RETURN_IF_FATAL(status);
   nQVBRAL000::tMutexGuard guard(_mutex);
   tWEXELDMAChannel::setProgressThreshold(threshold);
}

uint64_t WEXELDMAStreamController::getTransferCount(nQVBRALS100::tStatus& status)
{
   QV_RETURN_VALUE_IF_FATAL(status, 0);
   nQVBRAL000::tMutexGuard guard(_mutex);
   return tWEXELDMAChannel::getTransferCount();
}

void WEXELDMAStreamController::writeStreamAdditiveTransferCount(uint32_t count,
                                                                nQVBRALS100::tStatus& status)
{
   QV_RETURN_IF_FATAL(status);
   nQVBRAL000::tMutexGuard guard(_mutex);
   _streamCircuit->writeStreamAdditiveTransferCount(count, status);
}

void WEXELDMAStreamController::enableProgressInterrupt()
{
   setInterruptTypes(kProgressInterrupt);
}

void WEXELDMAStreamController::disableProgressInterrupt()
{
   setInterruptTypes(0);
}

}  // namespace wexeltools
