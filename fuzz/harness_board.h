// The harness's board: the real driver loaded by the stand-in loader on a simulated board
// under virtual time, brought up to level 15 once, the client's sessions and user memory, and
// the threads an input starts. Shared by the harness's files; see harness.h for the findings.
#pragma once

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <board/board.h>
#include <qv5917_driver/qvbralcodegen/qv5917CallTable.h>
#include <qvsim/clock.h>
#include <qvsim/loader.h>
#include <qvsim/pci.h>
#include <qvsim/usermem.h>

#include "input_format.h"

namespace qvfuzz
{

namespace calls = qv5917_driver::calls;

constexpr uint32_t kFullySetUp = 15;
constexpr uint64_t kPage = 4096;
// Where a call's output block sits in the client's region when it is placed validly.
constexpr uint64_t kOutputOffset = 0x8000;
// The host-to-device bytes the board's sink keeps (the bytes past it are counted, not kept).
constexpr uint64_t kSinkBytes = 64 * 1024;

// QVFUZZ_TRACE=1 in the environment prints every call and its result, and the kernel layer's
// refusals of each input (to replay a finding).
extern const bool kTrace;

// Ends the process with the message (libFuzzer keeps the input).
[[noreturn]] void finding(const std::string& what);

// A finding when the guarded step has not ended within `seconds` of real time: a reset, a
// close or a thread's join that hangs. One watchdog thread serves every guard.
class Deadline
{
public:
   Deadline(const char* what, int seconds);
   ~Deadline();
   Deadline(const Deadline&) = delete;
   Deadline& operator=(const Deadline&) = delete;

private:
   uint64_t id_;
};

// A user buffer of the input, in the client's large user space.
struct Buffer
{
   uint64_t address = 0;  // 0: none
   uint64_t size = 0;     // the range the input hands the driver (it may run past the mapping)
   uint64_t mappings[2] = {};
};

// A call running on a thread of its own (a wait, or a reset racing the input's next steps).
struct Racer
{
   std::thread thread;
   qvsim::SessionId session = 0;
   bool reset = false;
   bool call = false;     // a call of the isolated side (run to its end, as a reset is)
   uint32_t channel = 0;  // a wait's DMA channel
   std::atomic<bool> done{false};
   int32_t result = 0;
   std::vector<uint64_t> placements;  // the addresses its operation placed
};

// The names registered in the three dispatchers at level 15, and each window's size.
struct Registrations
{
   std::vector<std::string> maps;
   std::vector<std::string> windows;
   std::vector<uint64_t> windowSizes;
   std::vector<std::string> storageMaps;
};

// What the harness places in the client's memory for the custom resets' user packages.
struct PackagePlaces
{
   uint64_t words = 0;  // kPackageWords + 1 words: the package's, then zeros
   uint64_t ids = 0;
   uint64_t addresses = 0;
};

// The user addresses the harness handed out for the blocks of the operation running on this
// thread (Board::place): a double fetch over two of them is the client's own aliasing of two
// blocks, which the driver reads once each. The input's thread clears its list as each operation
// begins; a racer takes the list of the operation that started it.
void notePlacement(uint64_t address);
void clearPlacements();
std::vector<uint64_t> takePlacements();
void usePlacements(const std::vector<uint64_t>* placements);  // for the calling thread

// Picks an Edge's value by its kind (`choice` modulo kEdgeCount; a u32 read after kEdgeGiven).
uint64_t edgeValue(uint8_t choice, Reader& in, uint64_t size);

class Board
{
public:
   Board() { bringUp(); }

   void run(Reader& in);
   void restore();
   void checkForLeaks();
   void tearDown();

private:
   // harness.cpp
   void bringUp();
   void takeFreshBoard();
   void restoreLevel();
   void learnRegistrations();
   void open(uint8_t slot, uint8_t interface);
   void close(uint8_t slot);
   uint32_t level(qvsim::SessionId session);
   void endInput();

   // harness_calls.cpp
   uint64_t place(uint8_t place, uint64_t validOffset, uint64_t size) const;
   uint64_t placeWithin(uint8_t place, uint64_t validOffset, uint64_t size) const;
   void write(uint64_t address, const void* bytes, uint64_t size);
   uint32_t size(Reader& in, uint8_t kind, uint32_t exact) const;
   qvsim::SessionId sessionIn(uint8_t slot) const { return sessions_[slot % kSessionSlots]; }
   int32_t call(qvsim::SessionId session, uint32_t code, uint8_t descriptorPlace,
                uint8_t inputPlace, uint8_t outputPlace, const std::vector<uint8_t>& input,
                uint32_t inputSize, uint32_t outputSize);
   void tableCallOperation(Reader& in);
   void rawCallOperation(Reader& in);
   void resetOperation(Reader& in);
   void notifierOperation(Reader& in);
   void bufferOperation(Reader& in);
   void bufferChangeOperation(Reader& in);
   void releaseBuffers();

   // harness_named.cpp
   void namedCallOperation(Reader& in);
   void customResetOperation(Reader& in);
   uint64_t imageAddress(uint32_t target, uint8_t variant, uint64_t* size);

   // harness_isolated.cpp
   struct MemberValues
   {
      uint64_t bound;
      std::vector<uint64_t> known;
   };
   MemberValues memberValues(const calls::CallDescription& c, const calls::CallMember& m) const;
   void isolatedCallOperation(Reader& in);
   void learnPackage();
   // The IDs and start addresses of the subroutines of the driver's package in force, asked
   // through the session; false when the driver does not answer them.
   bool listSubroutines(qvsim::SessionId session, std::vector<uint32_t>& ids,
                        std::vector<uint32_t>& addresses);
   bool packageHoldsTheStop();
   void packageParameters(Reader& in, uint8_t form, uint64_t* p);
   void restorePackage();
   void errorListParameters(uint8_t form, uint64_t* p);
   void boardKnobOperation(Reader& in);
   void clearKnobs();
   void restartDevice();

   // harness_threads.cpp
   void waitOperation(Reader& in);
   void racingResetOperation(Reader& in);
   void startRacer(qvsim::SessionId session, bool reset, uint32_t code,
                   std::vector<uint8_t> input, uint32_t outputSize);
   void joinRacers(const char* after);
   void endCallsOf(qvsim::SessionId session);
   void checkWaitsAfterReset();
   void checkWaitsAfterCancel(qvsim::SessionId session, uint32_t channel);

   // harness_routing.cpp
   void routeOperation(Reader& in);
   void suspendOperation(Reader& in);
   void deviceFileOperation(Reader& in);
   void removeOperation(Reader& in);
   uint32_t routeCount(Reader& in, uint32_t given, uint32_t cap);
   uint32_t routeId(uint8_t pick) const;
   void rememberRouteId(uint32_t id);
   int32_t routingCall(qvsim::SessionId session, uint32_t code, const void* block,
                       uint32_t inSize, uint32_t outSize, void* out);
   std::vector<bool> drivenLines() const;
   void takeRoutingBaseline();
   void checkNoRouteProgrammed(const char* when);

   // harness_faults.cpp
   void faultOperation(Reader& in);
   void clearFaults();
   void beginPointPhase(size_t offset);
   void notePointCalls(size_t nextOperation);
   void checkDebugOutput(const char* when);

   // harness_checks.cpp
   void takeBaseline();
   void checkAfterCall(uint32_t code, int32_t result, uint64_t descriptor,
                       uint64_t outputAddress, uint32_t outputSize, bool outputPlaced,
                       uint8_t fillByte);
   void checkAfterInput();
   void checkDevice(const char* when);
   bool checkIsolatedSide(bool clientWroteRegisters);

   std::unique_ptr<qvsim::VirtualClockScope> clock_;
   std::shared_ptr<qvsim::board::Board> board_;
   std::unique_ptr<qvsim::PciFunction> function_;
   std::unique_ptr<qvsim::Loader> loader_;
   qvsim::DeviceId device_ = 0;
   std::vector<std::string> interfaces_;
   Registrations registrations_;
   uint64_t region_ = 0;
   uint64_t readOnly_ = 0;
   uint64_t images_[2] = {};  // a valid image of each FPGA, mapped once
   uint64_t imageSizes_[2] = {};
   qvsim::SessionId sessions_[kSessionSlots] = {};
   Buffer buffers_[kBufferSlots];
   std::vector<std::unique_ptr<Racer>> racers_;
   int32_t lastStatus_ = -1;  // the status word of the last call whose output was placed
   bool levelChanged_ = false;
   uint64_t heapAfterBringUp_ = 0;
   std::vector<uint8_t> flashAtBringUp_;  // the calibration flash as the board came up
   // The isolated side: the package the board holds, the knobs an input turned on.
   static constexpr uint32_t kPackageWords = 0x2000;
   std::vector<uint32_t> subroutineIds_;
   std::vector<uint32_t> subroutineAddresses_;
   uint64_t packageWordCount_ = 0;
   PackagePlaces package_;
   uint64_t renamedId_ = ~0ull;
   uint64_t errorLists_ = 0;
   bool knobsUsed_ = false;
   bool errorsLatched_ = false;
   // A hang knob was on in this input: a stop program that a close's or a reset's cleanup ran
   // then never ended, so the engine a session started may still run once every session has
   // closed (the board's fault, which no later cleanup of that session can mend).
   bool programsHung_ = false;
   // A custom reset of this input ran: the board may now hold the caller's images and package,
   // which the next input must not inherit, and a package of the caller's may lack the
   // engine's stop program.
   bool customReset_ = false;
   // The mailbox faulted or never answered an access in this input: the isolated side's trigger
   // writes (a failed programming's roll-back among them) may not have reached the board.
   bool mailboxRefused_ = false;
   uint64_t mailboxFaultsBefore_ = 0;  // the mailbox's faults raised when the input began
   bool restarted_ = false;
   bool faultsArmed_ = false;  // a rule of the kernel layer's fault points is set
   // With QVFUZZ_POINTS set: where the running operation of the input began and the calls of
   // each fault point counted then (see harness_faults.cpp).
   static constexpr size_t kNoOperation = ~size_t{0};
   size_t pointOperation_ = kNoOperation;
   std::vector<uint64_t> pointCalls_;
   uint64_t userPageListsBefore_ = 0;
   // Routing: the route IDs the input's calls answered, the count the last routing call
   // answered, whether a call could write the trigger registers directly, and what the board
   // held of routes after the bring-up.
   std::vector<uint32_t> routeIds_;
   uint32_t needed_ = 1;
   bool wroteRegistersDirectly_ = false;
   // Whether an input wrote registers directly since the board last came up to 15.
   bool registersWritten_ = false;
   std::map<uint32_t, std::vector<unsigned>> muxBaseline_;
   std::vector<bool> linesBaseline_;  // by PXI trigger line
};

// Whether a call of the group may write the board's registers as the client chooses (register
// maps, device windows, sequencer programs and subroutines).
bool writesRegistersDirectly(const char* group);

}  // namespace qvfuzz
