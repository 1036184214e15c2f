// Device-window dispatcher: the per-call entry points.

#include <deviceWindow/DeviceWindowDispatcher.h>

#include <qvRegiTools/KernelBuffer.h>
#include <qvbral/protons/memory/tUserBuffer.h>

namespace devicewindow
{

namespace
{

using qvregitools::KernelBuffer;

// Brings user memory into a kernel buffer. An earlier failure or a size of 0 returns before the
// user address is wrapped or touched, so callers can chain this after the range check and the
// allocation without testing the status themselves.
void copyIn(uint64_t sourceAddress, void* destination, uint64_t sizeInBytes,
            nQVBRALS100::tStatus& status)
{
   if (status.isFatal() || sizeInBytes == 0)
   {
      return;
   }
   const nQVBRAL000::tUserBuffer source(sourceAddress, sizeInBytes);
   source.read(0, destination, sizeInBytes, status);
}

// The reverse of copyIn. The status test is what keeps user memory unchanged when the window
// operation before it failed.
void copyOut(const void* source, uint64_t destinationAddress, uint64_t sizeInBytes,
             nQVBRALS100::tStatus& status)
{
   if (status.isFatal() || sizeInBytes == 0)
   {
      return;
   }
   const nQVBRAL000::tUserBuffer destination(destinationAddress, sizeInBytes);
   destination.write(0, source, sizeInBytes, status);
}

}  // namespace

void DeviceWindowDispatcher::get(const nQVBRAL000::tEventDescriptor& call, uint64_t nameAddress,
                                 uint64_t nameLength, uint64_t offsetInBytes, uint64_t sizeInBytes,
                                 uint64_t destinationAddress, nQVBRALS100::tStatus& status)
{
   // Locking::kNone is used for every window entry point here, because the window takes its own
   // mutex inside each operation.
   withRegistration(call, nameAddress, nameLength, Locking::kNone, status,
                    [&](DeviceWindow& window)
                    {
                       // This must come before the buffer is built: the size comes from the
                       // caller, and a failed check leaves the status fatal so that no memory of
                       // that size is requested. The steps below then fall through without effect,
                       // which is why none of them is guarded here.
                       window.checkRange(offsetInBytes, sizeInBytes, status);
                       KernelBuffer buffer(sizeInBytes, status);
                       window.get(offsetInBytes, sizeInBytes, buffer.get(), status);
                       // Runs after the window operation has returned, so the user copy works on
                       // the private kernel buffer and not on the window's own soft copy.
                       copyOut(buffer.get(), destinationAddress, sizeInBytes, status);
                    });
}

void DeviceWindowDispatcher::set(const nQVBRAL000::tEventDescriptor& call, uint64_t nameAddress,
                                 uint64_t nameLength, uint64_t sourceAddress,
                                 uint64_t offsetInBytes, uint64_t sizeInBytes,
                                 nQVBRALS100::tStatus& status)
{
   withRegistration(call, nameAddress, nameLength, Locking::kNone, status,
                    [&](DeviceWindow& window)
                    {
                       window.checkRange(offsetInBytes, sizeInBytes, status);
                       KernelBuffer buffer(sizeInBytes, status);
                       // If the user memory cannot be read, the fatal status makes the window's
                       // set return at once, so a partly filled buffer never reaches the soft
                       // copy.
                       copyIn(sourceAddress, buffer.get(), sizeInBytes, status);
                       window.set(buffer.get(), offsetInBytes, sizeInBytes, status);
                    });
}

void DeviceWindowDispatcher::flush(const nQVBRAL000::tEventDescriptor& call, uint64_t nameAddress,
                                   uint64_t nameLength, uint64_t offsetInBytes,
                                   uint64_t sizeInBytes, bool force, nQVBRALS100::tStatus& status)
{
   // No data crosses to user memory, so no kernel buffer or separate range check is needed; the
   // window checks the range itself. The status is passed twice: first for the lookup by name,
   // then as the last argument of the window's own flush.
   callByName<&DeviceWindow::flush, Locking::kNone>(call, nameAddress, nameLength, status,
                                                    offsetInBytes, sizeInBytes, force, status);
}

void DeviceWindowDispatcher::read(const nQVBRAL000::tEventDescriptor& call, uint64_t nameAddress,
                                  uint64_t nameLength, uint64_t offsetInBytes, uint64_t sizeInBytes,
                                  uint64_t destinationAddress, nQVBRALS100::tStatus& status)
{
   withRegistration(call, nameAddress, nameLength, Locking::kNone, status,
                    [&](DeviceWindow& window)
                    {
                       window.checkRange(offsetInBytes, sizeInBytes, status);
                       KernelBuffer buffer(sizeInBytes, status);
                       // Unlike get, this goes to the device and drops unflushed changes in the
                       // range. The soft copy is already updated when the copy to the user starts,
                       // so a failure there does not undo the refresh.
                       window.read(offsetInBytes, sizeInBytes, buffer.get(), status);
                       copyOut(buffer.get(), destinationAddress, sizeInBytes, status);
                    });
}

void DeviceWindowDispatcher::write(const nQVBRAL000::tEventDescriptor& call, uint64_t nameAddress,
                                   uint64_t nameLength, uint64_t sourceAddress,
                                   uint64_t offsetInBytes, uint64_t sizeInBytes, bool force,
                                   nQVBRALS100::tStatus& status)
{
   withRegistration(call, nameAddress, nameLength, Locking::kNone, status,
                    [&](DeviceWindow& window)
                    {
                       window.checkRange(offsetInBytes, sizeInBytes, status);
                       KernelBuffer buffer(sizeInBytes, status);
                       // The whole source is gathered before the window is called, so a bad user
                       // address is reported before the soft copy or the device is changed.
                       copyIn(sourceAddress, buffer.get(), sizeInBytes, status);
                       window.write(buffer.get(), offsetInBytes, sizeInBytes, force, status);
                    });
}

void DeviceWindowDispatcher::refresh(const nQVBRAL000::tEventDescriptor& call, uint64_t nameAddress,
                                     uint64_t nameLength, uint64_t offsetInBytes,
                                     uint64_t sizeInBytes, nQVBRALS100::tStatus& status)
{
   // Forwarded like flush: only the soft copy changes, and a caller that wants the data follows
   // with get, or uses read to do both in one call.
   callByName<&DeviceWindow::refresh, Locking::kNone>(call, nameAddress, nameLength, status,
                                                      offsetInBytes, sizeInBytes, status);
}

uint64_t DeviceWindowDispatcher::getSizeInBytes(const nQVBRAL000::tEventDescriptor& call,
                                                uint64_t nameAddress, uint64_t nameLength,
                                                nQVBRALS100::tStatus& status)
{
   // The window's size query takes no status, so the explicit zero supplies the answer for a
   // failed call, such as an unknown name. A caller should check the status before relying on the
   // size.
   return valueByName<&DeviceWindow::getSizeInBytes, Locking::kNone>(call, nameAddress, nameLength,
                                                                     uint64_t{0}, status);
}

}  // namespace devicewindow
