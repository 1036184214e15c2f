// What the harness checks after every call and every input, beyond a halt and leaks: the
// kernel layer's misuse reports, a call that copied in user bytes it had copied in before
// (unless the input placed two of the call's blocks there), the board's accesses outside
// mapped memory, an ioctl that
// answered 0 without writing its result, streams or pinned user pages that outlive the
// sessions that made them, and a sequence engine or main measure unit left running by them.
#include <algorithm>
#include <cstdio>
#include <cstring>

#include <qvsim/dma.h>
#include <qvsim/double_fetch.h>
#include <qvsim/kal.h>
#include <qvsim/usermem.h>

#include "harness_board.h"

namespace qvfuzz
{
namespace
{

constexpr uint32_t kResultUnwritten = 0xFFFFFFFFu;
constexpr unsigned kChannels = qvsim::board::dma::kChannels;

std::vector<uint64_t> gInputThreadPlacements;
thread_local const std::vector<uint64_t>* tlPlacements = &gInputThreadPlacements;

// How many times the client named `address` to the call whose copies `fetch` lists: as an
// ioctl's argument (the first range an ioctl copies in is the descriptor the argument names) and
// as a pointer among the user bytes the call copied in before (a little-endian word at any
// offset: the input block, the tables it names).
uint64_t referencesTo(const qvsim::DoubleFetch& fetch, uint64_t address)
{
   uint64_t count = fetch.callback.rfind("ioctl", 0) == 0 && !fetch.copiedBefore.empty() &&
                            fetch.copiedBefore.front().first == address
                        ? 1
                        : 0;
   const qvsim::UserSpace* space = qvsim::UserSpace::current();
   for (const auto& [start, end] : fetch.copiedBefore)
   {
      std::vector<uint8_t> bytes(end - start);
      if (space == nullptr || bytes.size() < 8 || !space->read(start, bytes.data(), bytes.size()))
      {
         continue;
      }
      for (size_t at = 0; at + 8 <= bytes.size(); ++at)
      {
         uint64_t word = 0;
         std::memcpy(&word, bytes.data() + at, 8);
         count += word == address ? 1 : 0;
      }
   }
   return count;
}

// Runs on the copying thread. The second copy is the client's own aliasing when it reads a
// block the client named twice, or named once where the driver read it as part of another:
// - both copies start at addresses that the operation handed out as two of its blocks (a
//   descriptor that is also the input block, seeds that are also the destinations);
// - or the client named the second copy's address more often than the driver had read from
//   it: once for an address the driver had not read from as a block's start (a name that points
//   into the descriptor, a buffer that runs over the name it was given with), twice for one it
//   had.
// A driver reading again what it read before re-reads a block it was given once, or a field
// inside one that nothing names: that is a finding.
void onDoubleFetch(const qvsim::DoubleFetch& fetch)
{
   const std::vector<uint64_t>& placed = *tlPlacements;
   const auto at = [&](uint64_t address)
   { return std::count(placed.begin(), placed.end(), address); };
   const bool placedTwice = fetch.address == fetch.earlierAddress
                                ? at(fetch.address) >= 2
                                : at(fetch.address) >= 1 && at(fetch.earlierAddress) >= 1;
   // Whether the driver had read from the address as a block's start: a copy began there (the
   // stand-in lists where, copies side by side being one range). Where it kept too few of
   // those, a block placed there inside a range counts as one.
   const bool started =
       std::find(fetch.copyStarts.begin(), fetch.copyStarts.end(), fetch.address) !=
           fetch.copyStarts.end() ||
       (!fetch.copyStartsComplete && at(fetch.address) >= 1 &&
        std::any_of(fetch.copiedBefore.begin(), fetch.copiedBefore.end(),
                    [&](const auto& range)
                    { return range.first < fetch.address && fetch.address < range.second; }));
   const bool named = referencesTo(fetch, fetch.address) >= (started ? 2u : 1u);
   if (!placedTwice && !named)
   {
      finding("a call copied in user bytes it had copied in before: " + fetch.describe());
   }
}

// The kernel layer's misuse reports and the device's faulted accesses of host memory.
void checkKernelLayer(const char* when)
{
   const std::vector<std::string> misuse = qvsim::misuseReports();
   if (!misuse.empty())
   {
      finding(std::string("the kernel layer reports a misuse ") + when + ": " + misuse.front());
   }
   const std::vector<qvsim::dma::Fault> faults = qvsim::dma::faults();
   if (!faults.empty())
   {
      const qvsim::dma::Fault& f = faults.front();
      finding(std::string("the device ") + (f.write ? "wrote " : "read ") +
              std::to_string(f.size) + " bytes outside mapped memory " + when + ": " + f.reason);
   }
}

}  // namespace

void notePlacement(uint64_t address)
{
   gInputThreadPlacements.push_back(address);
}

void clearPlacements()
{
   gInputThreadPlacements.clear();
}

std::vector<uint64_t> takePlacements()
{
   std::vector<uint64_t> taken;
   taken.swap(gInputThreadPlacements);
   return taken;
}

void usePlacements(const std::vector<uint64_t>* placements)
{
   tlPlacements = placements;
}

void Board::takeBaseline()
{
   qvsim::setDoubleFetchHandler(onDoubleFetch);
   checkKernelLayer("during the bring-up");
   checkDebugOutput("during the bring-up");
   userPageListsBefore_ = qvsim::dma::userPageLists();
}

void Board::checkAfterCall(uint32_t code, int32_t result, uint64_t descriptor,
                           uint64_t outputAddress, uint32_t outputSize, bool outputPlaced,
                           uint8_t fillByte)
{
   checkKernelLayer("after a call");
   if (result != 0)
   {
      return;
   }
   qvsim::UserSpace& space = loader_->userSpace();
   uint32_t written = kResultUnwritten;
   space.read(descriptor + 24, &written, 4);
   uint8_t status[4] = {};
   if (outputPlaced)
   {
      space.read(outputAddress + outputSize - 4, status, 4);
   }
   const bool statusUnwritten = outputPlaced && status[0] == fillByte && status[1] == fillByte &&
                                status[2] == fillByte && status[3] == fillByte;
   if (written == kResultUnwritten || statusUnwritten)
   {
      char text[96];
      std::snprintf(text, sizeof text, "ioctl 0x%08X answered 0 but left its %s unwritten", code,
                    written == kResultUnwritten ? "result word" : "status word");
      finding(text);
   }
}

// No stream may run and no user page stay pinned once no session is open.
void Board::checkDevice(const char* when)
{
   checkKernelLayer(when);
   for (unsigned channel = 0; channel < kChannels; ++channel)
   {
      if (board_->dma().walking(channel) || board_->dma().transferring(channel))
      {
         finding("channel " + std::to_string(channel) + "'s stream still runs " + when);
      }
   }
   const uint64_t pinned = qvsim::dma::userPageLists();
   if (pinned != userPageListsBefore_)
   {
      finding(std::to_string(pinned) + " page lists of user pages still pinned " + when);
   }
}

// Once every session has closed and the board is at 15 again, no session's cleanup has left
// the sequence engine running or the main measure unit (unit 0, the one a session arms and
// its cleanup disarms) armed. Units 1 and 2 configured as continuous keep measuring by design.
// An engine whose stop program hung on a knob of the input is the board's doing: its effect
// is given here, so that the next input starts with the engine stopped. Registers a client
// wrote directly since the board came up excuse both: a raw flush of a map may unload the
// isolated FPGA under a mailbox write that the next load delivers, an arm or a start that no
// session made. Answers false when the side was left so, for the caller to take a fresh board.
bool Board::checkIsolatedSide(bool clientWroteRegisters)
{
   qvsim::board::IsolatedMeasure& measure = board_->nonIsolatedFpga().isolatedMeasure();
   bool clean = true;
   if (measure.sequencerRunning())
   {
      if (!programsHung_ && !clientWroteRegisters)
      {
         finding("the sequence engine still runs after every session closed");
      }
      measure.stopSequencer();
      clean = !clientWroteRegisters;
   }
   if (measure.unitArmed(0))
   {
      if (!clientWroteRegisters)
      {
         finding("the main measure unit is still armed after every session closed");
      }
      clean = false;
   }
   return clean;
}

void Board::checkAfterInput()
{
   checkDevice("at the input's end");
   checkDebugOutput("during the input");
}

}  // namespace qvfuzz
