// Writes a package's command words into the local RAM from a fixed start address, within the
// region reserved for subroutines. A package with more words than the reserved region is
// refused with kStatusInvalidParameter and nothing is written.
#pragma once

#include <stdint.h>

#include <qvbral/quarks/status/status.h>

#include <brenicTools/LocalRAMController.h>
#include <brenicTools/SubroutinePackage.h>

namespace brenictools
{

class SubroutineDownloader
{
public:
   // The controller is borrowed; the start address must fit in 16 bits (asserted).
   SubroutineDownloader(LocalRAMControllerInterface& localRAMController, uint64_t startAddress,
                        uint64_t reservedSizeInCommands);

   void downloadSubroutineData(const SubroutinePackageInterface& package,
                               nQVBRALS100::tStatus& status);

private:
   LocalRAMControllerInterface& localRAMController;
   uint16_t startAddress;
   uint64_t localRAMSubroutineReservedSizeInCommands;

   SubroutineDownloader(const SubroutineDownloader&) = delete;
   SubroutineDownloader& operator=(const SubroutineDownloader&) = delete;
};

}  // namespace brenictools
