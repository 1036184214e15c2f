// Every map and the window of the non-isolated side reached by name from user mode: the
// driver loaded, the board added and set up (levels 5 and 6 included), a session opened, and
// each name addressed through the ioctl road, with the board traffic each call made and the
// value that came back.

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <future>
#include <string>
#include <vector>

#include "simboard_fixture.h"
#include "whole_road_fixture.h"

namespace
{

namespace calls = qv5917_driver::calls;
using qvsim::board::BarAccess;
using simboard_test::rd;
using simboard_test::wr;

constexpr int32_t kInvalidParameter = -52005;

class NisoWholeRoadTest : public simboard_test::WholeRoadTest
{
};

// The maps whose registers lie in BAR 0: one read of one register, exactly that access.
TEST_F(NisoWholeRoadTest, ReadsByNameReachTheRegisterOfEveryMemoryMap)
{
   qvsim::board::NonIsolatedFpga& niso = board->nonIsolatedFpga();
   niso.at(0x1104).setValue(0x00000123);  // measure FIFO fill level, block 0
   niso.at(0x1304).setValue(0x00000045);  // measure FIFO fill level, block 1
   struct Case
   {
      const char* name;
      uint32_t registerId;
      uint64_t barOffset;
   } cases[] = {
       {"QuelvarNisoFpgaRegMap_Ver4.6.0f106", 0x809DAF0Bu, 0x80000},
       {"Ina231PowerMonitorRegMap_Ver4.6.0f106", 0x80EA03ECu, 0x80328},
       {"StreamCircuitRegMap0_Ver200a13081315", 0x80000800u, 0x84800},
       {"StreamCircuitRegMap1_Ver200a13081315", 0x80000800u, 0x86800},
       {"StreamCircuitRegMap2_Ver200a13081315", 0x80000800u, 0x88800},
       {"MainMeasureStreamFifo_Ver4.6.0f106", 0x804DF110u, 0x81104},
       {"MainSourceStreamFifo_Ver4.6.0f106", 0x8019508Au, 0x81004},
       {"DebugMeasureStreamFifo_Ver4.6.0f106", 0x804DF110u, 0x81304},
   };
   for (const Case& c : cases)
   {
      SCOPED_TRACE(c.name);
      board->clearLog();
      const uint32_t expected = static_cast<uint32_t>(board->read(c.barOffset, 4));
      board->clearLog();
      const calls::arm_read_Out out = armRead(c.name, c.registerId);
      EXPECT_EQ(out.status, 0);
      EXPECT_EQ(out.value, expected);
      EXPECT_EQ(board->log(), (std::vector<BarAccess>{rd(c.barOffset, 4, expected)}));
   }
   EXPECT_EQ(armRead(cases[0].name, 0x809DAF0Bu).value, qvsim::board::kNonIsolatedFpgaSignature);
}

// The two power monitors: each access by name is one transfer of the engine, selecting the
// monitor; a value wider than a monitor's register is refused without a transfer.
TEST_F(NisoWholeRoadTest, PowerMonitorRegistersByNameAreTransfersOfTheEngine)
{
   qvsim::board::PowerMonitorEngine& engine = board->nonIsolatedFpga().powerMonitor();
   struct Case
   {
      const char* name;
      unsigned device;
   } cases[] = {
       {"Ina231RegMap12v_Ver4.6.0f106", 0},
       {"Ina231RegMap33v_Ver4.6.0f106", 1},
   };
   constexpr uint32_t kCalibration = 0x80E12FD5u;
   for (const Case& c : cases)
   {
      SCOPED_TRACE(c.name);
      engine.setChipRegister(c.device, 5, 0x0A17);
      board->clearLog();
      const calls::arm_read_Out read = armRead(c.name, kCalibration);
      EXPECT_EQ(read.status, 0);
      EXPECT_EQ(read.value, 0x0A17u);
      // A read request (bit 22) of pointer 5 for the device.
      EXPECT_EQ(writes(), (std::vector<BarAccess>{wr(0x80324, 4, (c.device << 24) | 0x00450000u)}));

      board->clearLog();
      EXPECT_EQ(armWrite(c.name, kCalibration, 0x0A00), 0);
      EXPECT_EQ(writes(), (std::vector<BarAccess>{wr(0x80324, 4, (c.device << 24) | 0x000D0A00u)}));
      EXPECT_EQ(engine.chipRegister(c.device, 5), 0x0A00u);

      board->clearLog();
      EXPECT_EQ(armWrite(c.name, kCalibration, 0x10000), kInvalidParameter);
      EXPECT_TRUE(writes().empty());
   }
}

// The temperature call answers the sensor's raw reading once valid; a reading that never
// becomes valid ends after half a second with the time-out code and still the raw value.
TEST_F(NisoWholeRoadTest, TheTemperatureCallAnswersTheRawSensorReading)
{
   qvsim::board::Register& sensor =
       board->nonIsolatedFpga().at(qvsim::board::niso::kVrefTempSensor);
   sensor.setValue(0x0001ABCD);
   board->clearLog();
   auto out = call<calls::tavik_readTemperatureSensor_Out>(
       calls::kCode_tavik_readTemperatureSensor, calls::tavik_readTemperatureSensor_In{0, 0});
   EXPECT_EQ(out.status, 0);
   EXPECT_EQ(out.temperature, 0xABCD);
   EXPECT_EQ(board->log(), (std::vector<BarAccess>{rd(0x80368, 4, 0x0001ABCD)}));

   sensor.setValue(0x00001234);
   const uint64_t start = qvsim::virtualTime();
   out = call<calls::tavik_readTemperatureSensor_Out>(calls::kCode_tavik_readTemperatureSensor,
                                                      calls::tavik_readTemperatureSensor_In{0, 0});
   EXPECT_EQ(out.status, -1074117847);
   EXPECT_EQ(out.temperature, 0x1234);
   EXPECT_GE(qvsim::virtualTime() - start, 500000000u);
}

// The raw window onto the non-isolated FPGA: 32-bit words straight from BAR 0.
TEST_F(NisoWholeRoadTest, TheFpgaWindowReadsWordsByName)
{
   const std::string name = "NisoFpgaWindow";
   const uint64_t nameAddress = loader->userSpace().place(name.data(), name.size());
   const uint64_t buffer = loader->userSpace().map(8);
   board->clearLog();
   const auto out = call<calls::deviceWindow_read_Out>(
       calls::kCode_deviceWindow_read,
       calls::deviceWindow_read_In{nameAddress, name.size(), 0xC0, 8, buffer, 0});
   EXPECT_EQ(out.status, 0);
   uint32_t words[2] = {};
   loader->userSpace().read(buffer, words, sizeof words);
   EXPECT_EQ(words[0], qvsim::board::kNonIsolatedFpgaSignature);
   EXPECT_EQ(board->log(),
             (std::vector<BarAccess>{rd(0x800C0, 4, words[0]), rd(0x800C4, 4, words[1])}));

   // Offsets and sizes that are not whole words are refused without an access.
   board->clearLog();
   const auto odd = call<calls::deviceWindow_read_Out>(
       calls::kCode_deviceWindow_read,
       calls::deviceWindow_read_In{nameAddress, name.size(), 0xC2, 4, buffer, 0});
   EXPECT_EQ(odd.status, kInvalidParameter);
   EXPECT_TRUE(board->log().empty());
}


// A stream FIFO map is a member of the FPGA map and is registered under a name of its own: a
// use by either name holds the same lock. Here one session's whole-map flush of the FPGA map
// writes a pending data word of the source FIFO while a second session sets that word anew by
// the FIFO's name; the set waits for the flush, stays pending and reaches the FIFO with the
// second session's flush (it used to land between the flush's write and its clearing of the
// pending mark, and was lost although every call answered success).
TEST_F(NisoWholeRoadTest, AFifoSetByNameDuringTheFpgaMapsFlushIsNotLost)
{
   constexpr uint32_t kDataWord = 0x806289B9u;  // source FIFO 0's data word, at 0x1000
   const std::string fifo = "MainSourceStreamFifo_Ver4.6.0f106";
   const std::string fpga = "QuelvarNisoFpgaRegMap_Ver4.6.0f106";
   const uint64_t fifoName = loader->userSpace().place(fifo.data(), fifo.size());
   const uint64_t fpgaName = loader->userSpace().place(fpga.data(), fpga.size());
   qvsim::SessionId second = 0;
   ASSERT_EQ(loader->open(device, &second), 0);
   auto setWord = [&](qvsim::SessionId s, uint32_t value)
   {
      calls::arm_set_In in{};
      in.nameAddress = fifoName;
      in.nameSize = fifo.size();
      in.registerId = kDataWord;
      in.value = value;
      const qvsim::IoctlOutcome outcome =
          loader->call(s, calls::kCode_arm_set, &in, sizeof in, sizeof(calls::arm_set_Out));
      calls::arm_set_Out out{};
      std::memcpy(&out, outcome.output.data(), sizeof out);
      return out.status;
   };
   qvsim::board::StreamFifo& commands = board->nonIsolatedFpga().fifo(1);
   commands.takeWords();
   ASSERT_EQ(setWord(session, 0x1111), 0);

   // The second session's set starts while the flush's write of the word is on the board.
   std::future<int32_t> lateSet;
   qvsim::board::Register& data = board->nonIsolatedFpga().at(0x1000);
   auto fifoHook = data.definition().onWrite;
   data.setOnWrite(
       [&](qvsim::board::Register& r, const qvsim::board::WriteEvent& e)
       {
          fifoHook(r, e);
          if (!lateSet.valid())
          {
             lateSet = std::async(std::launch::async, [&] { return setWord(second, 0x2222); });
             lateSet.wait_for(std::chrono::milliseconds(200));
          }
       });
   calls::arm_flushRegMap_In flush{};
   flush.nameAddress = fpgaName;
   flush.nameSize = fpga.size();
   EXPECT_EQ(call<calls::arm_flushRegMap_Out>(calls::kCode_arm_flushRegMap, flush).status, 0);
   ASSERT_TRUE(lateSet.valid());
   EXPECT_EQ(lateSet.get(), 0);
   data.setOnWrite(fifoHook);

   calls::arm_flushRegister_In flushWord{};
   flushWord.nameAddress = fifoName;
   flushWord.nameSize = fifo.size();
   flushWord.registerId = kDataWord;
   const qvsim::IoctlOutcome outcome = loader->call(second, calls::kCode_arm_flushRegister,
                                                    &flushWord, sizeof flushWord,
                                                    sizeof(calls::arm_flushRegister_Out));
   calls::arm_flushRegister_Out out{};
   std::memcpy(&out, outcome.output.data(), sizeof out);
   EXPECT_EQ(out.status, 0);
   EXPECT_EQ(commands.takeWords(), (std::vector<uint32_t>{0x1111, 0x2222}));
   loader->close(second);
}

}  // namespace
