// The bridge chip's interrupt block at register level: the mask register (0x5C, written as
// on/off pairs), the status register (0x60) and the dequeue register (0x68), reached through
// the bridge window's bounds-checked accessor. No soft copy, no lock, no status: misuse is
// an assertion of the accessor.
//
// Line (legacy) interrupts cycle the master enable: isInterruptPending turns it off when it
// claims an interrupt, rearmInterrupts turns it on again after the dequeue register has been
// drained. Message-signalled interrupts never touch it there: isInterruptPending answers true
// without a register access and rearmInterrupts writes nothing.
#pragma once

#include <stdint.h>

#include <qvbral/protons/pci/tPCIMemorySpaceAccessorDebug.h>

namespace nQVBRAL000
{

class tWEXELInterruptManager
{
public:
   typedef tPCIMemorySpaceAccessorDebug<false> tAccessor;

   static constexpr uint64_t kMaskRegister = 0x5C;
   static constexpr uint64_t kStatusRegister = 0x60;
   static constexpr uint64_t kDequeueRegister = 0x68;

   // Mask register values.
   static constexpr uint32_t kAllOff = 0x54000500u;
   static constexpr uint32_t kMasterOff = 0x40000000u;
   static constexpr uint32_t kMasterOn = 0x80000000u;

   // Cause words of the dequeue register.
   static constexpr uint32_t kMoreWords = 0x40000000u;
   static constexpr uint32_t kDmaCause = 0x10000000u;
   static constexpr uint32_t kDmaChannelMask = 0x3FFFu;
   static constexpr uint32_t kNoDevice = 0xFFFFFFFFu;

   // Writes everything off (kAllOff).
   tWEXELInterruptManager(const tAccessor* accessor, bool messageSignalled);
   // Leaves the master off.
   virtual ~tWEXELInterruptManager();

   virtual void deactivate();
   virtual void reactivate();
   // True when the interrupt is the board's (see above); a status of all ones is not.
   virtual bool isInterruptPending();
   // Writes the mask value composed from the cause flags (0x1000000, 0x2000000, 0x800,
   // 0x200); any non-zero flags turn the master on.
   virtual void enableInterrupts(uint32_t flags);
   // One cause word; 0 when no device answers.
   virtual uint32_t dequeueInterrupt();
   virtual void rearmInterrupts();

   // The mask value enableInterrupts writes for the flags.
   static uint32_t composeMask(uint32_t flags);

   bool isMessageSignalled() const { return _messageSignalled; }
   const tAccessor* getAccessor() const { return _accessor; }

private:
   const tAccessor* _accessor;
   uint8_t _messageSignalled;

   tWEXELInterruptManager(const tWEXELInterruptManager&) = delete;
   tWEXELInterruptManager& operator=(const tWEXELInterruptManager&) = delete;
};

}  // namespace nQVBRAL000
