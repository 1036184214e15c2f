// The harness's board: bring-up, sessions, the run of one input and what follows it (closes,
// joins, checks, the board brought back to level 15, the leak check).
#include "harness.h"

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <algorithm>
#include <cstring>
#include <map>
#include <string>
#include <mutex>

#include <qv5917_driver/qvbralcodegen/qv5917CallBlocks.h>
#include <board/fpga_image.h>
#include <qvsim/driver_entry.h>
#include <qvsim/heap.h>
#include <qvsim/kal.h>
#include <qvsim/registry.h>

#include "harness_board.h"

namespace qvfuzz
{

namespace
{
// What the inputs made the harness pay after them (printed at exit with QVFUZZ_STATS set): the
// level asked for once an input may have changed it, a reset to 15, a fresh board (after a
// flash that keeps the board below 15, or a kernel-heap count unlike the bring-up's).
struct RestoreCounts
{
   uint64_t inputs = 0;
   uint64_t checked = 0;
   uint64_t resets = 0;
   uint64_t bringUps = 0;
} gRestoreCounts;
}  // namespace

void finding(const std::string& what)
{
   std::fprintf(stderr, "==qvfuzz== finding: %s\n", what.c_str());
   std::fflush(stderr);
   std::abort();
}

namespace
{

// The watchdog: the guards alive now, by id, each with its deadline.
struct Watchdog
{
   std::mutex mutex;
   std::condition_variable changed;
   std::map<uint64_t, std::pair<std::chrono::steady_clock::time_point, const char*>> guards;
   uint64_t next = 1;
   std::thread thread;

   Watchdog()
   {
      thread = std::thread(
          [this]
          {
             std::unique_lock<std::mutex> lock(mutex);
             for (;;)
             {
                changed.wait_for(lock, std::chrono::milliseconds(200));
                const auto now = std::chrono::steady_clock::now();
                for (const auto& [id, guard] : guards)
                {
                   if (now > guard.first)
                   {
                      finding(std::string(guard.second) + " did not end in time");
                   }
                }
             }
          });
      thread.detach();
   }
};

Watchdog& watchdog()
{
   static auto* instance = new Watchdog();  // lives until the process ends
   return *instance;
}

}  // namespace

Deadline::Deadline(const char* what, int seconds)
{
   Watchdog& w = watchdog();
   std::lock_guard<std::mutex> lock(w.mutex);
   id_ = w.next++;
   w.guards[id_] = {std::chrono::steady_clock::now() + std::chrono::seconds(seconds), what};
}

Deadline::~Deadline()
{
   Watchdog& w = watchdog();
   std::lock_guard<std::mutex> lock(w.mutex);
   w.guards.erase(id_);
}

void Board::bringUp()
{
   clock_ = std::make_unique<qvsim::VirtualClockScope>();
   board_ = std::make_shared<qvsim::board::Board>();
   // Nothing reads the board's access logs here: recording every access would cost an input
   // most of its time.
   board_->setLogging(false);
   board_->flash().setLogging(false);
   board_->nonIsolatedFpga().mailbox().setLogging(false);
   // Nor the bytes that host-to-device streams leave in the board's sink: kept up to 64 MiB by
   // default, their growth and first touch of every page took a quarter of a process's time.
   board_->dma().setSinkLimit(kSinkBytes);
   function_ = qvsim::board::makeBoardFunction(board_);
   loader_ = std::make_unique<qvsim::Loader>();
   if (loader_->load(qvsim::realDriver()) != 0 || loader_->addDevice(*function_, &device_) != 0)
   {
      finding("the board did not come up");
   }
   interfaces_.clear();
   for (const qvsim::RegisteredInterface& i :
        qvsim::registeredInterfaces(loader_->deviceHandle(device_)))
   {
      interfaces_.push_back(i.name);
   }
   qvsim::UserSpace& space = loader_->userSpace();
   region_ = space.map(kRegionSize);
   readOnly_ = space.map(kPage, qvsim::UserSpace::Access::ReadOnly);
   for (uint32_t target = 0; target < 2; ++target)
   {
      const std::vector<uint8_t> image = qvsim::board::fpga_image::makeBoardImage(target);
      imageSizes_[target] = image.size();
      images_[target] = space.place(image.data(), image.size());
   }
   learnRegistrations();
   learnPackage();
   takeBaseline();
   takeRoutingBaseline();
   heapAfterBringUp_ = qvsim::heap::liveCount();
   registersWritten_ = false;
   flashAtBringUp_ = board_->flash().image();
   board_->flash().clearTransactions();
}

// The names of the register maps, device windows and storage maps, and the windows' sizes.
void Board::learnRegistrations()
{
   qvsim::SessionId session = 0;
   if (loader_->open(device_, &session) != 0)
   {
      finding("no session could be opened after the bring-up");
   }
   qvsim::UserSpace& space = loader_->userSpace();
   const auto names = [&](uint32_t countCode, uint32_t namesCode)
   {
      std::vector<std::string> out;
      const int32_t none = 0;
      const qvsim::IoctlOutcome count = loader_->call(session, countCode, &none, 4, 16);
      uint64_t n = 0;
      std::memcpy(&n, count.output.data(), 8);
      if (count.status != 0 || n == 0 || n > 4096)
      {
         return out;
      }
      const uint64_t buffer = space.map(64 * n);
      uint64_t in[2] = {buffer, 0};
      loader_->call(session, namesCode, in, 16, 4);
      for (uint64_t i = 0; i < n; ++i)
      {
         char slot[65] = {};
         space.read(buffer + 64 * i, slot, 64);
         out.emplace_back(slot);
      }
      space.unmap(buffer);
      return out;
   };
   registrations_.maps = names(calls::kCode_arm_getNumberOfRegistrations,
                               calls::kCode_arm_getRegistrationNames);
   registrations_.windows = names(calls::kCode_deviceWindow_getNumberOfRegistrations,
                                  calls::kCode_deviceWindow_getRegistrationNames);
   registrations_.storageMaps = names(calls::kCode_storageMap_getNumberOfRegistrations,
                                      calls::kCode_storageMap_getRegistrationNames);
   registrations_.windowSizes.clear();
   for (const std::string& name : registrations_.windows)
   {
      const uint64_t address = space.place(name.data(), name.size());
      calls::deviceWindow_getSizeInBytes_In in{};
      in.nameAddress = address;
      in.nameSize = name.size();
      const qvsim::IoctlOutcome out = loader_->call(
          session, calls::kCode_deviceWindow_getSizeInBytes, &in, sizeof in,
          sizeof(calls::deviceWindow_getSizeInBytes_Out));
      uint64_t size = 0;
      std::memcpy(&size, out.output.data(), 8);
      registrations_.windowSizes.push_back(size);
      space.unmap(address);
   }
   loader_->close(session);
}

void Board::tearDown()
{
   joinRacers("the remove");
   releaseBuffers();
   loader_.reset();
   function_.reset();
   board_.reset();
   clock_.reset();
   for (qvsim::SessionId& s : sessions_)
   {
      s = 0;
   }
   if (qvsim::heap::liveCount() != 0)
   {
      finding(std::to_string(qvsim::heap::liveCount()) +
              " kernel-heap blocks left after remove and unload");
   }
   if (!qvsim::liveKernelObjects().allZero())
   {
      finding("kernel objects left after remove and unload: " +
              qvsim::liveKernelObjects().describe());
   }
}

void Board::open(uint8_t slot, uint8_t interface)
{
   close(slot);
   qvsim::SessionId session = 0;
   const std::string name =
       interfaces_.empty() ? std::string() : interfaces_[interface % interfaces_.size()];
   if (loader_->open(device_, &session, name) == 0)
   {
      sessions_[slot % kSessionSlots] = session;
   }
}

// Closes the slot's session as a process's last close does: a kernel releases a file only
// once no call on it is in flight, so the process's waits are ended first by the signal that
// ends a dying process, and its racing calls run to their end. Once no session is open no
// stream may run and no user page may stay pinned.
void Board::close(uint8_t slot)
{
   qvsim::SessionId& session = sessions_[slot % kSessionSlots];
   if (session == 0)
   {
      return;
   }
   const qvsim::SessionId closing = session;
   endCallsOf(closing);
   {
      Deadline guard("a session's close", 60);
      loader_->close(closing);
   }
   session = 0;
   for (const qvsim::SessionId s : sessions_)
   {
      if (s != 0)
      {
         return;
      }
   }
   checkDevice("after the last session closed");
}

void Board::run(Reader& in)
{
   static const std::vector<uint8_t> kZeros(kRegionSize, 0);
   loader_->userSpace().write(region_, kZeros.data(), kZeros.size());
   routeIds_.clear();
   needed_ = 1;
   wroteRegistersDirectly_ = false;
   mailboxRefused_ = false;
   programsHung_ = false;
   customReset_ = false;
   mailboxFaultsBefore_ = board_->nonIsolatedFpga().mailbox().faultsRaised();
   open(0, 0);
   beginPointPhase(in.position());
   for (uint32_t operation = 0; operation < kMaxOperations && !in.exhausted(); ++operation)
   {
      notePointCalls(in.position());
      clearPlacements();
      const uint8_t kind = in.u8();
      if (kind == kFaults || kind == kDeviceFile || kind == kRemove)
      {
         if (kind == kFaults)
         {
            faultOperation(in);
            beginPointPhase(in.position());
         }
         else if (kind == kDeviceFile)
         {
            deviceFileOperation(in);
         }
         else
         {
            removeOperation(in);
         }
         if (in.cutShort())
         {
            break;
         }
         continue;
      }
      switch (kind % kKindCount)
      {
         case kTableCall:
            tableCallOperation(in);
            break;
         case kRawCall:
            rawCallOperation(in);
            break;
         case kReset:
            resetOperation(in);
            break;
         case kOpen:
         {
            const uint8_t slot = in.u8();
            open(slot, in.u8());
            break;
         }
         case kClose:
            close(in.u8());
            break;
         case kWrite:
         {
            const uint16_t offset = in.u16();
            const std::vector<uint8_t> bytes = in.raw();
            write(region_ + offset, bytes.data(), bytes.size());
            break;
         }
         case kNotifier:
            notifierOperation(in);
            break;
         case kBuffer:
            bufferOperation(in);
            break;
         case kBufferChange:
            bufferChangeOperation(in);
            break;
         case kWait:
            waitOperation(in);
            break;
         case kRacingReset:
            racingResetOperation(in);
            break;
         case kNamedCall:
            namedCallOperation(in);
            break;
         case kCustomReset:
            customResetOperation(in);
            break;
         case kIsolatedCall:
            isolatedCallOperation(in);
            break;
         case kBoardKnob:
            boardKnobOperation(in);
            break;
         case kRoute:
            routeOperation(in);
            break;
         case kSuspend:
            suspendOperation(in);
            break;
         case kJoin:
            joinRacers("the input's join");
            break;
      }
      if (in.cutShort())
      {
         break;
      }
   }
   endInput();
}

// Every session closed, every thread of the input joined, then the checks of an input's end.
void Board::endInput()
{
   notePointCalls(kNoOperation);
   clearFaults();
   clearKnobs();
   for (uint8_t slot = 0; slot < kSessionSlots; ++slot)
   {
      close(slot);
   }
   joinRacers("the input's end");
   // An engine that a package of the caller's cannot stop (it lacks the stop program) is the
   // caller's own doing, as is what its programs did: the harness stops it itself.
   qvsim::board::IsolatedMeasure& measure = board_->nonIsolatedFpga().isolatedMeasure();
   if (customReset_ && measure.sequencerRunning() && !packageHoldsTheStop())
   {
      measure.stopSequencer();
   }
   checkAfterInput();
   mailboxRefused_ |= board_->nonIsolatedFpga().mailbox().faultsRaised() != mailboxFaultsBefore_;
   // A refused isolated write can leave a mux input that no route owns until the isolated FPGA
   // is loaded again (such an input ends on a fresh board).
   if (!mailboxRefused_)
   {
      checkNoRouteProgrammed("once every session closed");
   }
   releaseBuffers();
}

uint32_t Board::level(qvsim::SessionId session)
{
   const calls::qv5917_getSetupLevel_In in{};
   const qvsim::IoctlOutcome out =
       loader_->call(session, calls::kCode_qv5917_getSetupLevel, &in, sizeof in,
                     sizeof(calls::qv5917_getSetupLevel_Out));
   calls::qv5917_getSetupLevel_Out level{};
   std::memcpy(&level, out.output.data(), sizeof level);
   return out.status == 0 && level.status == 0 ? level.setupLevel : 0xFFFFFFFFu;
}

// Brings the board back to level 15 after an input that may have reset it, and takes the
// routes the board then holds as the next input's starting point where the input wrote
// registers directly: a raw write may have enabled a mux input or driven a trigger line that
// no route owns (a client's own doing, which no close undoes), and the kept board carries it on
// into inputs that never touched it.
void Board::restore()
{
   restoreLevel();
   if (wroteRegistersDirectly_)
   {
      takeRoutingBaseline();
   }
}

void Board::restoreLevel()
{
   registersWritten_ |= wroteRegistersDirectly_;
   const bool clientWroteRegisters = registersWritten_;  // a reset to 15 below clears it
   ++gRestoreCounts.inputs;
   if (restarted_ || mailboxRefused_)
   {
      // The flash the input left may keep the board below 15 at every bring-up; an isolated
      // trigger write the mailbox refused may have left a mux input that only a load of the
      // isolated FPGA clears: a fresh board takes its place.
      restarted_ = false;
      mailboxRefused_ = false;
      levelChanged_ = false;
      takeFreshBoard();
      return;
   }
   // The calibration flash outlives the input that wrote it (storage-map flushes), and what
   // it holds may keep every later bring-up below 15 by design (a calibration value out of
   // range stops it at level 10): a later input's reset would then fail for what this one
   // wrote. The flash of the bring-up goes back, and the board is reset to 15 over it, so
   // every input starts from the same flash and a reset that fails is the driver's.
   const bool flashWritten = board_->flash().programs() + board_->flash().erases() != 0;
   if (flashWritten)
   {
      board_->flash().loadImage(flashAtBringUp_);
      board_->flash().clearTransactions();
      levelChanged_ = true;
   }
   if (!levelChanged_)
   {
      if (!checkIsolatedSide(clientWroteRegisters))
      {
         takeFreshBoard();
      }
      return;
   }
   levelChanged_ = false;
   ++gRestoreCounts.checked;
   qvsim::SessionId session = 0;
   if (loader_->open(device_, &session) != 0)
   {
      finding("no session could be opened after the input");
   }
   // After a custom reset the board goes back to its own images and package even at 15.
   if (flashWritten || customReset_ || level(session) != kFullySetUp)
   {
      ++gRestoreCounts.resets;
      calls::dravk_reset_In reset{};
      reset.targetLevel = kFullySetUp;
      qvsim::IoctlOutcome out;
      {
         Deadline guard("the reset to 15 after the input", 300);
         out = loader_->call(session, calls::kCode_dravk_reset, &reset, sizeof reset,
                             sizeof(calls::dravk_reset_Out));
      }
      loader_->close(session);
      calls::dravk_reset_Out answer{};
      std::memcpy(&answer, out.output.data(), std::min(sizeof answer, out.output.size()));
      const int32_t opened = loader_->open(device_, &session);
      const uint32_t reached = opened == 0 ? level(session) : 0xFFFFFFFFu;
      if (opened != 0 || out.status != 0 || reached != kFullySetUp)
      {
         if (!registersWritten_)
         {
            finding("a reset to 15 did not bring the board back (ioctl " +
                    std::to_string(out.status) + ", reset " + std::to_string(answer.status) +
                    ", open " + std::to_string(opened) + ", level " + std::to_string(reached) + ")");
         }
         // Registers a client wrote directly since the board came up (the raw register maps
         // reach the FPGA's configuration port) may keep it from coming back: a fresh board
         // takes its place.
         if (opened == 0)
         {
            loader_->close(session);
         }
         takeFreshBoard();
         return;
      }
      registersWritten_ = false;
   }
   loader_->close(session);
   checkDevice("after the board came back to 15");
   if (!checkIsolatedSide(clientWroteRegisters))
   {
      takeFreshBoard();
      return;
   }
   checkNoRouteProgrammed("after the board came back to 15");
}

// A fresh board in place of the kept one, once the remove and unload have left nothing behind.
void Board::takeFreshBoard()
{
   ++gRestoreCounts.bringUps;
   tearDown();
   bringUp();
}

void Board::checkForLeaks()
{
   if (qvsim::heap::liveCount() != heapAfterBringUp_)
   {
      ++gRestoreCounts.bringUps;
      tearDown();
      bringUp();
   }
}

namespace
{
Board* gBoard = nullptr;

void printRestoreCounts()
{
   std::fprintf(stderr,
                "==qvfuzz== inputs %llu, level asked %llu, reset to 15 %llu, fresh board %llu\n",
                static_cast<unsigned long long>(gRestoreCounts.inputs),
                static_cast<unsigned long long>(gRestoreCounts.checked),
                static_cast<unsigned long long>(gRestoreCounts.resets),
                static_cast<unsigned long long>(gRestoreCounts.bringUps));
}
}  // namespace

void runInput(const uint8_t* data, size_t size)
{
   if (gBoard == nullptr)
   {
      if (std::getenv("QVFUZZ_STATS") != nullptr)
      {
         std::atexit(printRestoreCounts);
      }
      gBoard = new Board;
   }
   Reader in(data, size);
   gBoard->run(in);
   gBoard->restore();
   gBoard->checkForLeaks();
}

void shutDown()
{
   if (gBoard != nullptr)
   {
      gBoard->tearDown();
      delete gBoard;
      gBoard = nullptr;
   }
}

}  // namespace qvfuzz
