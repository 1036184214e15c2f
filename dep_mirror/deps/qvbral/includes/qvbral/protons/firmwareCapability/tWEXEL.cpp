/*
 * Reads a PCI chip's registers through BAR 0, either directly or through a movable window onto
 * configuration space. setSpace picks the mode and base address, and resolve turns each read's
 * offset into a BAR address, moving the window when the page changes. saveWindowRegisters must run
 * before the window is selected, because enabling it builds on the saved value, and
 * restoreWindowRegisters puts both registers back afterwards.
 */
#include <qvbral/protons/firmwareCapability/tWEXEL.h>

#include <qvsdbg/qvsdbg.h>

namespace nQVBRAL000
{

tWEXEL::tWEXEL(tPCIDevice& device, nQVBRALS100::tStatus& status)
    : _device(&device),
      _bar0(NULL),
      _memory(),
      _space(kSpaceBAR),
      _savedCPWBSR(0),
      _savedWindowSelect(0),
      m_baseAddress(0),
      _currentPage(0),
      _pageMask(0)
{
   QVSDBG_ASSERT_MSG(device.getPCIVendorID() == tPCIDevice::kQVPCIVendorID, "%s",
                     "Vendor ID must be QV's VendorID!");
   _bar0 = device.mapMemoryWindow(0, status, 0);
   if (!status.isFatal() && _bar0 != NULL)
   {
      _memory = tPCIMemorySpaceAccessorDebug<false>(_bar0, device.getMemoryWindowSize(0));
   }
}

uint64_t tWEXEL::resolve(uint32_t offset)
{
   if (_space == kSpaceConfigPortWindow)
   {
      // With a size field of 12, _pageMask is 0xFFFFF000: offset 0x12345 selects page 0x12000 and
      // reads at 0x345 past the window base.
      const uint32_t page = offset & _pageMask;
      if (page != _currentPage)
      {
         _memory.write32(kConfigPortWindowSelect, page);
         _currentPage = page;
      }
      return static_cast<uint64_t>(offset & ~_pageMask) + m_baseAddress;
   }
   return static_cast<uint64_t>(offset) + m_baseAddress;
}

uint32_t tWEXEL::read32(uint32_t offset)
{
   return _memory.read32(resolve(offset));
}

uint16_t tWEXEL::read16(uint32_t offset)
{
   return _memory.read16(resolve(offset));
}

uint8_t tWEXEL::read8(uint32_t offset)
{
   return _memory.read8(resolve(offset));
}

void tWEXEL::setSpace(tSpace space, nQVBRALS100::tStatus& status)
{
   QV_RETURN_IF_FATAL(status);
   if (space == kSpaceBAR)
   {
      m_baseAddress = 0;
   }
   else if (space == kSpaceConfigPortWindow)
   {
      const uint32_t cpwbsr = _memory.read32(kCPWBSR);
      const uint64_t base = cpwbsr & kCPWBSR_BASE_MASK;
      const uint64_t size = 1ull << (cpwbsr & kCPWBSR_WSIZE_MASK);
      QVSDBG_ASSERT_MSG(base != 0 && size >= kConfigPortWindowSizeMinimum, "%s",
                        "Either Config port base is 0 or the size is less than the minimum.");
      // Checked before any member changes, so a failure here keeps the former space in force.
      if (base + size > _memory.getMappedSize())
      {
         QV_SET_STATUS(status, nQVBRALS100::kStatusOutOfWindow);
         return;
      }
      m_baseAddress = static_cast<uint32_t>(base);
      _pageMask = 0xFFFFFFFFu << (cpwbsr & kCPWBSR_WSIZE_MASK);
      _memory.write32(kCPWBSR, _savedCPWBSR | kCPWBSR_ENABLE);
      _memory.write32(kConfigPortWindowSelect, _currentPage);
   }
   else
   {
      QV_SET_STATUS(status, nQVBRALS100::kStatusInvalidParameter);
      return;
   }
   _space = space;
}

bool tWEXEL::fitsInBAR(uint32_t offset, uint32_t width) const
{
   if (_space == kSpaceConfigPortWindow)
   {
      // resolve keeps the offset within the window, whose extent setSpace has checked against the
      // mapped size.
      return true;
   }
   const uint64_t size = _memory.getMappedSize();
   const uint64_t address = static_cast<uint64_t>(offset) + m_baseAddress;
   // Testing address first keeps the subtraction from wrapping; with 0x1000 bytes mapped, 2 bytes
   // at 0xFFE fit but 4 do not.
   return address <= size && width <= size - address;
}

void tWEXEL::saveWindowRegisters()
{
   _savedCPWBSR = _memory.read32(kCPWBSR);
   _savedWindowSelect = _memory.read32(kConfigPortWindowSelect);
}

void tWEXEL::restoreWindowRegisters()
{
   _memory.write32(kCPWBSR, _savedCPWBSR);
   _memory.write32(kConfigPortWindowSelect, _savedWindowSelect);
   // The cached page must match the register, because resolve skips the select write when the page
   // is unchanged.
   _currentPage = _savedWindowSelect;
}

}  // namespace nQVBRAL000
