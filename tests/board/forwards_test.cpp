// What every operation that a service serves hands on to its service, as the call description
// says: one generated case per forward (qv5917ForwardCases.h), run over a recording service that
// notes the service it was reached as, the method and every argument (numbers as they are,
// objects such as the status record, the call or the session's cleanup list by address), and
// answers a fixed value, which the operation must return. Then the one place that answers a
// service that is not set up, and the named adapters of the argument changes.

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <type_traits>
#include <vector>

#include <qvbral/protons/driver/tEventDescriptor.h>
#include <qvbral/quarks/status/status.h>

#include <qv5917_driver/QuelvarServices.h>
#include <qv5917_driver/services/CallAdapters.h>
#include <qv5917_driver/services/ServeOrAnswer.h>

namespace forwardtest
{

// What the recording service answers.
constexpr uint64_t kForwardAnswer = 0x5A;

// An argument as a number: a number as it is, a pointer as its address, an object by address.
template <class T>
uint64_t forwardArgument(const T& value)
{
   if constexpr (std::is_arithmetic_v<T>)
   {
      return static_cast<uint64_t>(value);
   }
   else if constexpr (std::is_pointer_v<T>)
   {
      return reinterpret_cast<uint64_t>(value);
   }
   else
   {
      return reinterpret_cast<uint64_t>(&value);
   }
}

}  // namespace forwardtest

#include <qv5917_driver/qvbralcodegen/qv5917ForwardCases.h>

namespace
{

using forwardtest::forwardArgument;
using forwardtest::kForwardAnswer;
using nQVBRALS100::tStatus;

constexpr int64_t kNotSupported = -52002;
constexpr int64_t kCallerError = -1074000123;

struct ForwardRecord
{
   std::string service;
   std::string method;
   std::vector<uint64_t> arguments;

   bool operator==(const ForwardRecord& other) const
   {
      return service == other.service && method == other.method && arguments == other.arguments;
   }
};

void PrintTo(const ForwardRecord& r, std::ostream* os)
{
   *os << r.service << "." << r.method << "(";
   for (uint64_t a : r.arguments)
   {
      *os << std::hex << "0x" << a << " ";
   }
   *os << ")";
}

// Converts to whatever the operation's service method returns.
struct ForwardAnswer
{
   template <class T>
   operator T() const
   {
      return static_cast<T>(kForwardAnswer);
   }
};

// Stands in for every service: each method a forward calls records itself.
struct RecordingService
{
   std::vector<ForwardRecord> records;
   const char* service = "";

   template <class... A>
   ForwardAnswer record(const char* method, const A&... arguments)
   {
      records.push_back({service, method, {forwardArgument(arguments)...}});
      return {};
   }

#define QV5917_RECORD(method)               \
   template <class... A>                    \
   ForwardAnswer method(A&&... arguments)   \
   {                                        \
      return record(#method, arguments...); \
   }
   QV5917_FORWARD_METHODS(QV5917_RECORD)
#undef QV5917_RECORD
};

struct FakeCleanupList
{
};
struct FakeEngineUndo
{
};
struct FakeMeasureUnitUndo
{
};

// Serves the calls as the board device does (the pure adapters are the device's own), with the
// recording service for every service and its own cleanup list and undos of the engine and the
// measure unit for the calling session's.
struct ForwardTestHost : qv5917_driver::CallAdapters
{
   RecordingService recording;
   FakeCleanupList cleanup;
   FakeEngineUndo undo;
   FakeMeasureUnitUndo unitUndo;
   bool servicesSetUp = true;

   template <class Service, class Work>
   auto serve(tStatus& status, Work&& work)
   {
      recording.service = forwardtest::ForwardServiceName<Service>::kName;
      return qv5917_driver::answerUnlessServed(servicesSetUp ? &recording : nullptr, status,
                                               static_cast<Work&&>(work));
   }
   FakeCleanupList& cleanupList(const nQVBRAL000::tEventDescriptor&) { return cleanup; }
   FakeEngineUndo& engineUndo(const nQVBRAL000::tEventDescriptor&) { return undo; }
   FakeMeasureUnitUndo& measureUnitUndo(const nQVBRAL000::tEventDescriptor&) { return unitUndo; }
};

struct ForwardCase
{
   typedef std::vector<ForwardRecord> Records;
   const char* operation;
   std::function<uint64_t(ForwardTestHost&, const nQVBRAL000::tEventDescriptor&, tStatus&,
                          Records&)>
       run;
   uint64_t result;
};

class ServiceForwardsTest : public ::testing::Test
{
protected:
   const std::vector<ForwardCase> cases = forwardtest::forwardCases<ForwardTestHost, ForwardCase>();
   ForwardTestHost host;
   nQVBRAL000::tEventDescriptor call{};
};

// Every forward reaches its service's method(s) with exactly the arguments its description
// names, on the caller's own status record, and returns what the service answered.
TEST_F(ServiceForwardsTest, EveryForwardHandsItsArgumentsToItsService)
{
   ASSERT_GT(cases.size(), 60u);
   for (const ForwardCase& c : cases)
   {
      SCOPED_TRACE(c.operation);
      host.recording.records.clear();
      tStatus status;
      ForwardCase::Records expected;
      EXPECT_EQ(c.run(host, call, status, expected), c.result);
      EXPECT_EQ(host.recording.records, expected);
      EXPECT_TRUE(status.isSuccess());
   }
}

// A service that is not set up: nothing runs, the result is 0 and the status not supported; a
// caller's error stays as it is. Both through every forward and through the one place itself.
TEST_F(ServiceForwardsTest, AServiceNotSetUpIsAnsweredFromOnePlace)
{
   host.servicesSetUp = false;
   for (const ForwardCase& c : cases)
   {
      SCOPED_TRACE(c.operation);
      ForwardCase::Records expected;
      tStatus status;
      EXPECT_EQ(c.run(host, call, status, expected), 0u);
      EXPECT_EQ(status.getCode(), kNotSupported);
      tStatus failed;
      QV_SET_STATUS(failed, kCallerError);
      EXPECT_EQ(c.run(host, call, failed, expected), 0u);
      EXPECT_EQ(failed.getCode(), kCallerError);
   }
   EXPECT_TRUE(host.recording.records.empty());

   int runs = 0;
   uint32_t value = 7;
   tStatus status;
   EXPECT_EQ(qv5917_driver::answerUnlessServed(&value, status,
                                               [&](uint32_t& v) { return ++runs, v + 1; }),
             8u);
   EXPECT_TRUE(status.isSuccess());
   EXPECT_EQ(qv5917_driver::answerUnlessServed(static_cast<uint32_t*>(nullptr), status,
                                               [&](uint32_t& v) { return ++runs, true; }),
             false);
   EXPECT_EQ(status.getCode(), kNotSupported);
   EXPECT_EQ(runs, 1);
}

// What the descriptions must say for the calls whose arguments change on the way, checked
// against the records of their generated cases: the direction (1 from the device, 0 to it) and
// repeat count (1 from the device, the call's own to it) of the two add-transfer calls, the
// time-out in microseconds, the cooling mode's byte and source (1 override, 2 plain set), the
// start flag as a boolean, the two steps of the application-FIFO clear on one status record.
TEST_F(ServiceForwardsTest, TheArgumentChangesAreTheOnesTheCallsNeed)
{
   struct Fact
   {
      const char* operation;
      std::vector<std::string> methods;
      size_t argument;
      uint64_t value;
   };
   // The case's value of the u32 input member at index i.
   auto u32 = [](uint64_t i) -> uint64_t { return 0x42000000 + 0x11 * (i + 1); };
   const std::vector<Fact> facts = {
       {"wexelTools_addTransferFromDevice", {"addTransfer"}, 4, 1},
       {"wexelTools_addTransferFromDevice", {"addTransfer"}, 5, 1},
       {"wexelTools_addTransferToDevice", {"addTransfer"}, 4, 0},
       {"wexelTools_addTransferToDevice", {"addTransfer"}, 5, u32(4)},
       {"wexelTools_startDMA", {"startDMA"}, 1, 1},
       {"brenic_executeSubroutine", {"executeSubroutine"}, 1, 0xFFFFFFFFu},
       {"brenic_executeSubroutine", {"executeSubroutine"}, 0, u32(1)},
       {"drevantPXICooling_overrideCoolingMode", {"setCoolingMode"}, 0, u32(0) & 0xFF},
       {"drevantPXICooling_overrideCoolingMode", {"setCoolingMode"}, 1, 1},
       {"pxiCooling_setCoolingMode", {"setCoolingMode"}, 1, 2},
       {"wexelTools_clearApplicationFIFO",
        {"resetApplicationFifo", "startStreamCredits"},
        0,
        u32(0)},
   };
   for (const Fact& fact : facts)
   {
      SCOPED_TRACE(std::string(fact.operation) + " argument " + std::to_string(fact.argument));
      const ForwardCase* found = nullptr;
      for (const ForwardCase& c : cases)
      {
         found = std::string(c.operation) == fact.operation ? &c : found;
      }
      ASSERT_NE(found, nullptr);
      host.recording.records.clear();
      tStatus status;
      ForwardCase::Records expected;
      found->run(host, call, status, expected);
      const std::vector<ForwardRecord>& records = host.recording.records;
      ASSERT_EQ(records.size(), fact.methods.size());
      for (size_t i = 0; i < records.size(); ++i)
      {
         EXPECT_EQ(records[i].method, fact.methods[i]);
         ASSERT_GT(records[i].arguments.size(), fact.argument);
         EXPECT_EQ(records[i].arguments[fact.argument], fact.value);
         EXPECT_EQ(records[i].arguments.back(), forwardArgument(status));
      }
   }
}

// The argument changes the descriptions name: the fixed direction and repeat of the two
// add-transfer calls, the subroutine time-out in microseconds (saturated), the cooling mode's
// byte and source, the flag bytes.
TEST(CallAdaptersTest, EachAdapterChangesItsArgumentAsNamed)
{
   typedef qv5917_driver::CallAdapters A;
   struct Case
   {
      const char* adapter;
      uint64_t value;
      uint64_t expected;
   };
   const Case cases[] = {
       {"deviceToHost", A::deviceToHost(), 1},
       {"hostToDevice", A::hostToDevice(), 0},
       {"once", A::once(), 1},
       {"microseconds(5)", A::microseconds(5), 5000},
       {"microseconds(1500)", A::microseconds(1500), 1500000},
       {"microseconds at the largest exact", A::microseconds(4294967), 4294967000u},
       {"microseconds saturated", A::microseconds(4294968), 0xFFFFFFFFu},
       {"microseconds of the largest", A::microseconds(0xFFFFFFFF), 0xFFFFFFFFu},
       {"lowByte", A::lowByte(0x105), 5},
       {"overrideSource", A::overrideSource(), 1},
       {"plainSetSource", A::plainSetSource(), 2},
       {"isSet(0x80)", A::isSet(0x80), 1},
       {"isSet(0)", A::isSet(0), 0},
   };
   for (const Case& c : cases)
   {
      EXPECT_EQ(c.value, c.expected) << c.adapter;
   }
}

}  // namespace
