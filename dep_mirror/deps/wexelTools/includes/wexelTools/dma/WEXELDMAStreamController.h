// One DMA stream: the bridge DMA channel (the base, which walks the link list in host memory)
// and the channel's stream circuit (which moves the data to or from the FPGA), started in that
// order from the head of a combined list and stopped in the reverse order with a completion
// wait; the channel's byte count, progress threshold and progress interrupt.
//
// Waits on the channel status (the DMA-channel map's register 0x60), spinning on the precise
// timebase from 10 us doubling to 1 ms, for 50 ms, one last read after the deadline:
//   ready: bit 14, else kStatusChannelReadyTimeout;
//   done:  any of bits 15, 26, 27, else kStatusTransferDoneTimeout.
// A failed start stops again what it started, on a fresh status; a stop stops the circuit and
// then, when a transfer is in progress, writes the stop command and waits, also after the
// circuit's stop failed. The caller sees the first error.
//
// The embedded cleanup operation stops the stream; the dispatcher registers it with the
// session that started the stream. The lists a start was lent are the stream's from that start
// until a stop that leaves the channel idle gives them back (SGLController::giveBack, which
// clears them when their owner has left); a stop finds none to give back when another stop
// already did, so a session whose stream was stopped behind its back (a close that stopped
// every stream) cannot take back lists lent to a start that has not yet reached the stream. The
// recursive mutex serialises start, stop, the running flag, the threshold, the count and the
// additive count; the interrupt enables take no lock. Lock order: this mutex, then the lists'.
//
// A controller whose stop timed out keeps its transfer in progress; destroying it resets the
// channel (with a debug line) instead of halting.
//
// quiesce stops the channel as the hardware shows it, whoever started it (a raw write through
// the register maps can start the circuit or the channel behind the driver's back): the same
// bounded stop as stop, with the channel taken as in progress when its status register shows
// it ready and not yet ended. A stream the driver started is left to its session's cleanup
// unless the caller asks for it too. Like stop, it gives back only lists a start handed over.
#pragma once

#include <stdint.h>

#include <dravk_Utilities/cleanupOperation/CleanupOperationInterface.h>
#include <qvbral/protons/WEXEL/tWEXELDMAChannel.h>
#include <qvbral/quarks/synchronization/synchronization.h>
#include <wexelTools/armgen/WEXELDMAChannel.h>
#include <wexelTools/armgen/StreamCircuitRegMap.h>
#include <wexelTools/dma/DMAProgressInterface.h>
#include <wexelTools/dma/StreamCircuitController.h>
#include <wexelTools/sgl/FiniteAndContinuousSGL.h>

namespace wexeltools
{

class WEXELDMAStreamController;
class SGLController;

class DMACleanupOperation : public dravk::CleanupOperationInterface
{
public:
   explicit DMACleanupOperation(WEXELDMAStreamController* owner) : _owner(owner) {}
   ~DMACleanupOperation() override {}
   void cleanup(nQVBRALS100::tStatus& status) override;

private:
   WEXELDMAStreamController* _owner;
};

class WEXELDMAStreamController : public nQVBRAL000::tWEXELDMAChannel, public DMAProgressInterface
{
public:
   typedef tWEXELDMAChannelWithOffset<0u> tDMAChannelRegMap;
   typedef StreamCircuitController<tStreamCircuitRegMapWithOffset<0u> > tStreamCircuitController;

   static constexpr uint32_t kChannelReadyBit = 0x4000u;
   static constexpr uint32_t kChannelDoneBits = 0x0C008000u;
   static constexpr uint32_t kProgressInterrupt = 0x2000000u;

   WEXELDMAStreamController(const tMemoryWindow& bar, tDMAChannelRegMap* channelMap,
                            tStreamCircuitController* streamCircuit, uint64_t channel,
                            nQVBRALS100::tStatus& status);
   ~WEXELDMAStreamController() override;

   void writeStreamAdditiveTransferCount(uint32_t count, nQVBRALS100::tStatus& status) override;
   void setProgressThreshold(uint64_t threshold, nQVBRALS100::tStatus& status) override;
   uint64_t getTransferCount(nQVBRALS100::tStatus& status) override;
   void enableProgressInterrupt() override;
   void disableProgressInterrupt() override;
   virtual void start(const tFiniteAndContinuousSGL& sgl, bool startFlag,
                      nQVBRALS100::tStatus& status);
   virtual void stop(nQVBRALS100::tStatus& status);
   // Stops the circuit and the channel whatever started them (see above), the driver's own
   // stream only with alsoStarted; the stop's first error in the caller's status.
   void quiesce(bool alsoStarted, nQVBRALS100::tStatus& status);

   DMACleanupOperation* getDMACleanupOperation() { return &_cleanupOperation; }
   // After a start that failed: gives the lists back unless the stream runs on them; true when
   // it still runs (a start whose own stop timed out leaves the channel walking the lists).
   [[nodiscard]] bool giveBackUnlessRunning();
   // The channel's lists, given back when a stop leaves the channel idle (none: nothing).
   void setLists(SGLController* lists) { _lists = lists; }

private:
   static uint32_t narrowChannel(uint64_t channel, nQVBRALS100::tStatus& status);
   void stopStream(nQVBRALS100::tStatus& status);
   void giveListsBack();
   void waitForChannel(uint32_t bits, int64_t timeoutCode, nQVBRALS100::tStatus& status);

   tDMAChannelRegMap* _channelMap;
   tStreamCircuitController* _streamCircuit;
   nQVBRAL000::tMutex _mutex;
   DMACleanupOperation _cleanupOperation;
   SGLController* _lists;
   bool _holdsLists;  // lent by a start that reached the stream, not yet given back
};

}  // namespace wexeltools
