// One DMA channel of the bridge chip at register level: its window in BAR 0, reset, start from
// the first link of a chunky-link list, stop, interrupt enables, progress threshold, transfer
// count, progress notification, and the transfer-in-progress flag.
//
// Window of channel n: BAR 0 offset DMABASE (core 0x1C) + (n << COREDR[19:16]) (core 0x0C), of
// 2^COREDR[19:16] bytes. Registers (offsets in the window; 64-bit ones are single accesses):
//   0x20 (64) doorbell address, 0x28 (64) TTCSR push address, 0x30 N, 0x34 doorbell data
//   0x48 (64) first link's bus address, 0x50 its bytes in use, 0x54 CHCR,
//   0x58 operation (1/5 start, 2 stop, 0x2000000 after a new threshold),
//   0x90 (64) progress threshold, 0xA0 (64) transfer count.
// No operation takes a status: misuse halts by assertion, and every access is checked against
// the window.
#pragma once

#include <stdint.h>

#include <qvbral/protons/WEXEL/tWEXELSGLChunkyLink.h>
#include <qvbral/protons/pci/tPCIMemorySpaceAccessorDebug.h>

namespace nWEXEL
{
constexpr uint32_t kCHCRInterruptsEnabledMask = 0x0F00B000u;
constexpr uint32_t kPushTTCSREveryN = 0x40000u;
constexpr uint32_t kRingDoorbellEveryN = 0x400000u;
}  // namespace nWEXEL

namespace nQVBRAL000
{

class tWEXELDMAChannel
{
public:
   typedef tPCIMemorySpaceAccessorDebug<false> tMemoryWindow;

   static constexpr uint32_t kCHVSRDMAChannelNumberMask = 0x3FFFu;
   static constexpr uint32_t kCHCRModeMask = 0x3u;
   static constexpr uint32_t kCHCRAppendableLinks = 0x3u;
   static constexpr uint32_t kTTCSRPushSizeMask = 0x30000u;
   static constexpr uint32_t kTTCSRPushSizeShift = 16;
   static constexpr uint32_t kDoorbellDataSizeMask = 0x300000u;
   static constexpr uint32_t kDoorbellDataSizeShift = 20;
   static constexpr uint32_t kChannelEndedMask = 0x0C008000u;

   static constexpr uint64_t kDoorbellAddressOffset = 0x20;
   static constexpr uint64_t kTTCSRPushAddressOffset = 0x28;
   static constexpr uint64_t kNotifyEveryNOffset = 0x30;
   static constexpr uint64_t kDoorbellDataOffset = 0x34;
   static constexpr uint64_t kLinkAddressOffset = 0x48;
   static constexpr uint64_t kLinkSizeOffset = 0x50;
   static constexpr uint64_t kCHCROffset = 0x54;
   static constexpr uint64_t kOperationOffset = 0x58;
   static constexpr uint64_t kThresholdOffset = 0x90;
   static constexpr uint64_t kTransferCountOffset = 0xA0;

   static constexpr uint32_t kOperationStart = 1;
   static constexpr uint32_t kOperationStartWithFlag = 5;
   static constexpr uint32_t kOperationStop = 2;
   static constexpr uint32_t kOperationNewThreshold = 0x2000000u;

   // Locates the channel's window inside the bridge's BAR 0 window and resets the channel.
   tWEXELDMAChannel(const tMemoryWindow& memoryWindow, uint32_t channelNumber);
   // A window already known.
   tWEXELDMAChannel(void* address, uint64_t size, uint32_t channelNumber);
   // As the first, but with a fatal status only the channel number is kept (empty window).
   tWEXELDMAChannel(const tMemoryWindow& memoryWindow, uint32_t channelNumber,
                    nQVBRALS100::tStatus& status);
   // Asserts an idle channel with every interrupt disabled; writes nothing.
   virtual ~tWEXELDMAChannel();

   // Writes the stop command; flag and enables stay.
   virtual void deactivate();
   // Resets the channel.
   virtual void reactivate();
   // Clears the in-progress flag when the status word reports the end of the transfer.
   virtual void processStatus(uint32_t channelStatusRegister);

   void activate(void* address, uint64_t size);
   void startTransfer(const tLinkInformation& link, bool flag);
   // Once the lists a start named may go: the first-link registers are cleared (only when a
   // start wrote them since), so that a start strobe written behind the driver's back fails on
   // an empty link instead of walking link memory that was given back.
   void forgetLink();
   void setProgressThreshold(uint64_t bytes);
   uint64_t getTransferCount();
   void setInterruptTypes(uint32_t interruptTypeMask);
   void configureProgressNotification(uint32_t typeOfDMAProgress, uint32_t n,
                                      uint64_t doorbellPhysicalAddress, uint32_t doorbellData,
                                      uint64_t ttcsrPushPhysicalAddress);
   bool isTransferInProgress() const { return _transferInProgress; }
   uint32_t getChannelNumber() const { return _channelNumber; }
   uint32_t getInterruptTypes() const { return _chcrInterrupts; }

protected:
   const tMemoryWindow& getWindow() const { return _window; }
   void setTransferInProgress(bool inProgress) { _transferInProgress = inProgress; }

private:
   void locate(const tMemoryWindow& memoryWindow);
   void reset();

   tMemoryWindow _window;
   bool _transferInProgress;
   uint32_t _channelNumber;
   uint32_t _chcrInterrupts;
   bool _linkNamed;  // a start wrote the first-link registers and nothing cleared them since

   tWEXELDMAChannel(const tWEXELDMAChannel&) = delete;
   tWEXELDMAChannel& operator=(const tWEXELDMAChannel&) = delete;
};

}  // namespace nQVBRAL000
