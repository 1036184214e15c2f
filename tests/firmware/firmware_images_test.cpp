// The embedded FPGA images and the firmware factory: the four objects of each image, the
// decoding, and which image the factory makes for which caller input (the caller's image is
// size-checked before anything is reserved).

#include <lz4.h>
#include <zlib.h>

#include <qvsim/faults.h>
#include <qvsim/heap.h>

#include "firmware_fixture.h"

namespace firmware_test
{
namespace
{

using qv5917_driver::FirmwareFactory;
using qv5917_driver::kIsolatedFpga;
using qv5917_driver::kNonIsolatedFpga;
using qv5917_driver::kSubroutineData;

// One embedded image as its linked objects. The two sizes are held by pointer because the layout
// test checks where they lie, not just their values.
struct Embedded
{
   FirmwareDownloadTarget target;
   const char* compression;
   const uint64_t* originalSize;
   const char* block;
   const uint64_t* blockSize;
   // Written out here and not read from the image, so a wrong stored size shows up.
   uint64_t expectedSize;
};

const Embedded kEmbedded[] = {
    {kNonIsolatedFpga, stowly_QuelvarNisoFpga_bin_compression,
     &stowly_QuelvarNisoFpga_bin_original_size, stowly_QuelvarNisoFpga_bin,
     &stowly_QuelvarNisoFpga_bin_size, 2192012},
    {kIsolatedFpga, stowly_QuelvarIsoFpga_bin_compression,
     &stowly_QuelvarIsoFpga_bin_original_size, stowly_QuelvarIsoFpga_bin,
     &stowly_QuelvarIsoFpga_bin_size, 6692572},
};

TEST(EmbeddedImages, FourObjectsInOrderAndABlockThatDecodesToExactlyTheBoardsImage)
{
   for (const Embedded& e : kEmbedded)
   {
      SCOPED_TRACE(e.target);
      EXPECT_STREQ(e.compression, "LZ4");
      EXPECT_EQ(*e.originalSize, e.expectedSize);
      // Name, size, 16 zero bytes, the block on a 32-byte boundary, two zero bytes, its size.
      EXPECT_EQ(reinterpret_cast<uintptr_t>(e.block) % 32, 0u);
      // 8 bytes for the padded name, 8 for the original size and 16 zero bytes make 32.
      EXPECT_EQ(e.block - e.compression, 32);
      EXPECT_EQ(reinterpret_cast<const char*>(e.originalSize), e.compression + 8);
      EXPECT_EQ(std::vector<char>(e.block - 16, e.block), std::vector<char>(16, 0));
      // The block's bytes are 0 to size - 1, so this index is the first byte behind it.
      EXPECT_EQ(e.block[*e.blockSize], 0);
      EXPECT_EQ(e.block[*e.blockSize + 1], 0);
      // Compares addresses: the size object must start beyond both zero bytes.
      EXPECT_GT(reinterpret_cast<const char*>(e.blockSize), e.block + *e.blockSize + 1);

      std::vector<char> decoded(*e.originalSize);
      // The output buffer has exactly the original size, and LZ4 returns the number of bytes
      // decoded, so a longer or shorter result fails here.
      EXPECT_EQ(LZ4_decompress_safe(e.block, decoded.data(), static_cast<int>(*e.blockSize),
                                    static_cast<int>(decoded.size())),
                static_cast<int>(e.expectedSize));
      // With its last byte cut off the block must no longer decode, which shows that the stored
      // block size is not too large.
      EXPECT_LT(LZ4_decompress_safe(e.block, decoded.data(), static_cast<int>(*e.blockSize) - 1,
                                    static_cast<int>(decoded.size())),
                0);
      const std::vector<uint8_t> board = fpga_image::makeBoardImage(e.target);
      EXPECT_EQ(std::memcmp(decoded.data(), board.data(), board.size()), 0);
      EXPECT_TRUE(fpga_image::isValid(board.data(), board.size(), e.target, e.expectedSize));
   }
}

// The board's image checksum takes eight bytes a step and the rest one by one: every length
// and start around those steps gives the standard CRC-32.
TEST(BoardImageChecksum, IsTheStandardCrc32AtEveryLengthAndStart)
{
   // 4096 bytes cover the furthest read, start 7 plus length 4000.
   const std::vector<uint8_t> bytes = fpga_image::make(fpga_image::kIsolatedTarget, 4096, 7, 100);
   for (size_t start : {0u, 1u, 3u, 7u})
   {
      // The lengths sit just below, on and above multiples of eight: 7 is all single bytes, 8 is
      // one full step, 17 is two steps and one byte. Length 0 must give zlib's result for no data.
      for (size_t length : {0u, 1u, 7u, 8u, 9u, 15u, 16u, 17u, 63u, 64u, 65u, 4000u})
      {
         SCOPED_TRACE(testing::Message() << start << "+" << length);
         EXPECT_EQ(fpga_image::crc32(bytes.data() + start, length),
                   ::crc32(0, bytes.data() + start, static_cast<uInt>(length)));
      }
   }
   // The customary CRC-32 check string, with a fixed result that does not depend on zlib.
   EXPECT_EQ(fpga_image::crc32(reinterpret_cast<const uint8_t*>("123456789"), 9), 0xCBF43926u);
}

class FirmwareFactoryTest : public FirmwareTest
{
protected:
   // createFirmware under the test's user space.
   FirmwareFactory::tFirmwarePtr create(uint64_t address, uint64_t size,
                                        FirmwareDownloadTarget target, tStatus& status)
   {
      // Makes user the space in which the address is looked up, for the length of this call only.
      // The returned image is read after the scope has ended.
      qvsim::UserSpace::Scope scope(&user);
      return FirmwareFactory().createFirmware(nullptr, address, size, target, status);
   }
};

TEST_F(FirmwareFactoryTest, AZeroAddressOrSizeMakesTheEmbeddedImage)
{
   // A mapped address, so that the embedded image in the second case is due to the zero size and
   // not to an unreadable address.
   const uint64_t someAddress = user.map(0x1000);
   struct Case
   {
      uint64_t address;
      uint64_t size;
      FirmwareDownloadTarget target;
   } cases[] = {
       {0, 0, kNonIsolatedFpga},
       {someAddress, 0, kIsolatedFpga},
       {0, 2192012, kNonIsolatedFpga},
       {0, 123, kIsolatedFpga},
   };
   // With a zero address the size does not matter: 123 is not refused, although it is no image
   // size.
   for (const Case& c : cases)
   {
      tStatus status;
      FirmwareFactory::tFirmwarePtr image = create(c.address, c.size, c.target, status);
      ASSERT_TRUE(status.isSuccess());
      ASSERT_NE(image.get(), nullptr);
      EXPECT_EQ(image->getTarget(), c.target);
      const std::vector<uint8_t> board = fpga_image::makeBoardImage(c.target);
      // Fatal on a mismatch, because the comparison below reads board.size() bytes from the image.
      ASSERT_EQ(image->size(), board.size());
      EXPECT_EQ(std::memcmp(image->data(), board.data(), board.size()), 0);
   }
}

TEST_F(FirmwareFactoryTest, ACallersImageIsCopiedWhenItHasExactlyTheTargetsSize)
{
   std::vector<uint8_t> bytes(6692572);
   for (size_t i = 0; i < bytes.size(); ++i)
   {
      // The bytes run 3, 10, 17 and so on, which is no board image. Success therefore shows that
      // the factory checks the size and not the content, and the comparison below can't be met by
      // the embedded image.
      bytes[i] = static_cast<uint8_t>(i * 7 + 3);
   }
   const uint64_t address = placeImage(bytes);
   tStatus status;
   FirmwareFactory::tFirmwarePtr image = create(address, bytes.size(), kIsolatedFpga, status);
   ASSERT_TRUE(status.isSuccess());
   EXPECT_EQ(image->getTarget(), kIsolatedFpga);
   ASSERT_EQ(image->size(), bytes.size());
   EXPECT_EQ(std::memcmp(image->data(), bytes.data(), bytes.size()), 0);
   // The last reference frees the buffer and the object.
   const uint64_t live = qvsim::heap::liveCount();
   image.reset();
   // Three blocks go: the image object, its buffer and the shared pointer's own block.
   // EachFailedAllocationFreesWhatWasMade makes these same three fail in turn.
   EXPECT_EQ(qvsim::heap::liveCount(), live - 3);
}

TEST_F(FirmwareFactoryTest, RefusalsReserveNothing)
{
   // Only 12288 bytes are mapped, far fewer than the image sizes claimed below, so the expected
   // size errors can't depend on reading the image.
   const uint64_t address = user.map(0x3000);
   const uint64_t unmapped = user.map(0x1000);
   // Mapping and then unmapping gives an address known to be unreadable, used after the loop.
   user.unmap(unmapped);
   // A bad target is refused with or without a caller's image. The sizes miss by one on either
   // side, then grow to 2^40 and the largest 64-bit value, which must be refused before they reach
   // an allocation.
   struct Case
   {
      uint64_t address;
      uint64_t size;
      FirmwareDownloadTarget target;
      int64_t code;
   } cases[] = {
       {0, 0, kSubroutineData, qv5917_driver::kStatusInvalidFirmwareTarget},
       {address, 8, kSubroutineData, qv5917_driver::kStatusInvalidFirmwareTarget},
       {address, 2192013, kNonIsolatedFpga, kSizeMismatch},
       {address, 2192011, kNonIsolatedFpga, kSizeMismatch},
       {address, 1ull << 40, kIsolatedFpga, kSizeMismatch},
       {address, ~0ull, kIsolatedFpga, kSizeMismatch},
   };
   for (const Case& c : cases)
   {
      // Reset for each case, so that the malloc count below belongs to this one create() call.
      qvsim::heap::resetCounters();
      tStatus status;
      FirmwareFactory::tFirmwarePtr image = create(c.address, c.size, c.target, status);
      EXPECT_EQ(status.getCode(), c.code);
      EXPECT_EQ(image.get(), nullptr);
      EXPECT_EQ(qvsim::heap::mallocCalls(), 0u);
   }
   // An unreadable user image: the copy's error, and nothing stays allocated.
   const uint64_t live = qvsim::heap::liveCount();
   tStatus status;
   // The size is right, so this request passes the size check and fails only in the copy.
   // Allocations are allowed on the way, hence the check on live blocks and not on malloc calls.
   FirmwareFactory::tFirmwarePtr image = create(unmapped, 2192012, kNonIsolatedFpga, status);
   EXPECT_TRUE(status.isFatal());
   EXPECT_EQ(image.get(), nullptr);
   EXPECT_EQ(qvsim::heap::liveCount(), live);
}

TEST_F(FirmwareFactoryTest, EachFailedAllocationFreesWhatWasMade)
{
   const std::vector<uint8_t> board = fpga_image::makeBoardImage(kNonIsolatedFpga);
   const uint64_t address = placeImage(board);
   // The image object, its buffer, the shared pointer's block; user and embedded images.
   for (uint64_t userImage = 0; userImage < 2; ++userImage)
   {
      // n picks the allocation that fails. At 1 nothing has been made yet; at 3 the object and its
      // buffer exist and both must be given back.
      for (uint64_t n = 1; n <= 3; ++n)
      {
         SCOPED_TRACE(n);
         // Counted anew in each pass, after the user image was placed, so only blocks left by
         // create() can change it.
         const uint64_t live = qvsim::heap::liveCount();
         // Lives to the end of the pass, so the next n starts with a new rule.
         qvsim::faults::ScopedFault fault("malloc", n);
         tStatus status;
         FirmwareFactory::tFirmwarePtr image = create(userImage ? address : 0,
                                                      userImage ? board.size() : 0,
                                                      kNonIsolatedFpga, status);
         // The same error is due at all three points, even when only the shared pointer's block is
         // missing.
         EXPECT_EQ(status.getCode(), nQVBRALS100::kStatusMemoryFull);
         EXPECT_EQ(image.get(), nullptr);
         EXPECT_EQ(qvsim::heap::liveCount(), live);
      }
   }
}

TEST_F(FirmwareFactoryTest, AnIncomingErrorMakesNothing)
{
   tStatus status;
   // Any earlier error would do. The arguments below would otherwise give the embedded image, so
   // the null result comes from this status alone.
   QV_SET_STATUS(status, -52010);
   qvsim::heap::resetCounters();
   EXPECT_EQ(create(0, 0, kNonIsolatedFpga, status).get(), nullptr);
   // The first error must survive; the factory may not replace it with one of its own.
   EXPECT_EQ(status.getCode(), -52010);
   EXPECT_EQ(qvsim::heap::mallocCalls(), 0u);
}

}  // namespace
}  // namespace firmware_test
