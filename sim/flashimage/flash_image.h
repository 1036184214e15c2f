// The calibration flash contents of the simulated board, built at build time from the same
// storage-map descriptions as the driver's maps (sim/flashimage/default_flash.flashimage).
//
//   std::vector<uint8_t> bytes = qvsim::defaultFlashImage();                  // 1 MiB
//   auto erased = qvsim::flashImage(qvsim::FlashProfile::kErased);
//
// kDefault: erased (0xFF) except the nineteen maps that carry a checksum, each formatted with
// its versions and a valid checksum; manufacturing data of a revision-3 board (oldest
// compatible revision 3); calibration maps with values the calibration loader accepts, self
// and default differing; every count of valid points 0.
// kErased: every byte 0xFF.
// kCorruptMap: the default image with one field of one checked map changed and its stored
// checksum kept (flashProfileMap names the map).
// kVersionOutOfRange: the default image with one checked map's versions outside the range the
// driver accepts, its checksum valid (flashProfileMap names the map).
// kBoardRevision2, kBoardRevision4, kBoardRevision255: the default image with the
// manufacturing data's oldest compatible board revision 2, 4 or 255, its checksum valid.
// kCorruptManufacturing: the default image with the oldest compatible board revision 4 and the
// manufacturing data's stored checksum kept (so it no longer matches).
// kCalibrationValueOutOfRange: the default image with one value of the self-calibration map
// outside the range of its conversion to a register value, its checksum valid.
//
// flashImageWithProfiles applies named profiles of default_flash.flashimage to the default
// image in order, e.g. {"self-corrupt", "external-old"} (profiles of different maps combine).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace qvsim
{

enum class FlashProfile
{
   kDefault,
   kErased,
   kCorruptMap,
   kVersionOutOfRange,
   kBoardRevision2,
   kBoardRevision4,
   kBoardRevision255,
   kCorruptManufacturing,
   kCalibrationValueOutOfRange,
};

std::vector<uint8_t> flashImage(FlashProfile profile);

inline std::vector<uint8_t> defaultFlashImage()
{
   return flashImage(FlashProfile::kDefault);
}

std::vector<uint8_t> flashImageWithProfiles(const std::vector<std::string>& profiles);

// The map a profile changes ("" for kDefault and kErased).
std::string flashProfileMap(FlashProfile profile);

// The storage maps in the flash, in flash order.
struct FlashMapLayout
{
   std::string name;
   uint64_t offset;
   uint64_t size;
   bool hasChecksum;
};
std::vector<FlashMapLayout> flashMapLayout();

}  // namespace qvsim
