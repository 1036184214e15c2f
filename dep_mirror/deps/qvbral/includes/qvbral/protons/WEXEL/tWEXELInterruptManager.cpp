/*
 * Switches the bridge's interrupts and reads their causes without remembering what was enabled. A
 * line interrupt passes through isInterruptPending, dequeueInterrupt and rearmInterrupts in that
 * order, and enableInterrupts must follow construction or reactivate, since both leave the causes
 * off.
 */
#include <qvbral/protons/WEXEL/tWEXELInterruptManager.h>

namespace nQVBRAL000
{

namespace
{

// The four paired causes and the mask bits that switch each on and off.
struct tCausePair
{
   uint32_t cause;
   uint32_t on;
   uint32_t off;
};

// The fourth cause, 0x1000000, is not in the table: composeMask sets its bits along with the
// master.
constexpr tCausePair kCausePairs[] = {
    {0x2000000u, 0x8000000u, 0x4000000u},
    {0x800u, 0x800u, 0x400u},
    {0x200u, 0x200u, 0x100u},
};

}  // namespace

tWEXELInterruptManager::tWEXELInterruptManager(const tAccessor* accessor, bool messageSignalled)
    : _accessor(accessor), _messageSignalled(messageSignalled ? 1 : 0)
{
   // The accessor is not owned and must outlive this object, as the destructor writes through it.
   _accessor->write32(kMaskRegister, kAllOff);
}

tWEXELInterruptManager::~tWEXELInterruptManager()
{
   _accessor->write32(kMaskRegister, kMasterOff);
}

void tWEXELInterruptManager::deactivate()
{
   _accessor->write32(kMaskRegister, kMasterOff);
}

void tWEXELInterruptManager::reactivate()
{
   _accessor->write32(kMaskRegister, kAllOff);
}

bool tWEXELInterruptManager::isInterruptPending()
{
   if (_messageSignalled != 0)
   {
      return true;
   }
   const uint32_t status = _accessor->read32(kStatusRegister);
   if (status < 0x80000000u || status == kNoDevice)
   {
      return false;
   }
   _accessor->write32(kMaskRegister, kMasterOff);
   return true;
}

uint32_t tWEXELInterruptManager::composeMask(uint32_t flags)
{
   if (flags == 0)
   {
      return kAllOff;
   }
   // Master on, with the 0x1000000 cause on (bit 29) or off (bit 28).
   uint32_t value = (flags & 0x1000000u) != 0 ? 0xA0000000u : 0x90000000u;
   // Flags 0x2000800 give 0x90000000 | 0x8000000 | 0x800 | 0x100 = 0x98000900.
   for (const tCausePair& pair : kCausePairs)
   {
      value |= (flags & pair.cause) != 0 ? pair.on : pair.off;
   }
   return value;
}

void tWEXELInterruptManager::enableInterrupts(uint32_t flags)
{
   _accessor->write32(kMaskRegister, composeMask(flags));
}

uint32_t tWEXELInterruptManager::dequeueInterrupt()
{
   const uint32_t word = _accessor->read32(kDequeueRegister);
   // All ones would also carry kMoreWords, so a loop draining on that bit would not end; 0 stops
   // it.
   return word == kNoDevice ? 0 : word;
}

void tWEXELInterruptManager::rearmInterrupts()
{
   if (_messageSignalled == 0)
   {
      _accessor->write32(kMaskRegister, kMasterOn);
   }
}

}  // namespace nQVBRAL000
