// What the fault sweeps share: a road (the board, its function and a loader under virtual
// time), calls with their exact blocks (by code, or by name from the generated call table with
// named members), the check that a call answered clearly, and the fixture that arms a fault
// rule, catches a halt and checks for leaks.
//
// A rule fails the n-th creating call of the stand-in kernel layer counted from when it is
// armed (Mode::OneCall), or every call from the n-th on (Mode::EveryCallFrom).
#pragma once

#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include <board/board.h>
#include <qv5917_driver/qvbralcodegen/qv5917CallBlocks.h>
#include <qv5917_driver/qvbralcodegen/qv5917CallTable.h>
#include <qvsim/clock.h>
#include <qvsim/driver_entry.h>
#include <qvsim/faults.h>
#include <qvsim/kal.h>
#include <qvsim/loader.h>

#include "qvtest.h"

namespace sweep
{

namespace calls = qv5917_driver::calls;
namespace faults = qvsim::faults;

constexpr uint32_t kFullySetUp = 15;
constexpr int32_t kSetupLevelReached = -52010;

enum class Mode
{
   OneCall,        // only the n-th call fails
   EveryCallFrom,  // the n-th call and every later one fail
};

const char* modeName(Mode mode);
// Arms the rule for n (1-based, counted from now) on every point at once.
void arm(Mode mode, uint64_t n);

// The board, its function and a loader under virtual time; the driver is loaded on demand.
struct Road
{
   explicit Road(const qvsim::board::BoardConfig& config = {});

   int32_t load() { return loader->load(qvsim::realDriver()); }
   int32_t add() { return loader->addDevice(*function, &device); }

   qvsim::VirtualClockScope clock;
   std::shared_ptr<qvsim::board::Board> board;
   std::unique_ptr<qvsim::PciFunction> function;
   std::unique_ptr<qvsim::Loader> loader;
   qvsim::DeviceId device = 0;
};

// One call with its exact blocks; what came back.
struct Reply
{
   int32_t ioctl = 0;
   uint32_t written = 0;
   std::vector<uint8_t> out;
   int32_t status = 0;  // the status member, when the block came back whole
   const calls::CallDescription* call = nullptr;

   // An output member by name (0 when absent or not written).
   uint64_t get(const char* member) const;
   bool succeeded() const { return ioctl == 0 && status == 0; }
};

Reply callRaw(qvsim::Loader& loader, qvsim::SessionId session, uint32_t code, const void* in,
              size_t inSize, size_t outSize);

template <typename Out, typename In>
Reply callOf(qvsim::Loader& loader, qvsim::SessionId session, uint32_t code, const In& in)
{
   Reply reply = callRaw(loader, session, code, &in, sizeof in, sizeof(Out));
   Out out{};
   std::memcpy(&out, reply.out.data(), sizeof out);
   reply.status = out.status;
   return reply;
}

// A call of the main interface by its operation name ("group_name") with named input
// members (the rest zero, the caller's status 0).
using Members = std::vector<std::pair<const char*, uint64_t>>;
const calls::CallDescription& callNamed(const std::string& name);
std::string label(const calls::CallDescription& call);
Reply callNamed(qvsim::Loader& loader, qvsim::SessionId session, const std::string& name,
                const Members& members = {});
Reply callWith(qvsim::Loader& loader, qvsim::SessionId session,
               const calls::CallDescription& call, const Members& members = {});

// A call answers success (the ioctl succeeded, the whole output block was written and holds
// status 0) or a clear error (the ioctl's own error, or an error in a written block). Success
// with the block not written is the fault this looks for.
::testing::AssertionResult answersClearly(const Reply& reply);

uint32_t setupLevel(qvsim::Loader& loader, qvsim::SessionId session, Reply* replyOut = nullptr);
Reply reset(qvsim::Loader& loader, qvsim::SessionId session, uint32_t level,
            uint64_t parametersAddress = 0);

class FaultSweepTest : public qvtest::KernelHeapTest
{
protected:
   void TearDown() override;

   // Runs one scenario on a new road under the rule for n, after `before` (no rule); returns
   // whether the rule was hit. A halt or a failed check ends the sweep (the state after a
   // halt cannot be trusted). The board must come back afterwards, and nothing may be left
   // after remove and unload.
   bool runOnce(const std::function<void(Road&, const std::string&)>& scenario, Mode mode,
                uint64_t n, const std::function<void(Road&)>& before,
                const qvsim::board::BoardConfig& config);
   // After the faults: the board comes back to topLevel_ (added again, or reset to 15), and a
   // session reads the level.
   void recover(Road& road, const std::string& label);
   // Sweeps n = 1, 2, ... until a run meets no failure; returns the number of runs.
   uint64_t sweep(const std::function<void(Road&, const std::string&)>& scenario, Mode mode,
                  const std::function<void(Road&)>& before = nullptr,
                  const qvsim::board::BoardConfig& config = {});

   // Runs `body` under the rule for n with halts caught; false (and a failure recorded) when
   // the driver halted. *hit tells whether the rule failed a call; *label gets the failed
   // point appended.
   bool armedRun(Mode mode, uint64_t n, const std::function<void()>& body, bool* hit,
                 std::string* label);

   bool abandoned_ = false;
   // The level a clean add of the sweep's board reaches.
   uint32_t topLevel_ = kFullySetUp;
};

}  // namespace sweep
