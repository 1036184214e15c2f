// Session sweep scenarios of the isolated side, on a board at level 15: the subroutines and the
// sequence engine with two sessions (a close with the engine running among them), the measure
// units and their measurements, the hardware errors with errors latched on the board, the
// software triggers and the event latches, and the calibration reload from the soft copy.
// session_sweep_test.cpp runs each with every creating call failing in turn.

#include <cstdint>
#include <string>
#include <vector>

#include <board/board.h>
#include <board/sequencer.h>
#include <qv5917_driver/setupTeardownTask/DefaultSubroutinePackage.h>
#include <qv5917_driver/statusCodes.h>
#include <qv5917_driver_codegen/IsoChannelErrorMuxInputMap.h>
#include <qv5917_driver_codegen/NisoBoardErrorMuxInputMap.h>

#include "session_sweep.h"

namespace sweep
{
namespace
{

constexpr uint32_t kUnknownSubroutine = 0x12345678;
constexpr uint32_t kMeasureConfigurationBytes = 64;
constexpr uint32_t kMeasurementBytes = 40;
constexpr uint32_t kErrorReportBytes = 32;
constexpr uint16_t kBoardError = 662;
constexpr int32_t kBoardErrorCode = -1074118448;  // the public code a check answers for it
constexpr uint16_t kChannelError = 770;
constexpr uint32_t kFirstTrigger = 0x40A;
constexpr uint32_t kTriggers = 4;
const uint16_t kEventLatches[] = {0x000, 0x012, 0x136};
const char* const kSelfCalibrationMap = "SelfCalibrationChannel0_Ver1.0.0d11";

// A subroutine of the default package that the driver itself does not run.
uint32_t knownSubroutine()
{
   return qv5917_defaultSubroutineTables[1][20];
}

// The list of subroutines, a known one run to its end, an unknown one, and one whose program
// hangs (the knob is off again afterwards; the source stays pending, as on a board).
void subroutines(Road& road, const std::string& label)
{
   Run run(road, label);
   qvsim::SessionId s = 0;
   if (!run.open(&s))
   {
      return;
   }
   const Reply count = run.expect(run.call(s, "brenic_getNumSubroutines"));
   if (count.succeeded())
   {
      const uint64_t n = count.get("subroutineCount");
      run.expect(run.call(s, "brenic_getSubroutines",
               {{"subroutineIdsAddress", run.buffer(n * 4)},
                {"subroutineAddressesAddress", run.buffer(n * 4)},
                {"subroutineCount", n}}));
   }
   run.expect(run.call(s, "brenic_executeSubroutine",
                       {{"subroutineId", knownSubroutine()}, {"timeout", 10}}));
   run.expect(run.call(s, "brenic_executeSubroutine",
                       {{"subroutineId", kUnknownSubroutine}, {"timeout", 5}}),
              qv5917_driver::kStatusSubroutineNotFound);
   road.board->sequencer().setHangs(true);
   run.expect(run.call(s, "brenic_executeSubroutine",
                       {{"subroutineId", knownSubroutine()}, {"timeout", 1}}),
              qv5917_driver::kStatusSubroutineTimeout);
   road.board->sequencer().setHangs(false);
}

// Two sessions and the sequence engine: a starts it, b's start is refused, both ask whether it
// runs, a resets it, starts it again and closes with it running; b asks once more.
void sequenceEngine(Road& road, const std::string& label)
{
   Run run(road, label);
   qvsim::SessionId a = 0;
   qvsim::SessionId b = 0;
   if (!run.open(&a) || !run.open(&b))
   {
      return;
   }
   const Members channel = {{"channelMask", 1}};
   run.expect(run.call(a, "brenic_startSequenceEngine", with(channel, {{"commandCount", 0}})));
   run.expect(run.call(b, "brenic_startSequenceEngine", with(channel, {{"commandCount", 0}})),
              qv5917_driver::kStatusSequenceEngineRunning);
   run.call(a, "brenic_isSequenceEngineRunning", channel);
   run.call(b, "brenic_isSequenceEngineRunning", channel);
   run.expect(run.call(a, "brenic_resetSequenceEngine", channel));
   run.expect(run.call(a, "brenic_startSequenceEngine", with(channel, {{"commandCount", 0}})));
   run.close(a);
   const Reply after = run.expect(run.call(b, "brenic_isSequenceEngineRunning", channel));
   if (run.label() == kWithoutAFault)
   {
      EXPECT_EQ(after.get("running"), 0u) << "the close of the session that started it stops it";
   }
}

// The measure units: configured, armed, read and reset in both modes, the FIFO overflow,
// compliance and charge-balance raw data; the session closes with unit 0 armed.
void measureUnits(Road& road, const std::string& label)
{
   Run run(road, label);
   qvsim::SessionId s = 0;
   if (!run.open(&s))
   {
      return;
   }
   run.call(s, "dravk_reserveResources", {{"resources", 1}});
   uint8_t configuration[kMeasureConfigurationBytes] = {};
   configuration[0] = 0x10;  // downsample rate
   configuration[4] = 3;     // filter order
   const uint64_t record = run.place(configuration, sizeof configuration);
   for (const uint32_t mode : {1u, 2u})
   {
      const bool continuous = mode == 2;
      run.expect(run.call(s, "tavik_configureMeasureUnit",
               {{"mode", mode},
                {"configurationAddress", record},
                {"configurationSize", kMeasureConfigurationBytes},
                {"flag", continuous ? 1 : 0}}));
      run.expect(run.call(s, "tavik_getMeasurement",
               {{"channel", 0},
                {"mode", mode},
                {"bufferAddress", run.buffer(kMeasurementBytes)},
                {"bufferSize", kMeasurementBytes}}));
   }
   run.expect(run.call(s, "measureUnit_arm", {{"channel", 0}}));
   run.expect(run.call(s, "measureUnit_reset", {{"channel", 0}}));
   run.call(s, "hwCondition_checkMeasureFIFOOverflowStatus", {{"channelMask", 1}});
   run.call(s, "tavik_queryInCompliance", {{"channel", 0}});
   run.expect(run.call(
       s, "tavik_fetchChargeBalanceOffsetRawData",
       {{"channel", 0}, {"index", 0}, {"bufferAddress", run.buffer(4 * 8)}, {"sampleCount", 4}}));
   run.expect(run.call(s, "measureUnit_arm", {{"channel", 0}}));
}

// Latches id on the input the board's input map gives it.
template <class Map>
void inject(qvsim::board::OccurrenceBlock& block, uint16_t id)
{
   nQVBRALS100::tStatus status;
   const Map map;
   const unsigned input = map.errorToInput(id, status);
   ASSERT_EQ(status.getCode(), 0);
   block.injectError(input, id);
}

// With a board error and a channel error latched: the report, the check of the board and the
// channel, and the channel's clear (which runs its clearing program).
void hardwareErrors(Road& road, const std::string& label)
{
   qvsim::board::NonIsolatedFpga& fpga = road.board->nonIsolatedFpga();
   fpga.occurrences().reset();
   inject<qv5917_driver::NisoBoardErrorMuxInputMap>(fpga.occurrences(), kBoardError);
   inject<qv5917_driver::IsoChannelErrorMuxInputMap>(fpga.isoChannelOccurrences(), kChannelError);
   Run run(road, label);
   qvsim::SessionId s = 0;
   if (!run.open(&s))
   {
      return;
   }
   run.call(s, "dravk_reserveResources", {{"resources", 1}});
   run.expect(run.call(s, "tavik_getHardwareErrors", {{"bufferAddress", run.buffer(kErrorReportBytes)},
                                                      {"bufferSize", kErrorReportBytes}}));
   for (const uint64_t mask : {0u, 1u})
   {
      run.expect(run.call(s, "hwCondition_checkBoardAndChannelBasedHardwareErrors",
                          {{"channelMask", mask}}),
                 kBoardErrorCode);
   }
   run.expect(run.call(s, "hwCondition_clearChannelBasedHardwareErrors", {{"channelMask", 1}}));
   run.call(s, "tavik_getHardwareErrors",
            {{"bufferAddress", run.buffer(kErrorReportBytes)}, {"bufferSize", kErrorReportBytes}});
}

// Each software trigger fired, and event latches checked and cleared, one by one and all.
void triggersAndEventLatches(Road& road, const std::string& label)
{
   Run run(road, label);
   qvsim::SessionId s = 0;
   if (!run.open(&s))
   {
      return;
   }
   run.call(s, "dravk_reserveResources", {{"resources", 1}});
   for (uint32_t trigger = kFirstTrigger; trigger < kFirstTrigger + kTriggers; ++trigger)
   {
      run.expect(run.call(s, "triggersAndEvents_overrideTrigger", {{"trigger", trigger}}));
   }
   for (const uint16_t event : kEventLatches)
   {
      run.call(s, "triggersAndEvents_checkEventLatch", {{"channelMask", 1}, {"event", event}});
      run.call(s, "triggersAndEvents_clearEventLatch", {{"channelMask", 1}, {"event", event}});
   }
   run.expect(run.call(s, "triggersAndEvents_clearAllEventLatches", {{"channelMask", 1}}));
}

// The calibration reload from the self map's soft copy, before and after that copy is read
// again from the flash.
void calibrationReload(Road& road, const std::string& label)
{
   Run run(road, label);
   qvsim::SessionId s = 0;
   if (!run.open(&s))
   {
      return;
   }
   run.call(s, "dravk_reserveResources", {{"resources", 1}});
   run.expect(run.call(s, "tavik_loadCalibrationToFirmwareFromStorageMapSoftcopy", {{"channelMask", 1}}));
   run.expect(run.call(s, "storageMap_refresh", run.name(kSelfCalibrationMap)));
   run.expect(run.call(s, "tavik_loadCalibrationToFirmwareFromStorageMapSoftcopy", {{"channelMask", 1}}));
}

}  // namespace

std::vector<SessionCase> isolatedScenarios()
{
   return {
       {"Subroutines", &subroutines, Mode::OneCall},
       {"SequenceEngineOfTwoSessions", &sequenceEngine, Mode::OneCall},
       {"MeasureUnits", &measureUnits, Mode::OneCall},
       {"HardwareErrors", &hardwareErrors, Mode::OneCall},
       {"TriggersAndEventLatches", &triggersAndEventLatches, Mode::OneCall},
       {"CalibrationReload", &calibrationReload, Mode::OneCall},
   };
}

}  // namespace sweep
