// The flash images as the storage-map generator writes them (flash_image_data.cpp in the build
// tree, from default_flash.flashimage and the board's map set): runs of bytes that differ
// from a reference image.
#pragma once

#include <cstddef>
#include <cstdint>

namespace qvsim::flashimage_data
{

// length bytes at offset: the literal bytes, or `fill` when bytes is null.
struct Run
{
   uint64_t offset;
   uint64_t length;
   uint8_t fill;
   const uint8_t* bytes;
};

struct Profile
{
   const char* name;
   const Run* runs;
   uint64_t runCount;
   // false: the runs apply to the erased image; true: to the default image.
   bool fromDefault;
   // The map the profile changes (null for the default image).
   const char* map;
};

struct MapLayout
{
   const char* name;
   uint64_t offset;
   uint64_t size;
   bool hasChecksum;
};

extern const uint64_t kImageSize;
extern const uint8_t kErasedByte;
extern const MapLayout kLayout[];
extern const uint64_t kLayoutCount;
extern const Profile kProfiles[];
extern const uint64_t kProfileCount;

}  // namespace qvsim::flashimage_data
