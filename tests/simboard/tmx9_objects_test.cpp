// The level-3 task and its map set over the simulated board's BAR 0: registrations by name
// with their versions, the DMA-channel windows, the bridge signature check as set-up step and
// as hardware-state checker, register access by map name through the register-access
// dispatcher (checked against the board's access log), the whole-map operations of "DO", and
// the one lock of the port transactions and of the three maps that share the port registers.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <future>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <dravk_Utilities/hardwareStateChecker/HardwareStateCheckerComposite.h>
#include <qv5917_driver/setupTeardownTask/RegiDispatchers.h>
#include <qv5917_driver/setupTeardownTask/TMX9Objects.h>
#include <qvRegiTools/Version.h>
#include <qvsim/clock.h>
#include <qvsim/faults.h>
#include <qvsim/usermem.h>

#include "tmx9_objects_fixture.h"

using namespace simboard_test;
using namespace qvsim::board;
using qv5917_driver::TMX9Objects;
using qv5917_driver::TMX9RegMaps;

namespace
{

constexpr int32_t kSignatureMismatch = -1074102152;

const std::vector<std::string> kAllNames = {"WEXELDMAChannel0",
                                            "WEXELDMAChannel1",
                                            "WEXELDMAChannel2",
                                            "SwitchedWexelBimRegMap",
                                            "WEXEL",
                                            "IOPort2RegMap",
                                            "IsolationPortRegMap",
                                            "WEXELConfigPortSPI",
                                            "WEXELConfigPortWindow",
                                            "Triggers",
                                            "DO"};

class TMX9ObjectsTest : public TMX9ObjectsFixture
{
protected:
   // Builds the task as the board helper does: freed at once when it fails.
   // fault: a fault point whose next call fails while the task is built.
   int64_t create(const BoardConfig& config = {}, const char* fault = nullptr)
   {
      makeBoard(config);
      checkers.emplace();
      if (fault != nullptr)
      {
         qvsim::faults::failNth(fault, 1);
      }
      tStatus status;
      objects.emplace(device, *checkers, &*dispatchers, status);
      if (status.isFatal())
      {
         objects.reset();
      }
      return status.getCode();
   }

   std::vector<std::string> registeredNames()
   {
      qvhtl::BasicString<char> list;
      tStatus status;
      dispatchers->armDispatcher.getRegistrationList(list, status);
      std::vector<std::string> names;
      std::string text(list.begin(), list.length());
      size_t start = 0;
      while (!text.empty())
      {
         const size_t tab = text.find('\t', start);
         names.push_back(text.substr(start, tab - start));
         if (tab == std::string::npos)
         {
            break;
         }
         start = tab + 1;
      }
      return names;
   }

   struct Name
   {
      uint64_t address;
      uint64_t length;
   };
   Name name(const std::string& text)
   {
      return {space.place(text.data(), text.size()), text.size()};
   }
   // A map's name as user mode passes it: with the version it was built for.
   Name versioned(const std::string& map) { return name(map + "_Ver" + versionOf(map)); }
   static const char* versionOf(const std::string& map)
   {
      return (map == "Triggers" || map == "DO") ? "200a13081315" : "23.3.0f121";
   }

   pelmok::ARMDispatcher& arm() { return dispatchers->armDispatcher; }

   qvsim::UserSpace space;
   qvsim::UserSpace::Scope scope{&space};
   const nQVBRAL000::tEventDescriptor call{};
};

TEST_F(TMX9ObjectsTest, RegistersEveryMapWithItsVersionAndInstallsTheSignatureChecker)
{
   ASSERT_EQ(create(), 0);
   EXPECT_EQ(registeredNames(), kAllNames);

   for (const std::string& n : kAllNames)
   {
      const char* expected = versionOf(n);
      tStatus status;
      pelmok::ARMDispatcher::WrapperType* wrapper = nullptr;
      arm().getRegistration((n + "_Ver" + expected).c_str(), &wrapper, status, nullptr);
      ASSERT_EQ(status.getCode(), 0) << n;
      ASSERT_NE(wrapper, nullptr);
      EXPECT_EQ(wrapper->getVersion(), qvregitools::Version(expected, status)) << n;
      EXPECT_EQ(wrapper->getOldestCompatibleVersion(), qvregitools::Version(expected, status));
      EXPECT_STREQ(wrapper->getObject()->getVersion(), expected);
   }

   // The DMA channels follow the core's DMA base and spacing.
   for (uint32_t n = 0; n < 3; ++n)
   {
      EXPECT_EQ(objects->getRegMaps().getDMAChannelWindowOffset(n), 0x84000u + n * 0x2000u);
   }
   // Construction read the DMA base, the core word and the signature, then the timing-chip
   // controllers read the configuration-port window register (twice for the data window, once
   // for the sector size) and made the flash's write-protect line an output; nothing else.
   const std::vector<BarAccess> expected = {
       rd(0x1C, 4, 0x84000),    rd(0x0C, 4, 0x000D9020), rd(0x00, 4, kBridgeChipSignature),
       rd(0xC0, 4, 0x0004000C), rd(0xC0, 4, 0x0004000C), wr(0x50008, 4, 0x80),
       rd(0xC0, 4, 0x0004000C)};
   EXPECT_EQ(board->log(), expected);
   EXPECT_EQ(dispatchers->deviceWindowDispatcher.getNumberOfRegistrations(), 1u);

   // The twenty storage maps are registered; the verifier and the two storage-map checkers
   // are installed. The verifier reads the signature again on every check.
   EXPECT_EQ(dispatchers->storageMapDispatcher.getNumberOfRegistrations(), 20u);
   ASSERT_EQ(checkers->size(), 3u);
   EXPECT_TRUE(checkers->contains(&objects->getBridgeSignatureVerifier()));
   tStatus status;
   checkers->checkHardwareState(status);
   EXPECT_TRUE(status.isSuccess());
   board->setValue(bridge::kSignature, kBridgeChipSignature ^ 0x100);
   checkers->checkHardwareState(status);
   EXPECT_EQ(status.getCode(), kSignatureMismatch);

   // Teardown removes every name, the checkers and the mapping.
   objects.reset();
   EXPECT_TRUE(registeredNames().empty());
   EXPECT_EQ(dispatchers->deviceWindowDispatcher.getNumberOfRegistrations(), 0u);
   EXPECT_EQ(dispatchers->storageMapDispatcher.getNumberOfRegistrations(), 0u);
   EXPECT_EQ(checkers->size(), 0u);
   EXPECT_EQ(qvsim::liveKernelObjects().kernelMappings, 0u);
}

TEST_F(TMX9ObjectsTest, FailuresLeaveNoNameNoCheckerAndNoMapping)
{
   struct Case
   {
      const char* what;
      BoardConfig config;
      const char* fault;
      int64_t code;
   };
   BoardConfig wrongChip;
   wrongChip.bridgeSignature = 0x5917B51C;
   BoardConfig dmaOutsideBar;  // channel 2 would start at 0xFC000 + 2 * 0x2000
   dmaOutsideBar.dmaBase = 0xFC000;
   const Case cases[] = {
       {"wrong signature", wrongChip, nullptr, kSignatureMismatch},
       {"DMA channel outside BAR 0", dmaOutsideBar, nullptr, -52006},
       {"BAR 0 cannot be mapped", {}, "mapPhysicalToKernel", -52000},
       {"no memory for a DMA channel map", {}, "malloc", -52000},
   };
   for (const Case& c : cases)
   {
      EXPECT_EQ(create(c.config, c.fault), c.code) << c.what;
      qvsim::faults::clearAll();
      EXPECT_FALSE(objects.has_value());
      EXPECT_TRUE(registeredNames().empty()) << c.what;
      EXPECT_EQ(dispatchers->deviceWindowDispatcher.getNumberOfRegistrations(), 0u) << c.what;
      EXPECT_EQ(dispatchers->storageMapDispatcher.getNumberOfRegistrations(), 0u) << c.what;
      EXPECT_EQ(checkers->size(), 0u);
      EXPECT_EQ(qvsim::liveKernelObjects().kernelMappings, 0u);
      releaseBoard();
   }
}

TEST_F(TMX9ObjectsTest, DmaChannelWindowsFollowTheCoreRegisters)
{
   BoardConfig config;
   config.dmaBase = 0x1000;
   config.coreDR = (12u << 16) | 0x20;
   ASSERT_EQ(create(config), 0);
   board->clearLog();
   tStatus status;
   for (uint32_t n = 0; n < 3; ++n)
   {
      EXPECT_EQ(objects->getRegMaps().getDMAChannelWindowOffset(n), 0x1000u * (n + 1));
      objects->getRegMaps().getDMAChannelRegMap(n)->refreshRegMap(status);
   }
   EXPECT_TRUE(status.isSuccess());
   std::vector<uint64_t> offsets;
   for (const BarAccess& a : board->log())
   {
      offsets.push_back(a.offset);
   }
   EXPECT_EQ(offsets, (std::vector<uint64_t>{0x1060, 0x10A0, 0x10A4, 0x2060, 0x20A0, 0x20A4, 0x3060,
                                             0x30A0, 0x30A4}));
}

TEST_F(TMX9ObjectsTest, RegisterAccessByMapName)
{
   ASSERT_EQ(create(), 0);
   board->clearLog();
   tStatus status;

   // The signature by name, and a field of the core word.
   const Name wexel = versioned("WEXEL");
   EXPECT_EQ(arm().read(call, wexel.address, wexel.length, 0xC0000000, status),
             kBridgeChipSignature);
   EXPECT_EQ(arm().read(call, wexel.address, wexel.length, 0x4200000C, status), 13u);
   // Triggers: an 8-bit output select takes the low byte; the analog control's strobe bit.
   const Name triggers = versioned("Triggers");
   arm().write(call, triggers.address, triggers.length, 0x80000088, 0x1FF, false, status);
   arm().write(call, triggers.address, triggers.length, 0x800000A0, 0xFFFF, false, status);
   // DO: the 16-bit write-only register at 0x30.
   const Name dO = versioned("DO");
   arm().write(call, dO.address, dO.length, 0x80000030, 0xFFFFFFFF, false, status);
   // IO port 2: a debug word through the port engine.
   board->setPortValue(port::kIoPort2Debug0, 0x0000ABCD);
   const Name io = versioned("IOPort2RegMap");
   EXPECT_EQ(arm().read(call, io.address, io.length, 0xC0000080, status), 0xABCDu);
   ASSERT_TRUE(status.isSuccess());

   const std::vector<BarAccess> expected = {rd(0x000, 4, kBridgeChipSignature),
                                            rd(0x00C, 4, 0x000D9020),
                                            wr(0x50088, 1, 0xFF),
                                            wr(0x500A0, 2, 0xFFFF),
                                            wr(0x50030, 2, 0xFFFF),
                                            wr(0x688, 4, 0x80000202),
                                            rd(0x688, 4, 0x80000204),
                                            rd(0x68C, 4, 0xABCD)};
   EXPECT_EQ(board->log(), expected);
   EXPECT_EQ(board->value(region::kTimingChip + 0x88), 0xFFu);
   EXPECT_EQ(board->value(timing::kAnalogTrigControl), 0xFFDFu);
   EXPECT_EQ(board->written(region::kTimingChip + 0x30), 0xFFFFu);

   // Errors of the maps and of the lookup come back as the call's status.
   const Name missing = name("NoSuchMap_Ver23.3.0f121");
   arm().read(call, missing.address, missing.length, 0xC0000000, status);
   EXPECT_EQ(status.getCode(), -240024);
   tStatus unversioned;
   const Name plain = name("WEXEL");
   arm().read(call, plain.address, plain.length, 0xC0000000, unversioned);
   EXPECT_EQ(unversioned.getCode(), -240023);
   tStatus readOnly;
   arm().write(call, wexel.address, wexel.length, 0xC0000000, 1, true, readOnly);
   EXPECT_EQ(readOnly.getCode(), -52005);
}

TEST_F(TMX9ObjectsTest, WholeMapFlushAndRefreshOfDOStayInTheirWindow)
{
   ASSERT_EQ(create(), 0);
   board->clearLog();
   tStatus status;
   const Name dO = versioned("DO");
   arm().flushRegMap(call, dO.address, dO.length, true, status);
   ASSERT_TRUE(status.isSuccess());
   const std::vector<BarAccess> flushed = board->log();
   // Ten digital-output registers and eleven timer registers with soft copies.
   EXPECT_EQ(flushed.size(), 21u);
   for (const BarAccess& a : flushed)
   {
      EXPECT_TRUE(a.write);
      EXPECT_GE(a.offset, timing::kDigitalOutput);
      EXPECT_LE(a.offset + a.width, timing::kDigitalOutput + 0x6A);
   }
   EXPECT_EQ(board->value(timing::kDoMode), 0x80u);
   EXPECT_EQ(board->value(region::kTimingChip + 0x5A), 0x0001u);

   // Refresh reads the status word and the timer's four read-only words.
   board->setValue(timing::kDoReadOnly00, 0x0000C3C3);
   board->setValue(timing::kTimerCommandStatus, 0x5);
   board->setValue(region::kTimingChip + 0x48, 0x4848);
   board->clearLog();
   tmx9_regmaps::tDO& map = objects->getRegMaps().getDORegMap();
   map.refreshRegMap(status);
   ASSERT_TRUE(status.isSuccess());
   const std::vector<BarAccess> expected = {rd(0x50000, 4, 0xC3C3), rd(0x50034, 4, 0x5),
                                            rd(0x50038, 4, 0), rd(0x50040, 4, 0),
                                            rd(0x50048, 4, 0x4848)};
   EXPECT_EQ(board->log(), expected);
   uint64_t value = 0;
   map.get(0xC0000000, value, status, 0);
   EXPECT_EQ(value, 0xC3C3u);
   map.OutTimer.get(0xC0000014, value, status, 0);
   EXPECT_EQ(value, 0x4848u);
}

}  // namespace

namespace
{

// The port transactions and the uses by name of the three maps that reach the port registers
// hold one lock: the registrations hand out the accessor's own lock, the other maps keep theirs.
TEST_F(TMX9ObjectsTest, ThePortMapsAndTheBusInterfaceMapShareThePortTransactionLock)
{
   ASSERT_EQ(create(), 0);
   TMX9RegMaps& maps = objects->getRegMaps();
   nQVBRAL000::tMutex* const portLock = &maps.getPortLock();
   EXPECT_EQ(&maps.getPortAccessor().getMutex(), portLock);
   for (const std::string& n : kAllNames)
   {
      const bool shared =
          n == "SwitchedWexelBimRegMap" || n == "IOPort2RegMap" || n == "IsolationPortRegMap";
      tStatus status;
      arm::DynamicAccessInterfaceBase* map = nullptr;
      nQVBRAL000::tMutex* lock = nullptr;
      arm().getRegistration((n + "_Ver" + versionOf(n)).c_str(), &map, status, &lock);
      ASSERT_EQ(status.getCode(), 0) << n;
      ASSERT_NE(lock, nullptr) << n;
      EXPECT_EQ(lock == portLock, shared) << n;
   }

   // While a use by name holds the lock, a port transaction of another thread (the IO-port-2
   // controller calls the accessor directly) waits; it runs once the lock is free.
   board->port().clearTransactions();
   portLock->acquire();
   std::atomic<bool> done{false};
   std::thread other(
       [&]
       {
          tStatus otherStatus;
          maps.getPortAccessor().write32(0x08, 0x1234, otherStatus);  // IO port 2, 0x08
          done = true;
       });
   for (int i = 0; i < 50 && !done; ++i)
   {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
   }
   EXPECT_FALSE(done);
   EXPECT_TRUE(board->port().transactions().empty());
   portLock->release();
   other.join();
   ASSERT_EQ(board->port().transactions().size(), 1u);
   EXPECT_EQ(board->port().transactions()[0].value, 0x1234u);
}

// A raw write of the port data register by name while another thread's port read waits for
// its completion: it reaches the board only after that transaction has ended (here by its
// time-out on the real clock), never between its command and its last poll.
TEST_F(TMX9ObjectsTest, AUseByNameWaitsForAPortTransactionInFlight)
{
   ASSERT_EQ(create(), 0);
   clock.reset();  // real time: the read polls for 100 ms
   TMX9RegMaps& maps = objects->getRegMaps();
   board->port().setNeverComplete(true);
   board->clearLog();
   int64_t readCode = 0;
   std::thread reader(
       [&]
       {
          tStatus readStatus;
          maps.getPortAccessor().read32(port::kIoPort2Debug0, readStatus);
          readCode = readStatus.getCode();
       });
   while (board->port().transactions().empty())
   {
      std::this_thread::yield();
   }
   const Name bim = versioned("SwitchedWexelBimRegMap");
   tStatus status;
   arm().write(call, bim.address, bim.length, 0x80000000u | bridge::kPortData, 0x5A5A5A5A, true,
               status);
   reader.join();
   EXPECT_EQ(status.getCode(), 0);
   EXPECT_EQ(readCode, wexeltools::TMX9PortAccessor::kReadTimeoutCode);

   // The board saw the read's command and polls, and only then the data write.
   const std::vector<BarAccess> log = board->log();
   ASSERT_FALSE(log.empty());
   EXPECT_EQ(log.back(), wr(bridge::kPortData, 4, 0x5A5A5A5A));
   size_t polls = 0;
   for (size_t i = 0; i + 1 < log.size(); ++i)
   {
      EXPECT_EQ(log[i].offset, bridge::kPortCommand) << i;
      polls += log[i].write ? 0 : 1;
   }
   EXPECT_GE(polls, 2u) << "the read polled on until its time-out";
}


// The SPI controller drives the records of "WEXELConfigPortWindow" and "WEXELConfigPortSPI":
// each transaction and every use of the two maps by name hold one lock. A set by name of the
// window select register while a transaction writes that register waits for the transaction,
// stays pending, and reaches the board with the next flush (it used to land between the
// transaction's write and its clearing of the pending mark, and was lost although every call
// answered success).
TEST_F(TMX9ObjectsTest, ASetByNameOfTheSpiWindowDuringATransactionIsNotLost)
{
   ASSERT_EQ(create(), 0);
   constexpr uint32_t kWindowSelect = 0x800000E0u;
   wexeltools::SPIController& spi = objects->getControllers().getSPIController();
   const Name window = versioned("WEXELConfigPortWindow");
   Register& select = board->bridgeRegisters().at(bridge::kConfigPortWindowSelect);
   const auto selectHook = select.definition().onWrite;
   std::promise<void> writing;
   std::atomic<bool> setDone{false};
   select.setOnWrite(
       [&](Register& r, const WriteEvent& e)
       {
          if (selectHook)
          {
             selectHook(r, e);
          }
          writing.set_value();
          for (int i = 0; i < 200 && !setDone; ++i)
          {
             std::this_thread::sleep_for(std::chrono::milliseconds(1));
          }
       });
   std::thread transaction(
       [&]
       {
          tStatus status;
          spi.readByte(0x05, 8, 0, 0, status);  // the flash's status register
          EXPECT_EQ(status.getCode(), 0);
       });
   writing.get_future().wait();
   tStatus setStatus;
   arm().set(call, window.address, window.length, kWindowSelect, 0x2222, setStatus);
   setDone = true;
   transaction.join();
   select.setOnWrite(selectHook);
   EXPECT_EQ(setStatus.getCode(), 0);

   tStatus flushStatus;
   arm().flushRegister(call, window.address, window.length, kWindowSelect, false, flushStatus);
   EXPECT_EQ(flushStatus.getCode(), 0);
   EXPECT_EQ(board->bridgeRegisters().value(bridge::kConfigPortWindowSelect), 0x2222u);
}

}  // namespace
