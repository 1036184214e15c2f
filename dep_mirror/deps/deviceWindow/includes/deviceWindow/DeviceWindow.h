// A device window: a named, byte-addressed view of some device memory (the calibration flash,
// or the register space of an FPGA) with a soft copy in the driver.
//
// Offsets and sizes are byte counts from the start of the window; buffers are kernel memory. Every
// implementation checks its range, answers a null buffer with kStatusNullPointer and serialises its
// own operations with a recursive mutex. Every operation that takes a status returns at once when
// the status already holds an error. A window has no version: it is registered with empty version
// texts.
#pragma once

#include <stdint.h>

#include <qvbral/quarks/status/status.h>
#include <qvbral/quarks/synchronization/synchronization.h>

namespace devicewindow
{

class DeviceWindow
{
public:
   virtual ~DeviceWindow() {}

   // Copies the soft copy of the range into buffer; the device is read only where the soft
   // copy does not hold the range yet.
   virtual void get(uint64_t offsetInBytes, uint64_t sizeInBytes, void* buffer,
                    nQVBRALS100::tStatus& status) = 0;
   // Changes the soft copy of the range; nothing reaches the device.
   virtual void set(const void* buffer, uint64_t offsetInBytes, uint64_t sizeInBytes,
                    nQVBRALS100::tStatus& status) = 0;
   // Writes the soft copy's changes in the range to the device; with force, the whole range.
   virtual void flush(uint64_t offsetInBytes, uint64_t sizeInBytes, bool force,
                      nQVBRALS100::tStatus& status) = 0;
   // Reads the range from the device into the soft copy (discarding changes) and into buffer.
   virtual void read(uint64_t offsetInBytes, uint64_t sizeInBytes, void* buffer,
                     nQVBRALS100::tStatus& status) = 0;
   // set, then flush of the same range with force.
   virtual void write(const void* buffer, uint64_t offsetInBytes, uint64_t sizeInBytes, bool force,
                      nQVBRALS100::tStatus& status) = 0;
   // Reads the range from the device into the soft copy, discarding changes there.
   virtual void refresh(uint64_t offsetInBytes, uint64_t sizeInBytes,
                        nQVBRALS100::tStatus& status) = 0;
   // The window's size in bytes.
   virtual uint64_t getSizeInBytes() = 0;
   // Sets the window's own range code when offset + size overflows or passes the window's
   // end; touches neither the soft copy nor the device. The dispatcher asks it before it
   // allocates a buffer of the caller's size.
   virtual void checkRange(uint64_t offsetInBytes, uint64_t sizeInBytes,
                           nQVBRALS100::tStatus& status) = 0;
   // The recursive mutex that serialises the window's operations, for a caller that needs
   // several of them to be one (a storage map's checksum, then its write); null for a window
   // that needs no lock.
   virtual nQVBRAL000::tMutex* getLock() = 0;
};

}  // namespace devicewindow
