// The non-isolated register-map set and the non-isolated controllers over the board's
// non-isolated FPGA, through BAR 0 as the driver maps it: the registrations and their locks,
// the transformer start-up and the power monitors, the temperature sensor, the board error
// block against injected errors, the stream-circuit look-ups, and a construction that fails at
// every allocation in turn.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <thread>

#include <qvhtl/Vector.h>
#include <qvsim/faults.h>
#include <qvsim/heap.h>

#include <qv5917_driver/controllers/NonIsolatedControllers.h>
#include <qv5917_driver/regMaps/NonIsolatedRegMaps.h>
#include <qv5917_driver/regMaps/WindowedFrontEndAccessor.h>
#include <qv5917_driver/setupTeardownTask/RegiDispatchers.h>
#include <qv5917_driver/utilities/getDMAChannelConstants.h>

#include "niso_fixture.h"

using namespace simboard_test;
using namespace qvsim::board;

namespace
{

using qv5917_driver::NonIsolatedControllers;
using qv5917_driver::NonIsolatedRegMaps;

constexpr int64_t kEngineBusy = -1074117857;
constexpr int64_t kTemperatureNotValid = -1074117847;
constexpr int64_t kMemoryFull = -52000;

class NisoControllersTest : public NisoBoardTest
{
protected:
   void SetUp() override
   {
      NisoBoardTest::SetUp();
      tStatus status;
      dispatchers = std::make_unique<qv5917_driver::RegiDispatchers>(status);
      build(status);
      ASSERT_EQ(status.getCode(), 0);
      board->clearLog();
   }

   void TearDown() override
   {
      controllers.reset();
      regMaps.reset();
      checkers.reset();
      dispatchers.reset();
      NisoBoardTest::TearDown();
   }

   void build(tStatus& status)
   {
      regMaps = std::make_unique<NonIsolatedRegMaps>(
          tWindow(mapping, device->getMemoryWindowSize(0)), &dispatchers->armDispatcher,
          &dispatchers->deviceWindowDispatcher, status);
      controllers =
          std::make_unique<NonIsolatedControllers>(*regMaps, *checkers, &cooling, nullptr, status);
   }

   uint64_t elapsedUs() const { return qvsim::virtualTime() / 1000; }

   std::unique_ptr<qv5917_driver::RegiDispatchers> dispatchers;
   std::unique_ptr<dravk::HardwareStateCheckerComposite> checkers =
       std::make_unique<dravk::HardwareStateCheckerComposite>();
   qv5917_driver::CoolingModeState cooling = {qv5917_driver::kInitialCoolingMode,
                                              qv5917_driver::kCoolingModeSourceNone};
   std::unique_ptr<NonIsolatedRegMaps> regMaps;
   std::unique_ptr<NonIsolatedControllers> controllers;
};

// The name-keyed registrations of the set: the map names with their registration locks, and
// the window.
TEST_F(NisoControllersTest, EveryMapIsRegisteredAndThePowerMonitorAndFpgaMapsShareTheirLocks)
{
   pelmok::ARMDispatcher& arm = dispatchers->armDispatcher;
   qv5917_driver::StreamCircuitRegMaps& streams = regMaps->getStreamCircuitRegMaps();
   qv5917_regmaps::tQuelvarNisoFpgaRegMap& fpga = regMaps->getNisoFpgaRegMap();
   struct Case
   {
      const char* name;
      arm::DynamicAccessInterfaceBase* map;
      nQVBRAL000::tMutex* lock;  // null: a lock of its own
   } cases[] = {
       {"StreamCircuitRegMap0", streams.getStreamCircuitRegMap(0), nullptr},
       {"StreamCircuitRegMap1", streams.getStreamCircuitRegMap(1), nullptr},
       {"StreamCircuitRegMap2", streams.getStreamCircuitRegMap(2), nullptr},
       {"MainMeasureStreamFifo", &fpga.MeasureStreams0, &regMaps->getMailboxLock()},
       {"MainSourceStreamFifo", &fpga.SourceStreams0, &regMaps->getMailboxLock()},
       {"DebugMeasureStreamFifo", &fpga.MeasureStreams1, &regMaps->getMailboxLock()},
       {"QuelvarNisoFpgaRegMap", &fpga, &regMaps->getMailboxLock()},
       {"Ina231PowerMonitorRegMap", &regMaps->getPowerMonitorEngineRegMap(),
        &regMaps->getPowerMonitorLock()},
       {"Ina231RegMap12v", &regMaps->getIna231RegMap12v(), &regMaps->getPowerMonitorLock()},
       {"Ina231RegMap33v", &regMaps->getIna231RegMap33v(), &regMaps->getPowerMonitorLock()},
   };
   EXPECT_EQ(arm.getNumberOfRegistrations(), std::size(cases));
   // The FPGA map's power-monitor member writes the engine's request word too: the mailbox and
   // the power monitors share one lock, so a use of the FPGA map by name waits for a transfer.
   // Its stream FIFO members, registered under names of their own, hold that lock as well.
   EXPECT_EQ(&regMaps->getMailboxLock(), &regMaps->getPowerMonitorLock());
   for (const Case& c : cases)
   {
      SCOPED_TRACE(c.name);
      tStatus status;
      arm::DynamicAccessInterfaceBase* map = nullptr;
      nQVBRAL000::tMutex* lock = nullptr;
      const std::string name = std::string(c.name) + "_Ver" + c.map->getVersion();
      arm.getRegistration(name.c_str(), &map, status, &lock);
      EXPECT_EQ(status.getCode(), 0);
      EXPECT_EQ(map, c.map);
      if (c.lock != nullptr)
      {
         EXPECT_EQ(lock, c.lock);
      }
      else
      {
         EXPECT_NE(lock, nullptr);
         EXPECT_NE(lock, &regMaps->getMailboxLock());
         EXPECT_NE(lock, &regMaps->getPowerMonitorLock());
      }
   }
   tStatus status;
   devicewindow::DeviceWindow* window = nullptr;
   dispatchers->deviceWindowDispatcher.getRegistration("NisoFpgaWindow", &window, status, nullptr);
   ASSERT_EQ(window, &regMaps->getFpgaMemoryWindow());
   EXPECT_EQ(window->getSizeInBytes(), 0x1400u);
   EXPECT_TRUE(board->log().empty());  // nothing is read when the set is built

   // Teardown removes every name.
   controllers.reset();
   regMaps.reset();
   EXPECT_EQ(arm.getNumberOfRegistrations(), 0u);
   EXPECT_EQ(dispatchers->deviceWindowDispatcher.getNumberOfRegistrations(), 0u);
}

// A use by name holds the registration's lock (see the dispatcher); for the FPGA map that is
// the mailbox accessor's lock, for the power-monitor maps the engine accessors' lock, so a
// transaction of another thread waits for it, and the other way round.
TEST_F(NisoControllersTest, UsesByNameAndTheIndirectAccessorsShareTheirLocks)
{
   tStatus status;
   qv5917_driver::WindowedFrontEndAccessor<qv5917_regmaps::nQuelvarNisoFpgaRegMap::kChPort0>
       mailboxAccessor(&regMaps->getNisoFpgaRegMap(), &checker, regMaps->getMailboxLock());
   struct Case
   {
      const char* name;
      arm::DynamicAccessInterfaceBase* map;
      std::function<void(tStatus&)> transaction;
      std::function<bool()> happened;
   } cases[] = {
       {"QuelvarNisoFpgaRegMap", &regMaps->getNisoFpgaRegMap(),
        [&](tStatus& s) { mailboxAccessor.write32(0x10, 0x2222, s); },
        [&] { return !niso->mailbox().transactions().empty(); }},
       {"Ina231RegMap33v", &regMaps->getIna231RegMap33v(),
        [&](tStatus& s)
        { regMaps->getIna231RegMap33v().Ina231AlertLimitReg.writeRegister(0x1111, s, true); },
        [&] { return niso->powerMonitor().chipRegister(1, 7) == 0x1111; }},
   };
   for (const Case& c : cases)
   {
      SCOPED_TRACE(c.name);
      nQVBRAL000::tMutex* lock = nullptr;
      arm::DynamicAccessInterfaceBase* map = nullptr;
      const std::string name = std::string(c.name) + "_Ver" + c.map->getVersion();
      dispatchers->armDispatcher.getRegistration(name.c_str(), &map, status, &lock);
      ASSERT_NE(lock, nullptr);
      lock->acquire();
      std::atomic<bool> done{false};
      std::thread other(
          [&]
          {
             tStatus otherStatus;
             c.transaction(otherStatus);
             done = true;
          });
      for (int i = 0; i < 50 && !done; ++i)
      {
         std::this_thread::sleep_for(std::chrono::milliseconds(1));
      }
      EXPECT_FALSE(done);
      EXPECT_FALSE(c.happened());
      lock->release();
      other.join();
      EXPECT_TRUE(c.happened());
   }
}

// The raw window onto the FPGA holds the same lock as the mailbox and the power-monitor
// transfers: a window write from another thread, issued while a transfer holds the lock,
// reaches the board only once the transfer has ended, never in its middle.
TEST_F(NisoControllersTest, TheRawFpgaWindowWaitsForATransferInProgress)
{
   devicewindow::MemoryWindow& window = regMaps->getFpgaMemoryWindow();
   EXPECT_EQ(window.getLock(), &regMaps->getMailboxLock());
   for (const bool force : {true, false})
   {
      SCOPED_TRACE(force ? "forced write" : "write");
      const uint32_t value = force ? 0x5A5A5A5Au : 0x12345678u;
      regMaps->getMailboxLock().acquire();  // a transfer in progress
      board->clearLog();
      std::atomic<bool> done{false};
      tStatus written;
      std::thread other(
          [&]
          {
             window.write(&value, 0x0C, 4, force, written);
             done = true;
          });
      for (int i = 0; i < 50 && !done; ++i)
      {
         std::this_thread::sleep_for(std::chrono::milliseconds(1));
      }
      EXPECT_FALSE(done);
      EXPECT_TRUE(board->log().empty()) << "the window reached the board during the transfer";
      regMaps->getMailboxLock().release();
      other.join();
      EXPECT_EQ(written.getCode(), 0);
      EXPECT_EQ(board->read(0x80000 + 0x0C, 4), value);
   }
}

TEST_F(NisoControllersTest, ChannelLookupsAnswerOnlyTheMapsAChannelHas)
{
   qv5917_driver::StreamCircuitRegMaps& streams = regMaps->getStreamCircuitRegMaps();
   qv5917_regmaps::tQuelvarNisoFpgaRegMap& fpga = regMaps->getNisoFpgaRegMap();
   EXPECT_EQ(streams.getMeasureStreamFifoRegMap(0), &fpga.MeasureStreams0);
   EXPECT_EQ(streams.getSourceStreamFifoRegMap(1), &fpga.SourceStreams0);
   EXPECT_EQ(streams.getMeasureStreamFifoRegMap(2), &fpga.MeasureStreams1);
   for (uint32_t channel = 0; channel < 3; ++channel)
   {
      EXPECT_NE(streams.getStreamCircuitRegMap(channel), nullptr);
      const qv5917_driver::DMAChannelConstants& constants =
          qv5917_driver::getDMAChannelConstants(channel);
      EXPECT_EQ(constants.streamCircuitOffset, 0x84000u + 0x2000u * channel);
      EXPECT_EQ(constants.transferDirection, channel == 1 ? 0u : 1u);
   }
   EXPECT_STREQ(qv5917_driver::getDMAChannelConstants(1).streamFifoName, "MainSourceStreamFifo");

   struct Case
   {
      const char* what;
      std::function<void()> call;
      const char* assertion;
   } cases[] = {
       {"measure FIFO of channel 1", [&] { streams.getMeasureStreamFifoRegMap(1); },
        "ASSERT(regMaps[dmaChannelNumber] != nullptr)"},
       {"source FIFO of channel 0", [&] { streams.getSourceStreamFifoRegMap(0); },
        "ASSERT(regMaps[dmaChannelNumber] != nullptr)"},
       {"source FIFO of channel 2", [&] { streams.getSourceStreamFifoRegMap(2); },
        "ASSERT(regMaps[dmaChannelNumber] != nullptr)"},
       {"stream circuit of channel 3", [&] { streams.getStreamCircuitRegMap(3); },
        "ASSERT(dmaChannelNumber < constants::numberOfDMAChannels)"},
       {"constants of channel 3", [] { qv5917_driver::getDMAChannelConstants(3); },
        "ASSERT(dmaChannelNumber < constants::numberOfDMAChannels)"},
   };
   for (const Case& c : cases)
   {
      std::string text;
      EXPECT_TRUE(qvtest::haltsOnce(c.call, &text)) << c.what;
      EXPECT_NE(text.find(c.assertion), std::string::npos) << c.what << ": " << text;
   }
}

TEST_F(NisoControllersTest, TransformerStartWritesItsSequenceAndSleepsOnePointFourSeconds)
{
   const uint64_t start = elapsedUs();
   tStatus status;
   controllers->getPowerController().startTransformer(status);
   EXPECT_EQ(status.getCode(), 0);
   const uint64_t slept = elapsedUs() - start;
   EXPECT_GE(slept, 1400000u);
   EXPECT_LT(slept, 1410000u);
   EXPECT_EQ(accesses(true), (std::vector<BarAccess>{wr(0x80050, 4, 0x0), wr(0x80054, 4, 0x31),
                                                     wr(0x80058, 4, 0xFFFF), wr(0x80050, 4, 0x0),
                                                     wr(0x80050, 4, 0x000A0015)}));
   EXPECT_TRUE(accesses(false).empty());

   // The PWM is written only when it changes; a fatal status ends everything at once.
   board->clearLog();
   controllers->getPowerController().setTransformerPwm(0xFFFF, status);
   controllers->getPowerController().setTransformerPwm(0x1234, status);
   EXPECT_EQ(board->log(), (std::vector<BarAccess>{wr(0x80058, 4, 0x1234)}));
   board->clearLog();
   tStatus failed;
   failed.setCode(-7, "qv5917_driver", "test", 1);
   const uint64_t before = elapsedUs();
   controllers->getPowerController().startTransformer(failed);
   controllers->getPowerController().configurePowerMonitors(failed);
   EXPECT_EQ(elapsedUs(), before);
   EXPECT_TRUE(board->log().empty());
}

TEST_F(NisoControllersTest, PowerMonitorsGetTheirCalibrationThenTheEngineItsConfiguration)
{
   tStatus status;
   controllers->getPowerController().configurePowerMonitors(status);
   EXPECT_EQ(status.getCode(), 0);
   EXPECT_EQ(niso->powerMonitor().chipRegister(0, 5), 0x0A00u);
   EXPECT_EQ(niso->powerMonitor().chipRegister(1, 5), 0x0A00u);
   const std::vector<PowerMonitorTransfer> transfers = niso->powerMonitor().transfers();
   ASSERT_EQ(transfers.size(), 2u);
   EXPECT_EQ(transfers[0].device, 0u);
   EXPECT_EQ(transfers[1].device, 1u);
   // The last word of the engine's configuration register: bit 30 set, bit 31 clear.
   EXPECT_EQ(valuesAt(true, 0x324).back(), 0x40000000u);

   // An engine that stays busy ends the sequence with the accessor's time-out (a fresh set,
   // whose calibration soft copies still differ from 0x0A00).
   controllers.reset();
   regMaps.reset();
   build(status);
   niso->powerMonitor().reset();
   niso->powerMonitor().setBusyLongerThanAllowed(true);
   board->clearLog();
   tStatus busy;
   controllers->getPowerController().configurePowerMonitors(busy);
   EXPECT_EQ(busy.getCode(), kEngineBusy);
   EXPECT_TRUE(valuesAt(true, 0x324).empty());
   EXPECT_NE(niso->powerMonitor().chipRegister(0, 5), 0x0A00u);
}

TEST_F(NisoControllersTest, TemperatureIsTheRawReadingOnceValid)
{
   Register& sensor = niso->at(niso::kVrefTempSensor);
   qv5917_driver::TemperatureSensorController& temperature =
       controllers->getTemperatureSensorController();
   sensor.setValue(0x00011234);
   tStatus status;
   EXPECT_EQ(temperature.readTemperatureSensor(status), 0x1234);
   EXPECT_EQ(status.getCode(), 0);
   EXPECT_EQ(valuesAt(false, niso::kVrefTempSensor).size(), 1u);

   struct Case
   {
      const char* what;
      int64_t checkerCode;
      int64_t code;
   } cases[] = {
       {"hardware fine", 0, kTemperatureNotValid},
       {"a checker finds a fault", -1074116996, -1074116996},
   };
   checkers->add(&checker, status);
   for (const Case& c : cases)
   {
      SCOPED_TRACE(c.what);
      checker.code = c.checkerCode;
      sensor.setValue(0x00005678);  // never valid
      const uint64_t start = elapsedUs();
      tStatus timedOut;
      EXPECT_EQ(temperature.readTemperatureSensor(timedOut), 0x5678);
      EXPECT_EQ(timedOut.getCode(), c.code);
      const uint64_t waited = elapsedUs() - start;
      EXPECT_GE(waited, 500000u);
      EXPECT_LT(waited, 700000u);
   }
   checkers->remove(&checker, status);

   board->clearLog();
   tStatus failed;
   failed.setCode(-7, "qv5917_driver", "test", 1);
   EXPECT_EQ(temperature.readTemperatureSensor(failed), 0);
   EXPECT_TRUE(board->log().empty());
}

TEST_F(NisoControllersTest, TheBoardErrorControllerReportsListsAndClearsInjectedErrors)
{
   tavik_shared::OccurrenceErrorController& errors = controllers->getBoardErrorController();
   OccurrenceBlock& block = niso->occurrences();
   tStatus status;
   const qv5917_driver::NisoBoardErrorMuxInputMap inputs;
   auto input = [&](uint16_t id)
   {
      tStatus s;
      return inputs.errorToInput(id, s);
   };
   // The inputs in use are enabled (the mux's own action, through the board's register).
   for (uint16_t id : {662, 663, 690})
   {
      board->write(0x80260, 4, (1u << 28) | (uint32_t{input(id)} << 16));
   }
   errors.enableErrorManager(status);
   ASSERT_EQ(status.getCode(), 0);
   EXPECT_TRUE(block.managerEnabled());

   block.injectError(input(690), 690);
   block.injectError(input(662), 662);
   errors.checkErrorState(status);
   EXPECT_EQ(status.getCode(), -1074116987);
   tStatus listed;
   qvhtl::Vector<uint16_t> ids;
   errors.getLatchedErrors(ids, listed);
   ASSERT_EQ(ids.size(), 2u);
   EXPECT_EQ(ids[0], 662);  // input 19
   EXPECT_EQ(ids[1], 690);  // input 47

   errors.clearErrors(listed);
   EXPECT_EQ(errors.readErrorStatus(listed), 0);
   block.injectError(input(662), 662);
   tStatus again;
   errors.checkErrorState(again);
   EXPECT_EQ(again.getCode(), -1074118448);

   // Disabling 663 (and skipping an ID of another block) disables its input only.
   qvhtl::Vector<uint64_t> disable;
   disable.append(663, listed);
   disable.append(770, listed);
   errors.disableErrors(disable, listed);
   EXPECT_EQ(listed.getCode(), 0);
   EXPECT_FALSE(block.inputEnabled(input(663)));
   EXPECT_TRUE(block.inputEnabled(input(662)));
}

TEST_F(NisoControllersTest, TheCoolingModeListenerTouchesNoHardware)
{
   tStatus status;
   qv5917_driver::CoolingModeSetting& setting = controllers->getCoolingModeSetting();
   setting.setCoolingMode(32, qv5917_driver::kCoolingModeSourcePlainSet, status);
   setting.setCoolingMode(48, qv5917_driver::kCoolingModeSourceOverride, status);
   EXPECT_EQ(status.getCode(), 0);
   EXPECT_EQ(setting.getCoolingMode(), 48u);
   EXPECT_TRUE(board->log().empty());
}

// Whichever allocation fails, the set reports -52000 and its teardown leaves no name behind
// and nothing allocated.
TEST_F(NisoControllersTest, AFailedAllocationAnywhereLeavesNoNameBehind)
{
   controllers.reset();
   regMaps.reset();
   const uint64_t before = qvsim::heap::mallocCalls();
   {
      tStatus status;
      build(status);
      ASSERT_EQ(status.getCode(), 0);
   }
   const uint64_t allocations = qvsim::heap::mallocCalls() - before;
   controllers.reset();
   regMaps.reset();
   ASSERT_GT(allocations, 10u);
   for (uint64_t n = 1; n <= allocations; ++n)
   {
      SCOPED_TRACE(n);
      tStatus status;
      {
         qvsim::faults::ScopedFault fault("malloc", n);
         build(status);
      }
      EXPECT_EQ(status.getCode(), kMemoryFull);
      controllers.reset();
      regMaps.reset();
      EXPECT_EQ(dispatchers->armDispatcher.getNumberOfRegistrations(), 0u);
      EXPECT_EQ(dispatchers->deviceWindowDispatcher.getNumberOfRegistrations(), 0u);
   }
}

}  // namespace
