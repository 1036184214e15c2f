// The generated storage-map classes as stated: sizes, versions, field counts, where the
// fields end, the layout rules every field follows, and the per-map edge cases.

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include <drevantCalibrationTools_StorageMaps/HeaderStorageMap.h>
#include <drevantCalibrationTools_StorageMaps/HeaderUtilityStorageMap.h>
#include <qv5917_driver_codegen/QuelvarStorageMaps.h>
#include <qvtest.h>

#include "MemoryWindow.h"

namespace storagemaps_test
{
namespace
{

using namespace qv5917_storagemaps;
using drevantcalibrationtools::HeaderStorageMap;
using storagemap::FieldInfo;

// Reported for an index or count past the end of a field, and also for text that doesn't fit its
// field together with the terminator.
constexpr int64_t kRange = -240015;
// Reported by raw calls whose element size differs from the size in the field record.
constexpr int64_t kSizeMismatch = -240025;
// Reported when the ID is not the offset at which a field starts, even if it lies inside one.
constexpr int64_t kUnknownField = -240035;
// Reported by a typed accessor used on a field of another type.
constexpr int64_t kWrongType = -240039;

// Sets what a class reports about itself beside what is stated by hand. The field records, their
// count and the size come from the class; statedFields, fieldsEnd and names are the independent
// expectations they are compared with.
struct ClassFacts
{
   const char* name;
   const FieldInfo* fields;
   uint64_t fieldCount;
   uint64_t size;
   const char* version;
   const char* oldest;
   uint64_t statedFields;
   uint64_t fieldsEnd;
   std::vector<std::string> names;
   // Ends with a null pointer instead of carrying a count.
   const char* const* registeredNames;
};

// Builds one entry from the class name and the stated values. The initializers are positional, so
// their order has to follow the members of ClassFacts. The trailing arguments are the names under
// which the class is registered, one or more.
#define FACTS(Class, fields, end, ...)                                                       \
   ClassFacts                                                                                \
   {                                                                                         \
      #Class, Class::getFieldInfos(), Class::kNumberOfFields, Class::kSize, Class::kVersion, \
          Class::kOldestCompatibleVersion, fields, end, {__VA_ARGS__},                       \
          Class::getStorageMapNames()                                                        \
   }

// The table is built on the first call and then shared, so the returned reference stays valid for
// the whole run.
const std::vector<ClassFacts>& facts()
{
   static const std::vector<ClassFacts> all = {
       FACTS(PoscStorageMap, 1, 0x8000, "Posc"),
       FACTS(ManufacturingStorageMap, 9, 0x35, "Manufacturing"),
       FACTS(HeaderStorageMap, 5, 0x42C, "Header"),
       FACTS(CalibrationStorageMap, 57, 0xFDC, "DefaultCalibrationChannel0",
             "FactoryCalibrationChannel0", "ExternalCalibrationChannel0",
             "SelfCalibrationChannel0"),
       FACTS(OpenCompensationStorageMap, 8, 0x2F00, "OpenCompensationChannel0"),
       FACTS(ShortCompensationStorageMap, 8, 0x2F00, "ShortCompensationChannel0"),
       FACTS(LoadCompensationStorageMap, 11, 0xBBA0, "LoadCompensationChannel0"),
       FACTS(LCRMeasurementFlatnessStorageMap, 28, 0x35304, "LCRMeasurementFlatnessChannel0"),
       FACTS(LCROpenLoopModeFlatnessStorageMap, 28, 0x15E4C, "LCROpenLoopModeFlatnessChannel0"),
       FACTS(LCRVoltageGainFlatnessStorageMap, 12, 0x9934,
             "LCRExternalCalibrationVoltageGainFlatnessChannel0",
             "LCRSelfCalibrationVoltageGainFlatnessChannel0"),
       FACTS(LCRFlipFlopResponseStorageMap, 7, 0x41B0, "LCRFlipFlopResponseChannel0"),
       FACTS(CustomCableCompensationStorageMap, 46, 0x15BE0, "CustomCableCompensationChannel0"),
       FACTS(RangeBasedOpenCompensationStorageMap, 9, 0x6294,
             "RangeBasedOpenCompensationChannel0"),
       FACTS(LCR1kOhmsImpedanceReferenceStorageMap, 11, 0xDDF4,
             "LCR1kOhmsImpedanceReferenceChannel0"),
       FACTS(LCRACCommonModeRejectionRatioStorageMap, 7, 0x2590,
             "LCRACCommonModeRejectionRatioChannel0"),
       FACTS(LowCurrentVoltageOffsetStorageMap, 6, 0x9C,
             "LowCurrentVoltageOffsetSelfCalibrationChannel0"),
   };
   return all;
}

TEST(StorageMapClasses, SizesVersionsFieldsAndNamesAsStated)
{
   // Sixteen classes serve the twenty maps: fourteen have one name each, the calibration class has
   // four and the voltage gain class two.
   ASSERT_EQ(facts().size(), 16u);
   for (const ClassFacts& c : facts())
   {
      SCOPED_TRACE(c.name);
      EXPECT_EQ(c.fieldCount, c.statedFields);
      // Relies on at least one field, since a count of zero would make the index wrap.
      const FieldInfo& last = c.fields[c.fieldCount - 1];
      // For the low-current map the last field starts at 0x6C and holds 3 elements of 16 bytes, so
      // the end is 0x6C + 0x30 = 0x9C.
      EXPECT_EQ(last.offset + last.count * last.stride, c.fieldsEnd);
      EXPECT_LE(c.fieldsEnd, c.size);
      std::vector<std::string> names;
      for (const char* const* n = c.registeredNames; *n != nullptr; ++n)
      {
         names.push_back(*n);
      }
      EXPECT_EQ(names, c.names);
      // Every field: ID = offset, stride = element size, no word-order flag, no gaps.
      uint64_t expected = 0;
      for (uint64_t i = 0; i < c.fieldCount; ++i)
      {
         const FieldInfo& f = c.fields[i];
         EXPECT_EQ(f.id, f.offset) << f.name;
         EXPECT_EQ(f.stride, f.elementSize) << f.name;
         EXPECT_FALSE(f.reverseWordOrder) << f.name;
         EXPECT_EQ(f.offset, expected) << f.name;
         // The next field must start exactly here. In the manufacturing map orderablePartNumber
         // starts at 0x12 and takes 32 bytes, so transformerPWMVal has to start at 0x32.
         expected = f.offset + f.count * f.stride;
      }
      // Every map but the POSC area starts with the checksum and the two versions.
      if (std::string(c.name) != "PoscStorageMap")
      {
         EXPECT_STREQ(c.fields[0].name, "checksum");
         EXPECT_EQ(c.fields[0].type, storagemap::kUInt32);
         EXPECT_STREQ(c.fields[1].name, "mapVersion");
         EXPECT_EQ(c.fields[1].offset, 4u);
         EXPECT_STREQ(c.fields[2].name, "oldestCompatibleMapVersion");
         EXPECT_EQ(c.fields[2].type, storagemap::kVersionWord);
      }
   }
}

// Field records of single fields, as the tables give them.
TEST(StorageMapClasses, SelectedFieldRecords)
{
   // One expected record. The type is given as the plain number found in the tables, not as a
   // named constant, so a renumbered constant would show up here.
   struct Case
   {
      const FieldInfo* fields;
      uint64_t fieldCount;
      const char* name;
      uint64_t offset;
      uint32_t type;
      uint64_t count;
      uint64_t elementSize;
   };
   // A text field counts as one element as wide as the whole field, as with comments: count 1,
   // size 1024. Some rows confirm each other: Frequency starts at 0x24 and takes 350 * 8 = 0xAF0
   // bytes, which gives 0xB14, the offset of Conductance.
   const Case cases[] = {
       {PoscStorageMap::getFieldInfos(), 1, "POSC", 0, 9, 32768, 1},
       {ManufacturingStorageMap::getFieldInfos(), 9, "orderablePartNumber", 0x12, 1, 1, 32},
       {ManufacturingStorageMap::getFieldInfos(), 9, "transformerPWMVal", 0x32, 14, 1, 2},
       {HeaderStorageMap::getFieldInfos(), 5, "comments", 0x2C, 1, 1, 1024},
       {CalibrationStorageMap::getFieldInfos(), 57, "PredictiveGain", 0x518, 0, 64, 16},
       {CalibrationStorageMap::getFieldInfos(), 57, "limitedCalibrationDetails", 0x9DC, 1, 1,
        1024},
       {CalibrationStorageMap::getFieldInfos(), 57, "CommonModeErrorCurrentOffset", 0xF5C, 0, 8,
        16},
       {LoadCompensationStorageMap::getFieldInfos(), 11, "Reserved", 0x9C60, 10, 1000, 8},
       {LCROpenLoopModeFlatnessStorageMap::getFieldInfos(), 28,
        "DCVgndControllerCalibratedZeroValue", 0x15E34, 0, 1, 16},
       {CustomCableCompensationStorageMap::getFieldInfos(), 46, "reservedMetaData", 0x3C, 12, 49,
        4},
       {RangeBasedOpenCompensationStorageMap::getFieldInfos(), 9, "Conductance", 0xB14, 10, 1400,
        8},
       {RangeBasedOpenCompensationStorageMap::getFieldInfos(), 9, "Frequency", 0x24, 10, 350, 8},
       {LowCurrentVoltageOffsetStorageMap::getFieldInfos(), 6, "PrecisionAdcVgndOffset", 0x6C, 0,
        3, 16},
   };
   for (const Case& c : cases)
   {
      const FieldInfo* found = nullptr;
      for (uint64_t i = 0; i < c.fieldCount; ++i)
      {
         // Compares the characters, not the pointers, as the two strings come from different
         // places.
         if (std::string(c.fields[i].name) == c.name)
         {
            found = &c.fields[i];
         }
      }
      // Has to be an assertion that stops the test, because the lines below dereference the
      // pointer.
      ASSERT_NE(found, nullptr) << c.name;
      EXPECT_EQ(found->offset, c.offset) << c.name;
      EXPECT_EQ(found->type, c.type) << c.name;
      EXPECT_EQ(found->count, c.count) << c.name;
      EXPECT_EQ(found->elementSize, c.elementSize) << c.name;
   }
}

// Maps are built straight on the window, without a set or a dispatcher, at the base addresses they
// have on the board. Their constructors report into built, which keeps that status apart from
// those of the operations under test.
class MapEdgeTest : public qvtest::KernelHeapTest
{
protected:
   MemoryWindow window{0x100000};
   tStatus built;
};

// Every element operation below: {map, field, first index, count, element size} and the code.
TEST_F(MapEdgeTest, RawRangesAndSizesPerMap)
{
   PoscStorageMap posc(0x0, &window, built);
   CalibrationStorageMap calibration(0xA000, &window, built);
   OpenCompensationStorageMap open(0xE000, &window, built);
   LoadCompensationStorageMap load(0x14000, &window, built);
   LCRMeasurementFlatnessStorageMap flatness(0x36000, &window, built);
   CustomCableCompensationStorageMap cable(0x20000, &window, built);
   struct Case
   {
      const char* what;
      storagemap::StorageMapInterface* map;
      uint32_t field;
      uint64_t first;
      uint64_t count;
      uint64_t elementSize;
      int64_t expected;
   };
   // Limits are tried in pairs, the last valid access and the first invalid one. The flatness gain
   // has 7200 elements, so index 7199 passes and 7200 doesn't. POSC field 1 is unknown although
   // byte 1 exists, because the only field there has ID 0.
   const Case cases[] = {
       {"POSC last byte", &posc, 0, 0x7FFF, 1, 1, 0},
       {"POSC past the end", &posc, 0, 0x8000, 1, 1, kRange},
       {"POSC field 1", &posc, 1, 0, 1, 1, kUnknownField},
       {"temperature as float64", &calibration, 0xC, 0, 1, 8, 0},
       {"open frequencies, all 500", &open, 0x20, 0, 500, 8, 0},
       {"open frequencies, 501", &open, 0x20, 0, 501, 8, kRange},
       {"open frequencies, element size 4", &open, 0x20, 0, 1, 4, kSizeMismatch},
       {"load reserved, last", &load, 0x9C60, 999, 1, 8, 0},
       {"flatness gain, last", &flatness, 0x1914, 7199, 1, 8, 0},
       {"flatness gain, past", &flatness, 0x1914, 7200, 1, 8, kRange},
       {"cable length as float64", &cable, 0x34, 0, 1, 8, 0},
   };
   // Holds the largest accepted transfer, 500 elements of 8 bytes. The case with 501 would need
   // 4008 bytes, so it depends on being refused before the buffer is touched. The value 0x5A
   // differs from the erased 0xFF, which makes written bytes visible.
   std::vector<uint8_t> buffer(4000, 0x5A);
   for (const Case& c : cases)
   {
      // Each call gets its own status, so the code compared belongs to that call alone.
      tStatus setStatus;
      c.map->setRaw(c.field, c.first, c.count, buffer.data(), c.elementSize, setStatus);
      EXPECT_EQ(setStatus.getCode(), c.expected) << c.what;
      tStatus getStatus;
      c.map->getRaw(c.field, c.first, c.count, buffer.data(), c.elementSize, getStatus);
      EXPECT_EQ(getStatus.getCode(), c.expected) << c.what;
   }
   EXPECT_EQ(window.soft[0x7FFF], 0x5A);
   // First byte after the POSC area. It is still erased, so the refused write at index 0x8000 did
   // not spill into the next map.
   EXPECT_EQ(window.soft[0x8000], 0xFF);
   EXPECT_EQ(window.soft[0xE000 + 0x20 + 3999], 0x5A);
   // First byte after the 500 frequencies. The call with 501 elements must be refused as a whole,
   // not cut short or written in part.
   EXPECT_EQ(window.soft[0xE000 + 0x20 + 4000], 0xFF);

   tStatus status;
   EXPECT_EQ(flatness.getElementCount(0x3467C, status), 400u);
   EXPECT_EQ(flatness.getElementSize(0x3467C, status), 8u);
   EXPECT_TRUE(status.isSuccess());
   // An unknown field gives a count of zero as well as the error, so a loop over that count does
   // nothing.
   EXPECT_EQ(flatness.getElementCount(1, status), 0u);
   EXPECT_EQ(status.getCode(), kUnknownField);
   // A new status is needed because the previous one already holds the error of the count query.
   tStatus sizeStatus;
   EXPECT_EQ(flatness.getElementSize(1, sizeStatus), 0u);
   EXPECT_EQ(sizeStatus.getCode(), kUnknownField);
}

// Covers the accessors that fix the type of a field. They have to apply the index limits of the
// raw calls and add two rules of their own: text needs room for its terminator, and the type must
// match the field.
TEST_F(MapEdgeTest, TypedAccessorsPerMap)
{
   ManufacturingStorageMap manufacturing(0x8000, &window, built);
   CalibrationStorageMap calibration(0xA000, &window, built);
   CustomCableCompensationStorageMap cable(0x20000, &window, built);
   LowCurrentVoltageOffsetStorageMap lowCurrent(0x9C000, &window, built);
   HeaderStorageMap header(0x9000, &window, built);

   // An erased flash reads all ones.
   tStatus status;
   EXPECT_EQ(manufacturing.getBoardSerialNumber(status), 0xFFFFFFFFu);
   EXPECT_EQ(manufacturing.getMapVersion(status), 0xFFFFFFFFu);
   EXPECT_EQ(manufacturing.getOldestCompatibleMapVersion(status), 0xFFFFFFFFu);
   // An erased map has no valid checksum, but that is an answer and not an error: the status stays
   // good, as the check after this one shows.
   EXPECT_FALSE(manufacturing.isChecksumValid(status));
   EXPECT_TRUE(status.isSuccess());

   struct Case
   {
      const char* what;
      std::function<void(tStatus&)> run;
      int64_t expected;
   };
   // The lambdas capture this string by reference and reuse it, so it has to outlive the table of
   // cases. Each one assigns its own text before use.
   storagemap::String longText;
   // An index is valid below the element count: 7 of 8 current gains, 63 of 64 predictive gains,
   // 48 of 49 reserved words. For text the limit is the field size less one: 1023 characters in
   // 1024 bytes and 31 in 32.
   const Case cases[] = {
       {"current gain 7", [&](tStatus& s) { calibration.setHighSpeedAdcCurrentGain({1, 0}, 7, s); },
        0},
       {"current gain 8", [&](tStatus& s) { calibration.setHighSpeedAdcCurrentGain({1, 0}, 8, s); },
        kRange},
       {"predictive gain 63", [&](tStatus& s) { calibration.setPredictiveGain({2, 0}, 63, s); },
        0},
       {"predictive gain 64", [&](tStatus& s) { calibration.setPredictiveGain({2, 0}, 64, s); },
        kRange},
       {"details of 1023", [&](tStatus& s)
        {
           longText.assign(std::string(1023, 'd').c_str(), s);
           calibration.setLimitedCalibrationDetails(longText, s);
        },
        0},
       {"details of 1024", [&](tStatus& s)
        {
           longText.assign(std::string(1024, 'd').c_str(), s);
           calibration.setLimitedCalibrationDetails(longText, s);
        },
        kRange},
       {"part number of 31", [&](tStatus& s)
        {
           longText.assign(std::string(31, 'p').c_str(), s);
           manufacturing.setOrderablePartNumber(longText, s);
        },
        0},
       {"part number of 32", [&](tStatus& s)
        {
           longText.assign(std::string(32, 'p').c_str(), s);
           manufacturing.setOrderablePartNumber(longText, s);
        },
        kRange},
       {"reserved word 48", [&](tStatus& s) { cable.getReservedMetaData(48, s); }, 0},
       {"reserved word 49", [&](tStatus& s) { cable.getReservedMetaData(49, s); }, kRange},
       {"cable length as u32", [&](tStatus& s)
        {
           const uint32_t v = 1;
           // The caller gives no element size here, so the call is judged by the type of the field
           // and fails with kWrongType, not with kSizeMismatch.
           cable.setUInt32(CustomCableCompensationStorageMap::kElectricalCableLength, 0, 1, &v, s);
        },
        kWrongType},
       {"low-current offset 3", [&](tStatus& s) { lowCurrent.getPrecisionAdcVgndOffset(3, s); },
        kRange},
   };
   for (const Case& c : cases)
   {
      tStatus caseStatus;
      c.run(caseStatus);
      EXPECT_EQ(caseStatus.getCode(), c.expected) << c.what;
   }
   // Offset 1022 holds the last of the 1023 accepted characters and 1023 the terminator. The
   // longer text came later and would have put a letter there, so the refused call changed
   // nothing.
   EXPECT_EQ(window.soft[0xA000 + 0x9DC + 1022], 'd');
   EXPECT_EQ(window.soft[0xA000 + 0x9DC + 1023], 0);

   // Element 2 of the virtual-ground offsets is the 16 bytes at map offset 0x8C.
   lowCurrent.setPrecisionAdcVgndOffset({0x1111, 0x2222}, 2, status);
   EXPECT_EQ(window.at<uint64_t>(0x9C000 + 0x8C), 0x1111u);
   // A fixed-point value takes two consecutive 8-byte words, the first argument at the lower
   // offset, so the second word follows at 0x8C + 8 = 0x94.
   EXPECT_EQ(window.at<uint64_t>(0x9C000 + 0x94), 0x2222u);
   EXPECT_EQ(lowCurrent.getPrecisionAdcVgndOffset(2, status), storagemap::FixedPoint(0x1111, 0x2222));

   // The header adapter forwards to the header map.
   drevantcalibrationtools::HeaderUtilityStorageMap utility(&header);
   storagemap::String password("secret", status);
   utility.setPassword(password, status);
   storagemap::String back;
   // Written through the adapter and read back through the map itself, which shows that both work
   // on the same storage.
   header.getPassword(back, status);
   // The text is built from start and length, so the comparison doesn't depend on a terminator.
   EXPECT_EQ(std::string(back.begin(), back.length()), "secret");
   utility.flush(true, status);
   // The checksum was still erased until the flush through the adapter, so a valid one shows that
   // the call reached the header map.
   EXPECT_TRUE(header.isChecksumValid(status));
   EXPECT_TRUE(status.isSuccess());
}

}  // namespace
}  // namespace storagemaps_test
