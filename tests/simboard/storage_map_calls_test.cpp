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

#include <board/board.h>
#include <flashimage/flash_image.h>
#include <qv5917_driver/qvbralcodegen/qv5917CallBlocks.h>
#include <qvsim/clock.h>
#include <qvsim/driver_entry.h>
#include <qvsim/heap.h>
#include <qvsim/kal.h>
#include <qvsim/loader.h>
#include <qvsim/usermem.h>
#include <qvtest.h>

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

class StorageMapCallsTest : public qvtest::KernelHeapTest
{
protected:
   void SetUp() override
   {
      qvtest::KernelHeapTest::SetUp();
      ASSERT_EQ(loader->load(qvsim::realDriver()), 0);
      ASSERT_EQ(loader->addDevice(*function, &device), 0);
      ASSERT_EQ(loader->open(device, &session), 0);
      board->flash().clearTransactions();
   }
   void TearDown() override
   {
      loader->close(session);
      loader->remove(device);
      loader->unload();
      loader.reset();
      function.reset();
      board.reset();
      clock.reset();
      EXPECT_TRUE(qvsim::liveKernelObjects().allZero()) << qvsim::liveKernelObjects().describe();
      qvtest::KernelHeapTest::TearDown();
   }

   // A map name (with its version) in user memory: {address, size}.
   std::pair<uint64_t, uint64_t> name(const std::string& text)
   {
      return {loader->userSpace().place(text.data(), text.size()), text.size()};
   }
   // One call; the status word the output block ends with.
   template <class In, class Out>
   int32_t call(uint32_t code, In in, Out* out = nullptr)
   {
      const qvsim::IoctlOutcome outcome = loader->call(session, code, &in, sizeof in, sizeof(Out));
      EXPECT_EQ(outcome.output.size(), sizeof(Out));
      Out local{};
      std::memcpy(&local, outcome.output.data(), sizeof(Out));
      if (out != nullptr)
      {
         *out = local;
      }
      return local.status;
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
   std::vector<uint8_t> user(uint64_t address, size_t size)
   {
      std::vector<uint8_t> bytes(size);
      loader->userSpace().read(address, bytes.data(), size);
      return bytes;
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

   std::unique_ptr<qvsim::VirtualClockScope> clock = std::make_unique<qvsim::VirtualClockScope>();
   std::shared_ptr<qvsim::board::Board> board = std::make_shared<qvsim::board::Board>();
   std::unique_ptr<qvsim::PciFunction> function = qvsim::board::makeBoardFunction(board);
   std::unique_ptr<qvsim::Loader> loader = std::make_unique<qvsim::Loader>();
   qvsim::DeviceId device = 0;
   qvsim::SessionId session = 0;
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
   EXPECT_EQ((call<calls::storageMap_getRegistrationNames_In,
                   calls::storageMap_getRegistrationNames_Out>(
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
   EXPECT_EQ((call<calls::storageMap_getElementCount_In>(
                 calls::kCode_storageMap_getElementCount,
                 calls::storageMap_getElementCount_In{conductance.first, conductance.second, 0xB14,
                                                      0},
                 &elements)),
             0);
   EXPECT_EQ(elements.elementCount, 1400u);
   const auto bare = name("Manufacturing");
   EXPECT_EQ((call<calls::storageMap_getElementCount_In>(
                 calls::kCode_storageMap_getElementCount,
                 calls::storageMap_getElementCount_In{bare.first, bare.second, 0xC, 0}, &elements)),
             kVersionRequired);
   const auto unknown = name("Cable_Ver1.0.0d0");
   EXPECT_EQ((call<calls::storageMap_getElementCount_In>(
                 calls::kCode_storageMap_getElementCount,
                 calls::storageMap_getElementCount_In{unknown.first, unknown.second, 0, 0},
                 &elements)),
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
   // The manufacturing map's sector, read once, one byte per READ.
   EXPECT_EQ(sectorsRead(), std::vector<uint32_t>{0x8000});
   EXPECT_EQ(board->flash().transactionCount(), 0x1000u);

   // The part number: a string of 32 bytes, NUL-padded, from the soft copy.
   const uint64_t part = loader->userSpace().map(32);
   EXPECT_EQ(raw(false, manufacturing, 0x12, 0, 1, part, 32), 0);
   const std::vector<uint8_t> text = user(part, 32);
   EXPECT_EQ(std::string(reinterpret_cast<const char*>(text.data())), "QV5917-01");
   EXPECT_EQ(text[31], 0);
   EXPECT_EQ(board->flash().transactionCount(), 0x1000u);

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
   EXPECT_EQ(board->flash().transactionCount(), 0x1000u);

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
   EXPECT_EQ(board->flash().transactionCount(), 152u * 0x1000u);
   // A changed byte of a checked map, not flushed: its checksum no longer matches.
   const double frequency = 100.0;
   const uint64_t source = loader->userSpace().place(&frequency, sizeof frequency);
   EXPECT_EQ(raw(true, "LCRFlipFlopResponseChannel0_Ver1.0.0d0", 0x10, 0, 1, source, 8), 0);
   EXPECT_EQ(query(), -1074118520);
   // Flushed, the map is consistent again.
   EXPECT_EQ(flush("LCRFlipFlopResponseChannel0_Ver1.0.0d0", false), 0);
   EXPECT_EQ(query(), 0);
}

}  // namespace
