/*
 * Drives one DMA channel through its register window, keeping in memory the in-progress flag, the
 * interrupt enables last written and whether the link registers still name a link. Construction
 * resets the channel; the caller then sets interrupt types and progress notification, starts a
 * transfer, and passes status words to processStatus, which ends it. A reset overwrites CHCR, so
 * both settings have to be made again after activate or reactivate.
 */
#include <qvbral/protons/WEXEL/tWEXELDMAChannel.h>

#include <qvsdbg/qvsdbg.h>

namespace nQVBRAL000
{

namespace
{

constexpr uint64_t kCoreDROffset = 0x0C;
constexpr uint64_t kDMABaseOffset = 0x1C;
// The complement of kCHCRInterruptsEnabledMask, so setInterruptTypes replaces the enable bits and
// keeps the rest of CHCR.
constexpr uint32_t kCHCRKeepOnInterrupts = 0xF0FF4FFFu;
// Leaves out 0x00FF0800, the bits configureProgressNotification replaces. The interrupt enables
// lie among the kept bits, so the two setters do not undo each other.
constexpr uint32_t kCHCRKeepOnNotification = 0xFF00F7FFu;
constexpr uint32_t kDoorbellBits = 0xC00000u;
constexpr uint32_t kEveryNBits = nWEXEL::kRingDoorbellEveryN | nWEXEL::kPushTTCSREveryN;

// (address & 7) >> (3 - sizeCode) is 0: the address is aligned to the pushed width.
bool alignedTo(uint64_t address, uint32_t sizeCode)
{
   return sizeCode <= 3 && ((address & 7u) >> (3 - sizeCode)) == 0;
}

}  // namespace

tWEXELDMAChannel::tWEXELDMAChannel(const tMemoryWindow& memoryWindow, uint32_t channelNumber)
    : _transferInProgress(false),
      _channelNumber(channelNumber),
      _chcrInterrupts(0),
      _linkNamed(false)
{
   locate(memoryWindow);
   reset();
}

tWEXELDMAChannel::tWEXELDMAChannel(void* address, uint64_t size, uint32_t channelNumber)
    : _window(address, size),
      _transferInProgress(false),
      _channelNumber(channelNumber),
      _chcrInterrupts(0),
      _linkNamed(false)
{
   reset();
}

tWEXELDMAChannel::tWEXELDMAChannel(const tMemoryWindow& memoryWindow, uint32_t channelNumber,
                                   nQVBRALS100::tStatus& status)
    : _transferInProgress(false),
      _channelNumber(channelNumber),
      _chcrInterrupts(0),
      _linkNamed(false)
{
   // Returning here touches no register; activate can still supply a window later.
   QV_RETURN_IF_FATAL(status);
   locate(memoryWindow);
   reset();
}

tWEXELDMAChannel::~tWEXELDMAChannel()
{
   // deactivate changes neither value, so a channel stopped in mid-transfer also needs
   // processStatus or a reset before it is destroyed.
   QVSDBG_ASSERT(!isTransferInProgress());
   QVSDBG_ASSERT((_chcrInterrupts & nWEXEL::kCHCRInterruptsEnabledMask) == 0);
}

void tWEXELDMAChannel::locate(const tMemoryWindow& memoryWindow)
{
   QVSDBG_ASSERT((_channelNumber & ~kCHVSRDMAChannelNumberMask) == 0);
   const uint32_t coreDR = memoryWindow.read32(kCoreDROffset);
   const uint32_t dmaBaseAddress = memoryWindow.read32(kDMABaseOffset);
   // The field is a power of two: with shift 8, base 0x1000 and channel 3, the window starts at
   // 0x1000 + (3 << 8) = 0x1300 and is 256 bytes long.
   const uint32_t shift = (coreDR >> 16) & 0xFu;
   const uint32_t offset = dmaBaseAddress + (_channelNumber << shift);
   const uint64_t dmaAddressSpaceSize = 1ull << shift;
   QVSDBG_ASSERT_TEXT(
       memoryWindow.getMappedSize() >= static_cast<uint64_t>(offset) + dmaAddressSpaceSize,
       "ASSERT(memoryWindow.getSize() >= (dmaBaseAddress + dmaAddressSpaceSize))");
   _window = tMemoryWindow(static_cast<uint8_t*>(memoryWindow.getAddress()) + offset,
                           dmaAddressSpaceSize);
}

void tWEXELDMAChannel::reset()
{
   // The CHCR writes below carry no interrupt enable bits, so the soft copy has to become 0 too;
   // otherwise setInterruptTypes would take a repeated mask as already set and skip the write.
   _chcrInterrupts = 0;
   _window.write32(kCHCROffset, 1);
   _window.write32(kOperationOffset, kOperationStop);
   _window.write32(kCHCROffset, 2);
   _transferInProgress = false;
}

void tWEXELDMAChannel::activate(void* address, uint64_t size)
{
   _window = tMemoryWindow(address, size);
   reset();
}

void tWEXELDMAChannel::deactivate()
{
   _window.write32(kOperationOffset, kOperationStop);
}

void tWEXELDMAChannel::reactivate()
{
   reset();
}

void tWEXELDMAChannel::processStatus(uint32_t channelStatusRegister)
{
   QVSDBG_ASSERT((channelStatusRegister & kCHVSRDMAChannelNumberMask) == _channelNumber);
   if ((channelStatusRegister & kChannelEndedMask) != 0)
   {
      _transferInProgress = false;
   }
}

void tWEXELDMAChannel::startTransfer(const tLinkInformation& link, bool flag)
{
   // The link registers are filled before the start command, which makes the channel use them. The
   // flag is also set before the command: set afterwards, it could overwrite the clearing done by
   // processStatus for a transfer that ended at once, and the channel would look busy for good.
   _window.write64(kLinkAddressOffset, link.address);
   _window.write32(kLinkSizeOffset, link.size);
   _linkNamed = true;
   _transferInProgress = true;
   _window.write32(kOperationOffset, flag ? kOperationStartWithFlag : kOperationStart);
}

void tWEXELDMAChannel::forgetLink()
{
   // A reset leaves _linkNamed alone, so the registers can still be cleared after the channel has
   // been reset.
   if (!_linkNamed)
   {
      return;
   }
   _window.write64(kLinkAddressOffset, 0);
   _window.write32(kLinkSizeOffset, 0);
   _linkNamed = false;
}

void tWEXELDMAChannel::setProgressThreshold(uint64_t bytes)
{
   // The threshold goes in first, since the command tells the channel that a new one is there.
   _window.write64(kThresholdOffset, bytes);
   _window.write32(kOperationOffset, kOperationNewThreshold);
}

uint64_t tWEXELDMAChannel::getTransferCount()
{
   return _window.read64(kTransferCountOffset);
}

void tWEXELDMAChannel::setInterruptTypes(uint32_t interruptTypeMask)
{
   QVSDBG_ASSERT((interruptTypeMask & ~nWEXEL::kCHCRInterruptsEnabledMask) == 0);
   if (interruptTypeMask == _chcrInterrupts)
   {
      return;
   }
   _chcrInterrupts = interruptTypeMask;
   // Read-modify-write: with CHCR 0x00440002 and mask 0x8000 the result is 0x00448002, the mode
   // and notification bits unchanged.
   const uint32_t chcr = _window.read32(kCHCROffset);
   _window.write32(kCHCROffset, interruptTypeMask | (chcr & kCHCRKeepOnInterrupts));
}

void tWEXELDMAChannel::configureProgressNotification(uint32_t typeOfDMAProgress, uint32_t n,
                                                     uint64_t doorbellPhysicalAddress,
                                                     uint32_t doorbellData,
                                                     uint64_t ttcsrPushPhysicalAddress)
{
   // Read once, for the mode check and for the final write, so nothing else may change CHCR during
   // this call.
   const uint32_t chcr = _window.read32(kCHCROffset);
   if ((typeOfDMAProgress & kEveryNBits) != 0)
   {
      QVSDBG_ASSERT(n > 0);
      _window.write32(kNotifyEveryNOffset, n);
   }
   if ((typeOfDMAProgress & kDoorbellBits) != 0)
   {
      // The mode check is skipped only when the every-N bits are exactly kPushTTCSREveryN. Type
      // 0x840000 masks to 0x40000 and skips it; 0x800000 masks to 0 and 0x440000 to itself, so
      // both are checked.
      if ((typeOfDMAProgress & kEveryNBits) != nWEXEL::kPushTTCSREveryN)
      {
         QVSDBG_ASSERT_MSG((chcr & kCHCRModeMask) != kCHCRAppendableLinks,
                           "INVALID DMA mode for specified type of progress notification");
      }
      QVSDBG_ASSERT(doorbellPhysicalAddress != 0);
      QVSDBG_ASSERT_MSG(
          alignedTo(doorbellPhysicalAddress,
                    (typeOfDMAProgress & kDoorbellDataSizeMask) >> kDoorbellDataSizeShift),
          "doorbell address must be aligned to the data width it is pushing!");
      _window.write64(kDoorbellAddressOffset, doorbellPhysicalAddress);
      _window.write32(kDoorbellDataOffset, doorbellData);
   }
   if ((typeOfDMAProgress & nWEXEL::kPushTTCSREveryN) != 0)
   {
      QVSDBG_ASSERT(ttcsrPushPhysicalAddress != 0);
      QVSDBG_ASSERT_MSG(
          alignedTo(ttcsrPushPhysicalAddress,
                    (typeOfDMAProgress & kTTCSRPushSizeMask) >> kTTCSRPushSizeShift),
          "ttcsr address must be aligned to the data width it is pushing!");
      _window.write64(kTTCSRPushAddressOffset, ttcsrPushPhysicalAddress);
   }
   // CHCR is written last, so N, the addresses and the doorbell data are in place before a
   // notification is switched on. Notification bits absent from typeOfDMAProgress are switched
   // off; their address registers keep the old values.
   _window.write32(kCHCROffset, typeOfDMAProgress | (chcr & kCHCRKeepOnNotification));
}

}  // namespace nQVBRAL000
