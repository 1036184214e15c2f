// What every forward of the board device hands on to the board helper and the DMA dispatcher:
// each forward of DeviceForwards over a recording helper, dispatcher and session, checked
// against a table of the calls it must make (name, every argument, the session's cleanup list
// or the session or the call's descriptor where one is passed, the caller's own status record)
// and the result it must return. Then the DMA forwards without a dispatcher and on an error.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <string>
#include <vector>

#include <qv5917_driver/DeviceForwards.h>
#include <qvbral/protons/driver/tEventDescriptor.h>

#include "qvtest.h"

namespace
{

using nQVBRALS100::tStatus;
typedef const nQVBRAL000::tEventDescriptor& Call;

constexpr int64_t kNotSupported = -52002;
constexpr int64_t kCallerError = -1074000123;

// One call that reached a stand-in: its name, its arguments as numbers (pointers as addresses),
// the handle it was given (a cleanup list, a session or a call descriptor; null for none) and
// the status record it was given (null for none).
struct Record
{
   std::string name;
   std::vector<uint64_t> arguments;
   const void* handle = nullptr;
   const tStatus* status = nullptr;

   bool operator==(const Record& other) const
   {
      return name == other.name && arguments == other.arguments && handle == other.handle &&
             status == other.status;
   }
};

void PrintTo(const Record& r, std::ostream* os)
{
   *os << r.name << "(";
   for (uint64_t a : r.arguments)
   {
      *os << std::hex << "0x" << a << " ";
   }
   *os << ") handle " << r.handle << " status " << r.status;
}

struct Recorder
{
   std::vector<Record> records;
   void add(const char* name, std::initializer_list<uint64_t> arguments, const void* handle,
            const tStatus* status)
   {
      records.push_back({name, arguments, handle, status});
   }
};

uint64_t address(const void* p)
{
   return reinterpret_cast<uint64_t>(p);
}

struct FakeCleanupList
{
};

struct FakeSession
{
   FakeCleanupList cleanup;
   FakeCleanupList* getCleanupOperationComposite() { return &cleanup; }
};

// Answers of the stand-ins, so that a forward is seen to return what it got.
constexpr uint64_t kTransferCount = 0x123456789ull;
constexpr uint32_t kSubroutineCount = 23;
constexpr uint32_t kCoolingMode = 5;
constexpr uint32_t kRequestedCoolingMode = 7;
constexpr uint16_t kTemperature = 0x4321;

struct FakeDMADispatcher
{
   Recorder& r;
   typedef FakeCleanupList C;

   uint64_t getTransferCount(uint32_t channel, tStatus& s)
   {
      r.add("getTransferCount", {channel}, nullptr, &s);
      return kTransferCount;
   }
   void writeStreamAdditiveTransferCount(uint32_t channel, uint32_t count, tStatus& s)
   {
      r.add("writeStreamAdditiveTransferCount", {channel, count}, nullptr, &s);
   }
   void clearTransfers(uint32_t channel, C& c, tStatus& s)
   {
      r.add("clearTransfers", {channel}, &c, &s);
   }
   void stopDMA(uint32_t channel, C& c, tStatus& s) { r.add("stopDMA", {channel}, &c, &s); }
   void startDMA(uint32_t channel, bool flag, C& c, tStatus& s)
   {
      r.add("startDMA", {channel, flag}, &c, &s);
   }
   void addTransfer(uint32_t channel, uint32_t type, uint64_t userAddress, uint64_t size,
                    uint32_t direction, uint32_t repeatCount, C& c, tStatus& s)
   {
      r.add("addTransfer", {channel, type, userAddress, size, direction, repeatCount}, &c, &s);
   }
   void resetApplicationFifo(uint32_t channel, C& c, tStatus& s)
   {
      r.add("resetApplicationFifo", {channel}, &c, &s);
   }
   void startStreamCredits(uint32_t channel, C& c, tStatus& s)
   {
      r.add("startStreamCredits", {channel}, &c, &s);
   }
};

struct FakeHelper
{
   Recorder r;
   FakeDMADispatcher dispatcher{r};
   bool hasDispatcher = true;

   FakeDMADispatcher* getDMADispatcher() { return hasDispatcher ? &dispatcher : nullptr; }

   void waitUntilBytesTransferred(uint32_t channel, uint64_t reference, uint64_t count,
                                  uint32_t timeout, uint8_t* timedOut, tStatus& s)
   {
      r.add("waitUntilBytesTransferred", {channel, reference, count, timeout, address(timedOut)},
            nullptr, &s);
   }
   void cancelWaitUntilBytesTransferred(uint32_t channel)
   {
      r.add("cancelWaitUntilBytesTransferred", {channel}, nullptr, nullptr);
   }
   void startSequenceEngine(Call call, uint64_t mask, uint32_t commands, tStatus& s)
   {
      r.add("startSequenceEngine", {mask, commands}, &call, &s);
   }
   void resetSequenceEngine(Call call, uint64_t mask, tStatus& s)
   {
      r.add("resetSequenceEngine", {mask}, &call, &s);
   }
   bool isSequenceEngineRunning(Call call, uint64_t mask, tStatus& s)
   {
      r.add("isSequenceEngineRunning", {mask}, &call, &s);
      return true;
   }
   void getSubroutines(Call call, uint64_t ids, uint64_t addresses, uint32_t count, tStatus& s)
   {
      r.add("getSubroutines", {ids, addresses, count}, &call, &s);
   }
   uint32_t getNumSubroutines(tStatus& s)
   {
      r.add("getNumSubroutines", {}, nullptr, &s);
      return kSubroutineCount;
   }
   void executeSubroutine(uint32_t id, uint32_t timeout, tStatus& s)
   {
      r.add("executeSubroutine", {id, timeout}, nullptr, &s);
   }
   bool overrideTrigger(uint64_t unused, uint32_t trigger, tStatus& s)
   {
      r.add("overrideTrigger", {unused, trigger}, nullptr, &s);
      return true;
   }
   bool checkEventLatch(uint64_t mask, uint16_t event, tStatus& s)
   {
      r.add("checkEventLatch", {mask, event}, nullptr, &s);
      return true;
   }
   void clearEventLatch(uint64_t mask, uint16_t event, tStatus& s)
   {
      r.add("clearEventLatch", {mask, event}, nullptr, &s);
   }
   void clearAllEventLatches(uint64_t mask, tStatus& s)
   {
      r.add("clearAllEventLatches", {mask}, nullptr, &s);
   }
   uint32_t getCoolingMode()
   {
      r.add("getCoolingMode", {}, nullptr, nullptr);
      return kCoolingMode;
   }
   uint32_t getRequestedCoolingMode()
   {
      r.add("getRequestedCoolingMode", {}, nullptr, nullptr);
      return kRequestedCoolingMode;
   }
   void setCoolingMode(uint32_t mode, uint32_t source, tStatus& s)
   {
      r.add("setCoolingMode", {mode, source}, nullptr, &s);
   }
   void clearChannelBasedHardwareErrors(uint64_t mask, tStatus& s)
   {
      r.add("clearChannelBasedHardwareErrors", {mask}, nullptr, &s);
   }
   void checkBoardAndChannelBasedHardwareErrors(uint64_t mask, tStatus& s)
   {
      r.add("checkBoardAndChannelBasedHardwareErrors", {mask}, nullptr, &s);
   }
   void checkMeasureFIFOOverflowStatus(uint64_t mask, tStatus& s)
   {
      r.add("checkMeasureFIFOOverflowStatus", {mask}, nullptr, &s);
   }
   void armMeasureUnit(FakeSession* session, uint32_t channel, tStatus& s)
   {
      r.add("armMeasureUnit", {channel}, session, &s);
   }
   void resetMeasureUnit(FakeSession* session, uint32_t channel, tStatus& s)
   {
      r.add("resetMeasureUnit", {channel}, session, &s);
   }
   void checkHardwareState(uint64_t argument, tStatus& s)
   {
      r.add("checkHardwareState", {argument}, nullptr, &s);
   }
   void getHardwareErrors(Call call, uint64_t buffer, uint32_t size, tStatus& s)
   {
      r.add("getHardwareErrors", {buffer, size}, &call, &s);
   }
   uint16_t readTemperatureSensor(tStatus& s)
   {
      r.add("readTemperatureSensor", {}, nullptr, &s);
      return kTemperature;
   }
   bool queryInCompliance(uint8_t channel, tStatus& s)
   {
      r.add("queryInCompliance", {channel}, nullptr, &s);
      return true;
   }
   void loadCalibrationToFirmwareFromStorageMapSoftcopy(uint64_t mask, tStatus& s)
   {
      r.add("loadCalibrationToFirmwareFromStorageMapSoftcopy", {mask}, nullptr, &s);
   }
   void configureMeasureUnit(uint32_t kind, const uint8_t* configuration, bool armed, tStatus& s)
   {
      r.add("configureMeasureUnit", {kind, address(configuration), armed}, nullptr, &s);
   }
   void getMeasurement(Call call, uint8_t channel, uint32_t kind, uint64_t buffer, uint32_t size,
                       tStatus& s)
   {
      r.add("getMeasurement", {channel, kind, buffer, size}, &call, &s);
   }
   void fetchChargeBalanceOffsetRawData(uint8_t channel, uint32_t index, uint64_t* samples,
                                        uint32_t count, tStatus& s)
   {
      r.add("fetchChargeBalanceOffsetRawData", {channel, index, address(samples), count}, nullptr,
            &s);
   }
   void setAuxiliaryIoConfig(const uint32_t* configuration, tStatus& s)
   {
      r.add("setAuxiliaryIoConfig", {address(configuration)}, nullptr, &s);
   }
};

typedef qv5917_driver::DeviceForwards<FakeHelper, FakeSession> Forwards;
typedef Forwards F;

struct Case
{
   const char* forward;
   std::function<uint64_t()> run;
   std::vector<Record> expected;
   uint64_t result;
};

class DeviceForwardsTest : public ::testing::Test
{
protected:
   // Runs every case on the stand-ins; each starts with no record and a clean status.
   void runAll(const std::vector<Case>& cases)
   {
      for (const Case& c : cases)
      {
         SCOPED_TRACE(c.forward);
         helper.r.records.clear();
         status.clear();
         EXPECT_EQ(c.run(), c.result);
         EXPECT_EQ(helper.r.records, c.expected);
         EXPECT_TRUE(status.isSuccess());
      }
   }

   FakeHelper helper;
   FakeSession session;
   nQVBRAL000::tEventDescriptor call{};
   tStatus status;
   uint8_t timedOut = 0;
   uint8_t configuration[64] = {};
   uint64_t samples[4] = {};
   uint32_t words[8] = {};
   // What the forwards hand on besides numbers.
   const void* const cleanup = &session.cleanup;
   tStatus* const st = &status;
};

// The DMA forwards reach the dispatcher with the session's cleanup list where it takes one; the
// two add-transfer calls fix the direction (1 device to host, 0 host to device) and the repeat
// count (1 from the device); the application-FIFO clear is two steps on one status record.
TEST_F(DeviceForwardsTest, DMAForwards)
{
   runAll({
       {"getTransferCount",
        [&] { return F::getTransferCount(helper, 2, status); },
        {{"getTransferCount", {2}, nullptr, st}},
        kTransferCount},
       {"writeStreamAdditiveTransferCount",
        [&] { return F::writeStreamAdditiveTransferCount(helper, 1, 4096, status), 0ull; },
        {{"writeStreamAdditiveTransferCount", {1, 4096}, nullptr, st}},
        0},
       {"clearTransfers",
        [&] { return F::clearTransfers(helper, session, 1, status), 0ull; },
        {{"clearTransfers", {1}, cleanup, st}},
        0},
       {"stopDMA",
        [&] { return F::stopDMA(helper, session, 2, status), 0ull; },
        {{"stopDMA", {2}, cleanup, st}},
        0},
       {"startDMA with a flag",
        [&] { return F::startDMA(helper, session, 0, 0x80, status), 0ull; },
        {{"startDMA", {0, 1}, cleanup, st}},
        0},
       {"startDMA without",
        [&] { return F::startDMA(helper, session, 0, 0, status), 0ull; },
        {{"startDMA", {0, 0}, cleanup, st}},
        0},
       {"addTransferFromDevice",
        [&]
        { return F::addTransferFromDevice(helper, session, 2, 3, 0x7000, 0x2000, status), 0ull; },
        {{"addTransfer", {2, 3, 0x7000, 0x2000, 1, 1}, cleanup, st}},
        0},
       {"addTransferToDevice",
        [&]
        { return F::addTransferToDevice(helper, session, 1, 2, 0x9000, 0x100, 17, status), 0ull; },
        {{"addTransfer", {1, 2, 0x9000, 0x100, 0, 17}, cleanup, st}},
        0},
       {"clearApplicationFIFO",
        [&] { return F::clearApplicationFIFO(helper, session, 1, status), 0ull; },
        {{"resetApplicationFifo", {1}, cleanup, st}, {"startStreamCredits", {1}, cleanup, st}},
        0},
       {"waitUntilBytesTransferred",
        [&] {
           return F::waitUntilBytesTransferred(helper, 1, 1ull << 32, 512, 250, &timedOut, status),
                  0ull;
        },
        {{"waitUntilBytesTransferred", {1, 1ull << 32, 512, 250, address(&timedOut)}, nullptr, st}},
        0},
       {"cancelWaitUntilBytesTransferred",
        [&] { return F::cancelWaitUntilBytesTransferred(helper, 1), 0ull; },
        {{"cancelWaitUntilBytesTransferred", {1}, nullptr, nullptr}},
        0},
   });
}

// Without a dispatcher the dispatcher's forwards answer kStatusNotSupported and 0; on an incoming
// error they hand nothing on and leave the caller's code.
TEST_F(DeviceForwardsTest, DMAForwardsWithoutADispatcherOrOnAnErrorHandNothingOn)
{
   const std::vector<std::function<uint64_t()>> forwards = {
       [&] { return F::getTransferCount(helper, 0, status); },
       [&] { return F::writeStreamAdditiveTransferCount(helper, 0, 1, status), 0ull; },
       [&] { return F::clearTransfers(helper, session, 0, status), 0ull; },
       [&] { return F::stopDMA(helper, session, 0, status), 0ull; },
       [&] { return F::startDMA(helper, session, 0, 1, status), 0ull; },
       [&] { return F::addTransferFromDevice(helper, session, 0, 0, 0x1000, 8, status), 0ull; },
       [&] { return F::addTransferToDevice(helper, session, 1, 0, 0x1000, 8, 1, status), 0ull; },
       [&] { return F::clearApplicationFIFO(helper, session, 0, status), 0ull; },
   };
   for (size_t i = 0; i < forwards.size(); ++i)
   {
      SCOPED_TRACE(i);
      helper.hasDispatcher = false;
      status.clear();
      EXPECT_EQ(forwards[i](), 0u);
      EXPECT_EQ(status.getCode(), kNotSupported);

      helper.hasDispatcher = true;
      status.clear();
      QV_SET_STATUS(status, kCallerError);
      EXPECT_EQ(forwards[i](), 0u);
      EXPECT_EQ(status.getCode(), kCallerError);
      EXPECT_TRUE(helper.r.records.empty());
   }
}

// The sequence engine and subroutines (the call's descriptor where the helper takes it; the
// time-out in milliseconds reaches the helper in microseconds, saturated at 2^32 - 1), the
// triggers and the event latches.
TEST_F(DeviceForwardsTest, SequencerTriggerAndLatchForwards)
{
   runAll({
       {"startSequenceEngine",
        [&] { return F::startSequenceEngine(helper, call, 1, 40, status), 0ull; },
        {{"startSequenceEngine", {1, 40}, &call, st}},
        0},
       {"resetSequenceEngine",
        [&] { return F::resetSequenceEngine(helper, call, 1, status), 0ull; },
        {{"resetSequenceEngine", {1}, &call, st}},
        0},
       {"isSequenceEngineRunning",
        [&]() -> uint64_t { return F::isSequenceEngineRunning(helper, call, 1, status); },
        {{"isSequenceEngineRunning", {1}, &call, st}},
        1},
       {"getSubroutines",
        [&] { return F::getSubroutines(helper, call, 0x1000, 0x2000, 23, status), 0ull; },
        {{"getSubroutines", {0x1000, 0x2000, 23}, &call, st}},
        0},
       {"getNumSubroutines",
        [&]() -> uint64_t { return F::getNumSubroutines(helper, status); },
        {{"getNumSubroutines", {}, nullptr, st}},
        kSubroutineCount},
       {"executeSubroutine",
        [&] { return F::executeSubroutine(helper, 9, 1500, status), 0ull; },
        {{"executeSubroutine", {9, 1500000}, nullptr, st}},
        0},
       {"executeSubroutine at the largest exact time-out",
        [&] { return F::executeSubroutine(helper, 9, 4294967, status), 0ull; },
        {{"executeSubroutine", {9, 4294967000u}, nullptr, st}},
        0},
       {"executeSubroutine saturated",
        [&] { return F::executeSubroutine(helper, 9, 4294968, status), 0ull; },
        {{"executeSubroutine", {9, 0xFFFFFFFFu}, nullptr, st}},
        0},
       {"overrideTrigger",
        [&]() -> uint64_t { return F::overrideTrigger(helper, 1, 0x40B, status); },
        {{"overrideTrigger", {1, 0x40B}, nullptr, st}},
        1},
       {"checkEventLatch",
        [&]() -> uint64_t { return F::checkEventLatch(helper, 1, 0x1F, status); },
        {{"checkEventLatch", {1, 0x1F}, nullptr, st}},
        1},
       {"clearEventLatch",
        [&] { return F::clearEventLatch(helper, 1, 0x1F, status), 0ull; },
        {{"clearEventLatch", {1, 0x1F}, nullptr, st}},
        0},
       {"clearAllEventLatches",
        [&] { return F::clearAllEventLatches(helper, 1, status), 0ull; },
        {{"clearAllEventLatches", {1}, nullptr, st}},
        0},
   });
}

// Cooling (the main interface's override is source 1, the cooling interface's set source 2),
// hardware conditions, the measure unit (the session itself), the hardware state and the tavik
// group (any flag byte other than 0 is armed mode).
TEST_F(DeviceForwardsTest, BoardAndTavikForwards)
{
   runAll({
       {"getCoolingMode",
        [&]() -> uint64_t { return F::getCoolingMode(helper); },
        {{"getCoolingMode", {}, nullptr, nullptr}},
        kCoolingMode},
       {"getRequestedCoolingMode",
        [&]() -> uint64_t { return F::getRequestedCoolingMode(helper); },
        {{"getRequestedCoolingMode", {}, nullptr, nullptr}},
        kRequestedCoolingMode},
       {"overrideCoolingMode",
        [&] { return F::overrideCoolingMode(helper, 0x105, status), 0ull; },
        {{"setCoolingMode", {0x105, 1}, nullptr, st}},
        0},
       {"setCoolingMode",
        [&] { return F::setCoolingMode(helper, 3, status), 0ull; },
        {{"setCoolingMode", {3, 2}, nullptr, st}},
        0},
       {"clearChannelBasedHardwareErrors",
        [&] { return F::clearChannelBasedHardwareErrors(helper, 1, status), 0ull; },
        {{"clearChannelBasedHardwareErrors", {1}, nullptr, st}},
        0},
       {"checkBoardAndChannelBasedHardwareErrors",
        [&] { return F::checkBoardAndChannelBasedHardwareErrors(helper, 0, status), 0ull; },
        {{"checkBoardAndChannelBasedHardwareErrors", {0}, nullptr, st}},
        0},
       {"checkMeasureFIFOOverflowStatus",
        [&] { return F::checkMeasureFIFOOverflowStatus(helper, 1, status), 0ull; },
        {{"checkMeasureFIFOOverflowStatus", {1}, nullptr, st}},
        0},
       {"armMeasureUnit",
        [&] { return F::armMeasureUnit(helper, session, 0, status), 0ull; },
        {{"armMeasureUnit", {0}, &session, st}},
        0},
       {"resetMeasureUnit",
        [&] { return F::resetMeasureUnit(helper, session, 0, status), 0ull; },
        {{"resetMeasureUnit", {0}, &session, st}},
        0},
       {"checkHardwareState",
        [&] { return F::checkHardwareState(helper, 0xABCD, status), 0ull; },
        {{"checkHardwareState", {0xABCD}, nullptr, st}},
        0},
       {"getHardwareErrors",
        [&] { return F::getHardwareErrors(helper, call, 0x3000, 32, status), 0ull; },
        {{"getHardwareErrors", {0x3000, 32}, &call, st}},
        0},
       {"readTemperatureSensor",
        [&]() -> uint64_t { return F::readTemperatureSensor(helper, status); },
        {{"readTemperatureSensor", {}, nullptr, st}},
        kTemperature},
       {"queryInCompliance",
        [&]() -> uint64_t { return F::queryInCompliance(helper, 0, status); },
        {{"queryInCompliance", {0}, nullptr, st}},
        1},
       {"loadCalibrationToFirmwareFromStorageMapSoftcopy",
        [&] { return F::loadCalibrationToFirmwareFromStorageMapSoftcopy(helper, 1, status), 0ull; },
        {{"loadCalibrationToFirmwareFromStorageMapSoftcopy", {1}, nullptr, st}},
        0},
       {"configureMeasureUnit",
        [&] { return F::configureMeasureUnit(helper, 2, configuration, 0x40, status), 0ull; },
        {{"configureMeasureUnit", {2, address(configuration), 1}, nullptr, st}},
        0},
       {"getMeasurement",
        [&] { return F::getMeasurement(helper, call, 0, 1, 0x5000, 40, status), 0ull; },
        {{"getMeasurement", {0, 1, 0x5000, 40}, &call, st}},
        0},
       {"fetchChargeBalanceOffsetRawData",
        [&] { return F::fetchChargeBalanceOffsetRawData(helper, 0, 3, samples, 4, status), 0ull; },
        {{"fetchChargeBalanceOffsetRawData", {0, 3, address(samples), 4}, nullptr, st}},
        0},
       {"setAuxiliaryIoConfig",
        [&] { return F::setAuxiliaryIoConfig(helper, words, status), 0ull; },
        {{"setAuxiliaryIoConfig", {address(words)}, nullptr, st}},
        0},
   });
}

}  // namespace
