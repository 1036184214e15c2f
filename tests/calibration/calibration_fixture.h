// The whole road for the calibration load: a board with a chosen calibration flash, the driver
// loaded and the board added (set-up runs through level 11), one session open. The expected
// register values are computed here from the flash bytes themselves (16-byte little-endian
// fixed point with 64 fraction bits, 16-bit limits), with the conversions written out again.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include <board/calibration_banks.h>
#include <board/iso_fpga.h>
#include <board/mailbox.h>
#include <flashimage/flash_image.h>
#include <qv5917_driver/qvbralcodegen/qv5917CallBlocks.h>
#include <driver_session.h>

namespace calibration_test
{

namespace calls = qv5917_driver::calls;
namespace iso = qvsim::board::iso;

// Flash offsets of the maps the loader reads.
constexpr uint32_t kDefaultMap = 0xA000;
constexpr uint32_t kFactoryMap = 0xB000;
constexpr uint32_t kExternalMap = 0xC000;
constexpr uint32_t kSelfMap = 0xD000;
constexpr uint32_t kOpenLoopMap = 0x6D000;
constexpr uint32_t kLowCurrentMap = 0x9C000;
// The isolated-channel block's base in the isolated space.
constexpr uint16_t kChannel = 0x1000;

constexpr int32_t kValueOutOfRange = -1074117888;
constexpr int32_t kVersionNotAccepted = -1074118526;
constexpr int32_t kInvalidChannel = -1074117885;

// One register value the load must leave: a word of the desired-state bank (banked words for
// their range) or of the isolated-channel block.
struct Expected
{
   bool channel;
   uint16_t word;
   unsigned range;  // 0: not range-indexed
   uint32_t value;
   std::string what;
};

class CalibrationLoadTest : public qvtest::DriverSessionTest
{
protected:
   void SetUp() override {}
   void TearDown() override
   {
      if (started_)
      {
         DriverSessionTest::TearDown();
      }
   }

   // The board with this flash, added and set up; one session open.
   void start(const std::vector<uint8_t>& image)
   {
      image_ = image;
      board->flash().loadImage(image);
      started_ = true;
      DriverSessionTest::SetUp();
   }

   // Back to a fresh board, driver and session not started (for a table of boards).
   void restart()
   {
      TearDown();
      started_ = false;
      reserved_ = false;
      board = std::make_shared<qvsim::board::Board>();
      function = qvsim::board::makeBoardFunction(board);
      loader = std::make_unique<qvsim::Loader>();
      clock = std::make_unique<qvsim::VirtualClockScope>();
   }

   qvsim::board::Mailbox& mailbox() { return board->nonIsolatedFpga().mailbox(); }

   uint32_t setupLevel()
   {
      calls::qv5917_getSetupLevel_Out out{};
      EXPECT_EQ(call(calls::kCode_qv5917_getSetupLevel, calls::qv5917_getSetupLevel_In{}, &out),
                0);
      return out.setupLevel;
   }

   // The reload through the ioctl road, by a session that holds channel 0.
   int32_t reload(uint64_t mask)
   {
      if (!reserved_)
      {
         calls::dravk_reserveResources_Out reserved{};
         call(calls::kCode_dravk_reserveResources, calls::dravk_reserveResources_In{1, 0},
              &reserved);
         reserved_ = true;
      }
      calls::tavik_loadCalibrationToFirmwareFromStorageMapSoftcopy_In in{};
      in.channelMask = mask;
      calls::tavik_loadCalibrationToFirmwareFromStorageMapSoftcopy_Out out{};
      return call(calls::kCode_tavik_loadCalibrationToFirmwareFromStorageMapSoftcopy, in, &out);
   }

   // What the board holds now for one expected value.
   uint32_t held(const Expected& e)
   {
      if (e.channel)
      {
         return static_cast<uint32_t>(mailbox().isolatedWritten(kChannel + e.word));
      }
      if (e.range != 0)
      {
         return qvsim::board::rangeBankValue(*mailbox().isolatedSpace(), iso::kDesiredState,
                                             e.word, e.range);
      }
      return static_cast<uint32_t>(mailbox().isolatedValue(iso::kDesiredState + e.word));
   }

   // ---- the flash fields and the conversions, written out again ----

   __int128 value(uint32_t map, uint32_t field, uint32_t element = 0) const
   {
      __int128 raw = 0;
      std::memcpy(&raw, image_.data() + map + field + 16 * element, 16);
      return raw;
   }
   uint32_t limit(uint32_t map, uint32_t field, uint32_t element = 0) const
   {
      uint16_t raw = 0;
      std::memcpy(&raw, image_.data() + map + field + 2 * element, 2);
      return raw;
   }
   uint32_t version(uint32_t map) const
   {
      uint32_t word = 0;
      std::memcpy(&word, image_.data() + map + 4, 4);
      return word;
   }
   static uint32_t shifted(__int128 raw, int shift) { return static_cast<uint32_t>(raw >> shift); }
   static uint32_t a(__int128 raw) { return shifted(raw, 26); }
   static uint32_t b(__int128 raw) { return shifted(raw, 30); }
   static uint32_t c(__int128 raw) { return shifted(raw, 40) & 0x1FFFFFF; }
   static uint32_t d(__int128 raw) { return shifted(raw, 43) & 0x1FFFFFF; }
   static uint32_t e(__int128 raw) { return shifted(raw, 29); }
   static uint32_t m(__int128 raw) { return shifted(raw, 63) & 0x7FFF; }

   // Every register value a load of the calibration map at flash offset map leaves.
   std::vector<Expected> expectedLoad(uint32_t map) const;

   std::vector<uint8_t> image_;
   bool started_ = false;
   bool reserved_ = false;
};

}  // namespace calibration_test
