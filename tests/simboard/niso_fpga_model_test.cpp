// The board's non-isolated FPGA as its driver-side users see it through the generated map:
// the signatures, the IsoComm handshake, the transmit-credit strobes and the stopped status,
// the board-error block (error manager and occurrence mux), the stream FIFOs and the sensors.

#include <gtest/gtest.h>

#include <qv5917_regMaps/RequiredRegs.h>
#include <drevantSharedSource/frontEndAccessors/PCIMemorySpaceAccessorAdapter.h>

#include "niso_fixture.h"

using namespace simboard_test;
using namespace qvsim::board;
using namespace qv5917_regmaps;

namespace
{

// Checks the non-isolated FPGA model from both of its sides. A test drives registers through
// nisoMap, as driver code would, and compares the outcome with the model object niso or with the
// board's access log. Stimuli that have no register, such as an injected error or a measured word,
// go in through niso directly. SetUp builds a new board for each test and clears the log last, so
// the power-up values asserted first and the logged writes belong to that test alone.
class NisoFpgaModelTest : public NisoBoardTest
{
};

// Two maps reach one signature: required is based at 0xC0, while nisoMap reads its own signature
// register.
TEST_F(NisoFpgaModelTest, SignaturesAndTheRequiredRegisters)
{
   drevantsharedsource::PCIMemorySpaceAccessorAdapter adapter{&nisoAdapter};
   tRequiredRegs required{&adapter, 0xC0, 0, 0x20};
   tStatus status;
   required.refreshRegMap(status);
   EXPECT_EQ(status.getCode(), 0);
   EXPECT_EQ(required.SignatureReg.getRegister(), kNonIsolatedFpgaSignature);
   EXPECT_EQ(nisoMap->SignatureReg.readRegister(status), kNonIsolatedFpgaSignature);
   // The scratch words keep what is written.
   required.write(0x8033B4C6, 0x600DF00D, false, status, 0);
   uint64_t value = 0;
   // get takes its value from the map, so the refresh has to come first to fetch the word from the
   // board.
   required.refresh(0x8033B4C6, status, 0);
   required.get(0x8033B4C6, value, status, 0);
   EXPECT_EQ(value, 0x600DF00Du);
}

// Steps through command 1, command 2 and the strobe; the status follows each command, but the DC
// bus start-up completes on the strobe.
TEST_F(NisoFpgaModelTest, TheIsoCommHandshakeAnswersEachStep)
{
   tStatus status;
   auto& config = nisoMap->IsoCommConfigReg;
   auto& state = nisoMap->IsoCommStatusReg;
   EXPECT_EQ(state.readIsoCommStatus(status), 0u);
   config.writeIsoCommCommand(1, status, false);
   EXPECT_EQ(state.readIsoCommStatus(status), 1u);
   EXPECT_FALSE(state.readNisoDcBusStartupComplete(status));
   config.writeIsoCommCommand(2, status, false);
   EXPECT_EQ(state.readIsoCommStatus(status), 2u);
   config.writeIsoCommStrobe(true, status, false);
   EXPECT_TRUE(state.readNisoDcBusStartupComplete(status));
   EXPECT_EQ(state.readIsoCommStatus(status), 2u);
   // The strobe goes out as 0x100, not 0x102: command 2 is not sent along with it, and the status
   // still has to read 2 afterwards.
   EXPECT_EQ(valuesAt(true, 0x20), (std::vector<uint64_t>{1, 2, 0x100}));
   EXPECT_EQ(status.getCode(), 0);
}

TEST_F(NisoFpgaModelTest, TransmitCreditStrobesAndTheStoppedStatus)
{
   tStatus status;
   auto& control = nisoMap->NisoTxCreditControlRegT;
   auto& state = nisoMap->NisoTxCreditStatusRegT;
   EXPECT_TRUE(state.readStreamStopped(status));
   control.writeStartStreamStb(true, status, false);
   EXPECT_FALSE(state.readStreamStopped(status));
   control.writeStopStreamStb(true, status, false);
   EXPECT_TRUE(state.readStreamStopped(status));
   // Start is bit 16 and stop is bit 17. The second word is 0x20000 rather than 0x30000, so a
   // strobe already sent must not go out again with the next write.
   EXPECT_EQ(valuesAt(true, 0x500), (std::vector<uint64_t>{0x10000, 0x20000}));
}

// Errors enter through block, the model's side, and are read back through the mux and manager
// registers.
TEST_F(NisoFpgaModelTest, TheErrorBlockLatchesEnabledInputsAndTheFirstError)
{
   tStatus status;
   auto& mux = nisoMap->OccurrenceMuxConfigRegType;
   auto& muxStatus = nisoMap->OccurrenceMuxStatusRegType;
   auto& manager = nisoMap->NisoFpgaConfigReg;
   OccurrenceBlock& block = niso->occurrences();

   // At power-up the manager and every input are enabled.
   EXPECT_TRUE(block.managerEnabled());
   EXPECT_TRUE(block.inputEnabled(7));
   manager.writeEnableNisoBoardErrorManagerStb(true, status, false);
   EXPECT_TRUE(block.managerEnabled());
   // Setting the action makes no change on the board by itself; the position write that follows
   // carries it to the chosen input, so the action must be set first.
   mux.setOccurrenceMuxAction(nQuelvarNisoFpgaRegMap::kOccurrenceMuxDisableInput);
   mux.writeOccurrenceMuxPosition(7, status, false);
   mux.setOccurrenceMuxAction(nQuelvarNisoFpgaRegMap::kOccurrenceMuxEnableInput);
   mux.writeOccurrenceMuxPosition(3, status, false);
   block.injectError(7, 0x155);  // input 7 is disabled: nothing latches
   block.injectError(3, 0x2A1);
   block.injectError(3, 0x2A2);  // a latched input keeps its first ID

   // The mux status describes the input last selected, so a position write comes before each look
   // at a latch.
   mux.writeOccurrenceMuxPosition(7, status, false);
   EXPECT_FALSE(muxStatus.readOccurrenceInputLatched(status));
   mux.writeOccurrenceMuxPosition(3, status, false);
   EXPECT_TRUE(muxStatus.readOccurrenceInputLatched(status));
   EXPECT_EQ(muxStatus.readOccurrenceInputSourceEnum(status), 0x2A1u);
   // The manager also keeps the first ID: 0x2A1 stays although 0x2A2 came later.
   EXPECT_EQ(nisoMap->OccurrenceRegType.readOccurrenceEnum(status), 0x2A1u);

   // Clear all: a one-shot error is gone, a persistent one latches again at once.
   block.injectError(3, 0x2A1, true);
   mux.writeOccurrenceMuxClearAllLatchStb(true, status, false);
   mux.writeOccurrenceMuxPosition(3, status, false);
   EXPECT_TRUE(muxStatus.readOccurrenceInputLatched(status));
   // Withdrawn before the clear, since a persistent error would latch again as it did above.
   block.withdrawError(3);
   mux.writeOccurrenceMuxClearAllLatchStb(true, status, false);
   mux.writeOccurrenceMuxPosition(3, status, false);
   EXPECT_FALSE(muxStatus.readOccurrenceInputLatched(status));

   // Disabling the input, and the manager's first-error latch restarting on enable.
   mux.setOccurrenceMuxAction(nQuelvarNisoFpgaRegMap::kOccurrenceMuxDisableInput);
   mux.writeOccurrenceMuxPosition(3, status, false);
   EXPECT_FALSE(block.inputEnabled(3));
   manager.writeDisableNisoBoardErrorManagerLatchStb(true, status, false);
   manager.writeEnableNisoBoardErrorManagerStb(true, status, false);
   // Zero means that no first error is held; input 3 is disabled and its error withdrawn, so
   // nothing can refill the latch.
   EXPECT_EQ(nisoMap->OccurrenceRegType.readOccurrenceEnum(status), 0u);
   EXPECT_EQ(status.getCode(), 0);
}

// The model numbers its FIFOs differently from the map: SourceStreams0 is fifo(1) and
// MeasureStreams1 is fifo(2).
TEST_F(NisoFpgaModelTest, StreamFifosResetAndReportTheirFillLevel)
{
   tStatus status;
   auto& source = nisoMap->SourceStreams0;
   source.CommandFifoData.writeRegister(0x11, status, true);
   source.CommandFifoData.writeRegister(0x22, status, true);
   EXPECT_EQ(source.CommandFifoStatus.readCF_FifoFillLevel(status), 2u);
   EXPECT_FALSE(source.CommandFifoStatus.readCF_FifoResetComplete(status));
   source.CommandFifoControl.writeCF_FifoResetStb(true, status, false);
   EXPECT_TRUE(source.CommandFifoStatus.readCF_FifoResetComplete(status));
   // Uses the status word fetched by the read just above, so both fields come from one access.
   EXPECT_EQ(source.CommandFifoStatus.getCF_FifoFillLevel(), 0u);
   EXPECT_EQ(niso->fifo(1).resets(), 1u);

   auto& measure = nisoMap->MeasureStreams1;
   niso->fifo(2).push({0xA, 0xB, 0xC});
   EXPECT_EQ(measure.MeasureFifoStatus.readMF_FifoFillLevel(status), 3u);
   // Reading the data register removes the oldest word: 0xA comes out and the level drops from 3
   // to 2.
   EXPECT_EQ(measure.MeasureFifoData.readRegister(status), 0xAu);
   EXPECT_EQ(measure.MeasureFifoStatus.readMF_FifoFillLevel(status), 2u);
   measure.MeasureFifoControl.writeMF_FifoResetStb(true, status, false);
   EXPECT_TRUE(measure.MeasureFifoStatus.readMF_FifoResetComplete(status));
   EXPECT_EQ(niso->fifo(2).fillLevel(), 0u);
   EXPECT_EQ(status.getCode(), 0);
}

TEST_F(NisoFpgaModelTest, SensorsReadWhatTheBoardHolds)
{
   tStatus status;
   EXPECT_TRUE(nisoMap->VrefTempSensorReg.readFilteredVrefValid(status));
   {
      std::lock_guard<qvsim::board::BoardLock> guard(board->lock());
      // The offset counts from the FPGA window, not from BAR 0. Bit 31 is set on purpose: the
      // count read back must be 0x1234 without it.
      niso->setValue(0x3C0, 0x80001234);
   }
   EXPECT_EQ(nisoMap->FrequencyCountReg.readFrequencyCount(status), 0x1234u);
   // The whole map refreshes without leaving the window.
   nisoMap->refreshRegMap(status);
   EXPECT_EQ(status.getCode(), 0);
   EXPECT_EQ(niso->unclaimedAccesses(), 0u);
}

}  // namespace
