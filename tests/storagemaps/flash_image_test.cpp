// The simulated board's flash images, read through the driver's own maps: erased except the
// formatted maps, valid checksums and versions, the manufacturing data, calibration values
// the calibration loader converts, and the profiles.

#include <gtest/gtest.h>
#include <zlib.h>

#include <cstring>
#include <string>

#include <qvtest.h>

#include "FlashMaps.h"

namespace storagemaps_test
{
namespace
{

using qvsim::FlashProfile;
using storagemap::FixedPoint;

// Joins the two 64-bit halves into one signed value that plain comparisons can order. The shift is
// done unsigned and the sign appears only in the last cast: high 1 with low 5 gives 2^64 + 5,
// while all ones in both halves gives -1.
__int128 raw(const FixedPoint& v)
{
   return static_cast<__int128>((static_cast<unsigned __int128>(v.high) << 64) | v.low);
}

// Two to the power n. The 1 is widened before the shift because shifting an int by 57 or more
// would be undefined; n has to stay below 127 for a positive result.
__int128 power(int n)
{
   return static_cast<__int128>(1) << n;
}

// Checks a map with zlib alone, independently of the driver's checksum code. The size includes the
// leading checksum word, which is left out of the sum: a map of 0x1000 bytes is summed over 0xFFC.
// A size below 4 would wrap.
bool crcValid(const std::vector<uint8_t>& image, uint64_t offset, uint64_t size)
{
   uint32_t stored;
   std::memcpy(&stored, image.data() + offset, 4);
   return stored == static_cast<uint32_t>(crc32(0, image.data() + offset + 4,
                                                static_cast<uInt>(size - 4)));
}

class FlashImageTest : public qvtest::KernelHeapTest
{
};

TEST_F(FlashImageTest, DefaultImageIsErasedExceptTheFormattedMaps)
{
   const std::vector<uint8_t> image = qvsim::defaultFlashImage();
   ASSERT_EQ(image.size(), 0x100000u);
   FlashMaps flash(image);
   // Outlives the loop: after the last map it marks where the mapped area stops, which relies on
   // the layout being listed in ascending order.
   uint64_t end = 0;
   for (const qvsim::FlashMapLayout& m : qvsim::flashMapLayout())
   {
      SCOPED_TRACE(m.name);
      storagemap::StorageMapCommon& map = flash.map(m.name);
      EXPECT_EQ(map.getBase(), m.offset);
      end = m.offset + m.size;
      if (!m.hasChecksum)
      {
         // A map without a checksum is left unformatted, so every one of its bytes must be 0xFF
         // and there are no version words to read.
         EXPECT_EQ(std::count(image.begin() + m.offset, image.begin() + end, 0xFF),
                   static_cast<long>(m.size));
         continue;
      }
      // The same record is judged twice, by zlib on the raw image and by the driver through the
      // window, so both must agree on the algorithm and on the bytes covered.
      EXPECT_TRUE(crcValid(image, m.offset, m.size));
      tStatus status;
      EXPECT_TRUE(map.isChecksumValid(status));
      uint32_t words[2] = {};
      map.getVersionWord(storagemap::kMapVersionFieldId, 0, 1, &words[0], status);
      map.getVersionWord(storagemap::kOldestCompatibleMapVersionFieldId, 0, 1, &words[1], status);
      // Dropping the first six characters of a version such as 1.0.0d4 leaves the build number 4,
      // and the stored word must then be 0x01000004. This works only while the version text starts
      // with a six-character prefix that stands for 1 in the top byte.
      EXPECT_EQ(words[0], (1u << 24) | std::stoul(std::string(map.getVersion()).substr(6)));
      EXPECT_EQ(words[1],
                (1u << 24) | std::stoul(std::string(map.getOldestCompatibleVersion()).substr(6)));
      // Counts of valid points are 0; the bytes behind the last field stay erased.
      const storagemap::FieldInfo* fields = nullptr;
      // Fields are found by trying every id below the map's size. Most tries may fail, so each
      // gets its own status: an error kept from one id would make the following lookups return
      // null too.
      for (uint32_t id = 0; id < m.size; ++id)
      {
         tStatus probe;
         const storagemap::FieldInfo* f = map.getFieldInfo(id, probe);
         if (f == nullptr)
         {
            continue;
         }
         // Keeps the hit with the highest id, which is taken below as the field stored last; that
         // needs ids to rise with offsets.
         fields = f;
         if (std::string(f->name).rfind("numberOfValid", 0) == 0)
         {
            // Starts at 1 so that a read that stores nothing cannot pass for a count of 0.
            uint32_t count = 1;
            map.getUInt32(f->id, 0, 1, &count, status);
            EXPECT_EQ(count, 0u) << f->name;
         }
      }
      ASSERT_NE(fields, nullptr);
      // First byte behind the last field, counted in strides: an offset of 0x44 with 3 elements of
      // stride 4 ends at 0x50.
      const uint64_t fieldsEnd = m.offset + fields->offset + fields->count * fields->stride;
      EXPECT_EQ(std::count(image.begin() + fieldsEnd, image.begin() + end, 0xFF),
                static_cast<long>(end - fieldsEnd));
      EXPECT_TRUE(status.isSuccess());
   }
   EXPECT_EQ(end, 0xB5000u);
   // Behind the last map the remaining 0x4B000 bytes of the 1 MiB image must be erased.
   EXPECT_EQ(std::count(image.begin() + end, image.end(), 0xFF), static_cast<long>(0x100000 - end));
}

TEST_F(FlashImageTest, ManufacturingDataOfARevisionThreeBoard)
{
   FlashMaps flash(qvsim::defaultFlashImage());
   auto& manufacturing = flash.maps->getManufacturing();
   tStatus status;
   EXPECT_EQ(manufacturing.getBoardRevision(status), 3);
   EXPECT_EQ(manufacturing.getOldestCompatibleBoardRevision(status), 3);
   EXPECT_EQ(manufacturing.getBoardSerialNumber(status), 0x01234567u);
   EXPECT_EQ(manufacturing.getMapVersion(status), 0x01000004u);
   EXPECT_EQ(manufacturing.getOldestCompatibleMapVersion(status), 0x01000003u);
   storagemap::String part;
   manufacturing.getOrderablePartNumber(part, status);
   // The field holds 32 bytes including a NUL, so 31 characters is the longest part number. A
   // field without a NUL reads as empty and fails the lower bound.
   EXPECT_GT(part.length(), 0u);
   EXPECT_LT(part.length(), 32u);
   EXPECT_TRUE(status.isSuccess());
}

// Every value the calibration loader converts lies inside its conversion's range, also after
// the division by the full-scale voltage; self and default differ in each.
TEST_F(FlashImageTest, CalibrationValuesLieInsideTheLoadersRanges)
{
   FlashMaps flash(qvsim::defaultFlashImage());
   struct Range
   {
      const char* field;
      __int128 low;   // inclusive
      __int128 high;  // exclusive
   };
   // Bounds in the units of raw(), shared by the fields with the same range. With the low end
   // included and the high end excluded, a gain of exactly -2^57 passes and one of 2^57 fails.
   const __int128 a = power(57), b = power(61), c = power(64), d = power(67), e = power(60);
   const Range ranges[] = {
       {"ModulatorChargeBalanceOffsets", 0, power(78)},
       {"HighSpeedAdcDcVoltageGain", -d, d},       {"HighSpeedAdcDcVoltageOffset", -e, e},
       {"HighSpeedAdcAcVoltageGain", -d, d},       {"HighSpeedAdcAcVoltageOffset", -e, e},
       {"HighSpeedAdcVgndGain", -d, d},            {"HighSpeedAdcVgndOffset", -e, e},
       {"HighSpeedAdcCurrentGain", -d, d},         {"HighSpeedAdcCurrentOffset", -e, e},
       {"PrecisionAdcVoltageLosGain", -a, a},      {"PrecisionAdcVoltageLosAcGain", -a, a},
       {"PrecisionAdcVoltageLosOffset", -b, b},    {"PrecisionAdcVoltageHisGain", -a, a},
       {"PrecisionAdcVoltageHisAcGain", -a, a},    {"PrecisionAdcVoltageHisOffset", -b, b},
       {"PrecisionAdcCurrentGain", -a, a},         {"PrecisionAdcCurrentAcGain", -a, a},
       {"PrecisionAdcCurrentOffset", -b, b},       {"PrecisionAdcVgndGain", -a, a},
       {"PrecisionAdcVgndAcGain", -a, a},          {"PrecisionAdcVgndOffset", -b, b},
       {"PrecisionAdcAuxGain", -a, a},             {"PrecisionAdcAuxAcGain", -a, a},
       {"PrecisionAdcAuxOffset", -b, b},           {"CommonModeErrorCurrentGain", -c, c},
   };
   const auto& fields = qv5917_storagemaps::CalibrationStorageMap::getFieldInfos();
   // Returns the table entry for a name, or null for an unknown one, which the caller asserts on
   // before using it. The cast gives both returns the same type, as the lambda's deduced result
   // requires.
   auto idOf = [&](const char* name)
   {
      for (uint64_t i = 0; i < qv5917_storagemaps::CalibrationStorageMap::kNumberOfFields; ++i)
      {
         if (std::string(fields[i].name) == name)
         {
            return &fields[i];
         }
      }
      return static_cast<const storagemap::FieldInfo*>(nullptr);
   };
   for (const Range& r : ranges)
   {
      const storagemap::FieldInfo* f = idOf(r.field);
      ASSERT_NE(f, nullptr) << r.field;
      // Every element of the field is checked in all four calibration maps, not just in the one a
      // loader would pick.
      for (uint32_t m = 0; m < 4; ++m)
      {
         for (uint64_t k = 0; k < f->count; ++k)
         {
            FixedPoint value;
            tStatus status;
            flash.calibration.getMap(m)->getFixedPoint(f->id, k, 1, &value, status);
            ASSERT_TRUE(status.isSuccess());
            EXPECT_GE(raw(value), r.low) << r.field << " map " << m << " [" << k << "]";
            EXPECT_LT(raw(value), r.high) << r.field << " map " << m << " [" << k << "]";
         }
      }
      FixedPoint self, fallback;
      tStatus status;
      flash.calibration.selfCalibration->getFixedPoint(f->id, 0, 1, &self, status);
      flash.calibration.defaultCalibration->getFixedPoint(f->id, 0, 1, &fallback, status);
      EXPECT_NE(self, fallback) << r.field;
   }
   // The open-loop map's calibrated zeros and the low-current offsets.
   tStatus status;
   auto& openLoop = flash.maps->getLCROpenLoopModeFlatnessChannel0();
   const __int128 mainZero = raw(openLoop.getDCMainControllerCalibratedZeroValue(status));
   const __int128 vgndZero = raw(openLoop.getDCVgndControllerCalibratedZeroValue(status));
   EXPECT_GT(mainZero, 0);
   // The sum is formed in 128 bits, so it cannot wrap at the 2^64 limit it is compared with; the
   // division by 9 truncates toward zero.
   EXPECT_LT(mainZero + vgndZero / 9, c);
   const __int128 lowCurrent =
       raw(flash.maps->getLowCurrentVoltageOffsetSelfCalibrationChannel0()
               .getPrecisionAdcVgndOffset(0, status));
   EXPECT_GT(lowCurrent, 0);
   EXPECT_LT(lowCurrent, b);
   EXPECT_TRUE(status.isSuccess());
}

TEST_F(FlashImageTest, ProfilesDifferFromTheDefaultOnlyInTheirMap)
{
   const std::vector<uint8_t> image = qvsim::defaultFlashImage();
   const std::vector<uint8_t> erased = qvsim::flashImage(FlashProfile::kErased);
   EXPECT_EQ(std::count(erased.begin(), erased.end(), 0xFF), 0x100000);
   for (FlashProfile profile :
        {FlashProfile::kCorruptMap, FlashProfile::kVersionOutOfRange,
         FlashProfile::kBoardRevision2, FlashProfile::kBoardRevision4,
         FlashProfile::kBoardRevision255, FlashProfile::kCorruptManufacturing,
         FlashProfile::kCalibrationValueOutOfRange})
   {
      // These two profiles change content but keep the old checksum, so the CRC must fail. The
      // others store a matching checksum, so only the content itself can be rejected.
      const bool checksumKept =
          profile == FlashProfile::kCorruptMap || profile == FlashProfile::kCorruptManufacturing;
      const std::string name = qvsim::flashProfileMap(profile);
      const std::vector<uint8_t> variant = qvsim::flashImage(profile);
      for (const qvsim::FlashMapLayout& m : qvsim::flashMapLayout())
      {
         const bool same = std::equal(image.begin() + m.offset, image.begin() + m.offset + m.size,
                                      variant.begin() + m.offset);
         // Equality is expected for every map except the named one, so a profile that leaves its
         // own map unchanged fails as surely as one that touches another map.
         EXPECT_EQ(same, m.name != name) << m.name;
         if (m.name == name)
         {
            EXPECT_EQ(crcValid(variant, m.offset, m.size), !checksumKept) << m.name;
         }
      }
   }
   // An empty name matches no map, and the loop above would then expect no difference anywhere;
   // the corrupt profile must therefore name one, while the default names none.
   EXPECT_NE(qvsim::flashProfileMap(FlashProfile::kCorruptMap), "");
   EXPECT_EQ(qvsim::flashProfileMap(FlashProfile::kDefault), "");
}

}  // namespace
}  // namespace storagemaps_test
