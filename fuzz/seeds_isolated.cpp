// The seeds over the isolated side, each named by what it reaches: subroutines listed and run
// (known and unknown IDs, programs that hang or are slow, a reset racing a run, a close during
// one), the sequence engine with two sessions and a close while it runs, the measure units in
// both modes and never ready, the hardware errors latched on the board's three blocks with a
// mailbox fault during a check, the event latches and trigger overrides, the calibration reload
// after a storage-map set or flush made the soft copy old or corrupt, the serial number read
// again by a restart, and custom resets with built packages and errors-to-disable lists.
#include "seeds_isolated.h"

#include <string>
#include <vector>

#include "seeds_isolated_steps.h"

namespace qvfuzz
{
namespace
{

using namespace seeds;

// The program IDs the driver runs, and one no package holds.
constexpr uint32_t kStartupProgram = 0x0FAD602Eu;
constexpr uint32_t kShutdownProgram = 0xBED5BF2Bu;
constexpr uint32_t kStopProgram = 0xB8AE1123u;
constexpr uint32_t kUnknownId = 0x12345678u;
// Isolated words an error check or a clear reads: the channel's and the isolated board's
// occurrence words, the interrupt status.
constexpr uint16_t kChannelOccurrences = 0x118E;
constexpr uint16_t kIsoBoardOccurrences = 0x41;
constexpr uint16_t kInterruptStatus = 0x1020;

}  // namespace

bool writeIsolatedSeeds(const SaveSeed& save)
{
   bool ok = true;
   // Timeouts by their known numbers: 0, 1, 100 and 5,000 ms, and 0xFFFFFFFF.
   const Arg t100 = known(2);
   const Arg t5000 = known(3);
   const Arg tEndless = known(4);

   // ---- subroutines ----
   {
      Writer w;
      iso(w, "brenic", "getNumSubroutines", 0);
      iso(w, "brenic", "getSubroutines", 0,
          {at(kPlaceValid, kIdsOffset), at(kPlaceValid, kAddressesOffset), known(0)});
      for (uint8_t count : {kEdgeSizeLessOne, kEdgeSizeMoreOne, kEdgeZero, kEdgeAllOnes})
      {
         iso(w, "brenic", "getSubroutines", 0,
             {at(kPlaceValid, kIdsOffset), at(kPlaceValid, kAddressesOffset), edge(count)});
      }
      iso(w, "brenic", "getSubroutines", 0,
          {at(kPlaceUnmapped, 0), at(kPlaceReadOnly, 0), known(0)});
      iso(w, "brenic", "getSubroutines", 0,
          {at(kPlacePartlyMapped, 0), at(kPlaceValid, kAddressesOffset), known(0)});
      ok &= save("iso-subroutines_listed", w);
   }
   {
      Writer w;
      for (uint8_t id = 0; id < 8; ++id)
      {
         execute(w, 0, known(id), t5000);
      }
      execute(w, 0, given(kStartupProgram), t5000);
      execute(w, 0, given(kShutdownProgram), t5000);
      execute(w, 0, given(kStopProgram), tEndless);
      execute(w, 0, edge(kEdgeSizeLessOne), known(0));
      ok &= save("iso-subroutine_known_ids", w);
   }
   {
      Writer w;
      execute(w, 0, given(kUnknownId), t5000);
      execute(w, 0, edge(kEdgeZero), t5000);
      execute(w, 0, edge(kEdgeAllOnes), edge(kEdgeAllOnes));
      ok &= save("iso-subroutine_unknown_ids", w);
   }
   {
      Writer w;
      knob(w, kKnobProgramsHang);
      execute(w, 0, known(0), t100);
      execute(w, 0, known(1), tEndless);  // cut while a hang knob is on
      knob(w, kKnobClear);
      execute(w, 0, known(0), t100);
      ok &= save("iso-subroutine_hangs", w);
   }
   {
      Writer w;
      knob(w, kKnobHangAt, 0);
      execute(w, 0, known(0), t100);
      execute(w, 0, known(1), t100);
      knob(w, kKnobProgramsSlow, 5000);
      execute(w, 0, known(2), known(1));
      execute(w, 0, known(2), t100);
      ok &= save("iso-subroutine_hangs_at_a_start_or_runs_slow", w);
   }
   {
      Writer w;
      open(w, 1);
      knob(w, kKnobProgramsHang);
      execute(w, 0, known(0), tEndless, true);
      w.u8(kRacingReset).u8(1).u8(15);
      w.u8(kJoin);
      ok &= save("iso-subroutine_hanging_with_a_racing_reset", w);
   }
   {
      Writer w;
      open(w, 1);
      execute(w, 1, known(3), t5000, true);
      w.u8(kRacingReset).u8(0).u8(15);
      execute(w, 1, known(4), t5000);
      w.u8(kJoin);
      ok &= save("iso-subroutine_run_with_a_racing_reset", w);
   }
   {
      Writer w;
      open(w, 1);
      knob(w, kKnobProgramsHang);
      execute(w, 1, known(0), tEndless, true);
      w.u8(kClose).u8(1);
      iso(w, "brenic", "getNumSubroutines", 0);
      ok &= save("iso-subroutine_hanging_closed_during", w);
   }

   // ---- the sequence engine (its command FIFO filled on the board first, as a client's
   // commands fill it) ----
   // A close and a reset while every program hangs: the cleanup's stop program never ends,
   // and the engine runs on once every session has closed (the board's doing).
   for (const bool reset : {false, true})
   {
      Writer w;
      open(w, 1);
      reserve(w, 1);
      knob(w, kKnobCommandFifo, 1024);
      knob(w, kKnobProgramsHang);
      iso(w, "brenic", "startSequenceEngine", 1, {known(0), known(0)});
      if (reset)
      {
         w.u8(kReset).u8(0).u8(15).u8(1);
      }
      else
      {
         w.u8(kClose).u8(1);
      }
      ok &= save(reset ? "iso-engine_reset_while_programs_hang"
                       : "iso-engine_closed_while_programs_hang",
                 w);
   }
   {
      Writer w;
      open(w, 1);
      reserve(w, 0);
      knob(w, kKnobCommandFifo, 1024);
      iso(w, "brenic", "startSequenceEngine", 0, {known(0), known(0)});
      iso(w, "brenic", "isSequenceEngineRunning", 0, {known(0)});
      iso(w, "brenic", "isSequenceEngineRunning", 1, {known(0)});
      iso(w, "brenic", "startSequenceEngine", 1, {known(0), known(1)});
      iso(w, "brenic", "resetSequenceEngine", 1, {known(0)});
      iso(w, "brenic", "isSequenceEngineRunning", 0, {known(0)});
      iso(w, "brenic", "startSequenceEngine", 1, {known(0), known(0)});
      w.u8(kClose).u8(1);
      iso(w, "brenic", "isSequenceEngineRunning", 0, {known(0)});
      ok &= save("iso-sequence_engine_two_sessions", w);
   }
   {
      Writer w;
      reserve(w, 0);
      knob(w, kKnobCommandFifo, 1);
      iso(w, "brenic", "startSequenceEngine", 0, {known(0), known(0)});
      w.u8(kClose).u8(0);
      open(w, 0);
      iso(w, "brenic", "isSequenceEngineRunning", 0, {known(0)});
      ok &= save("iso-sequence_engine_closed_while_running", w);
   }
   {
      Writer w;
      reserve(w, 0);
      knob(w, kKnobCommandFifo, 1);
      iso(w, "brenic", "startSequenceEngine", 0, {known(0), known(0)});
      w.u8(kReset).u8(0).u8(15).u8(kPlaceNull);
      open(w, 0);
      iso(w, "brenic", "isSequenceEngineRunning", 0, {known(0)});
      ok &= save("iso-sequence_engine_running_through_a_reset", w);
   }
   {
      Writer w;
      reserve(w, 0);
      iso(w, "brenic", "startSequenceEngine", 0, {known(0), known(0)});  // the FIFO empty
      knob(w, kKnobCommandFifo, 1024);
      for (uint8_t mask = 1; mask < 6; ++mask)
      {
         iso(w, "brenic", "startSequenceEngine", 0, {known(mask), known(0)});
         iso(w, "brenic", "isSequenceEngineRunning", 0, {known(mask)});
         iso(w, "brenic", "resetSequenceEngine", 0, {known(mask)});
      }
      for (uint8_t count = 1; count < 4; ++count)
      {
         iso(w, "brenic", "startSequenceEngine", 0, {known(0), known(count)});
      }
      iso(w, "brenic", "startSequenceEngine", 1, {known(0), known(0)});  // no session
      ok &= save("iso-sequence_engine_masks_and_counts", w);
   }

   // ---- the measure units ----
   {
      Writer w;
      reserve(w, 0);
      for (uint8_t mode = 0; mode < 2; ++mode)
      {
         iso(w, "tavik", "configureMeasureUnit", 0,
             {known(0), known(mode), at(kPlaceValid, kRecordOffset), known(0), known(0)});
         iso(w, "measureUnit", "arm", 0, {known(0)});
         iso(w, "tavik", "getMeasurement", 0,
             {known(0), known(mode), at(kPlaceValid, kRecordOffset), known(0)});
         iso(w, "measureUnit", "reset", 0, {known(0)});
      }
      ok &= save("iso-measure_unit_both_modes", w);
   }
   {
      // The DFT path of unit 2: a record with its DFT enabled (refused for unit 1), then one of
      // all ones, every field past its width.
      Writer w;
      reserve(w, 0);
      const uint8_t enabled = 1;
      w.u8(kWrite).u16(kRecordOffset + 12).raw(&enabled, 1);
      for (uint8_t mode = 0; mode < 2; ++mode)
      {
         iso(w, "tavik", "configureMeasureUnit", 0,
             {known(0), known(mode), at(kPlaceValid, kRecordOffset), known(0), known(mode)});
         iso(w, "tavik", "getMeasurement", 0,
             {known(0), known(mode), at(kPlaceValid, kRecordOffset + 0x100), known(0)});
      }
      const std::vector<uint8_t> ones(64, 0xFF);
      w.u8(kWrite).u16(kRecordOffset).raw(ones.data(), 64);
      iso(w, "tavik", "configureMeasureUnit", 0,
          {known(0), known(1), at(kPlaceValid, kRecordOffset), known(0), known(0)});
      iso(w, "tavik", "getMeasurement", 0,
          {known(0), known(1), at(kPlaceValid, kRecordOffset + 0x100), known(0)});
      ok &= save("iso-measure_unit_dft", w);
   }
   {
      Writer w;
      reserve(w, 0);
      // Unit 0 is the one a session arms; modes 1 and 2 measure with units 1 and 2.
      knob(w, kKnobUnitNeverReady, 0);
      iso(w, "measureUnit", "arm", 0, {known(0)});
      knob(w, kKnobUnitNeverReady, 1);
      iso(w, "tavik", "getMeasurement", 0,
          {known(0), known(0), at(kPlaceValid, kRecordOffset), known(0)});
      knob(w, kKnobClear);
      knob(w, kKnobMonitorNeverReady, 1);
      iso(w, "tavik", "getMeasurement", 0,
          {known(0), known(0), at(kPlaceValid, kRecordOffset), known(0)});
      knob(w, kKnobMonitorNeverReady, 2);
      iso(w, "tavik", "configureMeasureUnit", 0,
          {known(0), known(1), at(kPlaceValid, kRecordOffset), known(0), known(1)});
      iso(w, "tavik", "getMeasurement", 0,
          {known(0), known(1), at(kPlaceValid, kRecordOffset), known(0)});
      ok &= save("iso-measure_unit_never_ready", w);
   }
   {
      Writer w;
      open(w, 1);
      reserve(w, 0);
      iso(w, "measureUnit", "arm", 0, {known(0)});
      iso(w, "measureUnit", "arm", 1, {known(0)});
      iso(w, "measureUnit", "reset", 1, {known(0)});
      w.u8(kClose).u8(0);
      ok &= save("iso-measure_unit_closed_while_armed", w);
   }
   {
      Writer w;
      reserve(w, 0);
      iso(w, "tavik", "getMeasurement", 0,
          {known(1), known(0), at(kPlaceValid, kRecordOffset), known(0)});
      iso(w, "tavik", "getMeasurement", 0,
          {known(0), edge(kEdgeSizeMoreOne), at(kPlaceValid, kRecordOffset), known(0)});
      for (uint8_t size : {kEdgeSizeLessOne, kEdgeSizeMoreOne, kEdgeZero})
      {
         iso(w, "tavik", "getMeasurement", 0,
             {known(0), known(0), at(kPlaceValid, kRecordOffset), edge(size)});
      }
      for (uint8_t where : {kPlaceNull, kPlaceUnmapped, kPlaceReadOnly, kPlacePartlyMapped})
      {
         iso(w, "tavik", "getMeasurement", 0, {known(0), known(1), at(where, 0), known(0)});
         iso(w, "tavik", "configureMeasureUnit", 0,
             {known(0), known(0), at(where, 0), known(0), known(1)});
      }
      iso(w, "tavik", "configureMeasureUnit", 0,
          {known(0), edge(kEdgeZero), at(kPlaceValid, kRecordOffset), known(0), known(0)});
      iso(w, "tavik", "configureMeasureUnit", 0,
          {known(0), known(0), at(kPlaceValid, kRecordOffset), edge(kEdgeSizeLessOne), known(0)});
      for (uint8_t channel : {1, 2, 3})
      {
         iso(w, "measureUnit", "arm", 0, {known(channel)});
         iso(w, "measureUnit", "reset", 0, {known(channel)});
      }
      ok &= save("iso-measure_unit_edges", w);
   }
   {
      Writer w;
      reserve(w, 0);
      for (uint8_t index = 0; index < 4; ++index)
      {
         iso(w, "tavik", "fetchChargeBalanceOffsetRawData", 0,
             {known(0), known(index), at(kPlaceValid, kRecordOffset), known(index)});
      }
      iso(w, "tavik", "fetchChargeBalanceOffsetRawData", 0,
          {known(0), edge(kEdgeSize), at(kPlaceValid, kRecordOffset), known(0)});
      for (uint8_t count : {kEdgeAllOnes, kEdgeZero, kEdgeSizeMoreOne})
      {
         iso(w, "tavik", "fetchChargeBalanceOffsetRawData", 0,
             {known(0), known(0), at(kPlaceValid, kRecordOffset), edge(count)});
      }
      iso(w, "tavik", "fetchChargeBalanceOffsetRawData", 0,
          {known(0), known(0), at(kPlacePartlyMapped, 0), known(3)});
      iso(w, "tavik", "fetchChargeBalanceOffsetRawData", 0,
          {known(1), known(0), at(kPlaceValid, kRecordOffset), known(0)});
      ok &= save("iso-charge_balance_raw_data", w);
   }
   {
      Writer w;
      reserve(w, 0);
      knob(w, kKnobCompliance, 1);
      iso(w, "tavik", "queryInCompliance", 0, {known(0)});
      knob(w, kKnobCompliance, 2);
      iso(w, "tavik", "queryInCompliance", 0, {known(0)});
      iso(w, "tavik", "queryInCompliance", 0, {known(1)});
      iso(w, "hwCondition", "checkMeasureFIFOOverflowStatus", 0, {known(0)});
      knob(w, kKnobFifoOverflow);
      iso(w, "hwCondition", "checkMeasureFIFOOverflowStatus", 0, {known(0)});
      iso(w, "hwCondition", "checkMeasureFIFOOverflowStatus", 0, {known(2)});
      knob(w, kKnobCommandFifo, 1024);
      iso(w, "brenic", "startSequenceEngine", 0, {known(0), known(1)});
      ok &= save("iso-compliance_overflow_and_command_fifo", w);
   }

   // ---- hardware errors ----
   {
      Writer w;
      reserve(w, 0);
      iso(w, "tavik", "getHardwareErrors", 0, {at(kPlaceValid, kRecordOffset), known(0)});
      knob(w, kKnobBoardError, kBoardError);
      knob(w, kKnobIsoBoardError, kIsoBoardError);
      knob(w, kKnobChannelError, kChannelError);
      knob(w, kKnobChannelError, 0x3FF);
      iso(w, "tavik", "getHardwareErrors", 0, {at(kPlaceValid, kRecordOffset), known(0)});
      for (uint8_t mask = 0; mask < 6; ++mask)
      {
         iso(w, "hwCondition", "checkBoardAndChannelBasedHardwareErrors", 0, {known(mask)});
      }
      iso(w, "hwCondition", "clearChannelBasedHardwareErrors", 0, {known(0)});
      iso(w, "hwCondition", "clearChannelBasedHardwareErrors", 0, {known(2)});
      iso(w, "tavik", "getHardwareErrors", 0, {at(kPlaceValid, kRecordOffset), known(0)});
      iso(w, "tavik", "getHardwareErrors", 0,
          {at(kPlaceValid, kRecordOffset), edge(kEdgeSizeLessOne)});
      iso(w, "tavik", "getHardwareErrors", 0, {at(kPlaceReadOnly, 0), known(0)});
      iso(w, "tavik", "getHardwareErrors", 0, {at(kPlacePartlyMapped, 0), known(0)});
      ok &= save("iso-hardware_errors_board_and_channel", w);
   }
   for (const uint16_t word : {kChannelOccurrences, kIsoBoardOccurrences, kInterruptStatus})
   {
      Writer w;
      reserve(w, 0);
      knob(w, kKnobChannelError, kChannelError);
      knob(w, kKnobMailboxFault, word);
      iso(w, "hwCondition", "checkBoardAndChannelBasedHardwareErrors", 0, {known(0)});
      knob(w, kKnobMailboxFault, word);
      iso(w, "hwCondition", "clearChannelBasedHardwareErrors", 0, {known(0)});
      knob(w, kKnobMailboxFault, word);
      iso(w, "tavik", "getHardwareErrors", 0, {at(kPlaceValid, kRecordOffset), known(0)});
      ok &= save("iso-hardware_errors_mailbox_fault_at_" + std::to_string(word), w);
   }
   {
      Writer w;
      open(w, 1);
      reserve(w, 0);
      knob(w, kKnobChannelError, kChannelError);
      knob(w, kKnobMailboxNeverReady);
      iso(w, "hwCondition", "checkBoardAndChannelBasedHardwareErrors", 0, {known(0)}, true);
      iso(w, "tavik", "getHardwareErrors", 1, {at(kPlaceValid, kRecordOffset), known(0)});
      knob(w, kKnobClear);
      w.u8(kJoin);
      ok &= save("iso-hardware_errors_mailbox_never_ready", w);
   }

   // ---- event latches and trigger overrides ----
   {
      Writer w;
      reserve(w, 0);
      for (uint8_t event : {0, 1, 2, 13, 27, 28})
      {
         iso(w, "triggersAndEvents", "checkEventLatch", 0, {known(0), known(event)});
         iso(w, "triggersAndEvents", "clearEventLatch", 0, {known(0), known(event)});
      }
      iso(w, "triggersAndEvents", "checkEventLatch", 0, {known(2), known(0)});
      iso(w, "triggersAndEvents", "checkEventLatch", 0, {known(0), edge(kEdgeAllOnes)});
      for (uint8_t mask = 0; mask < 6; ++mask)
      {
         iso(w, "triggersAndEvents", "clearAllEventLatches", 0, {known(mask)});
      }
      ok &= save("iso-event_latches", w);
   }
   {
      Writer w;
      for (uint8_t trigger = 0; trigger < 6; ++trigger)
      {
         iso(w, "triggersAndEvents", "overrideTrigger", 0, {known(0), known(trigger)});
      }
      iso(w, "triggersAndEvents", "overrideTrigger", 0, {known(0), edge(kEdgeAllOnes)});
      ok &= save("iso-trigger_overrides", w);
   }

   // ---- calibration reload and serial number ----
   {
      Writer w;
      reserve(w, 0);
      for (uint8_t mask = 0; mask < 6; ++mask)
      {
         reload(w, 0, mask);
      }
      reload(w, 1);
      ok &= save("iso-calibration_reload", w);
   }
   {
      // The self map's soft copy given a value outside its conversion range (a negative charge
      // balance), then made old (a version below its range) and its checksum changed, each
      // reloaded; then flushed to the flash and reloaded again.
      const std::string self = "SelfCalibrationChannel0_Ver1.0.0d11";
      Writer w;
      reserve(w, 0);
      mapName(w, self);
      setField(w, self, 0x34, std::vector<uint8_t>(16, 0xFF));
      reload(w, 0);
      setField(w, self, 0x4, {0, 0, 0, 0});
      reload(w, 0);
      setField(w, self, 0x0, {1, 2, 3, 4});
      reload(w, 0);
      flushMap(w, self);
      reload(w, 0);
      ok &= save("iso-calibration_reload_after_soft_copy_changed", w);
   }
   {
      Writer w;
      knob(w, kKnobRestart);
      open(w, 0);
      iso(w, "brenic", "getNumSubroutines", 0);
      ok &= save("iso-serial_number_read_again_by_a_restart", w);
   }
   {
      // The manufacturing map's versions made old and flushed: the restart reads no serial
      // number and still reaches 15.
      const std::string manufacturing = "Manufacturing_Ver1.0.0d4";
      Writer w;
      mapName(w, manufacturing);
      setField(w, manufacturing, 0x4, {0, 0, 0, 1});
      setField(w, manufacturing, 0x8, {0, 0, 0, 1});
      flushMap(w, manufacturing);
      knob(w, kKnobRestart);
      open(w, 0);
      ok &= save("iso-serial_number_of_an_old_map", w);
   }

   // ---- custom resets with built packages and errors-to-disable lists ----
   for (uint8_t form = 0; form < kPackageFormCount; ++form)
   {
      const uint8_t ids = form == kPackageMissingId ? 6 : 1;
      for (uint8_t id = 0; id < ids; ++id)
      {
         Writer w;
         if (form == kPackageMissingId)
         {
            customReset(w, 8, {form, id});
         }
         else
         {
            customReset(w, 8, {form});
         }
         execute(w, 0, known(0), t100);
         ok &= save("iso-package_form" + std::to_string(form) +
                        (form == kPackageMissingId ? "_id" + std::to_string(id) : ""),
                    w);
      }
   }
   {
      // A package without the engine's stop program: the close cannot stop the engine the
      // session started, and the next input starts from the board's own package again.
      Writer w;
      customReset(w, 8, {kPackageMissingId, 1});
      knob(w, kKnobCommandFifo, 1);
      iso(w, "brenic", "startSequenceEngine", 0, {known(0), known(0)});
      ok &= save("iso-package_without_the_stop_and_the_engine_started", w);
   }
   for (uint8_t form = 0; form < kErrorListFormCount; ++form)
   {
      Writer w;
      customReset(w, 16, {form});
      knob(w, kKnobChannelError, kChannelError);
      iso(w, "hwCondition", "checkBoardAndChannelBasedHardwareErrors", 0, {known(0)});
      ok &= save("iso-errors_to_disable_form" + std::to_string(form), w);
   }
   {
      Writer w;
      customReset(w, 8 | 16 | 4, {kPackageDefault, kErrorsInRange});
      knob(w, kKnobProgramsHang);
      customReset(w, 4, {});
      knob(w, kKnobClear);
      ok &= save("iso-package_and_errors_with_a_hanging_startup", w);
   }
   return ok;
}

}  // namespace qvfuzz
