// The device-window dispatcher: every device window of the board, registered under its
// name, reached from user mode by name.
//
// Every window entry point takes the call's event descriptor, the user-space address and length of
// the window name (not terminated in user memory), its own arguments and the call's status, and
// returns at once when the status already holds an error. It looks the window up by the name in the
// caller's memory and runs one window operation. Data moves between user memory and the window
// through a zero-filled kernel buffer of the call's size (none for size 0, which the window refuses
// as a null buffer with kStatusNullPointer); the window checks the range first, so a request past
// its end gets the window's own range code and allocates nothing. Nothing is copied back to user
// memory after a failure. The dispatcher takes no lock: each window serialises itself, and windows
// are added and removed only while no call is inside an IO gate.
//
// The dispatcher does not own the windows, only the registrations; its destruction removes
// every registration still present and leaves the windows alone.
#pragma once

#include <stdint.h>

#include <deviceWindow/DeviceWindow.h>
#include <qvRegiTools/Dispatcher.h>
#include <qvbral/protons/driver/tEventDescriptor.h>
#include <qvbral/quarks/status/status.h>

namespace devicewindow
{

class DeviceWindowDispatcher : public qvregitools::Dispatcher<DeviceWindow>
{
   typedef qvregitools::Dispatcher<DeviceWindow> Base;

public:
   DeviceWindowDispatcher() {}
   ~DeviceWindowDispatcher() override {}

   // The registrations themselves (no window name), both forms each (user-mode calls take the
   // event descriptor and a status).
   using Base::getNumberOfRegistrations;
   using Base::getRegistrationNames;

   // Copies the soft copy of the range to the user destination.
   void get(const nQVBRAL000::tEventDescriptor& call, uint64_t nameAddress, uint64_t nameLength,
            uint64_t offsetInBytes, uint64_t sizeInBytes, uint64_t destinationAddress,
            nQVBRALS100::tStatus& status);
   // Copies the user source into the soft copy of the range.
   void set(const nQVBRAL000::tEventDescriptor& call, uint64_t nameAddress, uint64_t nameLength,
            uint64_t sourceAddress, uint64_t offsetInBytes, uint64_t sizeInBytes,
            nQVBRALS100::tStatus& status);
   void flush(const nQVBRAL000::tEventDescriptor& call, uint64_t nameAddress, uint64_t nameLength,
              uint64_t offsetInBytes, uint64_t sizeInBytes, bool force,
              nQVBRALS100::tStatus& status);
   // Reads the range from the device and copies it to the user destination.
   void read(const nQVBRAL000::tEventDescriptor& call, uint64_t nameAddress, uint64_t nameLength,
             uint64_t offsetInBytes, uint64_t sizeInBytes, uint64_t destinationAddress,
             nQVBRALS100::tStatus& status);
   // Copies the user source in and writes it through to the device.
   void write(const nQVBRAL000::tEventDescriptor& call, uint64_t nameAddress, uint64_t nameLength,
              uint64_t sourceAddress, uint64_t offsetInBytes, uint64_t sizeInBytes, bool force,
              nQVBRALS100::tStatus& status);
   void refresh(const nQVBRAL000::tEventDescriptor& call, uint64_t nameAddress, uint64_t nameLength,
                uint64_t offsetInBytes, uint64_t sizeInBytes, nQVBRALS100::tStatus& status);
   // The window's size; 0 when the status holds an error.
   uint64_t getSizeInBytes(const nQVBRAL000::tEventDescriptor& call, uint64_t nameAddress,
                           uint64_t nameLength, nQVBRALS100::tStatus& status);
};

}  // namespace devicewindow
