// The bridge-chip map set over the simulated board's BAR 0 under virtual time, for tests of
// the firmware images and their download through the bridge's FPGA loader.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <optional>
#include <vector>

#include <board/fpga_image.h>
#include <pelmok/ARMDispatcher.h>
#include <qv5917_driver/fpga/AutoFirmwareDownloader.h>
#include <qv5917_driver/fpga/firmware/FirmwareFactory.h>
#include <qv5917_driver/regMaps/TMX9RegMaps.h>
#include <qv5917_driver/statusCodes.h>
#include <qvsim/clock.h>
#include <qvsim/usermem.h>
#include <wexelTools/statusCodes.h>

#include "simboard/simboard_fixture.h"

namespace firmware_test
{

using namespace simboard_test;
using qv5917_driver::FirmwareDownloadTarget;
using qv5917_driver::TMX9RegMaps;
namespace bridge = qvsim::board::bridge;
namespace port = qvsim::board::port;
namespace fpga_image = qvsim::board::fpga_image;

constexpr int64_t kTargetMismatch = wexeltools::kStatusFirmwareTargetMismatch;
constexpr int64_t kSizeMismatch = wexeltools::kStatusFirmwareSizeMismatch;
constexpr int64_t kLoadTimeout = wexeltools::kStatusFirmwareLoadTimeout;
constexpr int64_t kPortTimeout = wexeltools::kStatusIOPortTimeout;

// An image held in test memory (what the downloaders see of a user or embedded image).
class TestImage : public qv5917_driver::tFirmware
{
public:
   TestImage(FirmwareDownloadTarget target, std::vector<uint8_t> bytes)
       : target_(target), bytes_(std::move(bytes))
   {
   }
   const uint8_t* data() const override { return bytes_.data(); }
   uint64_t size() const override { return bytes_.size(); }
   FirmwareDownloadTarget getTarget() const override { return target_; }

private:
   FirmwareDownloadTarget target_;
   std::vector<uint8_t> bytes_;
};

class FirmwareTest : public SimBoardTest
{
protected:
   void SetUp() override
   {
      SimBoardTest::SetUp();
      clock.emplace(0);
   }

   void TearDown() override
   {
      regMaps.reset();
      armDispatcher.reset();
      clock.reset();
      SimBoardTest::TearDown();
   }

   // The board (FPGAs not loaded), BAR 0 mapped, the map set built; the log cleared.
   void buildMaps()
   {
      makeBoard(BoardConfig{});
      bar0 = mapBar0();
      tStatus status;
      armDispatcher.emplace();
      regMaps.emplace(bar0, &*armDispatcher, status);
      ASSERT_TRUE(status.isSuccess());
      board->clearLog();
   }

   // downloadFirmware with a user image at (address, size); the status code it left.
   int64_t download(FirmwareDownloadTarget target, uint64_t address = 0, uint64_t size = 0)
   {
      tStatus status;
      qvsim::UserSpace::Scope scope(&user);
      qv5917_driver::downloadFirmware(nullptr, address, size, target, *regMaps, status);
      return status.getCode();
   }

   // The board's own image of a target, placed in user memory; its address.
   uint64_t placeImage(const std::vector<uint8_t>& image)
   {
      return user.place(image.data(), image.size());
   }

   // BAR accesses of the port engine, the loader and the route register.
   std::vector<BarAccess> bridgeAccesses(uint64_t offset) const
   {
      std::vector<BarAccess> out;
      for (const BarAccess& a : board->log())
      {
         if (a.offset == offset)
         {
            out.push_back(a);
         }
      }
      return out;
   }

   std::optional<qvsim::VirtualClockScope> clock;
   std::optional<pelmok::ARMDispatcher> armDispatcher;
   std::optional<TMX9RegMaps> regMaps;
   TMX9RegMaps::tWindow bar0;
   qvsim::UserSpace user;
};

}  // namespace firmware_test
