// Level 13: the subroutine package into the sequencer's local RAM. A downloader over the level-9
// local RAM controller (start address 0, 0x2000 words reserved) writes the level-8 package's
// command words, word k to address k; then the end-of-RAM word (kEndOfRAMWord) goes to the last
// word, 0x3FFF. A package above the reserved size is refused (kStatusInvalidParameter) with
// nothing written. Teardown only frees the object.
#pragma once

#include <stdint.h>

#include <brenicTools/CommandWords.h>
#include <brenicTools/LocalRAMController.h>
#include <brenicTools/SubroutineDownloader.h>
#include <qvbral/quarks/status/status.h>

namespace qv5917_driver
{

class SubroutinePackageRegister;
class IsolatedObjects;

// The end-of-RAM command word: 0x1C0FFF0500000000.
constexpr brenictools::Command kEndOfRAMWord =
    brenictools::Opcode7Ff00Command().setBits48To51(0xF).setBits32To35(5).raw();
constexpr uint16_t kEndOfRAMAddress = 0x3FFF;
constexpr uint64_t kSubroutineRegionStart = 0;
constexpr uint64_t kSubroutineRegionSizeInCommands = 0x2000;

class LocalRAMConfigure
{
public:
   // Both tasks are borrowed (asserted).
   LocalRAMConfigure(SubroutinePackageRegister* subroutinePackageRegister,
                     IsolatedObjects* isolatedObjects, nQVBRALS100::tStatus& status);

   // The two steps of the construction.
   void downloadSubroutines(nQVBRALS100::tStatus& status);
   void writeEndOfRAMWord(nQVBRALS100::tStatus& status);

private:
   SubroutinePackageRegister& packageTask;
   brenictools::LocalRAMControllerInterface& localRAMController;
   brenictools::SubroutineDownloader downloader;

   LocalRAMConfigure(const LocalRAMConfigure&) = delete;
   LocalRAMConfigure& operator=(const LocalRAMConfigure&) = delete;
};

}  // namespace qv5917_driver
