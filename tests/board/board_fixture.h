// Fixture of the board-device tests: the real driver loaded by the stand-in loader, on a
// simulated board (sim/board) with the board's PCI IDs, under virtual time. Calls go through
// the loader as ioctls with their exact blocks in simulated user memory; the blocks are built
// from the generated call table (member names and offsets).
#pragma once

#include <cstdint>
#include <initializer_list>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include <board/board.h>
#include <qv5917_driver/QuelvarDevice.h>
#include <qv5917_driver/qvbralcodegen/qv5917CallTable.h>
#include <qvsim/clock.h>
#include <qvsim/loader.h>
#include <qvsim/pci.h>

#include "qvtest.h"

namespace board
{

using qv5917_driver::calls::CallDescription;
using Members = std::vector<std::pair<const char*, uint64_t>>;

constexpr int32_t kNotSupportedByBoard = -1074117880;
constexpr int32_t kSessionInvalid = -1074097799;
constexpr int32_t kInvalidChannel = -1074117885;
constexpr int32_t kNotReserved = -1074117862;
constexpr int32_t kAlreadyReserved = -1074117863;
constexpr int32_t kInvalidSelector = -1074117888;
constexpr int32_t kInvalidParameter = -52005;
constexpr int32_t kNotSupported = -52002;
constexpr int32_t kUnexpectedValue = -52003;
constexpr int32_t kKernelFailure = -52008;
constexpr int32_t kSetupLevelReached = -52010;
constexpr int32_t kNoRoutingResources = -52020;
constexpr int32_t kIOStopped = -52022;
// An error code that no part of the driver produces, passed in as the caller's status.
constexpr int32_t kCallerError = -1074000123;
constexpr int32_t kCallerWarning = 1074000123;

// Every call of the main interface, and one by its operation name ("group_name").
std::vector<const CallDescription*> mainCalls();
const CallDescription& callNamed(const std::string& name);
const CallDescription& coolingCallNamed(const std::string& name);
std::string label(const CallDescription& call);
bool isUnsupported(const CallDescription& call);

// The input block of a call: zeros, the given members, and the caller's status last.
std::vector<uint8_t> inputBlock(const CallDescription& call, const Members& members,
                                int32_t callerStatus = 0);

struct Outcome
{
   int32_t ioctl = 0;         // the ioctl's own result (the transport)
   uint32_t written = 0;      // the descriptor's result field
   std::vector<uint8_t> out;  // the output block
   int32_t status = 0;        // its status member: the call's status
   const CallDescription* call = nullptr;

   // An output member by name (0 when absent), and the member holding the call's result.
   uint64_t get(const char* member) const;
   uint64_t result() const;
};

class BoardTest : public qvtest::KernelHeapTest
{
protected:
   void SetUp() override;
   void TearDown() override;
   // The configuration of the board that SetUp builds (the default board unless overridden).
   virtual qvsim::board::BoardConfig boardConfig() const { return {}; }
   // The PCI function of that board (the board's IDs, MSI granted, unless overridden).
   virtual qvsim::PciFunctionConfig pciConfig() const { return qvsim::board::boardPciConfig(); }

   qvsim::SessionId open(const std::string& interfaceName = {});
   void close(qvsim::SessionId session);
   halvanesharedsource::KernelSession* sessionOf(qvsim::SessionId session);

   Outcome call(qvsim::SessionId session, const CallDescription& call, Members members = {},
                int32_t callerStatus = 0);
   Outcome call(qvsim::SessionId session, const std::string& name, Members members = {},
                int32_t callerStatus = 0)
   {
      return call(session, callNamed(name), members, callerStatus);
   }
   // The reset call to level with an optional parameter block (placed in user memory).
   int32_t reset(qvsim::SessionId session, uint32_t level,
                 const qv5917_driver::CustomResetParameters* parameters = nullptr);
   uint32_t setupLevel(qvsim::SessionId session);
   // Bytes placed in the (shared) user space of the test's sessions.
   uint64_t place(const void* bytes, uint64_t size);
   uint64_t placeZeros(uint64_t size);
   // Reset parameters with a subroutine package of the caller's, placed in user memory.
   qv5917_driver::CustomResetParameters userPackage(const std::vector<uint64_t>& words,
                                                    const std::vector<uint32_t>& ids,
                                                    const std::vector<uint32_t>& addresses)
   {
      qv5917_driver::CustomResetParameters p{};
      p.customSubroutineData = place(words.data(), words.size() * 8);
      p.customSubroutineDataWordCount = words.size();
      p.customSubroutineIds = place(ids.data(), ids.size() * 4);
      p.customSubroutineAddresses = place(addresses.data(), addresses.size() * 4);
      p.customSubroutineCount = ids.size();
      return p;
   }
   uint64_t boardAccesses() const { return board_->recordedAccesses(); }

   std::unique_ptr<qvsim::VirtualClockScope> clock_;
   std::shared_ptr<qvsim::board::Board> board_;
   std::unique_ptr<qvsim::PciFunction> function_;
   std::unique_ptr<qvsim::Loader> loader_;
   qvsim::DeviceId deviceId_ = 0;
   qv5917_driver::QuelvarDevice* device_ = nullptr;
};

}  // namespace board
