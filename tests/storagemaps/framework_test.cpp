// The storage-map framework over a memory window: the checks and their order, element
// addressing, strings, raw access, byte and word order, the checksum, flush and refresh.

#include <gtest/gtest.h>
#include <zlib.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <thread>
#include <string>

#include <drevantCalibrationTools_StorageMaps/HeaderStorageMap.h>
#include <qv5917_driver_codegen/CalibrationStorageMap.h>
#include <qv5917_driver_codegen/ManufacturingStorageMap.h>
#include <qv5917_driver_codegen/PoscStorageMap.h>
#include <qvtest.h>
#include <storageMapGenerator/StorageMapCommon.h>

#include "MemoryWindow.h"

namespace storagemaps_test
{
namespace
{

using storagemap::FieldInfo;
using storagemap::String;

constexpr int64_t kRange = -240015;
constexpr int64_t kSizeMismatch = -240025;
constexpr int64_t kNull = -240031;
constexpr int64_t kUnknownField = -240035;
constexpr int64_t kWrongType = -240039;
constexpr int64_t kNoChecksum = -240044;
constexpr int64_t kChecksumWrite = -240045;

// A small map with what the board's maps do not use: a string array, a word-order flag, a
// stride wider than the element, and (by choice) byte order 1.
const FieldInfo kTestFields[] = {
    {"checksum", 0x0, 0x0, 1, 4, storagemap::kUInt32, 4, false},
    {"mapVersion", 0x4, 0x4, 1, 4, storagemap::kVersionWord, 4, false},
    {"oldestCompatibleMapVersion", 0x8, 0x8, 1, 4, storagemap::kVersionWord, 4, false},
    {"names", 0xC, 0xC, 3, 8, storagemap::kString, 8, false},
    {"words", 0x24, 0x24, 2, 16, storagemap::kFixedPoint, 16, true},
    {"spaced", 0x44, 0x44, 3, 4, storagemap::kUInt16, 2, false},
};

class TestMap : public storagemap::StorageMapCommon
{
public:
   TestMap(uint64_t base, devicewindow::DeviceWindow* window, uint32_t byteOrder)
       : storagemap::StorageMapCommon("1.0.0d1", "1.0.0d0", byteOrder, base, 0x60, &_checksum,
                                      &kTestFields[0], window)
   {
   }
   const FieldInfo* getFieldInfo(uint32_t fieldId, tStatus& status) override
   {
      QV_RETURN_VALUE_IF_FATAL(status, nullptr);
      for (const FieldInfo& f : kTestFields)
      {
         if (f.id == fieldId)
         {
            return &f;
         }
      }
      QV_SET_STATUS(status, kUnknownField);
      return nullptr;
   }

private:
   storagemap::CRC32Checksum _checksum;
};

// A driver string holding a copy of s.
struct Text
{
   explicit Text(const std::string& s) : value(s.c_str(), status) {}
   tStatus status;
   String value;
};

std::string str(const String& s)
{
   return std::string(s.begin(), s.begin() + s.length());
}

uint32_t zlibCrc(const MemoryWindow& window, uint64_t base, uint64_t size)
{
   return static_cast<uint32_t>(crc32(0, window.soft.data() + base + 4,
                                      static_cast<uInt>(size - 4)));
}

class FrameworkTest : public qvtest::KernelHeapTest
{
protected:
   MemoryWindow window{0x20000};
};

using Calibration = qv5917_storagemaps::CalibrationStorageMap;
using Manufacturing = qv5917_storagemaps::ManufacturingStorageMap;

TEST_F(FrameworkTest, TypedAccessChecksInOrderAndChangeNothing)
{
   tStatus built;
   Calibration map(0xA000, &window, built);
   const int16_t values[2] = {1, 2};
   struct Case
   {
      const char* what;
      uint32_t fieldId;
      uint64_t first;
      uint64_t count;
      bool nullValues;
      int64_t setCode;
      int64_t getCode;
   };
   const Case cases[] = {
       {"unknown field before a null pointer", 0x3, 0, 1, true, kUnknownField, kUnknownField},
       {"null pointer before the range", Calibration::kChecksum, 5, 1, true, kNull, kNull},
       {"range before the checksum", Calibration::kChecksum, 1, 1, false, kRange, kRange},
       {"checksum before the type", Calibration::kChecksum, 0, 1, false, kChecksumWrite,
        kWrongType},
       {"type", Calibration::kPredictiveGain, 0, 1, false, kWrongType, kWrongType},
       {"first index equal to the count, count 0", Calibration::kHighSpeedAdcDcVoltageSaturationHigh,
        3, 0, false, kRange, kRange},
       {"count past the end", Calibration::kHighSpeedAdcDcVoltageSaturationHigh, 2, 2, false,
        kRange, kRange},
       {"count that would wrap", Calibration::kHighSpeedAdcDcVoltageSaturationHigh, 1, UINT64_MAX,
        false, kRange, kRange},
   };
   for (const Case& c : cases)
   {
      tStatus setStatus;
      map.setInt16(c.fieldId, c.first, c.count, c.nullValues ? nullptr : values, setStatus);
      EXPECT_EQ(setStatus.getCode(), c.setCode) << c.what;
      int16_t out[2] = {7, 7};
      tStatus getStatus;
      map.getInt16(c.fieldId, c.first, c.count, c.nullValues ? nullptr : out, getStatus);
      EXPECT_EQ(getStatus.getCode(), c.getCode) << c.what;
      EXPECT_EQ(out[0], 7) << c.what;
   }
   EXPECT_TRUE(window.log.empty());

   // Count 0 below the count succeeds and moves nothing; a fatal status changes nothing.
   tStatus status;
   map.setInt16(Calibration::kHighSpeedAdcDcVoltageSaturationHigh, 2, 0, values, status);
   EXPECT_TRUE(status.isSuccess());
   EXPECT_TRUE(window.log.empty());
   tStatus fatal;
   QV_SET_STATUS(fatal, -52005);
   map.setInt16(Calibration::kHighSpeedAdcDcVoltageSaturationHigh, 0, 1, values, fatal);
   EXPECT_EQ(map.getElementCount(Calibration::kPredictiveGain, fatal), 0u);
   EXPECT_EQ(map.getFieldInfo(Calibration::kPredictiveGain, fatal), nullptr);
   EXPECT_EQ(fatal.getCode(), -52005);
   EXPECT_TRUE(window.log.empty());
}

TEST_F(FrameworkTest, ElementsLiveAtBasePlusOffsetPlusIndexTimesStride)
{
   tStatus status;
   Calibration map(0xA000, &window, status);
   const int16_t limits[2] = {-2, 0x1234};
   map.setInt16(Calibration::kPrecisionAdcCurrentSaturationHigh, 6, 2, limits, status);
   EXPECT_EQ(window.at<int16_t>(0xA000 + 0x4B0 + 12), -2);
   EXPECT_EQ(window.at<int16_t>(0xA000 + 0x4B0 + 14), 0x1234);
   EXPECT_EQ(window.log, (std::vector<MemoryWindow::Call>{{'s', 0xA000 + 0x4B0 + 12, 4, false}}));

   const storagemap::FixedPoint gain(0x1122334455667788ull, 0x0102030405060708ull);
   map.setHighSpeedAdcCurrentGain(gain, 7, status);
   EXPECT_EQ(window.at<uint64_t>(0xA000 + 0x1B8 + 7 * 16), 0x1122334455667788ull);
   EXPECT_EQ(window.at<uint64_t>(0xA000 + 0x1B8 + 7 * 16 + 8), 0x0102030405060708ull);
   EXPECT_EQ(map.getHighSpeedAdcCurrentGain(7, status), gain);
   EXPECT_TRUE(status.isSuccess());
   // Index 8 is past the eight elements: nothing written, the getter answers zero.
   map.setHighSpeedAdcCurrentGain(gain, 8, status);
   EXPECT_EQ(status.getCode(), kRange);
   EXPECT_EQ(map.getHighSpeedAdcCurrentGain(7, status), storagemap::FixedPoint());
}

TEST_F(FrameworkTest, RawAccessChecksTheElementSizeAndNotTheType)
{
   tStatus status;
   Calibration map(0xA000, &window, status);
   const double temperature = 25.5;
   map.setRaw(Calibration::kTemperature, 0, 1, &temperature, 8, status);
   EXPECT_TRUE(status.isSuccess());
   EXPECT_EQ(window.at<double>(0xA00C), 25.5);
   double back = 0;
   map.getRaw(Calibration::kTemperature, 0, 1, &back, 8, status);
   EXPECT_EQ(back, 25.5);

   struct Case
   {
      const char* what;
      uint32_t fieldId;
      uint64_t first;
      uint64_t elementSize;
      int64_t setCode;
      int64_t getCode;
   };
   const Case cases[] = {
       {"element size 4 on a float64", Calibration::kTemperature, 0, 4, kSizeMismatch,
        kSizeMismatch},
       {"range before the size", Calibration::kTemperature, 1, 4, kRange, kRange},
       {"size before the checksum", Calibration::kChecksum, 0, 8, kSizeMismatch, kSizeMismatch},
       {"checksum", Calibration::kChecksum, 0, 4, kChecksumWrite, 0},
       {"unknown field", 0x1, 0, 4, kUnknownField, kUnknownField},
   };
   for (const Case& c : cases)
   {
      uint8_t bytes[8] = {};
      tStatus setStatus;
      map.setRaw(c.fieldId, c.first, 1, bytes, c.elementSize, setStatus);
      EXPECT_EQ(setStatus.getCode(), c.setCode) << c.what;
      tStatus getStatus;
      map.getRaw(c.fieldId, c.first, 1, bytes, c.elementSize, getStatus);
      EXPECT_EQ(getStatus.getCode(), c.getCode) << c.what;
   }
   tStatus nullStatus;
   map.getRaw(Calibration::kTemperature, 0, 0, nullptr, 8, nullStatus);
   EXPECT_EQ(nullStatus.getCode(), kNull);
}

TEST_F(FrameworkTest, StringsArePaddedWithNulAndReadUpToTheFirstNul)
{
   tStatus status;
   Manufacturing map(0x8000, &window, status);
   const uint64_t part = 0x8000 + Manufacturing::kOrderablePartNumber;
   map.setOrderablePartNumber(Text(std::string(31, 'p')).value, status);
   EXPECT_TRUE(status.isSuccess());
   EXPECT_EQ(window.soft[part + 30], 'p');
   EXPECT_EQ(window.soft[part + 31], 0);
   EXPECT_EQ(window.soft[part + 32], 0xFF) << "the next field is untouched";
   map.setOrderablePartNumber(Text("ab").value, status);
   EXPECT_EQ(std::vector<uint8_t>(window.soft.begin() + part, window.soft.begin() + part + 32),
             std::vector<uint8_t>({'a', 'b', 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
                                   0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}));
   String read;
   map.getOrderablePartNumber(read, status);
   EXPECT_EQ(str(read), "ab");

   tStatus tooLong;
   map.setOrderablePartNumber(Text(std::string(32, 'q')).value, tooLong);
   EXPECT_EQ(tooLong.getCode(), kRange);
   EXPECT_EQ(window.soft[part], 'a');

   // No NUL inside the element, or a NUL first: an empty string.
   std::memset(window.soft.data() + part, 'x', 32);
   map.getOrderablePartNumber(read, status);
   EXPECT_EQ(str(read), "");
   window.soft[part] = 0;
   read.assign("keep", status);
   map.getOrderablePartNumber(read, status);
   EXPECT_EQ(str(read), "");
   EXPECT_TRUE(status.isSuccess());

   // A failed read leaves the caller's string as it was.
   read.assign("keep", status);
   window.failKind = 'g';
   window.failWith = -52006;
   tStatus failed;
   map.getOrderablePartNumber(read, failed);
   EXPECT_EQ(failed.getCode(), -52006);
   EXPECT_EQ(str(read), "keep");
}

TEST_F(FrameworkTest, StringArraysStopAtTheFirstStringThatDoesNotFit)
{
   TestMap map(0x100, &window, 0);
   tStatus status;
   String strings[3];
   strings[0].assign("seven77", status);
   strings[1].assign("eight888", status);
   strings[2].assign("x", status);
   map.setString(0xC, 0, 3, strings, status);
   EXPECT_EQ(status.getCode(), kRange);
   EXPECT_EQ(std::string(reinterpret_cast<const char*>(window.soft.data() + 0x10C)), "seven77");
   EXPECT_EQ(window.soft[0x114], 0xFF) << "the second string is not written";
}

TEST_F(FrameworkTest, WordOrderStrideAndByteOrder)
{
   tStatus status;
   TestMap plain(0x100, &window, 0);
   const storagemap::FixedPoint value(0x0706050403020100ull, 0x0F0E0D0C0B0A0908ull);
   plain.setFixedPoint(0x24, 1, 1, &value, status);
   // Words w0 w1 w2 w3 stored as w3 w2 w1 w0, bytes inside each word kept.
   const uint8_t expected[16] = {12, 13, 14, 15, 8, 9, 10, 11, 4, 5, 6, 7, 0, 1, 2, 3};
   EXPECT_EQ(std::memcmp(window.soft.data() + 0x100 + 0x24 + 16, expected, 16), 0);
   storagemap::FixedPoint back;
   plain.getFixedPoint(0x24, 1, 1, &back, status);
   EXPECT_EQ(back, value);

   // A stride wider than the element: one window call per element, gaps untouched.
   window.log.clear();
   const uint16_t spaced[3] = {0x1111, 0x2222, 0x3333};
   plain.setUInt16(0x44, 0, 3, spaced, status);
   EXPECT_EQ(window.calls('s'), 3u);
   EXPECT_EQ(window.at<uint16_t>(0x148), 0x2222);
   EXPECT_EQ(window.at<uint16_t>(0x146), 0xFFFF);
   EXPECT_TRUE(status.isSuccess());

   // A window failure stops a multi-element transfer; elements already moved stay.
   window.failKind = 's';
   window.failAfter = 1;
   window.failWith = -52006;
   const uint16_t again[3] = {0xAAAA, 0xBBBB, 0xCCCC};
   tStatus failed;
   plain.setUInt16(0x44, 0, 3, again, failed);
   EXPECT_EQ(failed.getCode(), -52006);
   EXPECT_EQ(window.at<uint16_t>(0x144), 0xAAAA);
   EXPECT_EQ(window.at<uint16_t>(0x148), 0x2222);
   EXPECT_EQ(window.at<uint16_t>(0x14C), 0x3333);
   window.failWith = 0;

   // Byte order 1: each element's bytes reversed (then the word order), strings unchanged.
   TestMap swapped(0x200, &window, 1);
   const uint32_t version = 0x01020304;
   swapped.setVersionWord(0x4, 0, 1, &version, status);
   EXPECT_EQ(window.at<uint32_t>(0x204), 0x04030201u);
   uint32_t versionBack = 0;
   swapped.getVersionWord(0x4, 0, 1, &versionBack, status);
   EXPECT_EQ(versionBack, version);
   swapped.setFixedPoint(0x24, 0, 1, &value, status);
   const uint8_t reversedThenWords[16] = {3, 2, 1, 0, 7, 6, 5, 4, 11, 10, 9, 8, 15, 14, 13, 12};
   EXPECT_EQ(std::memcmp(window.soft.data() + 0x224, reversedThenWords, 16), 0);
   const Text name("abc");
   swapped.setString(0xC, 0, 1, &name.value, status);
   EXPECT_EQ(std::string(reinterpret_cast<const char*>(window.soft.data() + 0x20C)), "abc");
   // The checksum round-trips through the same transform.
   swapped.flush(false, status);
   EXPECT_TRUE(swapped.isChecksumValid(status));
   EXPECT_TRUE(status.isSuccess());
}

TEST_F(FrameworkTest, FlushStoresTheChecksumOfEveryByteButTheChecksumField)
{
   tStatus status;
   Manufacturing map(0x8000, &window, status);
   EXPECT_FALSE(map.isChecksumValid(status)) << "erased flash";
   EXPECT_TRUE(status.isSuccess());
   map.setBoardSerialNumber(0x01234567, status);
   window.log.clear();
   map.flush(true, status);
   EXPECT_TRUE(status.isSuccess());
   EXPECT_EQ(window.log.back(), (MemoryWindow::Call{'f', 0x8000, 0x1000, true}));
   EXPECT_EQ(window.at<uint32_t>(0x8000), zlibCrc(window, 0x8000, 0x1000));
   EXPECT_EQ(map.getChecksum(status), zlibCrc(window, 0x8000, 0x1000));
   EXPECT_EQ(window.device[0x800C], 0x67) << "flushed to the device";
   EXPECT_TRUE(map.isChecksumValid(status));

   // A byte behind the last field is covered; nothing but flush repairs the checksum.
   window.soft[0x8FFF] ^= 1;
   EXPECT_FALSE(map.isChecksumValid(status));
   map.flush(false, status);
   EXPECT_TRUE(map.isChecksumValid(status));
   EXPECT_FALSE(window.log.back().force);

   // refresh reloads the range from the device.
   window.soft[0x800C] = 0;
   map.refresh(status);
   EXPECT_EQ(window.log.back(), (MemoryWindow::Call{'r', 0x8000, 0x1000, false}));
   EXPECT_EQ(map.getBoardSerialNumber(status), 0x01234567u);
   EXPECT_TRUE(status.isSuccess());

   // A window failure while the checksum is gathered: false, the window's code, no flush.
   window.failKind = 'g';
   window.failWith = -52006;
   tStatus failed;
   EXPECT_FALSE(map.isChecksumValid(failed));
   EXPECT_EQ(failed.getCode(), -52006);
   window.failAfter = 0;
   window.log.clear();
   tStatus flushFailed;
   map.flush(true, flushFailed);
   EXPECT_EQ(flushFailed.getCode(), -52006);
   EXPECT_EQ(window.calls('f'), 0u);
}

// A flush stores the checksum and writes the map as one, under the window's lock: a raw write
// of another thread over the map's bytes, issued while the checksum is gathered, lands after
// the flush's write, so the flushed record holds the checksum of what was flushed.
TEST_F(FrameworkTest, ARawWriteOfAnotherThreadWaitsForTheWholeFlush)
{
   tStatus status;
   WindowLock locked(window);
   Manufacturing map(0x8000, &window, status);
   map.setBoardSerialNumber(0x01234567, status);
   window.log.clear();
   const std::thread::id flusher = std::this_thread::get_id();
   std::atomic<bool> started{false};
   std::atomic<bool> rawDone{false};
   std::atomic<bool> rawDoneAtFlushWrite{false};
   std::thread raw;
   tStatus rawStatus;
   window.onCall = [&](char kind)
   {
      if (kind == 'f' && std::this_thread::get_id() == flusher)
      {
         // The flush's own write, still under the window's lock.
         rawDoneAtFlushWrite = rawDoneAtFlushWrite || rawDone;
      }
      if (kind != 'g' || std::this_thread::get_id() != flusher || started.exchange(true))
      {
         return;
      }
      raw = std::thread(
          [&]
          {
             const uint8_t bytes[4] = {1, 2, 3, 4};
             window.write(bytes, 0x800C, 4, false, rawStatus);
             rawDone = true;
          });
      // Every chance for the raw write to slip in before the checksum is stored.
      for (int i = 0; i < 50 && !rawDone; ++i)
      {
         std::this_thread::sleep_for(std::chrono::milliseconds(1));
      }
   };
   map.flush(true, status);
   // Read at the flush's write, not after the flush: once the flush lets the lock go, the raw
   // write may finish at any moment.
   const bool rawWaited = !rawDoneAtFlushWrite;
   raw.join();
   window.onCall = nullptr;
   EXPECT_TRUE(status.isSuccess());
   EXPECT_EQ(rawStatus.getCode(), 0);
   EXPECT_TRUE(rawWaited) << "the raw write ran in the middle of the flush";
   // The flush's calls (the checksum's gets, its store, the write) come first and together.
   size_t flushAt = 0;
   while (flushAt < window.log.size() && window.log[flushAt].kind != 'f')
   {
      ++flushAt;
   }
   ASSERT_LT(flushAt, window.log.size());
   EXPECT_EQ(window.log[flushAt], (MemoryWindow::Call{'f', 0x8000, 0x1000, true}));
   for (size_t i = 0; i <= flushAt; ++i)
   {
      EXPECT_EQ(window.log[i].thread, flusher) << "call " << i << " came from the raw write";
   }
   EXPECT_EQ(window.log.size(), flushAt + 3) << "the raw write's set and flush follow";
}

// A checksum check gathers the map and reads its stored checksum as one, under the window's
// lock: a raw write of another thread that replaces the whole record in one call (new content
// with its own checksum), issued between two of the check's reads, lands after the check. A
// record that is valid before and after that write is never reported invalid, neither to
// storageMap_isChecksumValid nor to the checksum checker of a hardware-state query.
TEST_F(FrameworkTest, ARawRewriteOfAnotherThreadWaitsForTheWholeChecksumCheck)
{
   tStatus status;
   WindowLock locked(window);
   Manufacturing map(0x8000, &window, status);
   map.setBoardSerialNumber(0x01234567, status);
   map.flush(false, status);
   ASSERT_TRUE(map.isChecksumValid(status));
   ASSERT_TRUE(status.isSuccess());
   // Another valid record: a new serial number and the checksum of the new content.
   std::vector<uint8_t> record(window.soft.begin() + 0x8000, window.soft.begin() + 0x9000);
   const uint32_t newSerial = 0x0BADBEEF;
   std::memcpy(record.data() + 0xC, &newSerial, sizeof newSerial);
   const uint32_t newChecksum =
       static_cast<uint32_t>(crc32(0, record.data() + 4, static_cast<uInt>(record.size() - 4)));
   std::memcpy(record.data(), &newChecksum, sizeof newChecksum);

   const std::thread::id checker = std::this_thread::get_id();
   int checkerGets = 0;
   std::atomic<bool> rawDone{false};
   std::thread raw;
   tStatus rawStatus;
   window.beforeLock = [&](char kind)
   {
      if (kind != 'g' || std::this_thread::get_id() != checker || ++checkerGets != 2)
      {
         return;
      }
      // Between the check's first and second read: the rewrite gets every chance to land.
      raw = std::thread(
          [&]
          {
             window.set(record.data(), 0x8000, record.size(), rawStatus);
             rawDone = true;
          });
      for (int i = 0; i < 200 && !rawDone; ++i)
      {
         std::this_thread::sleep_for(std::chrono::milliseconds(1));
      }
   };
   // Whether the rewrite had landed by one of the check's reads (each under the lock): once the
   // check lets the lock go, the rewrite may finish at any moment.
   std::atomic<bool> rawBeforeARead{false};
   window.onCall = [&](char)
   {
      if (std::this_thread::get_id() == checker && rawDone)
      {
         rawBeforeARead = true;
      }
   };
   tStatus checked;
   const bool valid = map.isChecksumValid(checked);
   const bool rawWaited = !rawBeforeARead;
   ASSERT_TRUE(raw.joinable());
   raw.join();
   window.beforeLock = nullptr;
   window.onCall = nullptr;
   EXPECT_TRUE(checked.isSuccess());
   EXPECT_EQ(rawStatus.getCode(), 0);
   EXPECT_TRUE(rawWaited) << "the rewrite ran in the middle of the check";
   EXPECT_TRUE(valid) << "a record valid before and after the rewrite was reported invalid";
   // The rewrite landed whole after the check.
   EXPECT_EQ(window.at<uint32_t>(0x800C), newSerial);
   EXPECT_TRUE(map.isChecksumValid(status));
   EXPECT_TRUE(status.isSuccess());
}

TEST_F(FrameworkTest, MapWithoutChecksumOnlyFlushes)
{
   tStatus status;
   qv5917_storagemaps::PoscStorageMap map(0, &window, status);
   EXPECT_FALSE(map.isChecksumValid(status));
   EXPECT_EQ(status.getCode(), kNoChecksum);
   tStatus flushed;
   map.flush(true, flushed);
   EXPECT_TRUE(flushed.isSuccess());
   EXPECT_EQ(window.log, (std::vector<MemoryWindow::Call>{{'f', 0, 0x8000, true}}));
   EXPECT_FALSE(map.hasChecksum());
}

// A map whose checksum object comes without its field.
struct HalfChecksumMap : storagemap::StorageMapCommon
{
   HalfChecksumMap(storagemap::CRC32Checksum* checksum, devicewindow::DeviceWindow* window)
       : storagemap::StorageMapCommon("1.0.0d0", "1.0.0d0", 0, 0, 4, checksum, nullptr, window)
   {
   }
   const FieldInfo* getFieldInfo(uint32_t, tStatus&) override { return nullptr; }
};

TEST_F(FrameworkTest, MismatchedChecksumPointersHalt)
{
   storagemap::CRC32Checksum checksum;
   std::string output;
   EXPECT_TRUE(qvtest::haltsOnce([&] { HalfChecksumMap map(&checksum, &window); }, &output));
   EXPECT_NE(output.find(" Failed: checksumInterfacePtr and checksumFieldInfoPtr pointers must "
                         "either be both NULL or both not NULL."),
             std::string::npos)
       << output;
}

}  // namespace
}  // namespace storagemaps_test
