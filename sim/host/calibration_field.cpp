/*
 * Reads one field of a calibration map through the driver and compares its bytes with the
 * simulated board's flash. Three calls come first, for the checksum, the element count and the
 * element size, because the last two decide how large the buffer of the raw read must be. If one
 * of them fails its check, the raw read is skipped. The map's name is placed in user memory once
 * and stays mapped for all four calls.
 */
#include "calibration_field.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include <flashimage/flash_image.h>
#include <qv5917_driver/qvbralcodegen/qv5917CallBlocks.h>
#include <qv5917_driver_codegen/CalibrationStorageMap.h>
#include <qvsim/usermem.h>

namespace host
{

namespace
{

namespace calls = qv5917_driver::calls;
using Map = qv5917_storagemaps::CalibrationStorageMap;

// The bare name, as the flash layout lists it; the driver calls get it with "_Ver" and the map's
// version appended.
constexpr const char* kMap = "SelfCalibrationChannel0";
// Used in two ways: as the field id in the calls, and as the field's byte offset within the map
// when its place in the flash is computed.
constexpr uint32_t kField = Map::kModulatorChargeBalanceOffsets;
constexpr const char* kFieldName = "ModulatorChargeBalanceOffsets";
constexpr uint64_t kFixedPointSize = 16;

// A signed fixed-point element of 64 fraction bits (low word first) as a decimal number.
std::string fixedPoint(const uint8_t* bytes)
{
   // Copying with memcpy puts no alignment demand on bytes; the word order assumes a little-endian
   // host.
   uint64_t low = 0;
   int64_t high = 0;
   std::memcpy(&low, bytes, 8);
   std::memcpy(&high, bytes + 8, 8);
   char text[40];
   // The sign sits in the high word and the low word is an unsigned fraction. With high = -1 and
   // low = 0x8000000000000000 the sum is -1 + 0.5, printed as -0.5.
   std::snprintf(text, sizeof text, "%.12g",
                 static_cast<double>(high) + static_cast<double>(low) * 0x1p-64);
   return text;
}

std::string elements(const std::vector<uint8_t>& bytes)
{
   std::string text;
   // A tail shorter than 16 bytes is left out, so fixedPoint can read a full element each time.
   for (size_t at = 0; at + kFixedPointSize <= bytes.size(); at += kFixedPointSize)
   {
      text += (text.empty() ? "" : " ") + fixedPoint(bytes.data() + at);
   }
   return text;
}

uint64_t flashOffset(const std::string& map)
{
   for (const qvsim::FlashMapLayout& layout : qvsim::flashMapLayout())
   {
      if (layout.name == map)
      {
         return layout.offset;
      }
   }
   return 0;
}

}  // namespace

bool readCalibrationField(qvsim::Loader& loader, qvsim::SessionId session,
                          qvsim::board::Board& board, Checks& checks)
{
   qvsim::UserSpace& user = loader.userSpace();
   const std::string name = std::string(kMap) + "_Ver" + Map::kVersion;
   const uint64_t nameAddress = user.place(name.data(), name.size());

   const auto valid = call<calls::storageMap_isChecksumValid_Out>(
       loader, session, calls::kCode_storageMap_isChecksumValid,
       calls::storageMap_isChecksumValid_In{nameAddress, name.size(), 0});
   callLine("storageMap_isChecksumValid", valid.ioctl, valid.status(),
            name + (valid.out.valid != 0 ? ", checksum valid" : ", checksum not valid"));
   bool ok = checks.expect(valid.status() == kSuccess && valid.out.valid != 0,
                           "the self-calibration map's checksum is not valid");

   const auto count = call<calls::storageMap_getElementCount_Out>(
       loader, session, calls::kCode_storageMap_getElementCount,
       calls::storageMap_getElementCount_In{nameAddress, name.size(), kField, 0});
   callLine("storageMap_getElementCount", count.ioctl, count.status(),
            "field " + hex(kField) + " (" + kFieldName + "), " +
                std::to_string(count.out.elementCount) + " elements");
   // The check stands to the left of && so that it still runs, and counts its failure, when ok is
   // already false.
   ok = checks.expect(count.status() == kSuccess && count.out.elementCount != 0,
                      "the field has no elements") &&
        ok;
   const auto size = call<calls::storageMap_getElementSize_Out>(
       loader, session, calls::kCode_storageMap_getElementSize,
       calls::storageMap_getElementSize_In{nameAddress, name.size(), kField, 0});
   callLine(
       "storageMap_getElementSize", size.ioctl, size.status(),
       std::to_string(size.out.elementSize) + " bytes each (signed fixed point, 64 fraction bits)");
   // The size has to be 16 because elements() cuts the field into steps of that length.
   ok = checks.expect(size.status() == kSuccess && size.out.elementSize == kFixedPointSize,
                      "the field's elements are not 16-byte fixed-point numbers") &&
        ok;
   // Without a usable count and size there is no buffer length to ask for. The name is unmapped on
   // this path too.
   if (!ok)
   {
      user.unmap(nameAddress);
      return false;
   }

   // For example, 8 elements of 16 bytes need a buffer of 128 bytes.
   const uint64_t bytes = count.out.elementCount * size.out.elementSize;
   calls::storageMap_getRaw_In get{};
   get.nameAddress = nameAddress;
   get.nameSize = name.size();
   get.fieldId = kField;
   get.firstElement = 0;
   get.elementCount = count.out.elementCount;
   get.dataAddress = user.map(bytes);
   get.elementSize = size.out.elementSize;
   const auto read =
       call<calls::storageMap_getRaw_Out>(loader, session, calls::kCode_storageMap_getRaw, get);
   // The bytes are copied out of user memory before the buffer is unmapped; the printing and the
   // comparison below work on this copy.
   std::vector<uint8_t> field(bytes);
   user.read(get.dataAddress, field.data(), bytes);
   user.unmap(get.dataAddress);
   user.unmap(nameAddress);
   callLine("storageMap_getRaw", read.ioctl, read.status(),
            std::string(kFieldName) + " = " + elements(field));

   const uint64_t at = flashOffset(kMap) + kField;
   const std::vector<uint8_t> flash =
       board.flash().bytes(static_cast<uint32_t>(at), static_cast<uint32_t>(bytes));
   // Comparing the vectors covers their length as well as their contents. The flash side is read
   // from the board directly, without the driver, so it serves as an independent reference.
   const bool same = field == flash;
   line((same ? "equal to the board's calibration flash at " : "different from the flash at ") +
        hex(at) + (same ? " (the map level 11 loaded into the channel)" : ": " + elements(flash)));
   return checks.expect(read.status() == kSuccess && same, "the field differs from the flash") &&
          ok;
}

}  // namespace host
