/*
 * Builds flash images by laying generated runs of bytes over an erased buffer. The default profile
 * goes on first and a further profile's runs overwrite parts of it, so that profile needs to carry
 * its differences alone. Profiles are found by name in the generated table, and the enum is
 * translated to those names before the search. The returned image is a fresh vector that belongs
 * to the caller.
 */
#include <flashimage/flash_image.h>

#include <cstring>
#include <stdexcept>

#include <flashimage/flash_image_data.h>

namespace qvsim
{

namespace
{

namespace data = flashimage_data;

// A name that is not in the table throws std::logic_error, so a misspelt profile cannot pass for
// an unchanged image.
const data::Profile& profileNamed(const char* name)
{
   for (uint64_t i = 0; i < data::kProfileCount; ++i)
   {
      if (std::strcmp(data::kProfiles[i].name, name) == 0)
      {
         return data::kProfiles[i];
      }
   }
   throw std::logic_error(std::string("no flash image profile ") + name);
}

// kErased has no case here and would come out as "default", so the callers deal with it before
// they ask for a name.
const char* profileName(FlashProfile profile)
{
   switch (profile)
   {
      case FlashProfile::kCorruptMap:
         return "corrupt-map";
      case FlashProfile::kVersionOutOfRange:
         return "version-out-of-range";
      case FlashProfile::kBoardRevision2:
         return "board-revision-two";
      case FlashProfile::kBoardRevision4:
         return "board-revision-four";
      case FlashProfile::kBoardRevision255:
         return "board-revision-all-ones";
      case FlashProfile::kCorruptManufacturing:
         return "corrupt-manufacturing";
      case FlashProfile::kCalibrationValueOutOfRange:
         return "value-out-of-range";
      default:
         return "default";
   }
}

// Runs are written in table order, so a later run wins where two overlap. Offset plus length must
// stay within the image, because the copies go straight into its memory.
void apply(const data::Profile& profile, std::vector<uint8_t>& image)
{
   for (uint64_t i = 0; i < profile.runCount; ++i)
   {
      const data::Run& run = profile.runs[i];
      if (run.bytes != nullptr)
      {
         std::memcpy(image.data() + run.offset, run.bytes, run.length);
      }
      else
      {
         std::memset(image.data() + run.offset, run.fill, run.length);
      }
   }
}

}  // namespace

std::vector<uint8_t> flashImage(FlashProfile profile)
{
   std::vector<uint8_t> image(data::kImageSize, data::kErasedByte);
   if (profile == FlashProfile::kErased)
   {
      return image;
   }
   apply(profileNamed("default"), image);
   if (profile != FlashProfile::kDefault)
   {
      apply(profileNamed(profileName(profile)), image);
   }
   return image;
}

std::vector<uint8_t> flashImageWithProfiles(const std::vector<std::string>& profiles)
{
   std::vector<uint8_t> image = flashImage(FlashProfile::kDefault);
   // The order matters where two profiles touch the same bytes: the later one wins.
   for (const std::string& name : profiles)
   {
      apply(profileNamed(name.c_str()), image);
   }
   return image;
}

std::string flashProfileMap(FlashProfile profile)
{
   // These two must return early: both would resolve to the default profile, whose map is null,
   // and a std::string cannot be built from null.
   if (profile == FlashProfile::kDefault || profile == FlashProfile::kErased)
   {
      return "";
   }
   return profileNamed(profileName(profile)).map;
}

std::vector<FlashMapLayout> flashMapLayout()
{
   std::vector<FlashMapLayout> layout;
   for (uint64_t i = 0; i < data::kLayoutCount; ++i)
   {
      const data::MapLayout& m = data::kLayout[i];
      layout.push_back({m.name, m.offset, m.size, m.hasChecksum});
   }
   return layout;
}

}  // namespace qvsim
