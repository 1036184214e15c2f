// The bridge chip's capability accessor over the simulated board, and the geographic address
// the board device publishes from it.
//
// The real driver is loaded on a simulated board and started (which already reads the
// address once); the accessor tests then build their own accessor over the started device,
// as the board device does, after changing the board's configuration space.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <board/board.h>
#include <flashimage/flash_image.h>
#include <qv5917_driver/QuelvarDevice.h>
#include <qvbral/protons/firmwareCapability/tQVCapabilityPCIAccessor.h>
#include <qvsim/board_ids.h>
#include <qvsim/clock.h>
#include <qvsim/driver_entry.h>
#include <qvsim/kal.h>
#include <qvsim/loader.h>
#include <qvsim/pci.h>
#include <qvsim/registry.h>

#include "protocol_check.h"
#include "qvtest.h"

namespace capabilities
{
namespace
{

// The last flash byte a bring-up reads: level 11 reads last the sector of the open-loop-mode
// flatness map that holds its calibrated zeros (field 0x15E24), through its last byte.
uint64_t lastFlashByteRead()
{
   for (const qvsim::FlashMapLayout& m : qvsim::flashMapLayout())
   {
      if (m.name == "LCROpenLoopModeFlatnessChannel0")
      {
         return (m.offset + 0x15E24) | 0xFFF;
      }
   }
   return 0;
}

namespace cap = qvsim::board::capability;
namespace bridge = qvsim::board::bridge;
using Accessor = nQVBRAL000::tQVCapabilityPCIAccessor<nQVBRAL000::tWEXEL>;
using GeographicAddress = nQVBRAL000::tGeographicAddress<nQVBRAL000::tWEXEL>;
using nQVBRALS100::tStatus;

constexpr int64_t kNotSupported = -52002;
constexpr int64_t kInvalidParameter = -52005;
constexpr int64_t kNotFound = -52006;
constexpr int64_t kInvalidNextMode = -52018;
constexpr uint32_t kUnset = 0xFFFFFFFFu;
// A window select value the driver must put back (the board's own is 0).
constexpr uint32_t kOtherSelect = 0x2345;

struct Walk
{
   int64_t constructed = 0;  // the accessor's construction status
   int64_t code = 0;         // getCapability's status
   uint32_t address = kUnset;
   uint32_t offset = 0;  // the capability's offset afterwards
};

class CapabilityTest : public qvtest::KernelHeapTest
{
protected:
   void TearDown() override
   {
      loader_.reset();
      function_.reset();
      board_.reset();
      clock_.reset();
      EXPECT_TRUE(qvsim::liveKernelObjects().allZero()) << qvsim::liveKernelObjects().describe();
      qvtest::KernelHeapTest::TearDown();
   }

   void start(const qvsim::board::BoardConfig& config = {})
   {
      clock_ = std::make_unique<qvsim::VirtualClockScope>();
      loader_ = std::make_unique<qvsim::Loader>();
      ASSERT_EQ(loader_->load(qvsim::realDriver()), 0);
      board_ = std::make_shared<qvsim::board::Board>(config);
      function_ = qvsim::board::makeBoardFunction(board_);
      ASSERT_EQ(loader_->addDevice(*function_, &deviceId_), 0);
      device_ = static_cast<qv5917_driver::QuelvarDevice*>(
          static_cast<nQVBRAL000::tDevice*>(loader_->deviceObject(deviceId_)));
      ASSERT_NE(device_, nullptr);
   }

   // One accessor and one getCapability (skipped when the construction failed), as the board
   // device runs them. Both leave CPWBSR and the window select as they found them.
   Walk walk(uint32_t startOffset = 0)
   {
      board_->setValue(bridge::kConfigPortWindowSelect, kOtherSelect);
      const uint64_t cpwbsr = board_->value(bridge::kConfigPortWindowControl);
      Walk result;
      tStatus status;
      Accessor accessor(*device_, status);
      result.constructed = status.getCode();
      EXPECT_EQ(board_->value(bridge::kConfigPortWindowControl), cpwbsr);
      EXPECT_EQ(board_->value(bridge::kConfigPortWindowSelect), kOtherSelect);
      if (!status.isFatal())
      {
         GeographicAddress capability;
         capability.setOffset(startOffset);
         accessor.getCapability(capability, status);
         result.code = status.getCode();
         result.address = capability.getGeographicAddress();
         result.offset = capability.getOffset();
      }
      device_->unmapMemoryWindow(0, accessor.getBAR0Mapping(), 0);
      EXPECT_EQ(board_->value(bridge::kConfigPortWindowControl), cpwbsr);
      EXPECT_EQ(board_->value(bridge::kConfigPortWindowSelect), kOtherSelect);
      return result;
   }

   // The values written to one bridge register, oldest first.
   std::vector<uint64_t> writesTo(uint64_t offset) const
   {
      std::vector<uint64_t> values;
      for (const auto& access : board_->log(offset, 4))
      {
         if (access.write)
         {
            values.push_back(access.value);
         }
      }
      return values;
   }
   size_t windowReads() const
   {
      return board_->log(qvsim::board::region::kConfigPortWindow, 0x1000).size();
   }

   std::unique_ptr<qvsim::VirtualClockScope> clock_;
   std::shared_ptr<qvsim::board::Board> board_;
   std::unique_ptr<qvsim::PciFunction> function_;
   std::unique_ptr<qvsim::Loader> loader_;
   qvsim::DeviceId deviceId_ = 0;
   qv5917_driver::QuelvarDevice* device_ = nullptr;
};

TEST_F(CapabilityTest, FindsTheGeographicAddressAndPutsTheWindowBack)
{
   static_assert(nQVBRAL000::tPCIDevice::kQVPCIVendorID == QV5917_PCI_VENDOR_ID);
   qvsim::board::BoardConfig config;
   config.geographicAddress = 21;
   start(config);
   board_->clearLog();
   const Walk found = walk();
   EXPECT_EQ(found.constructed, 0);
   EXPECT_EQ(found.code, 0);
   EXPECT_EQ(found.address, 21u);
   EXPECT_EQ(found.offset, cap::kGeographicAddressRecord);
   // Construction, then the walk: each selection of the window enables it from the saved
   // CPWBSR and writes the current page; reads write the select register only when the page
   // changes (the list is on page 0, the address register on page 0x1000); both registers
   // are put back at the end.
   const uint64_t cpwbsr = 0x0004000C;
   const uint64_t on = cpwbsr | 0x80;
   EXPECT_EQ(writesTo(bridge::kConfigPortWindowControl),
             (std::vector<uint64_t>{on, cpwbsr, on, on, on, cpwbsr}));
   EXPECT_EQ(
       writesTo(bridge::kConfigPortWindowSelect),
       (std::vector<uint64_t>{0, kOtherSelect, kOtherSelect, 0, 0, 0x1000, 0x1000, kOtherSelect}));

   // A second walk from the record found looks for the next one with the same ID.
   const Walk next = walk(found.offset);
   EXPECT_EQ(next.code, kNotFound);
   EXPECT_EQ(next.offset, found.offset);
   EXPECT_EQ(next.address, kUnset);
}

TEST_F(CapabilityTest, ABadListPointerOrFirstOffsetIsNotSupported)
{
   start();
   struct Case
   {
      const char* what;
      uint32_t offset;
      uint32_t value;
   };
   const Case cases[] = {
       {"list pointer 0", cap::kListPointer, 0},
       {"list pointer not a multiple of 4", cap::kListPointer, cap::kDirectory + 2},
       {"first offset 0", cap::kFirstLow, 0},
       {"first offset not a multiple of 4", cap::kFirstLow, cap::kFirstRecord + 1},
       {"directory bit 0 selects the empty word at 0x14", cap::kDirectory, 1},
   };
   for (const Case& c : cases)
   {
      SCOPED_TRACE(c.what);
      board_->reset();
      qvtest::allowProtocolViolationsUntilTheTestEnds();  // the driver runs on
      board_->setConfigWord(c.offset, c.value);
      EXPECT_EQ(walk().constructed, kNotSupported);
   }
}

TEST_F(CapabilityTest, AWindowBeyondBar0IsRefusedWithoutAnyWindowRead)
{
   start();
   board_->setValue(bridge::kConfigPortWindowControl, 0x000FF10C);  // 4 KiB from 0xFF100
   board_->clearLog();
   EXPECT_EQ(walk().constructed, kNotFound);
   EXPECT_EQ(windowReads(), 0u);
}

// A list in configuration space: records at the given offsets with (ID, next, mode) headers;
// the geographic-address record also gets its register offset and descriptor.
struct Record
{
   uint32_t at;
   uint16_t id;
   uint32_t next;
   uint32_t mode;
};

TEST_F(CapabilityTest, WalksEveryNextModeAndStopsOnBrokenLists)
{
   start();
   const uint16_t kGA = cap::kGeographicAddressID;
   const uint16_t kOther = cap::kOtherID;
   struct Case
   {
      const char* what;
      std::vector<Record> records;
      uint32_t firstHigh;  // non-zero: directory bit 0 and the first offset at 0x14
      int64_t code;
      uint32_t foundAt;
   };
   const Case cases[] = {
       {"absolute", {{0x100, kOther, 0x180, 0}, {0x180, kGA, 0, 0}}, 0, 0, 0x180},
       {"first offset at 0x14", {{0x180, kGA, 0, 0}}, 0x180, 0, 0x180},
       {"relative", {{0x100, kOther, 0x80, 2}, {0x180, kGA, 0, 0}}, 0, 0, 0x180},
       {"upper half from the word before the header (above 64 KiB)",
        {{0x100, kOther, 0x0200, 1}, {0x10200, kGA, 0, 0}},
        0,
        0,
        0x10200},
       {"no such record", {{0x100, kOther, 0, 0}}, 0, kNotFound, 0},
       {"invalid mode on a passed record",
        {{0x100, kOther, 0x180, 3}, {0x180, kGA, 0, 0}},
        0,
        kInvalidNextMode,
        0},
       {"invalid mode on the matching record",
        {{0x100, kOther, 0x180, 0}, {0x180, kGA, 0, 3}},
        0,
        kInvalidNextMode,
        0},
       {"a record pointing at itself", {{0x100, kOther, 0x100, 0}}, 0, kNotFound, 0},
       {"relative with a field of 0", {{0x100, kOther, 0, 2}, {0x180, kGA, 0, 0}}, 0,
        kInvalidNextMode, 0},
       {"a cycle of two", {{0x100, kOther, 0x140, 0}, {0x140, kOther, 0x100, 0}}, 0, kNotFound, 0},
   };
   for (const Case& c : cases)
   {
      SCOPED_TRACE(c.what);
      board_->reset();
      qvtest::allowProtocolViolationsUntilTheTestEnds();  // the driver runs on
      board_->setConfigWord(cap::kFirstRecord, 0);
      board_->setConfigWord(cap::kGeographicAddressRecord, 0);
      if (c.firstHigh != 0)
      {
         board_->setConfigWord(cap::kDirectory, 1);
         board_->setConfigWord(cap::kFirstLow, 0);
         board_->setConfigWord(cap::kFirstHigh, c.firstHigh);
      }
      board_->setConfigWord(0xFC, 0x00010000);  // upper half for the mode-1 record at 0x100
      for (const Record& r : c.records)
      {
         board_->setConfigWord(r.at, cap::header(r.id, r.next, r.mode));
         if (r.id == kGA)
         {
            board_->setConfigWord(r.at + 4, cap::kGeographicAddressRegister);
            board_->setConfigWord(r.at + 8, cap::kGeographicAddressDescriptor);
         }
      }
      board_->setGeographicAddress(9);
      board_->clearLog();
      const Walk w = walk();
      EXPECT_EQ(w.constructed, 0);
      EXPECT_EQ(w.code, c.code);
      EXPECT_EQ(w.offset, c.foundAt);
      EXPECT_EQ(w.address, c.code == 0 ? 9u : kUnset);
      EXPECT_LT(windowReads(), 70u);  // a looping list ends after 48 records
   }
}

TEST_F(CapabilityTest, TheWalkVisitsAtMost48Records)
{
   start();
   // A chain of `others` records of another kind, then the geographic-address record.
   auto chain = [&](uint32_t others)
   {
      board_->reset();
      qvtest::allowProtocolViolationsUntilTheTestEnds();  // the driver runs on
      const uint32_t base = 0x2000;
      board_->setConfigWord(cap::kFirstLow, base);
      for (uint32_t i = 0; i < others; ++i)
      {
         board_->setConfigWord(base + 16 * i, cap::header(cap::kOtherID, base + 16 * (i + 1)));
      }
      const uint32_t last = base + 16 * others;
      board_->setConfigWord(last, cap::header(cap::kGeographicAddressID, 0));
      board_->setConfigWord(last + 4, cap::kGeographicAddressRegister);
      board_->setConfigWord(last + 8, cap::kGeographicAddressDescriptor);
      board_->setGeographicAddress(30);
      return walk();
   };
   const Walk within = chain(47);
   EXPECT_EQ(within.code, 0);
   EXPECT_EQ(within.address, 30u);
   const Walk beyond = chain(48);
   EXPECT_EQ(beyond.code, kNotFound);
   EXPECT_EQ(beyond.address, kUnset);
}

TEST_F(CapabilityTest, TheDescriptorChoosesSpaceSizeAndBitPosition)
{
   start();
   const uint32_t kWord = 0xB5D3A0ABu;  // at the register offset, in configuration space
   struct Case
   {
      const char* what;
      uint32_t descriptor;
      uint32_t registerOffset;
      int64_t code;
      uint32_t address;
   };
   const Case cases[] = {
       {"space 0: no register", 0x00030200, cap::kGeographicAddressRegister, 0, kUnset},
       {"8 bits", 0x00000104, cap::kGeographicAddressRegister, 0, 0x0B},
       {"16 bits at bit 11", 0x000B0204, cap::kGeographicAddressRegister, 0, 0x14},
       {"16 bits at bit 16", 0x00100204, cap::kGeographicAddressRegister, 0, 0},
       {"32 bits (size 0) at bit 16", 0x00100004, cap::kGeographicAddressRegister, 0, 0x13},
       {"32 bits (size 3) at bit 16", 0x00100304, cap::kGeographicAddressRegister, 0, 0x13},
       {"32 bits (size 7) at bit 16", 0x00100704, cap::kGeographicAddressRegister, 0, 0x13},
       {"bit 28 leaves bit 4 clear", 0x001C0304, cap::kGeographicAddressRegister, 0, 0x0B},
       {"BAR space: the bridge signature word", 0x001C0301, 0, 0,
        qvsim::board::kBridgeChipSignature >> 28},
       {"unknown space", 0x00030207, cap::kGeographicAddressRegister, kInvalidParameter, 0},
       {"BAR space: the last byte of BAR 0 (unclaimed, all ones)", 0x00000101, 0xFFFFF, 0, 0x1F},
       {"BAR space: a word that passes the end of BAR 0", 0x00000301, 0xFFFFE, kNotFound, 0},
       {"BAR space: an offset far beyond BAR 0", 0x00000201, 0xFFFFFFF0, kNotFound, 0},
   };
   for (const Case& c : cases)
   {
      SCOPED_TRACE(c.what);
      board_->reset();
      qvtest::allowProtocolViolationsUntilTheTestEnds();  // the driver runs on
      board_->setConfigWord(cap::kGeographicAddressRegister, kWord);
      board_->setConfigWord(cap::kGeographicAddressRecord + 4, c.registerOffset);
      board_->setConfigWord(cap::kGeographicAddressRecord + 8, c.descriptor);
      const Walk w = walk();
      EXPECT_EQ(w.code, c.code);
      if (c.code == 0)
      {
         EXPECT_EQ(w.address, c.address);
      }
   }
}

// ---------------------------------------------------------------- the board device

TEST_F(CapabilityTest, TheBoardPublishesItsGeographicAddress)
{
   struct Case
   {
      const char* what;
      bool list;
      uint32_t address;
   };
   // Without a readable capability the property is not published at all.
   const Case cases[] = {
       {"slot 13", true, 13},
       {"slot 31", true, 31},
       {"no capability list", false, 13},
   };
   for (const Case& c : cases)
   {
      SCOPED_TRACE(c.what);
      qvsim::board::BoardConfig config;
      config.capabilityList = c.list;
      config.geographicAddress = c.address;
      start(config);
      const auto property =
          qvsim::findProperty(loader_->deviceHandle(deviceId_), "pxiGeographicAddress");
      if (c.list)
      {
         ASSERT_TRUE(property.has_value());
         EXPECT_EQ(property->value.size(), 4u);
         EXPECT_EQ(property->asU32(), c.address);
      }
      else
      {
         EXPECT_FALSE(property.has_value());
      }
      // The device still starts fully, and the window is as the board had it; its select
      // register holds the address of the last flash read (after the capability walk).
      EXPECT_EQ(device_->getCurrentSetupLevel(), 15u);
      EXPECT_EQ(board_->value(bridge::kConfigPortWindowControl), config.configPortWindowControl);
      EXPECT_EQ(board_->value(bridge::kConfigPortWindowSelect), lastFlashByteRead());
      loader_.reset();
      function_.reset();
      board_.reset();
      clock_.reset();
   }
}

}  // namespace
}  // namespace capabilities
