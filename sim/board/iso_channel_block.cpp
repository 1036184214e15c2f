/*
 * Turns a table of word runs into register definitions for the isolated channel block.
 * defineIsolatedChannelBlock walks kRuns in order and defines one 4-byte register per word, with
 * the run's access kind and a name built from the run's name. The table is constant and the
 * function keeps no state, so the layout depends on base alone. A gap between two runs leaves
 * those words undefined by this block.
 */
#include <board/iso_channel_block.h>

#include <string>

namespace qvsim::board
{

namespace
{

// A run of words of one kind, named after its first word.
struct WordRun
{
   // Word offset from the block's base, not a byte offset and not an isolated address: 0x010
   // becomes address 0x1010 with the default base.
   uint16_t first;
   // The run covers first to first + count - 1: {0x580, 64} ends at 0x5BF, the last word of the
   // block.
   uint16_t count;
   // One kind for the whole run, so a change of access in the middle needs a new run: 0x180-0x18F
   // is split into seven because of its three read-write words.
   Access access;
   const char* name;
};

// Runs are in ascending order and do not overlap, so no offset is defined twice; keep that when
// adding one. Names may repeat, as OccurrenceMuxConfigRegType does, and then only the offset tells
// the words apart. The counts add up to the 267 words that the header states.
const WordRun kRuns[] = {
    {0x000, 2, Access::WriteOnly, "TransferToStagingReg"},
    {0x010, 1, Access::WriteOnly, "SequencerControlReg"},
    {0x011, 3, Access::ReadOnly, "SequencerStatusReg"},
    {0x014, 1, Access::WriteOnly, "SeqStackDebugControlReg"},
    {0x015, 2, Access::ReadOnly, "SeqStackDebugDataReg"},
    {0x017, 3, Access::ReadWrite, "SequencerDataRamAddressRegType"},
    {0x020, 3, Access::WriteOnly, "InterruptControlReg"},
    {0x030, 2, Access::WriteOnly, "SequencerBranchRegister"},
    {0x040, 1, Access::ReadOnly, "IsoRxCreditStatusRegT"},
    {0x041, 1, Access::WriteOnly, "IsoRxCreditControlRegT"},
    {0x042, 1, Access::ReadOnly, "IsoTxCreditStatusRegT"},
    {0x043, 1, Access::WriteOnly, "IsoTxCreditControlRegT"},
    {0x044, 1, Access::ReadOnly, "IsoTxCreditStatusRegT"},
    {0x045, 1, Access::WriteOnly, "IsoTxCreditControlRegT"},
    {0x070, 3, Access::WriteOnly, "OutputCompensatorGReg"},
    {0x081, 6, Access::WriteOnly, "DacClampRegT"},
    {0x088, 2, Access::WriteOnly, "AcMainMagOutputLimitReg"},
    {0x0A0, 5, Access::WriteOnly, "OccurrenceMuxConfigRegType"},
    {0x100, 12, Access::ReadWrite, "ParallelPinsRegT"},
    {0x10C, 1, Access::ReadOnly, "ShiftChainStatusReg"},
    {0x10E, 1, Access::ReadOnly, "DirectFrontEndInputReg"},
    {0x110, 9, Access::WriteOnly, "ShiftChainZeroReg"},
    {0x120, 4, Access::ReadWrite, "ChargeBalanceOffsetRegT"},
    {0x130, 1, Access::WriteOnly, "PrecisionSarConfigReg"},
    {0x140, 6, Access::WriteOnly, "DacConfigAccessT"},
    {0x150, 1, Access::ReadOnly, "HighSpeedAdcConfigStatusT"},
    {0x151, 1, Access::WriteOnly, "HighSpeedAdcConfigAccessT"},
    {0x152, 1, Access::ReadOnly, "HighSpeedAdcConfigStatusT"},
    {0x153, 1, Access::WriteOnly, "HighSpeedAdcConfigAccessT"},
    {0x158, 1, Access::ReadOnly, "HighSpeedAdcConfigStatusT"},
    {0x159, 1, Access::WriteOnly, "HighSpeedAdcConfigAccessT"},
    {0x15A, 2, Access::ReadWrite, "HighSpeedAdcSamplePipe"},
    {0x160, 1, Access::WriteOnly, "CmrrCorrectionGainReg"},
    {0x162, 1, Access::WriteOnly, "CmrrSelectionReg"},
    {0x170, 13, Access::WriteOnly, "HighSpeedAdcDpaControlT"},
    {0x17E, 1, Access::WriteOnly, "HighSpeedAdcDpaMiscControl"},
    {0x17F, 1, Access::ReadOnly, "HighSpeedAdcDpaRealignmentAttempts"},
    {0x180, 5, Access::WriteOnly, "OccurrenceMuxConfigRegType"},
    {0x185, 1, Access::ReadWrite, "OccurrenceRegType"},
    {0x186, 1, Access::WriteOnly, "OccurrenceMuxConfigRegType"},
    {0x187, 1, Access::ReadWrite, "OccurrenceRegType"},
    {0x188, 6, Access::WriteOnly, "OccurrenceMuxConfigRegType"},
    {0x18E, 1, Access::ReadWrite, "OccurrenceRegType"},
    {0x18F, 1, Access::WriteOnly, "OccurrenceMuxConfigRegType"},
    {0x193, 4, Access::WriteOnly, "SoftwareInterruptAndOverrideReg"},
    {0x198, 1, Access::WriteOnly, "OccurrenceMuxConfigRegType"},
    {0x200, 4, Access::WriteOnly, "IsoChannelConfigReg"},
    {0x206, 1, Access::WriteOnly, "TimerRegType"},
    {0x220, 2, Access::WriteOnly, "DftResetReg"},
    {0x222, 5, Access::ReadOnly, "DftDebugReadbackDataT"},
    {0x250, 2, Access::WriteOnly, "ZeroAcControllersReg"},
    {0x252, 5, Access::ReadWrite, "ControllerOverrideRegT"},
    {0x257, 4, Access::WriteOnly, "DcMainControlStreamSelectReg"},
    {0x25C, 1, Access::WriteOnly, "ZeroAcLoOutputReg"},
    {0x260, 1, Access::WriteOnly, "DcPathNotchFilterModeReg"},
    {0x270, 5, Access::WriteOnly, "ControllerCalibratedZeroRegT"},
    {0x276, 1, Access::WriteOnly, "ControllerCalibratedZeroRegT"},
    {0x300, 7, Access::WriteOnly, "MuCtrlRegType"},
    {0x309, 1, Access::ReadWrite, "MeasureUnitStreamSelectReg"},
    {0x310, 2, Access::WriteOnly, "NoiseWaveformWriteAddrReg"},
    {0x320, 15, Access::ReadOnly, "LiveMonitorMetaHiRegType"},
    {0x330, 15, Access::ReadOnly, "LiveMonitorRefFreqRegType"},
    {0x340, 1, Access::WriteOnly, "AutorangeControlReg"},
    {0x341, 2, Access::ReadWrite, "AutorangeThresholdRegType"},
    {0x343, 1, Access::WriteOnly, "AutorangeDownThresholdMinMaxConfigReg"},
    {0x344, 2, Access::ReadWrite, "AutorangeDownThresholdSampleRegType"},
    {0x410, 1, Access::WriteOnly, "TestChannelStorageRegister"},
    {0x550, 1, Access::ReadWrite, "SaturatingCounterStatusRegType"},
    {0x551, 1, Access::WriteOnly, "SaturatingCounterConfigRegType"},
    {0x552, 2, Access::ReadWrite, "SaturatingCounterLimitRegType"},
    {0x554, 1, Access::WriteOnly, "SaturatingCounterConfigRegType"},
    {0x555, 1, Access::ReadWrite, "SaturatingCounterLimitRegType"},
    {0x580, 64, Access::ReadWrite, "SoftwareGeneralUseRegType"},
};

}  // namespace

void defineIsolatedChannelBlock(RegisterFile& space, uint16_t base)
{
   for (const WordRun& run : kRuns)
   {
      for (uint16_t i = 0; i < run.count; ++i)
      {
         // A fresh definition per word, so fields not set here keep their defaults and nothing
         // carries over from the word before.
         RegisterDefinition definition;
         // The suffix is decimal and starts at the second word: the run at 0x011 gives
         // IsoChannelSequencerStatusReg, then the same name with +1 and +2.
         definition.name = std::string("IsoChannel") + run.name + (i == 0 ? "" : "+" + std::to_string(i));
         // The sum is made in int, wider than its 16-bit operands, and then scaled to bytes:
         // 0x1000 + 0x011 + 2 is 0x1013, at file offset 0x404C.
         definition.offset = 4u * (base + run.first + i);
         definition.width = 4;
         definition.access = run.access;
         space.define(definition);
      }
   }
}

}  // namespace qvsim::board
