// Setup levels 4 and 7 through the reset call: the manufacturing data that decide whether the
// non-isolated image is downloaded, every step of the isolated-communication handshake around
// the isolated download, and the caller's own FPGA images in the reset's parameter block.
#include <cstring>
#include <vector>

#include <board/fpga_image.h>
#include <drevantSharedSource/statusCodes.h>
#include <flashimage/flash_image.h>
#include <wexelTools/statusCodes.h>

#include <qv5917_driver/QuelvarHelper.h>
#include <qv5917_driver/statusCodes.h>

#include "board_fixture.h"

namespace board
{
namespace
{

namespace fpga_image = qvsim::board::fpga_image;
using qv5917_driver::CustomResetParameters;
using qvsim::FlashProfile;

constexpr uint64_t kIsoCommConfig =
    qvsim::board::region::kNonIsolatedFpga + qvsim::board::niso::kIsoCommConfig;

class FirmwareLevelsTest : public BoardTest
{
protected:
   qvsim::board::FpgaLoader& loader() { return board_->fpgaLoader(); }
   qvsim::board::NonIsolatedFpga& niso() { return board_->nonIsolatedFpga(); }

   // A reset of a new session to level; the status of the call and the level then reached.
   std::pair<int32_t, uint32_t> resetTo(uint32_t level,
                                        const CustomResetParameters* parameters = nullptr)
   {
      const int32_t status = reset(open(), level, parameters);
      return {status, setupLevel(open())};
   }

   // The values written to the IsoComm configuration register since the log was cleared.
   std::vector<uint64_t> isoCommWrites() const
   {
      std::vector<uint64_t> values;
      for (const qvsim::board::BarAccess& a : board_->log())
      {
         if (a.write && a.offset == kIsoCommConfig)
         {
            values.push_back(a.value);
         }
      }
      return values;
   }
};

TEST_F(FirmwareLevelsTest, TheManufacturingDataDecideWhetherLevelFourDownloads)
{
   struct Case
   {
      FlashProfile profile;
      int32_t expected;
   };
   // The corrupt map also carries revision 4: its checksum error wins.
   const Case cases[] = {
       {FlashProfile::kBoardRevision2, qv5917_driver::kStatusBoardRevisionTooLow},
       {FlashProfile::kDefault, 0},
       {FlashProfile::kBoardRevision4, qv5917_driver::kStatusBoardRevisionTooHigh},
       {FlashProfile::kBoardRevision255, qv5917_driver::kStatusBoardRevisionTooHigh},
       {FlashProfile::kCorruptManufacturing, qv5917_driver::kStatusManufacturingChecksumInvalid},
   };
   for (const Case& c : cases)
   {
      SCOPED_TRACE(static_cast<int>(c.profile));
      board_->flash().loadImage(qvsim::flashImage(c.profile));
      const uint64_t loads = loader().loadsStarted();
      EXPECT_EQ(resetTo(15), std::make_pair(c.expected, c.expected == 0 ? 15u : 3u));
      // Both images, or nothing at all.
      EXPECT_EQ(loader().loadsStarted() - loads, c.expected == 0 ? 2u : 0u);
   }
}

// The handshake: request 1, state 1, the download, request 2, state 2, the start-up strobe,
// DC-bus start-up complete. A load time-out on port 3 is not an error of the level.
TEST_F(FirmwareLevelsTest, EveryHandshakeStepThatDoesNotComeFailsLevelSeven)
{
   struct Case
   {
      const char* what;
      void (*knob)(qvsim::board::Board&, bool);
      int32_t expected;
      std::vector<uint64_t> writes;
   };
   const Case cases[] = {
       {"stuck at state 1",
        [](qvsim::board::Board& b, bool on) { b.nonIsolatedFpga().setIsoCommStuckAtState1(on); },
        qv5917_driver::kStatusIsoCommHandshakeStateMissing, {1, 2}},
       {"no DC-bus start-up",
        [](qvsim::board::Board& b, bool on) { b.nonIsolatedFpga().setIsoCommNoDcBusStartup(on); },
        qv5917_driver::kStatusDcBusStartupNotComplete, {1, 2, 0x100}},
       {"no done bit on port 3",
        [](qvsim::board::Board& b, bool on) { b.fpgaLoader().setNoDoneBit(on, 3); }, 0,
        {1, 2, 0x100}},
   };
   for (const Case& c : cases)
   {
      SCOPED_TRACE(c.what);
      c.knob(*board_, true);
      board_->clearLog();
      const uint64_t start = qvsim::virtualTime();
      EXPECT_EQ(resetTo(15), std::make_pair(c.expected, c.expected == 0 ? 15u : 6u));
      EXPECT_EQ(isoCommWrites(), c.writes);
      if (c.expected != 0)
      {
         // The missing step was polled for its whole second.
         EXPECT_GE(qvsim::virtualTime() - start, 1000000000u);
      }
      c.knob(*board_, false);
   }
   EXPECT_EQ(resetTo(15), std::make_pair(0, 15u));
}

// A caller's image replaces the embedded one at its level. A bad non-isolated image never
// reports "loaded" and stops level 4; a bad isolated image is not an error of level 7 (its
// load time-out is dropped), the isolated FPGA stays dead and a read through its mailbox
// never gets its response.
TEST_F(FirmwareLevelsTest, TheCallersImagesAreDownloadedInsteadOfTheEmbeddedOnes)
{
   const std::vector<uint8_t> nonIsolated = fpga_image::make(
       fpga_image::kNonIsolatedTarget, fpga_image::kNonIsolatedImageSize, 4711, 20);
   const std::vector<uint8_t> isolated =
       fpga_image::make(fpga_image::kIsolatedTarget, fpga_image::kIsolatedImageSize, 4712, 20);
   ASSERT_NE(nonIsolated, fpga_image::makeBoardImage(fpga_image::kNonIsolatedTarget));
   std::vector<uint8_t> badNonIsolated = nonIsolated;
   badNonIsolated[badNonIsolated.size() / 2] ^= 0x01;
   std::vector<uint8_t> badIsolated = isolated;
   badIsolated[badIsolated.size() / 2] ^= 0x01;

   struct Case
   {
      const char* what;
      bool isolatedTarget;
      const std::vector<uint8_t>* image;
      uint64_t size;
      uint32_t level;
      int32_t expected;
      uint32_t reached;
   };
   const Case cases[] = {
       {"good non-isolated", false, &nonIsolated, nonIsolated.size(), 4,
        static_cast<int32_t>(nQVBRALS100::kStatusSetupLevelReached), 4},
       {"good isolated", true, &isolated, isolated.size(), 7,
        static_cast<int32_t>(nQVBRALS100::kStatusSetupLevelReached), 7},
       {"bad non-isolated", false, &badNonIsolated, badNonIsolated.size(), 15,
        wexeltools::kStatusFirmwareLoadTimeout, 3},
       {"bad isolated", true, &badIsolated, badIsolated.size(), 15,
        drevantsharedsource::kStatusIsoRegNoReadResponse, 8},
       {"isolated one byte short", true, &isolated, isolated.size() - 1, 15,
        wexeltools::kStatusFirmwareSizeMismatch, 6},
   };
   for (const Case& c : cases)
   {
      SCOPED_TRACE(c.what);
      CustomResetParameters parameters = {};
      const uint64_t address = place(c.image->data(), c.image->size());
      (c.isolatedTarget ? parameters.customIsolatedFpgaImage
                        : parameters.customNonIsolatedFpgaImage) = address;
      (c.isolatedTarget ? parameters.customIsolatedFpgaImageSize
                        : parameters.customNonIsolatedFpgaImageSize) = c.size;
      board_->clearLog();
      EXPECT_EQ(resetTo(c.level, &parameters), std::make_pair(c.expected, c.reached));
      const bool good =
          c.size == c.image->size() && (c.image == &nonIsolated || c.image == &isolated);
      if (c.size == c.image->size())
      {
         // The last load received exactly the caller's bytes.
         EXPECT_EQ(loader().lastPort(), c.isolatedTarget ? 3u : 2u);
         EXPECT_EQ(loader().received(), *c.image);
      }
      EXPECT_EQ(c.isolatedTarget ? niso().isolatedLoaded() : niso().loaded(), good);
      if (c.isolatedTarget && c.size != c.image->size())
      {
         // Refused before the load: the handshake stopped after its first step.
         EXPECT_EQ(isoCommWrites(), std::vector<uint64_t>{1});
      }
   }
   // Without parameters the embedded images bring the board up again.
   EXPECT_EQ(resetTo(15), std::make_pair(0, 15u));
   EXPECT_TRUE(niso().isolatedLoaded());
}

}  // namespace
}  // namespace board
