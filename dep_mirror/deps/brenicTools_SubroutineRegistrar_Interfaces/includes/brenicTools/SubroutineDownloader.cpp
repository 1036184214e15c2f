/*
 * Bounds-checks a subroutine package against the reserved space, then hands its whole command
 * vector to the local RAM controller in one write. The downloader keeps no record of what it
 * wrote, so each call starts again at the same address.
 */
#include <brenicTools/SubroutineDownloader.h>

#include <qvsdbg/qvsdbg.h>

namespace brenictools
{

SubroutineDownloader::SubroutineDownloader(LocalRAMControllerInterface& localRAMController_,
                                           uint64_t startAddress_,
                                           uint64_t reservedSizeInCommands)
    : localRAMController(localRAMController_),
      startAddress(static_cast<uint16_t>(startAddress_)),
      localRAMSubroutineReservedSizeInCommands(reservedSizeInCommands)
{
   QVSDBG_ASSERT(startAddress_ <= UINT16_MAX);
}

void SubroutineDownloader::downloadSubroutineData(const SubroutinePackageInterface& package,
                                                  nQVBRALS100::tStatus& status)
{
   QV_RETURN_IF_FATAL(status);
   const qvhtl::Vector<Command>& commands = package.getSubroutineCommands();
   // The limit counts command words, not bytes: with 512 reserved, 512 commands pass and 513 are
   // refused before the controller is called.
   if (commands.size() > localRAMSubroutineReservedSizeInCommands)
   {
      QV_SET_STATUS(status, nQVBRALS100::kStatusInvalidParameter);
      return;
   }
   localRAMController.write(commands, startAddress, status);
}

}  // namespace brenictools
