// The bridge chip's capability list and the walk to one record of it.
//
// The list lives in the chip's configuration space (read through the configuration-port
// window): the word at 0x0C points at a directory word, whose bit 0 tells whether the first
// record's offset is stored at 0x14 (set) or 0x10 (clear). Every record starts with a header:
//    bits 31-16  capability ID
//    bits 15-2   next field (multiple of 4)
//    bits 1-0    next mode: 0 absolute; 1 absolute, bits 16-31 taken from the word just before
//                the header; 2 relative to the header (a field of 0 is not allowed); 3 invalid
// A next offset of 0 ends the list.
//
// Use (BAR 0 stays mapped until the user unmaps it):
//    tQVCapabilityPCIAccessor<tWEXEL> accessor(device, status);   // finds the first record
//    tGeographicAddress<tWEXEL> address;                           // value 0xFFFFFFFF
//    accessor.getCapability(address, status);                      // walks and reads it
//    device.unmapMemoryWindow(0, accessor.getBAR0Mapping(), 0);
//
// Construction and getCapability leave CPWBSR and the window select register as they found
// them. A walk visits at most kMaxCapabilityRecords records, so a list that loops (or runs on
// through garbage) ends as one without the wanted record. What the list holds comes from the
// hardware, so it never halts the walk: a relative next field of 0 fails with kStatusZeroCapabilityOffset, and a
// register offset beyond BAR 0 (or a window beyond it) with kStatusOutOfWindow.
#pragma once

#include <stdint.h>

#include <qvbral/protons/firmwareCapability/tWEXEL.h>
#include <qvbral/protons/pci/tPCIDevice.h>
#include <qvbral/quarks/status/status.h>
#include <qvsdbg/qvsdbg.h>

namespace nQVBRAL000
{

template <class tChip>
class tQVCapabilityPCIAccessor;

// One kind of capability record. offset 0 asks for the first record with the capability's
// ID; a successful read stores the offset of the record found, so that a second
// getCapability finds the next record with the same ID. A failed walk leaves it unchanged.
template <class tChip>
class tQVCapability
{
public:
   tQVCapability() : _offset(0) {}
   virtual ~tQVCapability() {}

   virtual uint16_t getID() const = 0;
   // Reads the record at recordOffset; nothing on a fatal status.
   virtual void readCapability(tQVCapabilityPCIAccessor<tChip>& accessor, uint32_t recordOffset,
                               nQVBRALS100::tStatus& status) = 0;

   uint32_t getOffset() const { return _offset; }
   void setOffset(uint32_t offset) { _offset = offset; }

private:
   uint32_t _offset;
};

template <class tChip>
class tQVCapabilityPCIAccessor : public tChip
{
public:
   enum : uint32_t
   {
      kCapabilityListPointer = 0x0C,
      kFirstCapabilityLow = 0x10,
      kFirstCapabilityHigh = 0x14,
      kMaxCapabilityRecords = 48,
      kNotFound = 0xFFFFFFFF,
   };

   // Maps BAR 0 and finds the first record: a pointer at 0x0C or a first-record offset that
   // is 0 or not a multiple of 4 gives kStatusNotSupported. The window registers are put back.
   tQVCapabilityPCIAccessor(tPCIDevice& device, nQVBRALS100::tStatus& status);

   // Finds the record with the capability's ID after the capability's offset (from the first record
   // when it is 0) and lets the capability read it. No such record: kStatusOutOfWindow; a header
   // with next mode 3, or mode 2 with a field of 0, on the way: kStatusZeroCapabilityOffset. The
   // window registers are put back in every case.
   void getCapability(tQVCapability<tChip>& capability, nQVBRALS100::tStatus& status);

   // The offset of the record after the one whose header was read at headerOffset; 0 at the
   // end of the list, and 0 on a fatal status (kStatusZeroCapabilityOffset for next mode 3).
   uint32_t _findNextOffset(uint32_t headerOffset, uint32_t header, nQVBRALS100::tStatus& status);

   uint32_t getFirstCapability() const { return _firstCapability; }

private:
   uint32_t _firstCapability;
};

// The geographic-address capability (ID 0x4741, "GA"): word +4 of the record holds the offset
// of the register with the address, word +8 a descriptor:
//    bits 0-3    space of that register: 0 none, 1 BAR 0, 4 configuration space
//    bits 8-10   access size: 1 one byte, 2 16 bits, anything else 32 bits
//    bits 16-20  bit position of the 5-bit geographic address in the value read
// With space 0 the address keeps its initial value 0xFFFFFFFF.
template <class tChip>
class tGeographicAddress : public tQVCapability<tChip>
{
public:
   enum : uint16_t
   {
      kID = 0x4741,
   };

   tGeographicAddress() : _geographicAddress(0xFFFFFFFF) {}
   ~tGeographicAddress() override {}

   uint16_t getID() const override { return kID; }
   void readCapability(tQVCapabilityPCIAccessor<tChip>& accessor, uint32_t recordOffset,
                       nQVBRALS100::tStatus& status) override;

   uint32_t getGeographicAddress() const { return _geographicAddress; }

private:
   uint32_t _geographicAddress;
};

// ------------------------------------------------------------------ accessor

template <class tChip>
tQVCapabilityPCIAccessor<tChip>::tQVCapabilityPCIAccessor(tPCIDevice& device,
                                                          nQVBRALS100::tStatus& status)
    : tChip(device, status), _firstCapability(0)
{
   QV_RETURN_IF_FATAL(status);
   this->saveWindowRegisters();
   this->setSpace(tChip::kSpaceConfigPortWindow, status);
   if (status.isFatal())
   {
      this->restoreWindowRegisters();
      return;
   }
   const uint32_t pointer = this->read32(kCapabilityListPointer);
   if (pointer == 0 || (pointer & 3) != 0)
   {
      this->restoreWindowRegisters();
      QV_SET_STATUS(status, nQVBRALS100::kStatusNotSupported);
      return;
   }
   const uint32_t directory = this->read32(pointer);
   const uint32_t first =
       this->read32((directory & 1) != 0 ? kFirstCapabilityHigh : kFirstCapabilityLow);
   if (first == 0 || (first & 3) != 0)
   {
      this->restoreWindowRegisters();
      QV_SET_STATUS(status, nQVBRALS100::kStatusNotSupported);
      return;
   }
   _firstCapability = first;
   this->restoreWindowRegisters();
}

template <class tChip>
uint32_t tQVCapabilityPCIAccessor<tChip>::_findNextOffset(uint32_t headerOffset, uint32_t header,
                                                          nQVBRALS100::tStatus& status)
{
   QV_RETURN_VALUE_IF_FATAL(status, 0);
   const uint32_t field = header & 0xFFFC;
   switch (header & 3)
   {
      case 0:
         return field;
      case 1:
         return field | (this->read32(headerOffset - 4) & 0xFFFF0000);
      case 2:
         // Offsets of zero are prohibited when using relative addressing.
         if (field == 0)
         {
            QV_SET_STATUS(status, nQVBRALS100::kStatusZeroCapabilityOffset);
            return 0;
         }
         return headerOffset + field;
      default:
         QV_SET_STATUS(status, nQVBRALS100::kStatusZeroCapabilityOffset);
         return 0;
   }
}

template <class tChip>
void tQVCapabilityPCIAccessor<tChip>::getCapability(tQVCapability<tChip>& capability,
                                                    nQVBRALS100::tStatus& status)
{
   QV_RETURN_IF_FATAL(status);
   this->saveWindowRegisters();
   this->setSpace(tChip::kSpaceConfigPortWindow, status);
   const uint32_t id = capability.getID();

   uint32_t offset = _firstCapability;
   if (capability.getOffset() != 0)
   {
      offset =
          _findNextOffset(capability.getOffset(), this->read32(capability.getOffset()), status);
   }
   uint32_t found = kNotFound;
   for (uint32_t visited = 0; offset != 0 && !status.isFatal(); ++visited)
   {
      if (visited == kMaxCapabilityRecords)
      {
         break;  // a cycle or a runaway list: taken as the end
      }
      const uint32_t header = this->read32(offset);
      const uint32_t next = _findNextOffset(offset, header, status);
      if (status.isFatal())
      {
         break;
      }
      if ((header >> 16) == id)
      {
         found = offset;
         break;
      }
      offset = next;
   }
   if (found == kNotFound && !status.isFatal())
   {
      QV_SET_STATUS(status, nQVBRALS100::kStatusOutOfWindow);
   }
   capability.readCapability(*this, found, status);
   // Whatever happened above: the window goes back to where the rest of the driver left it.
   this->restoreWindowRegisters();
}

// ------------------------------------------------------------------ geographic address

template <class tChip>
void tGeographicAddress<tChip>::readCapability(tQVCapabilityPCIAccessor<tChip>& accessor,
                                               uint32_t recordOffset, nQVBRALS100::tStatus& status)
{
   QV_RETURN_IF_FATAL(status);
   const uint32_t registerOffset = accessor.read32(recordOffset + 4);
   const uint32_t descriptor = accessor.read32(recordOffset + 8);
   const uint32_t space = descriptor & 0xF;
   if (space != tChip::kSpaceNone)
   {
      accessor.setSpace(space, status);
      const uint32_t size = (descriptor >> 8) & 0x7;
      const uint32_t width = size == 1 ? 1 : (size == 2 ? 2 : 4);
      if (!accessor.fitsInBAR(registerOffset, width))
      {
         QV_SET_STATUS(status, nQVBRALS100::kStatusOutOfWindow);
         return;
      }
      uint32_t value;
      switch (width)
      {
         case 1:
            value = accessor.read8(registerOffset);
            break;
         case 2:
            value = accessor.read16(registerOffset);
            break;
         default:
            value = accessor.read32(registerOffset);
            break;
      }
      _geographicAddress = (value >> ((descriptor >> 16) & 0x1F)) & 0x1F;
      accessor.setSpace(tChip::kSpaceConfigPortWindow, status);
   }
   this->setOffset(recordOffset);
}

extern template class tQVCapabilityPCIAccessor<tWEXEL>;
extern template class tGeographicAddress<tWEXEL>;

}  // namespace nQVBRAL000
