// Word reads of the bridge chip (WEXEL) in BAR 0, either directly or through the paged
// configuration-port window that shows one page of the chip's configuration space.
//
// Construction maps BAR 0 of the device; the user unmaps it when done:
//    tWEXEL chip(device, status);        // (normally as the base of a capability accessor)
//    ...
//    device.unmapMemoryWindow(0, chip.getBAR0Mapping(), 0);
//
// Spaces: kSpaceBAR resolves an offset in BAR 0 itself; kSpaceConfigPortWindow resolves a
// configuration-space offset by writing its page into the window select register (only when
// the page changes) and reading inside the window, whose base and size CPWBSR gives.
// Selecting the window space enables the window in CPWBSR from the saved value; the users of
// this class save CPWBSR and the window select before and put them back afterwards
// (saveWindowRegisters / restoreWindowRegisters).
//
// Reads take no status: an address outside BAR 0 halts (bounds-checked accessor). Offsets that
// come from the hardware are checked first: selecting the window space fails with kStatusOutOfWindow when
// CPWBSR places the window beyond BAR 0 (so every window-space read stays inside it), and
// fitsInBAR tells whether a read in the BAR space would. The object takes no lock.
#pragma once

#include <stdint.h>

#include <qvbral/protons/pci/tPCIDevice.h>
#include <qvbral/protons/pci/tPCIMemorySpaceAccessorDebug.h>
#include <qvbral/quarks/status/status.h>

namespace nQVBRAL000
{

class tWEXEL
{
public:
   typedef uint32_t tSpace;
   enum : uint32_t
   {
      kSpaceNone = 0,
      kSpaceBAR = 1,
      kSpaceConfigPortWindow = 4,
   };

   // Configuration-port window registers of the bridge core (BAR 0 offsets).
   enum : uint32_t
   {
      kCPWBSR = 0xC0,  // 0-4 log2 window size, 7 window in use, 8-31 window offset in BAR 0
      kConfigPortWindowSelect = 0xE0,
      kCPWBSR_WSIZE_MASK = 0x1F,
      kCPWBSR_ENABLE = 0x80,
      kCPWBSR_BASE_MASK = 0xFFFFFF00,
      kConfigPortWindowSizeMinimum = 256,
   };

   // Asserts the maker's vendor ID, maps BAR 0 (on failure the status holds kStatusMemoryFull and
   // no access may be made) and starts in kSpaceBAR.
   tWEXEL(tPCIDevice& device, nQVBRALS100::tStatus& status);

   // The BAR 0 mapping (null when it failed), to be unmapped by the user.
   void* getBAR0Mapping() const { return _bar0; }
   tPCIDevice& getDevice() const { return *_device; }
   tSpace getSpace() const { return _space; }

   uint32_t read32(uint32_t offset);
   uint16_t read16(uint32_t offset);
   uint8_t read8(uint32_t offset);

   // kSpaceBAR or kSpaceConfigPortWindow; any other space gives kStatusInvalidParameter and keeps
   // the current one, and so does a window that does not lie inside BAR 0 (kStatusOutOfWindow).
   // Nothing happens on a fatal status.
   void setSpace(tSpace space, nQVBRALS100::tStatus& status);

   // Whether a read of width bytes at offset in the current space stays inside BAR 0 (always
   // in the window space, whose window was checked when it was selected).
   bool fitsInBAR(uint32_t offset, uint32_t width) const;

protected:
   void saveWindowRegisters();
   // Writes the saved CPWBSR and window select back; the saved select becomes the current
   // page.
   void restoreWindowRegisters();

private:
   // BAR 0 offset of a read in the current space; in the window space it moves the window to
   // the offset's page first.
   uint64_t resolve(uint32_t offset);

   tPCIDevice* _device;
   void* _bar0;
   tPCIMemorySpaceAccessorDebug<false> _memory;
   tSpace _space;
   uint32_t _savedCPWBSR;
   uint32_t _savedWindowSelect;
   uint32_t m_baseAddress;
   uint32_t _currentPage;
   uint32_t _pageMask;
};

}  // namespace nQVBRAL000
