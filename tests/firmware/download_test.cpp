// FPGA download through the bridge's FPGA loader against the simulated board: the exact
// register sequence, the checks before any write, both embedded images end to end with IO
// port 2 around the non-isolated one, user images, and every loader and port knob.

#include <wexelTools/firmwareDownload/WexelFirmwareDownloader.h>

#include "firmware_fixture.h"

namespace firmware_test
{
namespace
{

using qv5917_driver::kIsolatedFpga;
using qv5917_driver::kNonIsolatedFpga;
using qvsim::board::PortTransaction;

constexpr uint64_t kRouteDefineValue = (2u << 8) | (1u << 20);
constexpr uint64_t kNonIsolatedWords = 2192012 / 8;
constexpr uint64_t kIsolatedWords = 6692572 / 8;

std::vector<uint8_t> pattern(size_t size)
{
   std::vector<uint8_t> bytes(size);
   for (size_t i = 0; i < size; ++i)
   {
      bytes[i] = static_cast<uint8_t>(0x11 * (i % 15) + i / 15);
   }
   return bytes;
}

class DownloadTest : public FirmwareTest
{
protected:
   qvsim::board::FpgaLoader& loader() { return board->fpgaLoader(); }

   // The port engine's writes to IO port 2, as {address, value}.
   std::vector<std::pair<uint8_t, uint32_t>> portWrites() const
   {
      std::vector<std::pair<uint8_t, uint32_t>> out;
      for (const PortTransaction& t : board->port().transactions())
      {
         if (t.write)
         {
            out.push_back({t.address, t.value});
         }
      }
      return out;
   }
};

// Sizes: whole words only, bytes only, 59 words and 4 tail bytes (status reads after write 30,
// a word, and write 60, the first tail byte), and exactly 30 words.
TEST_F(DownloadTest, WordsThenTailBytesWithOneStatusReadPerThirtyWrites)
{
   for (size_t size : {16u, 5u, 59u * 8 + 4, 240u})
   {
      SCOPED_TRACE(size);
      buildMaps();
      loader().setAcceptAnyImage(true);
      board->setLogLoadingData(true);
      const std::vector<uint8_t> bytes = pattern(size);
      wexeltools::WexelFirmwareDownloader<FirmwareDownloadTarget> downloader(
          &regMaps->getWEXELRegMap(), kIsolatedFpga, size, 3);
      tStatus status;
      downloader.download(TestImage(kIsolatedFpga, bytes), status);
      EXPECT_TRUE(status.isSuccess());

      std::vector<BarAccess> expected = {wr(bridge::kConfigurationActivePort, 4, 0x300),
                                         wr(bridge::kFpgaLoadingByteCount, 4, size),
                                         wr(bridge::kFpgaLoadingControl, 4, 1),
                                         rd(bridge::kFpgaLoadStatus, 4, 0x4)};
      size_t at = 0;
      uint64_t writes = 0;
      while (at < size)
      {
         const unsigned width = size - at >= 8 ? 8 : 1;
         uint64_t value = 0;
         std::memcpy(&value, &bytes[at], width);
         expected.push_back(wr(bridge::kFpgaLoadingData, width, value));
         at += width;
         if (++writes % 30 == 0)
         {
            expected.push_back(rd(bridge::kFpgaLoadStatus, 4, at == size ? 0x24 : 0x4));
         }
      }
      expected.push_back(rd(bridge::kFpgaLoadStatus, 4, 0x24));
      EXPECT_EQ(board->log(), expected);
      EXPECT_EQ(loader().received(), bytes);
      EXPECT_EQ(loader().wordWrites(), size / 8);
      EXPECT_EQ(loader().byteWrites(), size % 8);
      EXPECT_TRUE(board->nonIsolatedFpga().isolatedLoaded());
      releaseBoard();
   }
}

TEST_F(DownloadTest, TargetAndSizeAreCheckedBeforeAnyWrite)
{
   buildMaps();
   struct Case
   {
      FirmwareDownloadTarget target;
      size_t size;
      int64_t code;
   } cases[] = {
       {kNonIsolatedFpga, 64, kTargetMismatch},
       {kIsolatedFpga, 65, kSizeMismatch},
       {kIsolatedFpga, 63, kSizeMismatch},
   };
   for (const Case& c : cases)
   {
      wexeltools::WexelFirmwareDownloader<FirmwareDownloadTarget> downloader(
          &regMaps->getWEXELRegMap(), kIsolatedFpga, 64, 3);
      tStatus status;
      downloader.download(TestImage(c.target, pattern(c.size)), status);
      EXPECT_EQ(status.getCode(), c.code);
   }
   EXPECT_TRUE(board->log().empty());
}

TEST_F(DownloadTest, TheEmbeddedImagesConfigureTheirFpgas)
{
   buildMaps();
   EXPECT_EQ(download(kNonIsolatedFpga), 0);
   EXPECT_EQ(loader().lastPort(), 2u);
   EXPECT_EQ(loader().wordWrites(), kNonIsolatedWords);
   EXPECT_EQ(loader().byteWrites(), 4u);
   EXPECT_TRUE(board->nonIsolatedFpga().loaded());
   EXPECT_FALSE(board->nonIsolatedFpga().isolatedLoaded());
   // IO port 2: disabled, then register 0xC, the serializer and the enable; ready again.
   EXPECT_EQ(portWrites(), (std::vector<std::pair<uint8_t, uint32_t>>{
                               {0x00, 0x1}, {0x0C, 0x2}, {0x08, 0x03010070}, {0x00, 0x2}}));
   EXPECT_EQ(board->portValue(port::kIoPort2ControlStatus) & 0x81, 0x80u);
   EXPECT_EQ(board->written(bridge::kBimRouteDefine), kRouteDefineValue);
   EXPECT_EQ(board->value(bridge::kFpgaLoadStatus) & 0x20, 0x20u);

   board->clearLog();
   EXPECT_EQ(download(kIsolatedFpga), 0);
   EXPECT_EQ(loader().lastPort(), 3u);
   EXPECT_EQ(loader().wordWrites(), kIsolatedWords);
   EXPECT_EQ(loader().byteWrites(), 4u);
   EXPECT_TRUE(board->nonIsolatedFpga().isolatedLoaded());
   // The data writes and the status reads among them left no entry in the access log; the
   // two waits did (836,575 writes: no status read falls after the last one).
   EXPECT_TRUE(bridgeAccesses(bridge::kFpgaLoadingData).empty());
   EXPECT_EQ(bridgeAccesses(bridge::kFpgaLoadStatus),
             (std::vector<BarAccess>{rd(bridge::kFpgaLoadStatus, 4, 0x4),
                                     rd(bridge::kFpgaLoadStatus, 4, 0x24)}));
}

TEST_F(DownloadTest, UserImages)
{
   buildMaps();
   // The board's own image, given by the caller.
   std::vector<uint8_t> image = fpga_image::makeBoardImage(fpga_image::kNonIsolatedTarget);
   EXPECT_EQ(download(kNonIsolatedFpga, placeImage(image), image.size()), 0);
   EXPECT_TRUE(board->nonIsolatedFpga().loaded());

   // One byte too long: refused before IO port 2 or the loader is touched.
   board->clearLog();
   board->port().clearTransactions();
   image.push_back(0);
   EXPECT_EQ(download(kNonIsolatedFpga, placeImage(image), image.size()), kSizeMismatch);
   std::vector<uint8_t> isolated = fpga_image::makeBoardImage(fpga_image::kIsolatedTarget);
   isolated.push_back(0);
   EXPECT_EQ(download(kIsolatedFpga, placeImage(isolated), isolated.size()), kSizeMismatch);
   EXPECT_TRUE(board->log().empty());
   EXPECT_TRUE(board->port().transactions().empty());

   // The right size with a damaged body: all of it is sent, the loader never reports loaded.
   isolated.pop_back();
   isolated[isolated.size() / 2] ^= 0x40;
   EXPECT_EQ(download(kIsolatedFpga, placeImage(isolated), isolated.size()), kLoadTimeout);
   EXPECT_EQ(loader().wordWrites(), kIsolatedWords);
   EXPECT_FALSE(loader().lastImageValid());
   EXPECT_FALSE(board->nonIsolatedFpga().isolatedLoaded());
}

TEST_F(DownloadTest, LoaderKnobs)
{
   buildMaps();
   loader().setNoReadyBit(true);
   EXPECT_EQ(download(kIsolatedFpga), kLoadTimeout);
   EXPECT_EQ(loader().loadsStarted(), 1u);
   EXPECT_EQ(loader().wordWrites(), 0u);

   loader().setNoReadyBit(false);
   loader().setNoDoneBit(true);
   EXPECT_EQ(download(kIsolatedFpga), kLoadTimeout);
   EXPECT_EQ(loader().wordWrites(), kIsolatedWords);
   EXPECT_EQ(loader().byteWrites(), 4u);
}

TEST_F(DownloadTest, IOPortKnobs)
{
   // Never disabled: nothing downloaded, the port not enabled again, no route.
   buildMaps();
   board->setIoPort2NeverDisabled(true);
   EXPECT_EQ(download(kNonIsolatedFpga), kPortTimeout);
   EXPECT_EQ(loader().loadsStarted(), 0u);
   EXPECT_EQ(portWrites(), (std::vector<std::pair<uint8_t, uint32_t>>{{0x00, 0x1}}));
   EXPECT_EQ(board->writeCount(bridge::kBimRouteDefine), 0u);
   releaseBoard();

   // Never ready: the image is downloaded, the route is not set.
   buildMaps();
   board->setIoPort2NeverReady(true);
   EXPECT_EQ(download(kNonIsolatedFpga), kPortTimeout);
   EXPECT_TRUE(board->nonIsolatedFpga().loaded());
   EXPECT_EQ(board->writeCount(bridge::kBimRouteDefine), 0u);
}

}  // namespace
}  // namespace firmware_test
