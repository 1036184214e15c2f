// The board's route programmer and the route controller against the board model: the exact
// sequence of trigger-mux, PXI-line and GPIO-line writes for edges into the PXI, GPIO and
// isolated-channel muxes, the auxiliary IO words, the GPIO stable-bit wait and its time-out,
// and the muxes' enabled inputs afterwards.

#include <gtest/gtest.h>

#include "trigger_fixture.h"

using namespace triggerrouting_test;
using qvsim::board::isoWrite;
using qvsim::board::pxiConfigWrite;

namespace
{

constexpr int64_t kHardwareFault = -1074116981;
constexpr uint32_t kDisconnect = 0xFFFF;
// Register IDs of the muxes used below (isolated FPGA words 0x90, 0x91, 0x9A-0x9C;
// isolated-channel words 0x181, 0x186, 0x188).
constexpr uint32_t kPxiLine0Mux = 0x809DAEAB;   // terminal 21
constexpr uint32_t kPxiLine1Mux = 0x802E863A;   // terminal 22
constexpr uint32_t kGpioLine0Mux = 0x80AD709E;  // terminal 31
constexpr uint32_t kGpioLine1Mux = 0x80ECA3D6;  // terminal 32
constexpr uint32_t kGpioLine2Mux = 0x806F6E24;  // terminal 33
constexpr uint32_t kSourceMux = 0x80BE5675;     // terminal 40, dedicated input 0
constexpr uint32_t kMainMeasureMux = 0x80A400BD;  // terminal 43, dedicated input 0
constexpr uint32_t kTerminal16Mux = 0x806D82A8;

// Written PXI configuration words: driving (direction, pulse 25) and not driving.
constexpr uint32_t kPxiOn = 0x40000019;
constexpr uint32_t kPxiOff = 0x00000019;

struct Step
{
   const char* what;
   std::vector<Setting> settings;
   std::vector<TriggerWrite> writes;
};

// One run of edges on one board: each step's writes exactly, in order.
TEST_F(TriggerRoutingTest, EdgesWriteTheirMuxWordsWithTheLineDriversAroundThem)
{
   const Step steps[] = {
       {"6 into 16: an isolated-channel mux, no trigger line",
        isoChannelEdge(kTerminal16Mux, 3),
        {isoWrite(0x1188, 0x80000000), isoWrite(0x1188, 0x10030000)}},
       {"16 into 21: PXI line 0 drives after the connect (its driver was already off)",
        isoFpgaEdge(kPxiLine0Mux, 2),
        {isoWrite(0x90, 0x80000000), isoWrite(0x90, 0x10020000), pxiConfigWrite(0, kPxiOn)}},
       {"2 into 21 while 21 drives: driver off, disconnect, connect, driver on",
        isoFpgaEdge(kPxiLine0Mux, 0),
        {pxiConfigWrite(0, kPxiOff), isoWrite(0x90, 0x80000000), isoWrite(0x90, 0x10000000),
         pxiConfigWrite(0, kPxiOn)}},
       {"the default edge into 21: driver off, disconnected",
        isoFpgaEdge(kPxiLine0Mux, kDisconnect),
        {pxiConfigWrite(0, kPxiOff), isoWrite(0x90, 0x80000000)}},
       {"the default edge into 40 keeps its dedicated input",
        isoChannelEdge(kSourceMux, kDisconnect), {isoWrite(0x1181, 0x90000000)}},
       {"into 43: the dedicated input kept, then input 7",
        isoChannelEdge(kMainMeasureMux, 7),
        {isoWrite(0x1186, 0x90000000), isoWrite(0x1186, 0x10070000)}},
       {"2 into 22: PXI line 1", isoFpgaEdge(kPxiLine1Mux, 0),
        {isoWrite(0x91, 0x80000000), isoWrite(0x91, 0x10000000), pxiConfigWrite(1, kPxiOn)}},
       {"the default edge into 22: line 1 to input and nothing else to its configuration",
        isoFpgaEdge(kPxiLine1Mux, kDisconnect),
        {pxiConfigWrite(1, kPxiOff), isoWrite(0x91, 0x80000000)}},
   };
   for (const Step& step : steps)
   {
      SCOPED_TRACE(step.what);
      tStatus status;
      program(step.settings, status);
      EXPECT_EQ(status.getCode(), 0);
      EXPECT_EQ(takeWrites(), step.writes);
   }
   EXPECT_EQ(triggers().enabledInputs(0x1188), std::vector<unsigned>{3});
   EXPECT_TRUE(triggers().enabledInputs(0x90).empty());
   EXPECT_TRUE(triggers().enabledInputs(0x91).empty());
   EXPECT_EQ(triggers().enabledInputs(0x1181), std::vector<unsigned>{0});
   EXPECT_EQ(triggers().enabledInputs(0x1186), (std::vector<unsigned>{0, 7}));
   // The lines' stable bits followed their direction.
   EXPECT_EQ(niso->value(qvsim::board::trig::kPxiConfig0), kPxiOff);
}

TEST_F(TriggerRoutingTest, GpioLineWithTheDefaultWordsTakesModeTwoDrivesAndSettles)
{
   tStatus status;
   program(isoFpgaEdge(kGpioLine1Mux, 5), status);
   ASSERT_EQ(status.getCode(), 0);
   EXPECT_EQ(takeWrites(), (std::vector<TriggerWrite>{
                               isoWrite(0x9B, 0x80000000), isoWrite(0x9B, 0x10050000),
                               isoWrite(0x55, 2), isoWrite(0x51, 0x4000001E)}));
   // The wait read the configuration back with its stable bit.
   EXPECT_TRUE(isoMap->GpioTrigConfigRegType[1].getGpioTrigDirectionStable());
   const auto transactions = niso->mailbox().transactions();
   ASSERT_FALSE(transactions.empty());
   EXPECT_FALSE(transactions.back().write);
   EXPECT_EQ(transactions.back().address, 0x51);
   EXPECT_EQ(transactions.back().value, 0xC000001Eu);

   program(isoFpgaEdge(kGpioLine1Mux, kDisconnect), status);
   EXPECT_EQ(status.getCode(), 0);
   EXPECT_EQ(takeWrites(), (std::vector<TriggerWrite>{isoWrite(0x51, 0x8000001E),
                                                      isoWrite(0x55, 0),
                                                      isoWrite(0x9B, 0x80000000)}));
   EXPECT_EQ(niso->mailbox().isolatedValue(0x51), 0x0000001Eu);
}

TEST_F(TriggerRoutingTest, AuxiliaryIoWordsTakeEffectAtTheNextConnection)
{
   const uint32_t words[8] = {1148, 1147, 1147, 1147, 1150, 1149, 1149, 1149};
   tStatus status;
   controller->setAuxiliaryIoConfig(words, status);
   ASSERT_EQ(status.getCode(), 0);
   EXPECT_TRUE(takeWrites().empty());
   struct Case
   {
      uint32_t mux;
      uint32_t modeWord;
      uint32_t configWord;
      uint32_t muxWord;
   } cases[] = {
       {kGpioLine0Mux, 3, 0x6000001E, 0x9A},  // mode 3 and inverted output
       {kGpioLine1Mux, 2, 0x4000001E, 0x9B},  // the default words of line 1
   };
   for (const Case& c : cases)
   {
      program(isoFpgaEdge(c.mux, 1), status);
      EXPECT_EQ(status.getCode(), 0);
      const uint32_t line = c.muxWord - 0x9A;
      EXPECT_EQ(takeWrites(), (std::vector<TriggerWrite>{
                                  isoWrite(c.muxWord, 0x80000000), isoWrite(c.muxWord, 0x10010000),
                                  isoWrite(0x54 + line, c.modeWord),
                                  isoWrite(0x50 + line, c.configWord)}));
   }
}

TEST_F(TriggerRoutingTest, GpioLineThatDoesNotSettleIsAHardwareFaultAndKeepsDriving)
{
   triggers().setGpioStableStuck(2, true);
   const uint64_t start = qvsim::virtualTime();
   tStatus status;
   program(isoFpgaEdge(kGpioLine2Mux, 4), status);
   EXPECT_EQ(status.getCode(), kHardwareFault);
   EXPECT_GE(qvsim::virtualTime() - start, 5000u);
   EXPECT_EQ(niso->mailbox().isolatedValue(0x52), 0x4000001Eu);
   size_t reads = 0;
   for (const auto& t : niso->mailbox().transactions())
   {
      reads += (!t.write && t.address == 0x52) ? 1 : 0;
   }
   EXPECT_GE(reads, 2u);
   // A later edge does nothing on the fatal status.
   triggers().clearWrites();
   program(isoFpgaEdge(kPxiLine0Mux, 0), status);
   EXPECT_TRUE(takeWrites().empty());
}

TEST_F(TriggerRoutingTest, EnablingAPxiLineTwiceWritesOnce)
{
   tStatus status;
   controller->enablePxiTrigLine(4, status);
   controller->enablePxiTrigLine(4, status);
   EXPECT_EQ(status.getCode(), 0);
   EXPECT_EQ(takeWrites(), std::vector<TriggerWrite>{pxiConfigWrite(4, kPxiOn)});
   EXPECT_EQ(niso->value(qvsim::board::trig::kPxiConfig0 + 16), 0xC0000019u);
}

// The software override of a trigger: a fire reaches the occurrence word only while input 0
// of the trigger's mux is enabled.
TEST_F(TriggerRoutingTest, FiringReportsTheTriggerCodeOnlyThroughAnEnabledOverrideInput)
{
   struct Case
   {
      const char* what;
      uint32_t mux;  // isolated-channel word
      uint32_t muxWord;
      uint32_t fireBit;
      uint32_t occurrence;
      uint32_t expected;
   } cases[] = {
       {"start, input 0 enabled", 0x180, 0x10000000, 1u << 0, 0x185, 0x100},
       {"source, cleared but input 0 kept", 0x181, 0x90000000, 1u << 1, 0x185, 0x101},
       {"sequence advance, input 0 disabled", 0x182, 0x20000000, 1u << 2, 0x185, 0},
       {"main measure, all cleared", 0x186, 0x80000000, 1u << 4, 0x187, 0},
       {"main measure, input 0 enabled", 0x186, 0x10000000, 1u << 4, 0x187, 0x104},
   };
   auto space = niso->mailbox().isolatedSpace();
   for (const Case& c : cases)
   {
      SCOPED_TRACE(c.what);
      space->write(4 * (0x1000 + c.mux), 4, 0x10000000);
      space->write(4 * (0x1000 + c.mux), 4, c.muxWord);
      space->setValue(4 * (0x1000 + c.occurrence), 0);
      space->write(4 * 0x1193, 4, c.fireBit);
      EXPECT_EQ(space->value(4 * (0x1000 + c.occurrence)), c.expected);
   }
}

}  // namespace
