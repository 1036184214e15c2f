// Level 1: the three name-keyed dispatchers. All start empty; the register-map sets, windows
// and storage maps of later levels register themselves by name and remove their names when
// they are torn down. Destruction destroys the storage-map dispatcher, then the device-window
// dispatcher, then the register-access dispatcher (the reverse of the member order), each
// deleting the registrations it still holds.
#pragma once

#include <deviceWindow/DeviceWindowDispatcher.h>
#include <pelmok/ARMDispatcher.h>
#include <qvbral/quarks/status/status.h>
#include <storageMapGenerator/StorageMapDispatcher.h>

namespace qv5917_driver
{

class RegiDispatchers
{
public:
   // Allocates nothing: the dispatchers start without storage.
   explicit RegiDispatchers(nQVBRALS100::tStatus& status) { (void)status; }
   ~RegiDispatchers() {}

   pelmok::ARMDispatcher armDispatcher;
   devicewindow::DeviceWindowDispatcher deviceWindowDispatcher;
   storagemap::StorageMapDispatcher storageMapDispatcher;

private:
   RegiDispatchers(const RegiDispatchers&) = delete;
   RegiDispatchers& operator=(const RegiDispatchers&) = delete;
};

}  // namespace qv5917_driver
