// The format of the FPGA configuration images that the simulated board's loader accepts, and
// a deterministic maker of such images (used by the build's image tool and by tests).
//
// An image is `size` bytes; its first 32 bytes are a header (little-endian):
//   0x00  8 bytes  kImageMagic
//   0x08  u32      target: 0 non-isolated FPGA (configuration port 2), 1 isolated FPGA (port 3)
//   0x0C  u32      the image size in bytes
//   0x10  u32      CRC-32 (reflected, polynomial 0xEDB88320) of the bytes from 0x20 to the end
//   0x14  12 bytes zero
// The body mixes repeated frames with pseudo-random bytes, so that it compresses roughly as
// much as a real configuration image.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace qvsim::board
{

namespace fpga_image
{
constexpr uint8_t kImageMagic[8] = {'Q', 'V', '5', '9', '1', '7', 'F', 'W'};
constexpr size_t kHeaderSize = 0x20;
constexpr size_t kTargetOffset = 0x08;
constexpr size_t kSizeOffset = 0x0C;
constexpr size_t kCrcOffset = 0x10;

// The sizes of the board's two images. The fuzz build (QV_SMALL_FPGA_IMAGES) embeds and
// expects images about 64 times smaller, of the same format and with the same tail of 4 bytes
// past the last whole word, so that the resets an input makes cost it little: every download
// runs the same code as with the real sizes, only over fewer words.
constexpr uint32_t kNonIsolatedTarget = 0;
constexpr uint32_t kIsolatedTarget = 1;
#ifdef QV_SMALL_FPGA_IMAGES
constexpr uint64_t kNonIsolatedImageSize = 34252;
constexpr uint64_t kIsolatedImageSize = 104572;
#else
constexpr uint64_t kNonIsolatedImageSize = 2192012;
constexpr uint64_t kIsolatedImageSize = 6692572;
#endif

// CRC-32 (reflected, 0xEDB88320, initial and final value all ones).
uint32_t crc32(const uint8_t* data, size_t size);

// A valid image of `size` bytes (at least kHeaderSize) for `target`. randomPercent: the share
// of 256-byte blocks filled with pseudo-random bytes (the rest repeat one of a few frames).
std::vector<uint8_t> make(uint32_t target, uint64_t size, uint64_t seed, unsigned randomPercent);
// The board's own images: the non-isolated one (37 % random) and the isolated one (49 %).
std::vector<uint8_t> makeBoardImage(uint32_t target);

// Whether `image` is a valid image for `target` of exactly `expectedSize` bytes.
bool isValid(const uint8_t* image, uint64_t size, uint32_t target, uint64_t expectedSize);

}  // namespace fpga_image

}  // namespace qvsim::board
