/*
 * Builds the register map of the non-isolated FPGA and gates bus accesses to it. The constructor
 * defines the design's own registers first, then has each block attach to this map, to the
 * isolated space behind the mailbox, or to both. A bus access enters through read() or write(),
 * reaches the register file only while the FPGA is loaded, and there a write may run a handler
 * that updates a status word. resetAll() returns the register file first and the blocks after it,
 * under one hold of the board's lock.
 */
#include <board/niso_fpga.h>

#include <string>
#include <vector>

namespace qvsim::board
{

namespace
{

RegisterDefinition rw(std::string name, uint64_t offset)
{
   return RegisterDefinition::word(std::move(name), offset, Access::ReadWrite);
}

RegisterDefinition ro(std::string name, uint64_t offset, uint64_t value = 0)
{
   return RegisterDefinition::word(std::move(name), offset, Access::ReadOnly, value);
}

// A write side over a read side (or over a word that reads 0).
RegisterDefinition wo(std::string name, uint64_t offset, uint64_t readSide = 0)
{
   return RegisterDefinition::word(std::move(name), offset, Access::WriteOnly, readSide);
}

// The request in the configuration word and the state in the status word sit in the same bits, as
// do the two start-up bits at bit 8, so the handler copies them across without shifting.
constexpr uint64_t kIsoCommRequest = 0x3;
constexpr uint64_t kIsoCommStartupStep = 1u << 8;
constexpr uint64_t kStartStream = 1u << 16;
constexpr uint64_t kStopStream = 1u << 17;
// Status of the temperature sensor of the reference: a reading and "filtered value valid".
constexpr uint64_t kVrefTempSensorReset = 0x00010C80;

// The order is the address map: defineOwnRegisters() derives each offset from the position, so
// inserting or moving a name shifts the registers behind it.
const char* const kSensorNames[] = {
    "IShuntsTemp",
    "LosBootstrapBufferTemp",
    "AdcATemp",
    "IShuntsAcTemp",
    "AdcBTemp",
    "HisFrontEndTemp",
    "VrefTemp",
    "MezzanineQ8Temp",
    "MezzanineQ1Temp",
    "MezzanineQ14Temp",
    "MezzanineQ35Temp",
    "IsoP48V",
    "IsoM48V",
    "IsoP16_5V",
    "IsoM16_5V",
    "IsoP5_5V",
    "IsoM5_5V",
    "Iso3_0VRefProt",
    "IGNDProt",
    "M5VA",
    "M15VA",
    "P15VA",
    "P5VA",
    "P1_8VA",
    "Iso3_0VRefUnprot",
    "IGNDUnprot",
    "IsoFpgaTemp",
    "FrequencyCount",
    "IsoFpgaVccInt",
    "IsoFpgaVccAux",
};

}  // namespace

// The isolated blocks attach to the space the mailbox holds at this moment. The FIFOs' order in
// the array is what fifo(index) hands out, so it must stay measure, command, measure, command,
// with block 0 first.
NonIsolatedFpga::NonIsolatedFpga(BoardLock& lock, EventScheduler& scheduler)
    : RegisterFile("niso", niso::kSize),
      lock_(lock),
      mailbox_(lock, scheduler),
      powerMonitor_(lock, scheduler),
      occurrences_(lock),
      isoBoardOccurrences_(lock, OccurrenceBlock::isolatedBoard()),
      isoChannelOccurrences_(lock, OccurrenceBlock::isolatedChannel()),
      isolatedMeasure_(lock, scheduler),
      triggers_(lock),
      fifos_{std::make_unique<StreamFifo>(lock, "MeasureFifo0", 0x1100, 0x1104, false),
             std::make_unique<StreamFifo>(lock, "CommandFifo0", 0x1000, 0x1004, true),
             std::make_unique<StreamFifo>(lock, "MeasureFifo1", 0x1300, 0x1304, false),
             std::make_unique<StreamFifo>(lock, "CommandFifo1", 0x1200, 0x1204, true)}
{
   defineOwnRegisters();
   mailbox_.attach(*this);
   powerMonitor_.attach(*this);
   occurrences_.attach(*this);
   isoBoardOccurrences_.attach(*mailbox_.isolatedSpace());
   isoChannelOccurrences_.attach(*mailbox_.isolatedSpace());
   isolatedMeasure_.attach(*mailbox_.isolatedSpace());
   triggers_.attach(*this, *mailbox_.isolatedSpace());
   for (auto& fifo : fifos_)
   {
      fifo->attach(*this);
   }
}

void NonIsolatedFpga::defineOwnRegisters()
{
   std::vector<RegisterDefinition> s = {
       ro("Signature", niso::kSignature, kNonIsolatedFpgaSignature),
       ro("FpgaBuildDate", 0x04, 0x20260101),
       ro("OldestCompat", 0x08, 0x00040006),
       rw("Scratch", niso::kScratch),
       wo("LoggerControlStatus", 0x10),
       wo("LoggerConfig", 0x14),
       ro("LoggerData0", 0x18),
       ro("LoggerData1", 0x1C),
       wo("IsoCommConfig", niso::kIsoCommConfig),
       ro("IsoCommStatus", niso::kIsoCommStatus),
       wo("Sideload", 0x28),
       wo("LedControlStatus", 0x2C),
       wo("TransformerControl", niso::kTransformerControl),
       wo("TransformerPeriod", niso::kTransformerPeriod),
       wo("TransformerPwm", niso::kTransformerPwm),
       wo("CmccConfig", 0x5C),
       ro("TransformerMonitor", 0x6C),
       rw("NisoGslScratch", 0x98),
       rw("NisoChannelStatus", 0x9C),
       ro("RequiredSignature", niso::kRequiredSignature, kNonIsolatedFpgaSignature),
       ro("RequiredWorkspaceVersion0", 0xC4, 0x01000200),
       ro("RequiredWorkspaceVersion1", 0xC8, 0x01000200),
       ro("RequiredReadOnly0", 0xCC),
       ro("RequiredReadOnly1", 0xD0),
       ro("RequiredUnused", 0xD4),
       rw("RequiredScratch0", 0xD8),
       rw("RequiredScratch1", 0xDC),
       ro("NisoFpgaTemperature", niso::kFpgaTemperature, 0x2A0),
       wo("UpdateTempSensorLimits", 0x3D0),
       wo("TempSensorWindowLimits", 0x3D4),
       wo("TxCreditControlStatus", niso::kTxCreditControlStatus, niso::kStreamStopped),
       wo("RxCreditControlStatus0", niso::kRxCreditControlStatus0),
       wo("RxCreditControlStatus1", niso::kRxCreditControlStatus1),
   };
   for (unsigned i = 0; i < 8; ++i)
   {
      s.push_back(rw("NisoRFU" + std::to_string(i), 0x30 + 4 * i));
   }
   for (unsigned i = 0; i < 9; ++i)
   {
      s.push_back(rw("PxiTrigConfig" + std::to_string(i), niso::kPxiTrigConfig0 + 4 * i));
   }
   unsigned index = 0;
   for (const char* name : kSensorNames)
   {
      // The sensors form two runs with a gap at 0x37C: index 10 lands on 0x378, index 11 on 0x380
      // and the last, index 29, on 0x3C8. Index 6 gives 0x368, the reference sensor, which alone
      // gets a nonzero reset value.
      const uint64_t offset = (index < 11 ? 0x350 + 4 * index : 0x380 + 4 * (index - 11));
      s.push_back(ro(name, offset, offset == niso::kVrefTempSensor ? kVrefTempSensorReset : 0));
      ++index;
   }

   // The table's helpers carry no handlers, so the two registers that react to writes are picked
   // out by offset and get theirs before define() takes the definition.
   for (RegisterDefinition& definition : s)
   {
      if (definition.offset == niso::kIsoCommConfig)
      {
         definition.onWrite = [this](Register& config, const WriteEvent& event)
         {
            // Looked up at the time of the write, because the status register follows this one in
            // the table and is not defined yet when the handler is installed.
            Register& status = at(niso::kIsoCommStatus);
            const uint64_t request = event.data & kIsoCommRequest;
            if (request == 1)
            {
               // A new handshake: the DC-bus start-up is reported again only at its end.
               status.setBits(kIsoCommStartupStep, false);
            }
            // A request of 0 leaves the state alone, so bit 8 can be written by itself. With the
            // stuck knob on, only a request of 1 gets through. Otherwise status 0x001 and a write
            // of 0x102 give 0x102: state 2 replaces state 1, then the step below sets bit 8.
            if (request != 0 && !(isoCommStuckAtState1_ && request != 1))
            {
               status.setValue((status.value() & ~kIsoCommRequest) | request);
            }
            // Independent of the state, so it is answered even when the request was held back. It
            // runs after the clearing above: a write of 0x101 ends with bit 8 set, unless the knob
            // suppresses it.
            if ((event.data & kIsoCommStartupStep) != 0 && !isoCommNoDcBusStartup_)
            {
               status.setBits(kIsoCommStartupStep, true);
            }
         };
      }
      if (definition.offset == niso::kTxCreditControlStatus)
      {
         definition.onWrite = [](Register& credit, const WriteEvent& event)
         {
            if (event.data & kStartStream)
            {
               credit.setBits(niso::kStreamStopped, false);
            }
            // Tested after the start bit, so a word with both strobes leaves the stream stopped. A
            // word with neither keeps the status as it was.
            if (event.data & kStopStream)
            {
               credit.setBits(niso::kStreamStopped, true);
            }
         };
      }
      define(definition);
   }
}

uint64_t NonIsolatedFpga::read(uint64_t offset, unsigned width)
{
   // The all-ones answer is cut to the access width: 4 bytes shift by 32 and give 0xFFFFFFFF. The
   // width must be 1 to 8, since 0 would shift by 64, which is undefined.
   return loaded_ ? RegisterFile::read(offset, width) : ~0ull >> (64 - 8 * width);
}

void NonIsolatedFpga::write(uint64_t offset, unsigned width, uint64_t value)
{
   // A dropped write also runs no handler, so nothing written before loading takes effect later.
   if (loaded_)
   {
      RegisterFile::write(offset, width, value);
   }
}

// Updates the flag reported by isolatedLoaded() and the mailbox's own copy under one lock, so the
// two change together.
void NonIsolatedFpga::setIsolatedLoaded(bool loaded)
{
   std::lock_guard<BoardLock> guard(lock_);
   isolatedLoaded_ = loaded;
   mailbox_.setIsolatedConfigured(loaded);
}

void NonIsolatedFpga::resetAll()
{
   std::lock_guard<BoardLock> guard(lock_);
   // Comes before the block resets: an error block writes its latch state into its registers when
   // it resets, and that has to land on top of the cleared file.
   reset();
   loaded_ = false;
   // Needed besides the mailbox's reset, which keeps its configured state. It takes the board's
   // lock again while this method holds it, so that lock has to be re-entrant.
   setIsolatedLoaded(false);
   isoCommStuckAtState1_ = false;
   isoCommNoDcBusStartup_ = false;
   // Also returns the isolated space to its reset, hence ahead of the error blocks that publish
   // into that space.
   mailbox_.reset();
   powerMonitor_.reset();
   occurrences_.reset();
   isoBoardOccurrences_.reset();
   isoChannelOccurrences_.reset();
   isolatedMeasure_.reset();
   triggers_.reset();
   for (auto& fifo : fifos_)
   {
      fifo->reset();
   }
}

}  // namespace qvsim::board
