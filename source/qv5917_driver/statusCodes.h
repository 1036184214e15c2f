// Status codes of the board driver. Platform codes are in <qvbral/quarks/status/statusCodes.h>,
// each library's own codes in the statusCodes.h of that library (an invalid channel, for
// example, in <drevantSharedSource/statusCodes.h>).
#pragma once

#include <stdint.h>

#include <tavik_shared/statusCodes.h>

namespace qv5917_driver
{

// A call of a session opened before the last reset.
constexpr int64_t kStatusSessionInvalid = -1074097799;
// An identifier or selector outside its table (a mode, a sensor, an event ID).
constexpr int64_t kStatusInvalidSelector = tavik_shared::kStatusIdNotInTable;
// A calibration value outside the range of its conversion to a register value (the same code).
constexpr int64_t kStatusCalibrationValueOutOfRange = tavik_shared::kStatusIdNotInTable;
// A PCI subsystem ID that is not this board's.
constexpr int64_t kStatusInvalidSubsystemID = -1074117884;
// The time-out code of the IO drain of a reset (that wait has no deadline, so it is never
// reported).
constexpr int64_t kStatusDrainTimeout = -1074117883;
// A resource bit that another session holds.
constexpr int64_t kStatusAlreadyReserved = -1074117863;
// A call that needs a resource bit the session does not hold.
constexpr int64_t kStatusNotReserved = -1074117862;
// A wait on the calibration flash's status register timed out.
constexpr int64_t kStatusFlashTimeout = -1074118527;
// A null user address for the subroutine IDs or start addresses.
constexpr int64_t kStatusNullSubroutineBuffer = -1074117871;
// A subroutine count other than the number of subroutines.
constexpr int64_t kStatusSubroutineCountMismatch = -1074117870;
// A user-requested subroutine did not finish in time.
constexpr int64_t kStatusSubroutineTimeout = -1074116974;
// A subroutine identifier that the package does not hold.
constexpr int64_t kStatusSubroutineNotFound = -1074117879;
// Custom reset parameters that give some but not all of the user subroutine package.
constexpr int64_t kStatusPartialSubroutinePackage = -1074117846;
// The sequencer's error-clearing program (interrupt source 1) did not finish after a clear of
// the channel errors.
constexpr int64_t kStatusErrorClearTimeout = -1074116979;
// The board start-up program did not finish within its time.
constexpr int64_t kStatusBoardStartupTimeout = -1074116976;
// The board shut-down program did not finish within its time.
constexpr int64_t kStatusBoardShutdownTimeout = -1074116975;
// A wait for DMA bytes was cancelled.
constexpr int64_t kStatusWaitCancelled = -1074118428;

// The temperature sensor's reading did not become valid in time (and the hardware-state
// checkers found nothing).
constexpr int64_t kStatusTemperatureNotValid = -1074117847;
// The non-isolated side did not report its DC bus started after the isolated-communication
// handshake.
constexpr int64_t kStatusDcBusStartupNotComplete = -1074116989;
// The isolated side did not reach a state of the isolated-communication handshake.
constexpr int64_t kStatusIsoCommHandshakeStateMissing = -1074117000;

// The isolated FPGA's raw-data logger did not start or deliver a sample in time.
constexpr int64_t kStatusLoggerTimeout = -1074116968;
// The measure FIFO of a channel overflowed.
constexpr int64_t kStatusMeasureFifoOverflow = -1074118601;
// A measure unit or its live monitor did not reach the awaited state in time.
constexpr int64_t kStatusMeasureUnitTimeout = -1074116990;
// The sequence engine's command FIFO did not fill to the start threshold, or the sequencer did
// not stop, in time (and the hardware-state checkers found nothing).
constexpr int64_t kStatusSequenceEngineTimeout = -1074117865;
// A start of the sequence engine while it runs.
constexpr int64_t kStatusSequenceEngineRunning = -1074117867;
// A start threshold above the command FIFO's 1,024 commands.
constexpr int64_t kStatusStartThresholdTooLarge = -1074117850;

// A firmware download target that is neither FPGA (for an FPGA image or download).
constexpr int64_t kStatusInvalidFirmwareTarget = -1074117886;
// The "Manufacturing" storage map's checksum does not match its contents.
constexpr int64_t kStatusManufacturingChecksumInvalid = -1074118412;
// The board is older than the oldest board revision this driver supports.
constexpr int64_t kStatusBoardRevisionTooLow = -1074098132;
// The board is newer than the newest board revision this driver supports.
constexpr int64_t kStatusBoardRevisionTooHigh = -1074098131;

}  // namespace qv5917_driver
