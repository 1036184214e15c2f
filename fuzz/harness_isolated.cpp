// The isolated side's calls with their IDs, indexes, masks and sizes at the values that mean
// something (the subroutine IDs the board holds, the trigger IDs, the event-latch table's
// events, the measure units' modes and record sizes) and at the edges around them; and the
// board's knobs: programs that hang or are slow, measure units and live monitors never ready,
// mailbox faults, errors latched on the board's three error blocks, a restart of the device.
#include <algorithm>
#include <cstring>
#include <iterator>

#include <qv5917_driver/controllers/isolated/SequenceEngineController.h>
#include <qv5917_driver/qvbralcodegen/qv5917CallBlocks.h>
#include <qv5917_driver/services/IsolatedOperations.h>
#include <qv5917_driver_codegen/IsoBoardErrorMuxInputMap.h>
#include <qv5917_driver_codegen/IsoChannelErrorMuxInputMap.h>
#include <qv5917_driver_codegen/NisoBoardErrorMuxInputMap.h>
#include <qvsim/usermem.h>

#include "harness_board.h"
#include "isolated_calls.h"

namespace qvfuzz
{
namespace
{

constexpr uint64_t kAllOnes = ~0ull;
// The event-latch table's events, the software triggers and the driver's own programs.
constexpr uint32_t kTriggers[] = {0x40A, 0x40B, 0x40C, 0x40D, 0x409, 0x40E};
// Where the errors-to-disable lists sit in their mapping (entries).
constexpr uint64_t kInRangeList = 0;
constexpr uint64_t kNoControllerList = 4;
constexpr uint64_t kLongList = 8;
constexpr uint64_t kLongListEntries = 4097;
constexpr uint64_t kChannel0 = 1ull << 16;

bool is(const char* text, const char* name)
{
   return std::strcmp(text, name) == 0;
}

}  // namespace

// The member's bound (an edge's "size") and the values it is known to take.
Board::MemberValues Board::memberValues(const calls::CallDescription& c,
                                        const calls::CallMember& m) const
{
   const char* n = m.name;
   const uint64_t subroutines = subroutineIds_.size();
   if (is(n, "channelMask"))
   {
      return {1, {1, 0, 2, 3, kChannel0, kAllOnes}};
   }
   if (is(n, "channel"))
   {
      return {1, {0, 1, 2, 255}};
   }
   if (is(n, "commandCount"))
   {
      return {1024, {1, 1024, 1025, 0}};
   }
   if (is(n, "subroutineCount"))
   {
      return {subroutines, {subroutines}};
   }
   if (is(n, "subroutineId"))
   {
      std::vector<uint64_t> ids(subroutineIds_.begin(), subroutineIds_.end());
      ids.push_back(0);
      return {subroutines, ids};
   }
   if (is(n, "timeout"))
   {
      return {1000, {0, 1, 100, 5000, 0xFFFFFFFFu}};
   }
   if (is(n, "trigger"))
   {
      return {0x40D, {std::begin(kTriggers), std::end(kTriggers)}};
   }
   if (is(n, "event"))
   {
      std::vector<uint64_t> events;
      for (const qv5917_driver::EventLatchEntry& e :
           qv5917_driver::IsolatedOperations::kEventLatches)
      {
         events.push_back(e.eventId);
      }
      events.push_back(0x135);
      return {events.size(), events};
   }
   if (is(n, "bufferSize"))
   {
      const uint64_t exact = is(c.name, "getHardwareErrors") ? 32 : 40;
      return {exact, {exact, 32, 40, 64}};
   }
   if (is(n, "configurationSize"))
   {
      const uint64_t exact = is(c.name, "setAuxiliaryIoConfig") ? 32 : 64;
      return {exact, {exact}};
   }
   if (is(n, "mode"))
   {
      return {2, {1, 2}};
   }
   if (is(n, "index"))
   {
      return {qv5917_driver::IsolatedOperations::kMaxModulatorIndex + 1, {0, 1, 2, 3}};
   }
   if (is(n, "sampleCount"))
   {
      return {4096, {1, 16, 239, 4096}};
   }
   if (is(n, "flag") || is(n, "sensor"))
   {
      return {1, {0, 1}};
   }
   return {0, {}};
}

void Board::isolatedCallOperation(Reader& in)
{
   const std::vector<const calls::CallDescription*>& list = isolatedCalls();
   const calls::CallDescription& c = *list[in.u8() % list.size()];
   const qvsim::SessionId session = sessionIn(in.u8());
   const bool ownThread = (in.u8() & 1) != 0;
   std::vector<uint8_t> block(c.inSize, 0);
   for (uint32_t i = 0; i < c.inputCount; ++i)
   {
      const calls::CallMember& m = c.input[i];
      uint64_t value = 0;
      if (is(m.name, "status"))
      {
         continue;
      }
      if (m.size == 8 && std::strstr(m.name, "Address") != nullptr)
      {
         const uint8_t where = in.u8();
         value = place(where, in.u16(), 1);
      }
      else
      {
         const MemberValues values = memberValues(c, m);
         const uint8_t choice = in.u8();
         if (choice < kEdgeCount || values.known.empty())
         {
            value = edgeValue(choice, in, values.bound);
         }
         else
         {
            value = values.known[(choice - kEdgeCount) % values.known.size()];
         }
         if (is(m.name, "timeout") && value > kMaxSubroutineWait)
         {
            value = kMaxSubroutineWait;
         }
      }
      std::memcpy(block.data() + m.offset, &value, std::min<uint32_t>(m.size, 8));
   }
   if (session == 0)
   {
      return;
   }
   wroteRegistersDirectly_ |= writesRegistersDirectly(c.group);
   if (ownThread)
   {
      startRacer(session, false, c.code, block, c.outSize);
      racers_.back()->call = true;
      return;
   }
   Deadline guard("an isolated-side call", 120);
   call(session, c.code, kPlaceValid, kPlaceValid, kPlaceValid, block, c.inSize, c.outSize);
}

bool Board::listSubroutines(qvsim::SessionId session, std::vector<uint32_t>& ids,
                            std::vector<uint32_t>& addresses)
{
   ids.clear();
   addresses.clear();
   const calls::brenic_getNumSubroutines_In countIn{};
   const qvsim::IoctlOutcome count =
       loader_->call(session, calls::kCode_brenic_getNumSubroutines, &countIn, sizeof countIn,
                     sizeof(calls::brenic_getNumSubroutines_Out));
   calls::brenic_getNumSubroutines_Out n{};
   std::memcpy(&n, count.output.data(), sizeof n);
   qvsim::UserSpace& space = loader_->userSpace();
   bool listed = false;
   if (count.status == 0 && n.status == 0 && n.subroutineCount > 0 && n.subroutineCount < 4096)
   {
      const uint64_t tables = space.map(8ull * n.subroutineCount);
      calls::brenic_getSubroutines_In tablesIn{};
      tablesIn.subroutineIdsAddress = tables;
      tablesIn.subroutineAddressesAddress = tables + 4ull * n.subroutineCount;
      tablesIn.subroutineCount = n.subroutineCount;
      const qvsim::IoctlOutcome got =
          loader_->call(session, calls::kCode_brenic_getSubroutines, &tablesIn, sizeof tablesIn,
                        sizeof(calls::brenic_getSubroutines_Out));
      calls::brenic_getSubroutines_Out answer{};
      std::memcpy(&answer, got.output.data(), std::min(sizeof answer, got.output.size()));
      ids.resize(n.subroutineCount);
      addresses.resize(n.subroutineCount);
      space.read(tablesIn.subroutineIdsAddress, ids.data(), 4ull * n.subroutineCount);
      space.read(tablesIn.subroutineAddressesAddress, addresses.data(), 4ull * n.subroutineCount);
      space.unmap(tables);
      listed = got.status == 0 && answer.status == 0;
   }
   return listed;
}

// The subroutine IDs and start addresses the driver reports, and the package's words as the
// board's local RAM holds them after the bring-up, placed in the client's memory for the
// custom resets' user packages; and the errors-to-disable lists.
void Board::learnPackage()
{
   qvsim::SessionId session = 0;
   if (loader_->open(device_, &session) != 0)
   {
      finding("no session could be opened after the bring-up");
   }
   listSubroutines(session, subroutineIds_, subroutineAddresses_);
   loader_->close(session);
   qvsim::UserSpace& space = loader_->userSpace();

   std::vector<uint64_t> words(kPackageWords + 1, 0);
   packageWordCount_ = 0;
   for (uint32_t a = 0; a < kPackageWords; ++a)
   {
      words[a] = board_->sequencer().ramWord(a);
      if (words[a] != 0)
      {
         packageWordCount_ = a + 1;
      }
   }
   package_.words = space.place(words.data(), 8 * words.size());
   // One word more than the tables hold, so that an empty table still has an address.
   std::vector<uint32_t> table(subroutineIds_);
   table.push_back(0);
   package_.ids = space.place(table.data(), 4 * table.size());
   table.assign(subroutineAddresses_.begin(), subroutineAddresses_.end());
   table.push_back(0);
   package_.addresses = space.place(table.data(), 4 * table.size());

   std::vector<uint64_t> lists(kLongList + kLongListEntries, 662);
   const uint64_t inRange[] = {775 | kChannel0, 662, 520, 770};
   std::copy(std::begin(inRange), std::end(inRange), lists.begin() + kInRangeList);
   lists[kNoControllerList] = 662;
   lists[kNoControllerList + 1] = 775 | (kChannel0 << 1);
   errorLists_ = space.place(lists.data(), 8 * lists.size());
}

// The driver IDs a package must hold: the trampoline, the sequence-engine stop, the two
// sources' programs, the start-up and the shut-down.
namespace
{
constexpr uint32_t kDriverIds[] = {0x3EF9F06Fu, 0xB8AE1123u, 0xBF901527u,
                                   0x486DE645u, 0x0FAD602Eu, 0xBED5BF2Bu};
}  // namespace

// Whether the package in force holds the engine's stop program: a package of a caller's may
// not, and then a close cannot stop an engine a session started (the caller's own doing).
// True when the driver does not answer, so that nothing is excused on a guess.
bool Board::packageHoldsTheStop()
{
   qvsim::SessionId session = 0;
   if (loader_->open(device_, &session) != 0)
   {
      return true;
   }
   std::vector<uint32_t> ids;
   std::vector<uint32_t> addresses;
   const bool listed = listSubroutines(session, ids, addresses);
   loader_->close(session);
   return !listed || std::find(ids.begin(), ids.end(),
                               qv5917_driver::SequenceEngineController::kStopSubroutine) != ids.end();
}

// Words 4 to 8 of the custom reset parameters for a built package; a renamed ID stays renamed
// until restorePackage().
void Board::packageParameters(Reader& in, uint8_t form, uint64_t* p)
{
   const uint64_t count = subroutineIds_.size();
   p[0] = package_.words;
   p[1] = packageWordCount_;
   p[2] = package_.ids;
   p[3] = package_.addresses;
   p[4] = count;
   switch (form % kPackageFormCount)
   {
      case kPackageMissingId:
      {
         const uint32_t id = kDriverIds[in.u8() % std::size(kDriverIds)];
         for (uint64_t i = 0; i < count; ++i)
         {
            if (subroutineIds_[i] == id)
            {
               renamedId_ = i;
               const uint32_t other = id ^ 0x5A5A0000u;
               loader_->userSpace().write(package_.ids + 4 * i, &other, 4);
            }
         }
         break;
      }
      case kPackageOversize:
         p[1] = kPackageWords + 1;
         break;
      case kPackageSmall:
         p[1] = 3;
         p[4] = 1;
         break;
      case kPackageWideCount:
         p[1] = (1ull << 32) + packageWordCount_;
         break;
      case kPackageNoTables:
         p[2] = 0;
         p[3] = 0;
         break;
      default:
         break;
   }
}

void Board::restorePackage()
{
   if (renamedId_ < subroutineIds_.size())
   {
      loader_->userSpace().write(package_.ids + 4 * renamedId_, &subroutineIds_[renamedId_], 4);
   }
   renamedId_ = ~0ull;
}

// Words 9 and 10 of the custom reset parameters for a built errors-to-disable list.
void Board::errorListParameters(uint8_t form, uint64_t* p)
{
   switch (form % kErrorListFormCount)
   {
      case kErrorsNoController:
         p[0] = errorLists_ + 8 * kNoControllerList;
         p[1] = 2;
         break;
      case kErrorsOversize:
         p[0] = errorLists_ + 8 * kLongList;
         p[1] = kLongListEntries;
         break;
      case kErrorsWrapping:
         p[0] = errorLists_;
         p[1] = 1ull << 61;
         break;
      case kErrorsNullAddress:
         p[0] = 0;
         p[1] = 1;
         break;
      default:
         p[0] = errorLists_ + 8 * kInRangeList;
         p[1] = 4;
         break;
   }
}

namespace
{

// Latches the error on the input the board's map gives it (an ID the map does not hold: on
// the input that the argument's top bits pick).
template <class Map>
void latch(qvsim::board::OccurrenceBlock& block, uint16_t argument)
{
   const uint16_t id = argument % 1024;
   nQVBRALS100::tStatus status;
   const Map map;
   const uint32_t input = map.errorToInput(id, status);
   const uint64_t inputs = map.getNumberOfInputs();
   block.injectError(status.isNotFatal() ? input : static_cast<uint32_t>((argument >> 10) % inputs),
                     id);
}

}  // namespace

void Board::boardKnobOperation(Reader& in)
{
   const uint8_t knob = in.u8() % kKnobCount;
   const uint16_t argument = in.u16();
   qvsim::board::Sequencer& sequencer = board_->sequencer();
   qvsim::board::NonIsolatedFpga& niso = board_->nonIsolatedFpga();
   qvsim::board::IsolatedMeasure& measure = niso.isolatedMeasure();
   knobsUsed_ = true;
   switch (knob)
   {
      case kKnobClear:
         clearKnobs();
         break;
      case kKnobProgramsHang:
         sequencer.setHangs(true);
         programsHung_ = true;
         break;
      case kKnobProgramsSlow:
         sequencer.setExtraNanoseconds(1000ull * argument);
         break;
      case kKnobHangAt:
         if (!subroutineAddresses_.empty())
         {
            sequencer.setHangsAt(subroutineAddresses_[argument % subroutineAddresses_.size()]);
            programsHung_ = true;
         }
         break;
      case kKnobUnitNeverReady:
         measure.setMeasureUnitNeverReady(argument % 3, true);
         break;
      case kKnobMonitorNeverReady:
         measure.setLiveMonitorNeverReady(argument % 3, true);
         break;
      case kKnobMailboxFault:
         niso.mailbox().setFaultOnAccessTo(argument);
         break;
      case kKnobMailboxNeverReady:
         niso.mailbox().setNeverReady(true);
         mailboxRefused_ = true;
         break;
      case kKnobBoardError:
         latch<qv5917_driver::NisoBoardErrorMuxInputMap>(niso.occurrences(), argument);
         errorsLatched_ = true;
         break;
      case kKnobIsoBoardError:
         latch<qv5917_driver::IsoBoardErrorMuxInputMap>(niso.isoBoardOccurrences(), argument);
         errorsLatched_ = true;
         break;
      case kKnobChannelError:
         latch<qv5917_driver::IsoChannelErrorMuxInputMap>(niso.isoChannelOccurrences(), argument);
         errorsLatched_ = true;
         break;
      case kKnobFifoOverflow:
         measure.setMeasureFifoOverflow(true);
         break;
      case kKnobCompliance:
         measure.setCompliance((argument & 1) != 0, (argument & 2) != 0);
         break;
      case kKnobCommandFifo:
         measure.setCommandFifoFullness(argument);
         break;
      default:
         restartDevice();
         break;
   }
}

// Every knob off and every latched error gone (a hung program's source runs again at its next
// force).
void Board::clearKnobs()
{
   if (!knobsUsed_)
   {
      return;
   }
   qvsim::board::Sequencer& sequencer = board_->sequencer();
   qvsim::board::NonIsolatedFpga& niso = board_->nonIsolatedFpga();
   qvsim::board::IsolatedMeasure& measure = niso.isolatedMeasure();
   sequencer.setHangs(false);
   sequencer.clearHangsAt();
   sequencer.setExtraNanoseconds(0);
   for (unsigned unit = 0; unit < 3; ++unit)
   {
      measure.setMeasureUnitNeverReady(unit, false);
      measure.setLiveMonitorNeverReady(unit, false);
   }
   measure.setMeasureFifoOverflow(false);
   measure.setCompliance(false, false);
   measure.setCommandFifoFullness(0);
   niso.mailbox().setFaultOnAccessTo(std::nullopt);
   niso.mailbox().setFault(false);
   niso.mailbox().setNeverReady(false);
   if (errorsLatched_)
   {
      // The blocks back to their power-up state, every latch empty.
      niso.occurrences().reset();
      niso.isoBoardOccurrences().reset();
      niso.isoChannelOccurrences().reset();
   }
   errorsLatched_ = false;
   knobsUsed_ = false;
}

// The device removed and added again on the board power cycled with its flash kept: the
// bring-up runs from level 1 (the serial number read again among its steps).
void Board::restartDevice()
{
   for (uint8_t slot = 0; slot < kSessionSlots; ++slot)
   {
      close(slot);
   }
   joinRacers("a restart");
   clearKnobs();
   {
      Deadline guard("a restart of the device", 300);
      if (device_ != 0)
      {
         loader_->remove(device_);
      }
      board_->reset();
      // Under a rule of the kernel layer's fault points a refused add is the add's answer:
      // the input goes on with no device (device_ 0), and a fresh board follows the input.
      if (loader_->addDevice(*function_, &device_) != 0)
      {
         if (!faultsArmed_)
         {
            finding("the device could not be added again");
         }
         device_ = 0;
      }
   }
   restarted_ = true;
}

}  // namespace qvfuzz
