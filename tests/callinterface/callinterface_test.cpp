// The generated call interfaces (main and cooling), driven through decodeIOControl with blocks
// in simulated user memory and a recording fake device, table-driven over every call.
#include <algorithm>
#include <cstring>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <qv5917_driver/qvbralcodegen/qv5917CallBlocks.h>
#include <qv5917_driver/qvbralcodegen/qv5917CallTable.h>
#include <qv5917_driver/qvbralcodegen/tInterface_pxiCooling.h>
#include <qv5917_driver/qvbralcodegen/tInterface_qv5917.h>
#include <qvbral/protons/driver/tSession.h>
#include <qvsim/usermem.h>

#include "fake_device.h"
#include "qvtest.h"

namespace callinterface
{
namespace
{

using qv5917_driver::calls::CallDescription;
using qv5917_driver::calls::CallMember;
namespace calls = qv5917_driver::calls;

typedef qv5917_driver::tInterfaceTemplate_qv5917<FakeDevice, nQVBRAL000::tSession> MainInterface;
typedef qv5917_driver::tInterfaceTemplate_pxiCooling<FakeDevice, nQVBRAL000::tSession>
    CoolingInterface;

constexpr int64_t kNotSupportedByBoard = -1074117880;
constexpr uint8_t kOutputFill = 0xAB;
constexpr uint64_t kBlockRoom = 128;  // bytes checked around each output block

std::vector<const CallDescription*> allCalls()
{
   std::vector<const CallDescription*> result;
   for (uint32_t i = 0; i < calls::kCallCount_qv5917; ++i)
   {
      result.push_back(&calls::kCalls_qv5917[i]);
   }
   return result;
}

std::vector<const CallDescription*> coolingCalls()
{
   std::vector<const CallDescription*> result;
   for (uint32_t i = 0; i < calls::kCallCount_pxiCooling; ++i)
   {
      result.push_back(&calls::kCalls_pxiCooling[i]);
   }
   return result;
}

std::string label(const CallDescription& c)
{
   return std::string(c.group) + "_" + c.name;
}

uint64_t readMember(const std::vector<uint8_t>& block, const CallMember& m)
{
   uint64_t value = 0;
   std::memcpy(&value, block.data() + m.offset, std::min<uint32_t>(m.size, 8));
   return value;
}

void writeMember(std::vector<uint8_t>& block, const CallMember& m, uint64_t value)
{
   std::memcpy(block.data() + m.offset, &value, m.size);
}

uint64_t truncated(uint64_t value, uint32_t size)
{
   return size >= 8 ? value : value & ((uint64_t(1) << (size * 8)) - 1);
}

const CallMember& statusMember(const CallMember* members, uint32_t count)
{
   return members[count - 1];
}

// An input block whose members all differ, with the status member set to status.
std::vector<uint8_t> patternInput(const CallDescription& c, int32_t status)
{
   std::vector<uint8_t> block(c.inSize);
   for (size_t i = 0; i < block.size(); ++i)
   {
      block[i] = static_cast<uint8_t>(0x11 + 13 * i);
   }
   writeMember(block, statusMember(c.input, c.inputCount), static_cast<uint32_t>(status));
   if (c.code == calls::kCode_dravk_reset)
   {
      writeMember(block, c.input[0], 7);  // a level the reset accepts
   }
   return block;
}

struct Outcome
{
   uint64_t bytes = 0;
   int64_t callStatus = 0;
   std::vector<uint8_t> out;  // kBlockRoom bytes at the output address
};

class CallInterfaceTest : public qvtest::KernelHeapTest
{
protected:
   void SetUp() override
   {
      qvtest::KernelHeapTest::SetUp();
      scope_ = std::make_unique<qvsim::UserSpace::Scope>(&space_);
      tStatus status;
      device_ = std::make_unique<FakeDevice>(status);
      ASSERT_EQ(status.getCode(), 0);
      main_ = std::make_unique<MainInterface>(device_.get(), MainInterface::kInterfaceName);
      cooling_ =
          std::make_unique<CoolingInterface>(device_.get(), CoolingInterface::kInterfaceName);
      inAddress_ = space_.map(4096);
      outAddress_ = space_.map(4096);
      unmapped_ = space_.map(4096);
      space_.unmap(unmapped_);
   }

   void TearDown() override
   {
      cooling_.reset();
      main_.reset();
      device_.reset();
      scope_.reset();
      qvtest::KernelHeapTest::TearDown();
   }

   // Runs one decodeIOControl with the input block at inAddress_ (or inAddress) and a filled
   // output area at outAddress_.
   Outcome call(nQVBRAL000::tDeviceInterface& interface, uint32_t code,
                const std::vector<uint8_t>& in, uint64_t inSize, uint64_t outSize,
                uint64_t inAddress = 0)
   {
      space_.write(inAddress_, in.data(), in.size());
      std::vector<uint8_t> fill(kBlockRoom, kOutputFill);
      space_.write(outAddress_, fill.data(), fill.size());
      Outcome outcome;
      tStatus status;
      outcome.bytes = interface.decodeIOControl(event_, code, inAddress ? inAddress : inAddress_,
                                                inSize, outAddress_, outSize, status);
      outcome.callStatus = status.getCode();
      outcome.out.resize(kBlockRoom);
      space_.read(outAddress_, outcome.out.data(), kBlockRoom);
      return outcome;
   }

   Outcome call(nQVBRAL000::tDeviceInterface& interface, const CallDescription& c,
                const std::vector<uint8_t>& in)
   {
      return call(interface, c.code, in, c.inSize, c.outSize);
   }

   static bool untouched(const Outcome& outcome)
   {
      return std::all_of(outcome.out.begin(), outcome.out.end(),
                         [](uint8_t b) { return b == kOutputFill; });
   }

   // Checks the output block of a call that ran: members as expected, padding zero, nothing
   // written after the block.
   void expectOutput(const CallDescription& c, const Outcome& outcome, int32_t status,
                     bool operationRan)
   {
      const std::string name = label(c);
      ASSERT_EQ(outcome.bytes, c.outSize) << name;
      EXPECT_EQ(outcome.callStatus, 0) << name;
      std::vector<bool> covered(c.outSize, false);
      for (uint32_t i = 0; i < c.outputCount; ++i)
      {
         const CallMember& m = c.output[i];
         std::fill(covered.begin() + m.offset, covered.begin() + m.offset + m.size, true);
         uint64_t expected = 0;
         if (m.flags & calls::kMemberStatus)
         {
            expected = static_cast<uint32_t>(status);
         }
         else if (operationRan && (m.flags & calls::kMemberInOut))
         {
            expected = truncated(device_->inOutValue, m.size);
         }
         else if (operationRan && (m.flags & calls::kMemberResult))
         {
            expected = (m.flags & calls::kMemberBool) ? 1 : truncated(device_->resultValue, m.size);
         }
         EXPECT_EQ(readMember(outcome.out, m), expected) << name << "." << m.name;
      }
      for (uint32_t i = 0; i < c.outSize; ++i)
      {
         if (!covered[i])
         {
            EXPECT_EQ(outcome.out[i], 0) << name << " padding byte " << i;
         }
      }
      for (uint32_t i = c.outSize; i < kBlockRoom; ++i)
      {
         ASSERT_EQ(outcome.out[i], kOutputFill) << name << " wrote past its block at " << i;
      }
   }

   nQVBRAL000::tDeviceInterface& interfaceFor(const CallDescription& c)
   {
      for (const CallDescription* k : coolingCalls())
      {
         if (k == &c)
         {
            return *cooling_;
         }
      }
      return *main_;
   }

   qvsim::UserSpace space_;
   std::unique_ptr<qvsim::UserSpace::Scope> scope_;
   std::unique_ptr<FakeDevice> device_;
   std::unique_ptr<MainInterface> main_;
   std::unique_ptr<CoolingInterface> cooling_;
   nQVBRAL000::tEventDescriptor event_;
   uint64_t inAddress_ = 0;
   uint64_t outAddress_ = 0;
   uint64_t unmapped_ = 0;
};

std::vector<const CallDescription*> everyCall()
{
   std::vector<const CallDescription*> result = allCalls();
   for (const CallDescription* c : coolingCalls())
   {
      result.push_back(c);
   }
   return result;
}

TEST_F(CallInterfaceTest, TableHoldsTheCallsOfEveryGroup)
{
   const std::map<std::string, int> expected = {{"drevantPXICooling", 2},
                                                {"hwCondition", 3},
                                                {"measureUnit", 2},
                                                {"brenic", 7},
                                                {"qv5917", 1},
                                                {"triggersAndEvents", 4},
                                                {"tavik", 23},
                                                {"routing", 11},
                                                {"arm", 18},
                                                {"deviceWindow", 9},
                                                {"storageMap", 9},
                                                {"wexelTools", 10},
                                                {"pxiCooling", 2},
                                                {"dravk", 5}};
   std::map<std::string, int> counted;
   std::set<uint32_t> codes;
   for (const CallDescription* c : allCalls())
   {
      ++counted[c->group];
      codes.insert(c->code);
      EXPECT_LE(c->inSize, 64u) << label(*c);
      EXPECT_LE(c->outSize, 16u) << label(*c);
   }
   EXPECT_EQ(counted, expected);
   EXPECT_EQ(calls::kCallCount_qv5917, 106u);
   EXPECT_EQ(codes.size(), 106u);
   // The cooling codes are the only ones with direction bits; both interfaces know them.
   EXPECT_EQ(calls::kCode_pxiCooling_getRequestedCoolingMode, 0x80208400u);
   EXPECT_EQ(calls::kCode_pxiCooling_setCoolingMode, 0x40208401u);
   ASSERT_EQ(calls::kCallCount_pxiCooling, 2u);
   for (const CallDescription* c : coolingCalls())
   {
      EXPECT_EQ(codes.count(c->code), 1u) << label(*c);
   }
   for (uint32_t code : codes)
   {
      const bool cooling = (code >> 8 & 0xFF) == 0x84;
      EXPECT_EQ((code >> 30) != 0, cooling) << std::hex << code;
      EXPECT_EQ(code >> 16 & 0x3FFF, 0x20u) << std::hex << code;
   }
   EXPECT_STREQ(MainInterface::kInterfaceName, "smu_qv5917");
   EXPECT_STREQ(CoolingInterface::kInterfaceName, "nPXICOOLING_17_2_pxiCooling");
}

// Exact sizes: each call reaches its operation once, with the event descriptor, the input
// members in order and the caller's status; the output block carries the result, the in/out
// values, zero padding and the status. Unsupported calls reach nothing and answer
// -1074117880 with zero outputs.
TEST_F(CallInterfaceTest, EveryCallReachesItsOperationWithItsMembers)
{
   int reached = 0;
   std::set<std::string> unsupported;
   for (const CallDescription* c : everyCall())
   {
      device_->records.clear();
      const std::vector<uint8_t> in = patternInput(*c, 0);
      const Outcome outcome = call(interfaceFor(*c), *c, in);
      const std::string name = label(*c);
      if (c->unsupported)
      {
         unsupported.insert(c->name);
         EXPECT_TRUE(device_->records.empty()) << name;
         EXPECT_EQ(c->level, calls::kNoGate) << name;
         expectOutput(*c, outcome, static_cast<int32_t>(kNotSupportedByBoard), false);
         continue;
      }
      ++reached;
      ASSERT_EQ(device_->records.size(), 1u) << name;
      const OperationRecord& r = device_->records[0];
      EXPECT_EQ(r.operation, c->operation) << name;
      EXPECT_EQ(r.eventDescriptor, &event_) << name;
      EXPECT_EQ(r.statusOnEntry, 0) << name;
      std::vector<uint64_t> expected;
      for (uint32_t i = 0; i + 1 < c->inputCount; ++i)
      {
         expected.push_back(readMember(in, c->input[i]));
      }
      EXPECT_EQ(r.arguments, expected) << name;
      expectOutput(*c, outcome, 0, true);
   }
   EXPECT_EQ(reached, 93 + 2);
   EXPECT_EQ(unsupported,
             (std::set<std::string>{"areStorageMapChecksumsValid", "areStorageMapVersionsValid",
                                    "getAlarmRaised", "clearAlarm", "maskAlarm", "unmaskAlarm",
                                    "calculateChargeBalanceOffset", "stagePowerAllocation",
                                    "commitPowerAllocation", "discardPowerAllocation",
                                    "getActualPowerAllocation", "readDAC", "writeCmccDigipot"}));
}

// One byte more or less in either block: -52005 at the call level, 0 bytes, no operation,
// the output untouched, and the input never read (it lies in unmapped memory here, so a read
// would have reported the copy's own error).
TEST_F(CallInterfaceTest, WrongBlockSizesAreRefusedBeforeAnything)
{
   for (const CallDescription* c : everyCall())
   {
      const struct
      {
         uint64_t in;
         uint64_t out;
      } sizes[] = {{c->inSize - 1u, c->outSize},
                   {c->inSize + 1u, c->outSize},
                   {c->inSize, c->outSize - 1u},
                   {c->inSize, c->outSize + 1u},
                   {0, 0}};
      for (const auto& s : sizes)
      {
         device_->records.clear();
         const Outcome outcome = call(interfaceFor(*c), c->code, {}, s.in, s.out, unmapped_);
         EXPECT_EQ(outcome.callStatus, -52005) << label(*c) << " in " << s.in << " out " << s.out;
         EXPECT_EQ(outcome.bytes, 0u) << label(*c);
         EXPECT_TRUE(device_->records.empty()) << label(*c);
         EXPECT_TRUE(untouched(outcome)) << label(*c);
      }
   }
}

// Codes the interface does not know, including known group and number with another size or
// direction field, go to the device's fallback: -52002, 0 bytes, output untouched.
TEST_F(CallInterfaceTest, UnknownCodesAreNotSupported)
{
   std::set<uint32_t> known;
   for (const CallDescription* c : allCalls())
   {
      known.insert(c->code);
   }
   std::vector<uint32_t> unknown;
   for (uint32_t type = 0x20; type <= 0x8F; ++type)
   {
      for (uint32_t number = 0; number <= 0xFF; ++number)
      {
         const uint32_t code = 0x00200000u | type << 8 | number;
         if (known.count(code) == 0)
         {
            unknown.push_back(code);
         }
      }
   }
   for (uint32_t code : known)
   {
      for (uint32_t direction = 0; direction < 4; ++direction)
      {
         unknown.push_back((code & 0x3FFFFFFFu) | direction << 30);
      }
      for (uint32_t size : {0x00u, 0x1Fu, 0x21u, 0x3FFFu})
      {
         unknown.push_back((code & 0xC000FFFFu) | size << 16);
      }
   }
   const std::vector<uint8_t> in(64, 0);
   size_t tried = 0;
   for (uint32_t code : unknown)
   {
      if (known.count(code) != 0)
      {
         continue;
      }
      ++tried;
      const Outcome outcome = call(*main_, code, in, 4, 4);
      ASSERT_EQ(outcome.callStatus, -52002) << std::hex << code;
      ASSERT_EQ(outcome.bytes, 0u) << std::hex << code;
      ASSERT_TRUE(untouched(outcome)) << std::hex << code;
   }
   EXPECT_GT(tried, 112u * 256u - 106u);
   EXPECT_TRUE(device_->records.empty());
   // Of the cooling interface, every code but its own two.
   for (uint32_t code : known)
   {
      if ((code >> 8 & 0xFF) == 0x84)
      {
         continue;
      }
      const Outcome outcome = call(*cooling_, code, in, 4, 4);
      EXPECT_EQ(outcome.callStatus, -52002) << std::hex << code;
      EXPECT_EQ(outcome.bytes, 0u);
   }
   EXPECT_TRUE(device_->records.empty());
}

// The caller's status seeds the per-call status. An error comes back unchanged: the
// operation still runs (and does nothing on it), an error it sets does not replace it, the
// unsupported and reset-level refusals do not replace it either. A warning lets the call run
// and comes back unless an error replaces it. An error of the operation travels in the block
// while the call itself succeeds.
TEST_F(CallInterfaceTest, CallerStatusSeedsThePerCallStatus)
{
   const struct
   {
      int32_t callerStatus;
      int64_t operationSets;
      int32_t supportedResult;
      int32_t unsupportedResult;
   } cases[] = {
       {-1074117885, 0, -1074117885, -1074117885},
       {-1074117885, -52003, -1074117885, -1074117885},
       {7, 0, 7, static_cast<int32_t>(kNotSupportedByBoard)},
       {7, -52003, -52003, static_cast<int32_t>(kNotSupportedByBoard)},
       {0, -52003, -52003, static_cast<int32_t>(kNotSupportedByBoard)},
       {0, 240000, 240000, static_cast<int32_t>(kNotSupportedByBoard)},
   };
   for (const auto& k : cases)
   {
      device_->statusToSet = k.operationSets;
      for (const CallDescription* c : everyCall())
      {
         device_->records.clear();
         const Outcome outcome = call(interfaceFor(*c), *c, patternInput(*c, k.callerStatus));
         const std::string name = label(*c) + " caller " + std::to_string(k.callerStatus);
         if (c->unsupported)
         {
            EXPECT_TRUE(device_->records.empty()) << name;
            expectOutput(*c, outcome, k.unsupportedResult, false);
            continue;
         }
         ASSERT_EQ(device_->records.size(), 1u) << name;
         EXPECT_EQ(device_->records[0].statusOnEntry, k.callerStatus) << name;
         expectOutput(*c, outcome, k.supportedResult, true);
      }
   }
}

TEST_F(CallInterfaceTest, ResetChecksTheTargetLevelInLine)
{
   const CallDescription* reset = nullptr;
   for (const CallDescription* c : allCalls())
   {
      if (c->code == calls::kCode_dravk_reset)
      {
         reset = c;
      }
   }
   ASSERT_NE(reset, nullptr);
   EXPECT_STREQ(reset->operation, "reset");
   EXPECT_EQ(reset->level, 0);
   struct
   {
      uint32_t level;
      int32_t callerStatus;
      bool runs;
      int32_t result;
   } cases[] = {{0, 0, true, 0},        {15, 0, true, 0},
                {16, 0, false, -52005}, {0xFFFFFFFFu, 0, false, -52005},
                {16, 5, false, -52005}, {16, -52007, false, -52007}};
   for (const auto& k : cases)
   {
      device_->records.clear();
      calls::dravk_reset_In in{};
      in.targetLevel = k.level;
      in.customParametersAddress = 0x7000123400ull;
      in.status = k.callerStatus;
      std::vector<uint8_t> block(sizeof(in));
      std::memcpy(block.data(), &in, sizeof(in));
      const Outcome outcome = call(*main_, *reset, block);
      EXPECT_EQ(outcome.bytes, 4u);
      EXPECT_EQ(outcome.callStatus, 0);
      EXPECT_EQ(readMember(outcome.out, reset->output[0]), static_cast<uint32_t>(k.result))
          << k.level;
      if (k.runs)
      {
         ASSERT_EQ(device_->records.size(), 1u);
         EXPECT_EQ(device_->records[0].operation, "reset");
         EXPECT_EQ(device_->records[0].arguments,
                   (std::vector<uint64_t>{k.level, 0x7000123400ull}));
      }
      else
      {
         EXPECT_TRUE(device_->records.empty()) << k.level;
      }
   }
}

// A failed copy of the input block: the translated kernel-layer code at the call level, 0
// bytes, no operation, output untouched. A failed copy of the output block: the operation
// ran, the call level gets -52005 and the size is still returned.
TEST_F(CallInterfaceTest, CopyFailuresReachTheCallLevel)
{
   for (const CallDescription* c : everyCall())
   {
      device_->records.clear();
      Outcome outcome = call(interfaceFor(*c), c->code, {}, c->inSize, c->outSize, unmapped_);
      EXPECT_EQ(outcome.callStatus, -52008) << label(*c);
      EXPECT_EQ(outcome.bytes, 0u);
      EXPECT_TRUE(device_->records.empty());
      EXPECT_TRUE(untouched(outcome));

      space_.protect(outAddress_, qvsim::UserSpace::Access::ReadOnly);
      outcome = call(interfaceFor(*c), *c, patternInput(*c, 0));
      space_.protect(outAddress_, qvsim::UserSpace::Access::ReadWrite);
      EXPECT_EQ(outcome.callStatus, -52005) << label(*c);
      EXPECT_EQ(outcome.bytes, c->outSize);
      EXPECT_EQ(device_->records.size(), c->unsupported ? 0u : 1u);
      EXPECT_TRUE(untouched(outcome));
   }
}

// Values the blocks carry that are easy to get wrong: the temperature is the low 16 bits of
// the operation's result, with zero bytes 2 and 3; a bool result is one byte followed by three
// zero bytes; the cooling calls reach the same operations through both interfaces.
TEST_F(CallInterfaceTest, NarrowResultsAndSharedCoolingOperations)
{
   device_->resultValue = 0x12345678u;
   calls::tavik_readTemperatureSensor_In in{};
   std::vector<uint8_t> block(sizeof(in));
   std::memcpy(block.data(), &in, sizeof(in));
   Outcome outcome = call(*main_, calls::kCode_tavik_readTemperatureSensor, block, 8, 8);
   EXPECT_EQ((std::vector<uint8_t>(outcome.out.begin(), outcome.out.begin() + 8)),
             (std::vector<uint8_t>{0x78, 0x56, 0, 0, 0, 0, 0, 0}));

   calls::tavik_queryInCompliance_In compliance{};
   block.assign(sizeof(compliance), 0);
   outcome = call(*main_, calls::kCode_tavik_queryInCompliance, block, 8, 8);
   EXPECT_EQ((std::vector<uint8_t>(outcome.out.begin(), outcome.out.begin() + 8)),
             (std::vector<uint8_t>{1, 0, 0, 0, 0, 0, 0, 0}));

   device_->records.clear();
   device_->resultValue = 16;
   for (nQVBRAL000::tDeviceInterface* interface :
        {static_cast<nQVBRAL000::tDeviceInterface*>(main_.get()),
         static_cast<nQVBRAL000::tDeviceInterface*>(cooling_.get())})
   {
      calls::pxiCooling_setCoolingMode_In set{};
      set.coolingMode = 0x105;
      block.assign(sizeof(set), 0);
      std::memcpy(block.data(), &set, sizeof(set));
      outcome = call(*interface, 0x40208401u, block, 8, 4);
      EXPECT_EQ(outcome.bytes, 4u);
      block.assign(4, 0);
      outcome = call(*interface, 0x80208400u, block, 4, 8);
      EXPECT_EQ(outcome.bytes, 8u);
      EXPECT_EQ(outcome.out[0], 16);
   }
   ASSERT_EQ(device_->records.size(), 4u);
   for (size_t i = 0; i < 4; i += 2)
   {
      EXPECT_EQ(device_->records[i].operation, "pxiCooling_setCoolingMode");
      EXPECT_EQ(device_->records[i].arguments, std::vector<uint64_t>{0x105});
      EXPECT_EQ(device_->records[i + 1].operation, "pxiCooling_getRequestedCoolingMode");
   }
}

}  // namespace
}  // namespace callinterface
