// Level 13: the subroutine package into the local RAM, then the end-of-RAM word.

#include <qv5917_driver/setupTeardownTask/LocalRAMConfigure.h>

#include <qvhtl/Vector.h>
#include <qvsdbg/qvsdbg.h>

#include <qv5917_driver/setupTeardownTask/IsolatedObjects.h>
#include <qv5917_driver/setupTeardownTask/SubroutinePackageRegister.h>

namespace qv5917_driver
{

namespace
{

// The word is assembled from setters on an opcode type, so this check pins the result at compile
// time: a change to a setter or to the base opcode stops the build instead of putting a different
// word into the RAM.
static_assert(kEndOfRAMWord == 0x1C0FFF0500000000ULL, "the end-of-RAM word");

// Lets the initializer list assert a task pointer before using it; a check in the constructor body
// would come after the references were already bound.
template <class T>
T& borrowed(T* task)
{
   QVSDBG_ASSERT(task != nullptr);
   return *task;
}

}  // namespace

// The downloader is built from localRAMController, so that member has to stay declared before it.
LocalRAMConfigure::LocalRAMConfigure(SubroutinePackageRegister* subroutinePackageRegister,
                                     IsolatedObjects* isolatedObjects,
                                     nQVBRALS100::tStatus& status)
    : packageTask(borrowed(subroutinePackageRegister)),
      localRAMController(borrowed(isolatedObjects).getLocalRAMController()),
      downloader(localRAMController, kSubroutineRegionStart, kSubroutineRegionSizeInCommands)
{
   downloadSubroutines(status);
   writeEndOfRAMWord(status);
}

void LocalRAMConfigure::downloadSubroutines(nQVBRALS100::tStatus& status)
{
   QV_RETURN_IF_FATAL(status);
   QVSDBG_ASSERT(packageTask.subroutinePackagePtr.get() != nullptr);
   downloader.downloadSubroutineData(*packageTask.subroutinePackagePtr.get(), status);
}

void LocalRAMConfigure::writeEndOfRAMWord(nQVBRALS100::tStatus& status)
{
   QV_RETURN_IF_FATAL(status);
   // The allocation can fail, so the status is checked again before element 0 is written.
   qvhtl::Vector<brenictools::Command> word(1, status);
   QV_RETURN_IF_FATAL(status);
   word[0] = kEndOfRAMWord;
   localRAMController.write(word, kEndOfRAMAddress, status);
}

}  // namespace qv5917_driver
