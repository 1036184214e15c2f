/*
 * Builds the register file that stands for the isolated FPGA's address space.
 * makeIsolatedFpgaSpace creates the file, sets its access rules, then lays down registers group by
 * group: the FPGA's own, the required ones over part of them, the channel block, and two state
 * banks. Small helpers turn an isolated word address into a definition of the wanted kind, and at
 * scales it to a file offset for them. Nothing is cached, so a caller gets a space of its own. The
 * order of the calls matters where groups share addresses.
 */
#include <board/iso_fpga.h>

#include <board/calibration_banks.h>
#include <board/iso_channel_block.h>

#include <string>
#include <utility>
#include <vector>

namespace qvsim::board
{

namespace
{

constexpr uint64_t kIsolatedWords = 0x10000;

// Isolated addresses count 32-bit words while the register file counts bytes: address 0x130 lies
// at offset 0x4C0, and the 0x10000 words take 0x40000 bytes.
uint64_t at(uint64_t address)
{
   return 4 * address;
}

RegisterDefinition rw(std::string name, uint64_t address, uint64_t reset = 0)
{
   return RegisterDefinition::readWrite(std::move(name), at(address), 4, reset);
}

RegisterDefinition ro(std::string name, uint64_t address, uint64_t value = 0)
{
   return RegisterDefinition::readOnly(std::move(name), at(address), 4, value);
}

// A command word: what is written reaches the write side; a read returns the read side, a
// status word of its own (0 unless the model or a test sets it).
RegisterDefinition command(std::string name, uint64_t address)
{
   return RegisterDefinition::writeOnly(std::move(name), at(address), 4);
}

// Both ends are included and the index in the name is decimal, from 0: 0x10 to 0x1F gives
// IsoFpgaRfu0 to IsoFpgaRfu15.
void defineRange(RegisterFile& space, const std::string& name, uint64_t first, uint64_t last,
                 RegisterDefinition (*kind)(std::string, uint64_t))
{
   for (uint64_t a = first; a <= last; ++a)
   {
      space.define(kind(name + std::to_string(a - first), a));
   }
}

// rw has a third parameter, and its default is not part of a function pointer's type, so
// defineRange needs this two-parameter form.
RegisterDefinition rwWord(std::string name, uint64_t address)
{
   return rw(std::move(name), address);
}

RegisterDefinition roWord(std::string name, uint64_t address)
{
   return ro(std::move(name), address);
}

void defineOwnRegisters(RegisterFile& space)
{
   space.define({
       ro("IsoSignature", 0x0, kIsolatedFpgaSignature),
       ro("IsoRevision", 0x1, 0x00010000),
       rw("IsoScratch", 0x3),
       command("IsoDcBusConfig/Status", 0x4),
       ro("IsoSimulationFlag", 0x5),
       command("IsoPowerSupplyControl", 0x6),
       command("IsoFpgaConfig/Status", 0x8),
       command("LoggerControl/Status", 0x20),
       command("LoggerConfig/Data0", 0x21),
       command("LoggerInputCapture/Data1", 0x22),
       command("OccurrenceMuxConfig/Status0", 0x40),
       rw("Occurrence", 0x41),
       rw("GpioLiveStatus", 0x5C),
       command("TransformerMonitorConfig/Status", 0xB0),
       rw("TransformerMonitorMuxConfig", 0xB1),
       rw("TransformerMonitorSampleRate", 0xB2, 0xCC),
       command("DebugPin0", 0xE0),
       command("DebugPin1", 0xE1),
       ro("DebugJumper", 0xE2),
       command("LmkConfigCommand/Status", 0x100),
       ro("NisoRegAccessStatus", 0x200),
       command("NisoRegAccessAddr", 0x204),
       command("NisoRegAccessWriteData", 0x208),
       ro("NisoRegAccessReadData", 0x20C),
       command("ControllerDebugControl/Status", 0x230),
       command("UpdateSelfTestLimits", 0x510),
       command("SelfTestWindowLimits0", 0x511),
       command("SelfTestWindowLimits1", 0x519),
       rw("SaturatingCounterStatus", 0x51A),
       command("SaturatingCounterConfig", 0x51B),
       rw("SaturatingCounterLimit", 0x51C),
       command("SeqLocalRamWriteAddress", 0x603),
       command("SeqLocalRamReadAddress", 0x604),
       rw("SeqLocalCommandHigh", 0x605),
       rw("SeqLocalCommandLow", 0x606),
       command("IsoInterruptConfig", 0x631),
       command("IsoInterruptAddress", 0x633),
   });
   defineRange(space, "IsoFpgaRfu", 0x10, 0x1F, rwWord);
   defineRange(space, "LoggerData", 0x23, 0x26, roWord);
   defineRange(space, "GpioTrigConfig", 0x50, 0x53, rwWord);
   defineRange(space, "GpioMode", 0x54, 0x57, rwWord);
   // A loop of its own because defineRange has no way to add strobes to a definition.
   for (uint64_t line = 0; line < 4; ++line)
   {
      // Bits 2-3 update the manual output value and reset the on-trigger state.
      space.define(rw("GpioAction" + std::to_string(line), 0x58 + line).withStrobes(0xC));
   }
   defineRange(space, "OccurrenceMuxConfig/Status", 0x90, 0x9D, command);
   defineRange(space, "Dummy", 0x130, 0x14F, rwWord);
   defineRange(space, "ModulatorTimebase", 0x150, 0x157, command);
   defineRange(space, "ControllerDebugValue", 0x231, 0x23A, roWord);
   defineRange(space, "TempSensorConfig", 0x500, 0x502, command);
   defineRange(space, "SelfCalPwm", 0x700, 0x703, command);
}

// The required registers of the design lie over the dummy words at 0x130-0x14C.
void defineRequiredRegisters(RegisterFile& space)
{
   // defineOwnRegisters has already put Dummy0 to Dummy31 on 0x130-0x14F, so this must run after
   // it to lie on top: 0x130 was Dummy0 and 0x14C was Dummy28. The words between, such as 0x131,
   // stay dummies.
   space.define({
       ro("IsoRequiredSignature", 0x130, kIsolatedFpgaSignature),
       ro("IsoWorkspaceVersion0", 0x134, 0x01000200),
       ro("IsoWorkspaceVersion1", 0x138, 0x01000200),
       ro("IsoReadOnly0", 0x13C),
       ro("IsoReadOnly1", 0x140),
       rw("IsoScratch0", 0x148),
       rw("IsoScratch1", 0x14C),
   });
}

// The word offsets of a channel state bank that are written and never read back.
const std::pair<uint16_t, uint16_t> kWriteOnlyStateWords[] = {
    {0x32, 0x3B}, {0x3E, 0x4F}, {0x68, 0x68}, {0x6A, 0x6A}, {0x6C, 0x6D}, {0x6F, 0x73},
    {0x78, 0x79}, {0x89, 0x89}, {0xA8, 0xA8}, {0xB7, 0xB7}, {0xCF, 0xCF}, {0xD8, 0xD8},
    {0xE0, 0xE1}, {0xE4, 0xED}, {0x100, 0x109}};
// The word offsets of a bank that hold a register (the others of 0x0-0x128 hold none).
const std::pair<uint16_t, uint16_t> kStateWords[] = {
    {0x0, 0x8},   {0x10, 0x10}, {0x12, 0x3B}, {0x3E, 0x74}, {0x76, 0x79},   {0x80, 0x84},
    {0x87, 0x89}, {0xA0, 0xAA}, {0xB0, 0xB4}, {0xB7, 0xBB}, {0xC0, 0xC1},   {0xC6, 0xC6},
    {0xCB, 0xCC}, {0xCF, 0xD2}, {0xD6, 0xDA}, {0xE0, 0xE1}, {0xE4, 0x109}, {0x120, 0x128}};
// Offset within a bank of the one word given a nonzero reset. It has to stay out of
// kWriteOnlyStateWords, since the write-only branch of defineStateBank passes no reset value.
constexpr uint16_t kDacOverrideRecovery = 0xB8;
constexpr uint32_t kDacOverrideRecoveryReset = 0x10000000;

bool writeOnlyStateWord(uint16_t offset)
{
   // Ranges include both ends, so {0x68, 0x68} is one word. An entry matters only where
   // kStateWords has the offset too, as defineStateBank asks about no others.
   for (const auto& r : kWriteOnlyStateWords)
   {
      if (offset >= r.first && offset <= r.second)
      {
         return true;
      }
   }
   return false;
}

// Called once for Desired and once for Actual, so both banks get the same layout here and a word's
// two addresses differ by the distance between the bases.
void defineStateBank(RegisterFile& space, const std::string& bank, uint16_t base)
{
   for (const auto& r : kStateWords)
   {
      for (uint16_t k = r.first; k <= r.second; ++k)
      {
         // k prints in decimal: offset 0xB8 of the desired bank becomes DesiredState184.
         const std::string name = bank + "State" + std::to_string(k);
         if (writeOnlyStateWord(k))
         {
            space.define(command(name, base + k));
         }
         else
         {
            space.define(rw(name, base + k, k == kDacOverrideRecovery ? kDacOverrideRecoveryReset : 0));
         }
      }
   }
}

}  // namespace

std::shared_ptr<RegisterFile> makeIsolatedFpgaSpace()
{
   auto space = std::make_shared<RegisterFile>("isolated", at(kIsolatedWords));
   space->acceptWidths(kAccess32);
   space->storeUnclaimedBytes();
   defineOwnRegisters(*space);
   defineRequiredRegisters(*space);
   // No base is passed, so the block starts at isolated address 0x1000, file offset 0x4000.
   defineIsolatedChannelBlock(*space);
   defineStateBank(*space, "Desired", iso::kDesiredState);
   defineStateBank(*space, "Actual", iso::kActualState);
   defineRangeIndexedWords(*space, iso::kDesiredState);
   defineRangeIndexedWords(*space, iso::kActualState);
   return space;
}

}  // namespace qvsim::board
