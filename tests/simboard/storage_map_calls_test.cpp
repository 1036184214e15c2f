// The storage-map calls from user mode: the driver loaded, the board (with its default
// calibration flash) added and set up, a session opened, and the maps reached by name through
// the ioctl road - raw elements, strings, checksums, flush and refresh - with the flash
// traffic the board saw and the bytes that came back.

#include <gtest/gtest.h>
#include <zlib.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include <driver_session.h>
#include <flashimage/flash_image.h>
#include <qv5917_driver/qvbralcodegen/qv5917CallBlocks.h>
#include <dravk_Utilities/statusCodes.h>
#include <qv5917_driver/statusCodes.h>
#include <qvbral/quarks/status/statusCodes.h>
#include <qvsim/heap.h>
#include <storageMapGenerator/statusCodes.h>

namespace
{

namespace calls = qv5917_driver::calls;
namespace spi = qvsim::board::spi;

constexpr int32_t kRange = -240015;
constexpr int32_t kNotRegistered = -240024;
constexpr int32_t kSizeMismatch = -240025;
constexpr int32_t kNoChecksum = -240044;
constexpr int32_t kChecksumWrite = -240045;
constexpr int32_t kVersionRequired = -240023;
constexpr int32_t kNullData = storagemap::kStatusNullPointer;
constexpr int32_t kChecksumMismatch = storagemap::kStatusMapChecksumMismatch;
constexpr int32_t kUserCopyFailed = nQVBRALS100::kStatusKernelFailure;
// The calibration map's u32 field limitedCalibrationFlag.
constexpr uint32_t kLimitedCalibrationFlag = 0x9D8;

class StorageMapCallsTest : public qvtest::DriverSessionTest
{
protected:
   void SetUp() override
   {
      qvtest::DriverSessionTest::SetUp();
      board->flash().setLogging(true);
      board->flash().clearTransactions();
   }

   // A map name (with its version) in user memory: {address, size}.
   std::pair<uint64_t, uint64_t> name(const std::string& text)
   {
      return {place(text), text.size()};
   }
   int32_t raw(bool set, const std::string& map, uint32_t field, uint64_t first, uint64_t count,
               uint64_t data, uint64_t elementSize)
   {
      const auto n = name(map);
      if (set)
      {
         return call<calls::storageMap_setRaw_In, calls::storageMap_setRaw_Out>(
             calls::kCode_storageMap_setRaw,
             {n.first, n.second, field, first, count, data, elementSize, 0});
      }
      return call<calls::storageMap_getRaw_In, calls::storageMap_getRaw_Out>(
          calls::kCode_storageMap_getRaw,
          {n.first, n.second, field, first, count, data, elementSize, 0});
   }
   int32_t checksumValid(const std::string& map, bool* valid)
   {
      const auto n = name(map);
      calls::storageMap_isChecksumValid_Out out{};
      const int32_t status = call<calls::storageMap_isChecksumValid_In>(
          calls::kCode_storageMap_isChecksumValid,
          calls::storageMap_isChecksumValid_In{n.first, n.second, 0}, &out);
      *valid = out.valid != 0;
      return status;
   }
   int32_t flush(const std::string& map, bool force)
   {
      const auto n = name(map);
      calls::storageMap_flush_In in{};
      in.nameAddress = n.first;
      in.nameSize = n.second;
      in.force = force ? 1 : 0;
      return call<calls::storageMap_flush_In, calls::storageMap_flush_Out>(
          calls::kCode_storageMap_flush, in);
   }
   // The flash sectors read since the last clear (one READ per byte of each).
   std::vector<uint32_t> sectorsRead()
   {
      std::vector<uint32_t> sectors;
      for (const qvsim::board::SpiTransaction& t : board->flash().transactions())
      {
         if (t.opcode == spi::kRead && (t.address & 0xFFF) == 0)
         {
            sectors.push_back(t.address);
         }
      }
      return sectors;
   }
   uint32_t serial()
   {
      const uint64_t read = loader->userSpace().map(4);
      EXPECT_EQ(raw(false, kManufacturing, 0xC, 0, 1, read, 4), 0);
      return loader->userSpace().get<uint32_t>(read);
   }
   int32_t query()
   {
      return call<calls::dravk_checkHardwareState_In, calls::dravk_checkHardwareState_Out>(
          calls::kCode_dravk_checkHardwareState, {0, 0});
   }

   static constexpr const char* kManufacturing = "Manufacturing_Ver1.0.0d4";
};

TEST_F(StorageMapCallsTest, TwentyMapsByNameInFlashOrder)
{
   calls::storageMap_getNumberOfRegistrations_Out count{};
   EXPECT_EQ((call<calls::storageMap_getNumberOfRegistrations_In>(
                 calls::kCode_storageMap_getNumberOfRegistrations,
                 calls::storageMap_getNumberOfRegistrations_In{0}, &count)),
             0);
   ASSERT_EQ(count.count, 20u);
   const uint64_t names = loader->userSpace().map(20 * 64);
   EXPECT_EQ(
       (call<calls::storageMap_getRegistrationNames_In, calls::storageMap_getRegistrationNames_Out>(
           calls::kCode_storageMap_getRegistrationNames, {names, 0})),
       0);
   const std::vector<uint8_t> slots = user(names, 20 * 64);
   const std::vector<qvsim::FlashMapLayout> layout = qvsim::flashMapLayout();
   for (size_t i = 0; i < 20; ++i)
   {
      EXPECT_EQ(std::string(reinterpret_cast<const char*>(slots.data() + 64 * i)), layout[i].name);
   }
   // Element counts and sizes by name; the lookup wants the map's version.
   const auto conductance = name("RangeBasedOpenCompensationChannel0_Ver1.0.0d1");
   calls::storageMap_getElementCount_Out elements{};
   EXPECT_EQ(
       (call<calls::storageMap_getElementCount_In>(
           calls::kCode_storageMap_getElementCount,
           calls::storageMap_getElementCount_In{conductance.first, conductance.second, 0xB14, 0},
           &elements)),
       0);
   EXPECT_EQ(elements.elementCount, 1400u);
   const auto bare = name("Manufacturing");
   EXPECT_EQ((call<calls::storageMap_getElementCount_In>(
                 calls::kCode_storageMap_getElementCount,
                 calls::storageMap_getElementCount_In{bare.first, bare.second, 0xC, 0}, &elements)),
             kVersionRequired);
   const auto unknown = name("Cable_Ver1.0.0d0");
   EXPECT_EQ(
       (call<calls::storageMap_getElementCount_In>(
           calls::kCode_storageMap_getElementCount,
           calls::storageMap_getElementCount_In{unknown.first, unknown.second, 0, 0}, &elements)),
       kNotRegistered);
   EXPECT_EQ(elements.elementCount, 0xFFFFFFFFu);
   EXPECT_EQ(board->flash().transactionCount(), 0u) << "names and fields need no flash";
}

TEST_F(StorageMapCallsTest, RawElementsAndStringsComeFromTheFlashOnFirstTouch)
{
   const std::string manufacturing = "Manufacturing_Ver1.0.0d4";
   const uint64_t serial = loader->userSpace().map(8);
   EXPECT_EQ(raw(false, manufacturing, 0xC, 0, 1, serial, 4), 0);
   EXPECT_EQ(loader->userSpace().get<uint32_t>(serial), 0x01234567u);
   // The manufacturing map's sector was read at level 4 (for its checksum): no flash traffic.
   EXPECT_TRUE(sectorsRead().empty());
   EXPECT_EQ(board->flash().transactionCount(), 0u);

   // The part number: a string of 32 bytes, NUL-padded, from the soft copy.
   const uint64_t part = loader->userSpace().map(32);
   EXPECT_EQ(raw(false, manufacturing, 0x12, 0, 1, part, 32), 0);
   const std::vector<uint8_t> text = user(part, 32);
   EXPECT_EQ(std::string(reinterpret_cast<const char*>(text.data())), "QV5917-01");
   EXPECT_EQ(text[31], 0);
   EXPECT_EQ(board->flash().transactionCount(), 0u);

   // Refusals: nothing comes back and nothing more is read.
   const uint64_t guard = loader->userSpace().map(16);
   loader->userSpace().put<uint64_t>(guard, 0xAAAAAAAAAAAAAAAAull);
   struct Case
   {
      const char* what;
      uint32_t field;
      uint64_t first;
      uint64_t count;
      uint64_t elementSize;
      int32_t expected;
   };
   const Case cases[] = {
       {"serial with element size 8", 0xC, 0, 1, 8, kSizeMismatch},
       {"serial element 1", 0xC, 1, 1, 4, kRange},
       {"a terabyte of serials", 0xC, 0, 1ull << 38, 4, kRange},
       {"unknown field", 0xD, 0, 1, 4, -240035},
   };
   for (const Case& c : cases)
   {
      EXPECT_EQ(raw(false, manufacturing, c.field, c.first, c.count, guard, c.elementSize),
                c.expected)
          << c.what;
      EXPECT_EQ(loader->userSpace().get<uint64_t>(guard), 0xAAAAAAAAAAAAAAAAull) << c.what;
   }
   EXPECT_EQ(board->flash().transactionCount(), 0u);

   // A float64 column of another map: its own sectors only.
   board->flash().clearTransactions();
   const uint64_t frequencies = loader->userSpace().map(500 * 8);
   EXPECT_EQ(raw(false, "OpenCompensationChannel0_Ver1.0.0d0", 0x20, 0, 500, frequencies, 8), 0);
   EXPECT_EQ(sectorsRead(), (std::vector<uint32_t>{0xE000}));
   EXPECT_EQ(raw(false, "OpenCompensationChannel0_Ver1.0.0d0", 0x20, 0, 501, frequencies, 8),
             kRange);
}

TEST_F(StorageMapCallsTest, WriteFlushAndChecksumValidity)
{
   const std::string manufacturing = "Manufacturing_Ver1.0.0d4";
   bool valid = false;
   EXPECT_EQ(checksumValid(manufacturing, &valid), 0);
   EXPECT_TRUE(valid);
   EXPECT_EQ(checksumValid("Posc_Ver1.0.0d0", &valid), kNoChecksum);
   EXPECT_FALSE(valid);

   // A raw write changes only the soft copy, and the stored checksum no longer matches.
   const uint32_t newSerial = 0x0BADBEEF;
   const uint64_t source = loader->userSpace().place(&newSerial, sizeof newSerial);
   board->flash().clearTransactions();
   EXPECT_EQ(raw(true, manufacturing, 0xC, 0, 1, source, 4), 0);
   EXPECT_EQ(board->flash().transactionCount(), 0u);
   EXPECT_EQ(checksumValid(manufacturing, &valid), 0);
   EXPECT_FALSE(valid);
   EXPECT_EQ(raw(true, manufacturing, 0x0, 0, 1, source, 4), kChecksumWrite);

   // The flush stores a fresh checksum and rewrites the sector: one erase, 4,096 programs.
   EXPECT_EQ(flush(manufacturing, false), 0);
   EXPECT_EQ(board->flash().erases(), 1u);
   EXPECT_EQ(board->flash().programs(), 0x1000u);
   const std::vector<uint8_t> stored = board->flash().bytes(0x8000, 0x1000);
   uint32_t serial;
   uint32_t checksum;
   std::memcpy(&serial, stored.data() + 0xC, 4);
   std::memcpy(&checksum, stored.data(), 4);
   EXPECT_EQ(serial, newSerial);
   EXPECT_EQ(checksum, static_cast<uint32_t>(crc32(0, stored.data() + 4, 0x1000 - 4)));
   EXPECT_EQ(checksumValid(manufacturing, &valid), 0);
   EXPECT_TRUE(valid);
   // Nothing changed since: a flush without force writes nothing more.
   board->flash().clearTransactions();
   EXPECT_EQ(flush(manufacturing, false), 0);
   EXPECT_EQ(board->flash().erases(), 0u);

   // The device changes behind the soft copy: seen only after a refresh.
   std::vector<uint8_t> image = board->flash().image();
   image[0x800C] = 0x11;
   board->flash().loadImage(image);
   const uint64_t read = loader->userSpace().map(4);
   EXPECT_EQ(raw(false, manufacturing, 0xC, 0, 1, read, 4), 0);
   EXPECT_EQ(loader->userSpace().get<uint32_t>(read), newSerial);
   const auto n = name(manufacturing);
   EXPECT_EQ((call<calls::storageMap_refresh_In, calls::storageMap_refresh_Out>(
                 calls::kCode_storageMap_refresh, {n.first, n.second, 0})),
             0);
   EXPECT_EQ(raw(false, manufacturing, 0xC, 0, 1, read, 4), 0);
   EXPECT_EQ(loader->userSpace().get<uint32_t>(read), (newSerial & ~0xFFu) | 0x11u);
   EXPECT_EQ(checksumValid(manufacturing, &valid), 0);
   EXPECT_FALSE(valid);
}

// The hardware-state query runs the bridge signature verifier and the storage-map checkers of
// level 3 over the maps' soft copy.
TEST_F(StorageMapCallsTest, HardwareStateQuerySeesTheStorageMaps)
{
   auto query = [&]
   {
      return call<calls::dravk_checkHardwareState_In, calls::dravk_checkHardwareState_Out>(
          calls::kCode_dravk_checkHardwareState, {0, 0});
   };
   EXPECT_EQ(query(), 0);
   // 152 sectors, less the manufacturing map's, which level 4 read for its checksum, and the
   // four level 11 read: the self-calibration map's (no other calibration map), the
   // low-current map's and the open-loop map's two (its versions and its calibrated zeros).
   EXPECT_EQ(board->flash().transactionCount(), 147u * 0x1000u);
   // A changed byte of a checked map, not flushed: its checksum no longer matches.
   const double frequency = 100.0;
   const uint64_t source = loader->userSpace().place(&frequency, sizeof frequency);
   EXPECT_EQ(raw(true, "LCRFlipFlopResponseChannel0_Ver1.0.0d0", 0x10, 0, 1, source, 8), 0);
   EXPECT_EQ(query(), -1074118520);
   // Flushed, the map is consistent again.
   EXPECT_EQ(flush("LCRFlipFlopResponseChannel0_Ver1.0.0d0", false), 0);
   EXPECT_EQ(query(), 0);
}

// Requests refused on the road: before the lookup (element size 0, a byte count past 64 bits),
// by the map (count 0 reaches it without data, too many elements), and for the caller's
// memory. None allocates a buffer of the caller's size, none reads the flash, and the soft copy
// keeps its serial number.
TEST_F(StorageMapCallsTest, RefusedRawRequestsChangeNothing)
{
   EXPECT_EQ(serial(), 0x01234567u);
   board->flash().clearTransactions();
   const uint64_t data = loader->userSpace().map(16);
   loader->userSpace().put<uint32_t>(data, 0x0BADBEEF);
   struct Case
   {
      const char* what;
      const char* map;
      uint64_t count;
      uint64_t dataAddress;
      uint64_t elementSize;
      int32_t expected;
   };
   const Case cases[] = {
       {"count 0", kManufacturing, 0, data, 4, kNullData},
       {"element size 0, unknown name", "Nothing_Ver1.0.0d0", 1, data, 0, kRange},
       {"byte count past 64 bits, unknown name", "Nothing_Ver1.0.0d0", 1ull << 62, data, 8, kRange},
       {"a terabyte of serials", kManufacturing, 1ull << 38, data, 4, kRange},
       {"caller's data not mapped", kManufacturing, 1, 0x10, 4, kUserCopyFailed},
   };
   // A count-0 request allocates no buffer: the oversized ones allocate no more than it.
   qvsim::heap::resetCounters();
   raw(false, kManufacturing, 0xC, 0, 0, data, 4);
   const uint64_t withoutBuffer = qvsim::heap::mallocCalls();
   for (const Case& c : cases)
   {
      SCOPED_TRACE(c.what);
      for (bool set : {true, false})
      {
         qvsim::heap::resetCounters();
         EXPECT_EQ(raw(set, c.map, 0xC, 0, c.count, c.dataAddress, c.elementSize), c.expected);
         EXPECT_LE(qvsim::heap::mallocCalls(), withoutBuffer + (c.expected == kRange ? 0 : 1));
      }
      EXPECT_EQ(loader->userSpace().get<uint32_t>(data), 0x0BADBEEFu);
   }
   EXPECT_EQ(board->flash().transactionCount(), 0u);
   EXPECT_EQ(serial(), 0x01234567u);
}

// Writing one calibration map by name and flushing it rewrites only its own 4 KiB sector; the
// three other instances of the class keep their flash bytes.
TEST_F(StorageMapCallsTest, CalibrationInstancesLieApartInTheFlash)
{
   const std::vector<uint8_t> before = board->flash().image();
   const uint32_t count = 7;
   const uint64_t source = loader->userSpace().place(&count, sizeof count);
   const auto countField = name("SelfCalibrationChannel0_Ver1.0.0d11");
   calls::storageMap_getElementSize_Out size{};
   ASSERT_EQ((call<calls::storageMap_getElementSize_In>(
                 calls::kCode_storageMap_getElementSize,
                 calls::storageMap_getElementSize_In{countField.first, countField.second,
                                                     kLimitedCalibrationFlag, 0},
                 &size)),
             0);
   ASSERT_EQ(size.elementSize, 4u);
   EXPECT_EQ(
       raw(true, "SelfCalibrationChannel0_Ver1.0.0d11", kLimitedCalibrationFlag, 0, 1, source, 4),
       0);
   EXPECT_EQ(flush("SelfCalibrationChannel0_Ver1.0.0d11", false), 0);
   EXPECT_EQ(board->flash().erases(), 1u);
   const std::vector<uint8_t> after = board->flash().image();
   for (uint32_t sector = 0; sector < qvsim::board::SpiFlash::kSize; sector += 0x1000)
   {
      const bool same = std::equal(before.begin() + sector, before.begin() + sector + 0x1000,
                                   after.begin() + sector);
      EXPECT_EQ(same, sector != 0xD000) << std::hex << sector;
   }
   uint32_t stored;
   std::memcpy(&stored, after.data() + 0xD000 + kLimitedCalibrationFlag, 4);
   EXPECT_EQ(stored, count);
   bool valid = false;
   EXPECT_EQ(checksumValid("SelfCalibrationChannel0_Ver1.0.0d11", &valid), 0);
   EXPECT_TRUE(valid);
   EXPECT_EQ(query(), 0);
}

// A flush that the flash interrupts (it stays busy after the erase and some programs) reports
// the time-out; once the flash answers again the same flush, without force, writes the sector
// again, and the map's stored checksum matches its content on the device.
TEST_F(StorageMapCallsTest, AnInterruptedFlushIsWrittenAgainWhenRetried)
{
   const uint32_t newSerial = 0x00C0FFEE;
   const uint64_t source = loader->userSpace().place(&newSerial, sizeof newSerial);
   ASSERT_EQ(raw(true, kManufacturing, 0xC, 0, 1, source, 4), 0);
   board->flash().clearTransactions();
   board->flash().hangAfter(50);
   EXPECT_EQ(flush(kManufacturing, false), qv5917_driver::kStatusFlashTimeout);
   EXPECT_EQ(board->flash().erases(), 1u);
   EXPECT_EQ(board->flash().programs(), 49u);
   EXPECT_TRUE(board->flash().writeProtectAsserted());

   board->flash().resetKnobs();
   board->flash().clearTransactions();
   EXPECT_EQ(flush(kManufacturing, false), 0);
   EXPECT_EQ(board->flash().erases(), 1u);
   EXPECT_EQ(board->flash().programs(), 0x1000u);
   const std::vector<uint8_t> stored = board->flash().bytes(0x8000, 0x1000);
   uint32_t checksum;
   uint32_t serialOnFlash;
   std::memcpy(&checksum, stored.data(), 4);
   std::memcpy(&serialOnFlash, stored.data() + 0xC, 4);
   EXPECT_EQ(serialOnFlash, newSerial);
   EXPECT_EQ(checksum, static_cast<uint32_t>(crc32(0, stored.data() + 4, 0x1000 - 4)));
   // Read back from the device, the map is consistent.
   const auto n = name(kManufacturing);
   EXPECT_EQ((call<calls::storageMap_refresh_In, calls::storageMap_refresh_Out>(
                 calls::kCode_storageMap_refresh, {n.first, n.second, 0})),
             0);
   bool valid = false;
   EXPECT_EQ(checksumValid(kManufacturing, &valid), 0);
   EXPECT_TRUE(valid);
}

// The checkers of level 3 come first in the hardware-state query, in their order: the bridge
// signature, then the storage-map checksums, then their versions, then the non-isolated
// design's signature of level 5. Each later checker is seen only once the earlier ones pass,
// and a failing signature keeps the query from reading the flash.
TEST_F(StorageMapCallsTest, TheLevelThreeCheckersComeFirstInTheirOrder)
{
   // Every checker failing: the manufacturing map's checksum (a changed byte, not flushed) and
   // its versions (a newer oldest version), both signatures.
   const uint32_t newSerial = 0x0BADBEEF;
   const uint32_t tooNew = 0x01000005;  // 1.0.0d5
   ASSERT_EQ(raw(true, kManufacturing, 0xC, 0, 1, loader->userSpace().place(&newSerial, 4), 4), 0);
   ASSERT_EQ(raw(true, kManufacturing, 0x8, 0, 1, loader->userSpace().place(&tooNew, 4), 4), 0);
   board->setValue(qvsim::board::bridge::kSignature, 0);
   qvsim::board::Register& nisoSignature =
       board->nonIsolatedFpga().at(qvsim::board::niso::kRequiredSignature);
   nisoSignature.setValue(0);
   board->flash().clearTransactions();

   EXPECT_EQ(query(), dravk::kStatusBridgeChipSignatureMismatch);
   EXPECT_EQ(board->flash().transactionCount(), 0u);
   board->setValue(qvsim::board::bridge::kSignature, qvsim::board::kBridgeChipSignature);
   EXPECT_EQ(query(), kChecksumMismatch);
   EXPECT_EQ(flush(kManufacturing, false), 0);
   EXPECT_EQ(query(), storagemap::kStatusMapVersionNotAccepted);
   const uint32_t oldest = 0x01000003;
   ASSERT_EQ(raw(true, kManufacturing, 0x8, 0, 1, loader->userSpace().place(&oldest, 4), 4), 0);
   EXPECT_EQ(flush(kManufacturing, false), 0);
   EXPECT_EQ(query(), dravk::kStatusNonIsolatedSignatureMismatch);
   nisoSignature.setValue(qvsim::board::kNonIsolatedFpgaSignature);
   EXPECT_EQ(query(), 0);
}

}  // namespace
