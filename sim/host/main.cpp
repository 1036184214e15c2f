// Host program: plays the user-mode client of the qv5917 driver through the stand-in kernel
// layer, on the simulated board, under the virtual clock, and prints what happens:
//   1. load the driver; 2. add the board; 3. the start (setup levels) that runs inside add;
//   4. a user-mode session: setup level, register maps, a register read, resets, the serial
//      number, temperature and hardware state, cooling mode, a measurement, a subroutine run,
//      a buffer streamed from the device on DMA channel 0 and checked byte for byte, a route,
//      and a calibration field;
//   5. close, remove, unload, and nothing left behind.
// Exits with 0 when everything went as expected, 1 otherwise.

#include <cstdint>
#include <cstdio>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include <board/board.h>
#include <qv5917_driver/qvbralcodegen/qv5917CallBlocks.h>
#include <qvsim/clock.h>
#include <qvsim/debug.h>
#include <qvsim/driver_entry.h>
#include <qvsim/heap.h>
#include <qvsim/kal.h>
#include <qvsim/loader.h>
#include <qvsim/registry.h>
#include <qvsim/usermem.h>

#include "board_facts.h"
#include "calibration_field.h"
#include "client.h"
#include "dma_stream.h"
#include "measurement.h"
#include "route_step.h"
#include "subroutines.h"

namespace
{

namespace calls = qv5917_driver::calls;
using host::callLine;
using host::hex;
using host::line;
using host::quoted;

// coolingMode() opens a second session on this interface to set the mode, and reads the result
// back through the main one.
constexpr const char* kCoolingInterface = "nPXICOOLING_17_2_pxiCooling";
// The version is part of a map's name, and arm_read is given the map by this string. A change of a
// map's version therefore has to be made here too.
constexpr const char* kBridgeMap = "WEXEL_Ver23.3.0f121";
constexpr uint32_t kSignatureRegister = 0xC0000000u;
constexpr const char* kNisoFpgaMap = "QuelvarNisoFpgaRegMap_Ver4.6.0f106";
constexpr uint32_t kNisoSignatureRegister = 0x809DAF0Bu;
constexpr const char* kPowerMonitorMap = "Ina231RegMap12v_Ver4.6.0f106";
constexpr uint32_t kCalibrationRegister = 0x80E12FD5u;
constexpr const char* kIsoFpgaMap = "QuelvarIsoFpgaRegMap_Ver4.6.0f106";
constexpr uint32_t kIsoSignatureRegister = 0x80271A89u;
constexpr const char* kDesiredStateMap =
    "QuelvarIsoFpgaRegMap_QuelvarIsoChannelDesiredState_QuelvarStateRegmap_Ver4.6.0f106";
constexpr uint32_t kDacOverrideRecoveryRegister = 0x80C08D2Du;
// One above the last entry of kLevelTasks: it stands for the end of the set-up and has no task of
// its own, so showStart prints its row separately.
constexpr uint32_t kFullySetUp = 15;
constexpr uint32_t kLowLevel = 2;
// Must differ from the mode the board has before the call, or the check in coolingMode() that the
// mode changed would fail.
constexpr uint32_t kChassisCoolingMode = 5;
// The width in bytes of one slot in the buffer that arm_getRegistrationNames fills. A longer name
// is cut to this length.
constexpr size_t kRegistrationNameSize = 64;
constexpr size_t kDebugLinesShown = 12;
// The width at which listRegisterMaps starts a new row; the indent and the commas between names
// are not counted.
constexpr size_t kMapRowWidth = 84;
// 4 << 20 is 4,194,304 bytes, or 4 MiB.
constexpr uint64_t kStreamBytes = 4ull << 20;

// The task of each setup level, and how far this build has it: built, or a task that succeeds
// without touching the board.
struct LevelTask
{
   // Compared with the level the driver reports to mark the row as reached. The two texts beside
   // it are printed as they stand and prove nothing about the driver.
   uint32_t level;
   const char* task;
   const char* state;
};

// Printed in this order by showStart, so the rows are kept in ascending level.
constexpr LevelTask kLevelTasks[] = {
    {1, "dispatchers", "built"},
    {2, "capabilities", "built"},
    {3, "timing-chip objects", "built (BAR 0 map, register maps, signature check)"},
    {4, "non-isolated FPGA download", "built (manufacturing checks, image download)"},
    {5, "non-isolated objects", "built (non-isolated maps, signature check, controllers)"},
    {6, "power monitors", "built (transformer start, INA231 calibration)"},
    {7, "isolated FPGA download", "built (IsoComm handshake around the image download)"},
    {8, "subroutine package", "built (default package from its LZ4 block, registrar)"},
    {9, "isolated objects", "built (isolated maps, checks, isolated controller set)"},
    {10, "DMA objects", "built (64-bit DMA, three channels' controllers, dispatcher)"},
    {11, "calibration values", "built (map choice, calibration constants, noise waveform)"},
    {12, "routing objects", "built (route controller and programmer, routing resources, manager)"},
    {13, "local RAM configure", "built (package download, end-of-RAM word)"},
    {14, "board start-up", "built (errors to disable, sources 0 and 1, start-up program)"},
};

// Owns the simulated set-up and carries it through the five printed steps. Later steps rely on
// state that earlier ones leave in the members: the loaded driver, the device id and the open
// session. Members are built in declaration order, so the virtual clock is in place before the
// board and the loader; finish() releases them in the reverse order.
class Host
{
public:
   int run();

private:
   bool loadDriver();
   bool addBoard();
   bool showStart();
   void useSession();
   void finish();

   // ---- calls ----
   host::Reply<calls::qv5917_getSetupLevel_Out> getSetupLevel(qvsim::SessionId session,
                                                              const std::string& label);
   void listRegisterMaps(qvsim::SessionId session);
   void readSignature(qvsim::SessionId session);
   void readNonIsolatedMaps(qvsim::SessionId session);
   void readIsolatedMaps(qvsim::SessionId session);
   uint32_t readRegister(qvsim::SessionId session, const std::string& map, uint32_t registerId);
   int32_t reset(qvsim::SessionId session, uint32_t level);
   void coolingMode(qvsim::SessionId session);
   uint32_t currentCoolingMode(qvsim::SessionId session, const std::string& label);

   // Opens a session on the named interface (empty: the device's first one); 0 on failure.
   qvsim::SessionId open(const std::string& interfaceName = {});
   void close(qvsim::SessionId session);
   void printDebugOutput();

   // Shared by all steps, including those in the host namespace; its count decides the exit code.
   host::Checks checks_;
   std::unique_ptr<qvsim::VirtualClockScope> clock_ = std::make_unique<qvsim::VirtualClockScope>();
   std::shared_ptr<qvsim::board::Board> board_ = std::make_shared<qvsim::board::Board>();
   // Built from board_ in addBoard and handed to the loader by reference, so it has to stay alive
   // as long as the loader may use the device.
   std::unique_ptr<qvsim::PciFunction> function_;
   std::unique_ptr<qvsim::Loader> loader_ = std::make_unique<qvsim::Loader>();
   // Has a meaning once added_ is true.
   qvsim::DeviceId device_ = 0;
   // 0 means that no session is open. useSession replaces it after each reset, and finish closes
   // whichever one is left.
   qvsim::SessionId session_ = 0;
   // Tells finish() whether there is a device to remove.
   bool added_ = false;
};

// Returns the program's exit code. The stages depend on each other, so the first one that fails
// skips those after it, but finish() runs in every case to release what was built.
int Host::run()
{
   std::printf(
       "qv5917 host: user-mode client of the driver on the simulated board (virtual clock)\n");
   // These records outlive a single step and are global, so they are emptied first; finish() then
   // counts halts and misuse of this run alone.
   qvsim::debug::clearOutput();
   qvsim::debug::clearHalts();
   qvsim::clearMisuseReports();
   if (loadDriver() && addBoard() && showStart())
   {
      useSession();
   }
   finish();
   // Read after finish(), because the teardown adds checks of its own for leaks, halts and misuse.
   const int failures = checks_.failures();
   if (failures == 0)
   {
      std::printf("qv5917 host: every step went as expected\n");
      return 0;
   }
   std::printf("qv5917 host: %d unexpected result(s)\n", failures);
   return 1;
}

bool Host::loadDriver()
{
   host::heading(1, "load the driver");
   const int32_t result = loader_->load(qvsim::realDriver());
   // The record is asked for once the driver is loaded, and a null record or null name becomes an
   // empty string, which the check below rejects.
   const nQVOXM_tDriver* record = loader_->loaded() ? loader_->driverRecord() : nullptr;
   const std::string name = record != nullptr && record->name != nullptr ? record->name : "";
   line("registration result " + std::to_string(result) + ", driver registered as " + quoted(name) +
        " (" + std::to_string(qvsim::registeredDrivers().size()) + " registered driver)");
   // A positive result passes here, whereas addBoard asks for exactly 0.
   return checks_.expect(result >= 0 && loader_->loaded() && !name.empty(),
                         "the driver did not load");
}

bool Host::addBoard()
{
   const qvsim::PciFunctionConfig config = qvsim::board::boardPciConfig();
   host::heading(2, "add the simulated board");
   char ids[96];
   std::snprintf(ids, sizeof ids, "PCI %04X:%04X, subsystem %04X:%04X, simulated board on BAR 0",
                 config.vendorID, config.deviceID, config.subsystemVendorID, config.subsystemID);
   line(ids);
   // This read goes to the board model directly and not through the driver, since no device has
   // been added yet.
   line(std::string("before the start both FPGAs are dead: non-isolated signature reads ") +
        hex(board_->read(qvsim::board::region::kNonIsolatedFpga + qvsim::board::niso::kSignature,
                         4)));
   function_ = qvsim::board::makeBoardFunction(board_, config);
   // Emptied right before the add, so that the access count and the signature search in showStart
   // cover the start alone and not the read above.
   board_->clearLog();
   // The set-up levels run inside this call, so by the time it returns the board has been brought
   // up or the start has failed.
   const int32_t result = loader_->addDevice(*function_, &device_);
   // A positive result still leaves a device that finish() must remove, although the check at the
   // end of this method fails it.
   added_ = result >= 0;
   std::string interfaces;
   for (const qvsim::RegisteredInterface& i :
        qvsim::registeredInterfaces(added_ ? loader_->deviceHandle(device_) : nullptr))
   {
      interfaces += (interfaces.empty() ? "" : ", ") + i.name;
   }
   line("add result " + std::to_string(result) +
        "; interfaces: " + (interfaces.empty() ? std::string("none") : interfaces));
   return checks_.expect(added_ && result == 0, "the board was not added");
}

// Looks back at the start that addBoard triggered, using the debug output, the board's access log
// and the state of its models, and then asks the driver itself for its level. Returns false when
// no session opens or the level is not 15, which keeps useSession from running on a board that is
// partly set up.
bool Host::showStart()
{
   host::heading(3, "the start (runs inside add)");
   printDebugOutput();
   const std::vector<qvsim::board::BarAccess> accesses = board_->log();
   bool signatureRead = false;
   for (const qvsim::board::BarAccess& access : accesses)
   {
      // One read of the signature offset is enough, and once found the flag stays set. A write to
      // the same offset does not count.
      signatureRead =
          signatureRead || (!access.write && access.offset == qvsim::board::bridge::kSignature);
   }
   line(std::to_string(accesses.size()) +
        " BAR 0 accesses during the start; bridge-chip signature " +
        (signatureRead ? "read" : "not read"));
   qvsim::board::PowerMonitorEngine& monitors = board_->nonIsolatedFpga().powerMonitor();
   // Register 5 of an INA231 holds its calibration. Chip 0 is the 12 V monitor and chip 1 the 3.3
   // V one.
   char power[128];
   std::snprintf(
       power, sizeof power, "transformer control %s, INA231 calibration 12 V %s, 3.3 V %s",
       hex(board_->nonIsolatedFpga().written(qvsim::board::niso::kTransformerControl)).c_str(),
       hex(monitors.chipRegister(0, 5)).c_str(), hex(monitors.chipRegister(1, 5)).c_str());
   line(power);
   // Levels 4 and 7 brought the FPGAs to life through the bridge's loader.
   qvsim::board::FpgaLoader& loader = board_->fpgaLoader();
   qvsim::board::NonIsolatedFpga& niso = board_->nonIsolatedFpga();
   line("FPGA loads through the bridge: " + std::to_string(loader.loadsStarted()) +
        "; the last on port " + std::to_string(loader.lastPort()) + ", " +
        std::to_string(loader.wordWrites()) + " 64-bit and " +
        std::to_string(loader.byteWrites()) + " byte writes; non-isolated FPGA " +
        (niso.loaded() ? "configured" : "dead") + ", isolated FPGA " +
        (niso.isolatedLoaded() ? "configured" : "dead"));
   // Exactly two loads are expected, one for each FPGA, so a repeated download fails as well. A
   // failure here is counted but does not end the start; the level check below decides that.
   checks_.expect(loader.loadsStarted() == 2 && niso.loaded() && niso.isolatedLoaded(),
                  "levels 4 and 7 did not configure both FPGAs");

   session_ = open();
   if (session_ == 0)
   {
      return false;
   }
   const auto level = getSetupLevel(session_, "qv5917_getSetupLevel");
   const uint32_t reached = level.out.setupLevel;
   for (const LevelTask& task : kLevelTasks)
   {
      char text[128];
      // With a reported level of 2, for instance, the rows for levels 1 and 2 say "reached" and
      // those from 3 to 14 show a dash.
      std::snprintf(text, sizeof text, "level %2u  %-28s %-8s %s", task.level, task.task,
                    task.level <= reached ? "reached" : "-", task.state);
      line(text);
   }
   line(std::string("level 15  fully set up                 ") +
        (reached >= kFullySetUp ? "reached" : "-"));
   return checks_.expect(level.status() == 0 && reached == kFullySetUp,
                         "the board did not reach level 15");
}

// Reads the register maps first, then takes the board down and up again, and runs the remaining
// steps on the board that came back. A step that fails is counted and the next one still runs; a
// failed open ends the method early, because there is no session to go on with.
void Host::useSession()
{
   host::heading(4, "user-mode session " + std::to_string(session_));
   host::subheading("register maps by name");
   listRegisterMaps(session_);
   readSignature(session_);
   readNonIsolatedMaps(session_);
   readIsolatedMaps(session_);

   // A reset to a lower level stops the set-up there and leaves every session of the device
   // invalid; a new session sees the lower level.
   host::subheading("a reset to level 2 and back to 15");
   const int32_t down = reset(session_, kLowLevel);
   // Stopping below the full set-up is reported with its own status and not with 0. The reset to
   // 15 further down is expected to return 0.
   checks_.expect(down == host::kSetupLevelReached, "reset to level 2 did not stop at level 2");
   // The old session is used on purpose: the call passes the test by being refused with
   // kSessionInvalid.
   const auto stale = getSetupLevel(session_, "qv5917_getSetupLevel");
   checks_.expect(stale.status() == host::kSessionInvalid, "the session stayed valid after reset");
   line("session " + std::to_string(session_) + " is invalid after the reset: close it");
   close(session_);
   // If this fails, session_ becomes 0 and finish() has no session left to close.
   session_ = open();
   if (session_ == 0)
   {
      return;
   }
   const auto low = getSetupLevel(session_, "qv5917_getSetupLevel");
   checks_.expect(low.status() == 0 && low.out.setupLevel == kLowLevel, "level is not 2");

   // Sent through the session that was opened at level 2. This reset makes that session invalid in
   // turn, so it is closed and replaced before the level is read.
   const int32_t up = reset(session_, kFullySetUp);
   checks_.expect(up == 0, "reset to level 15 failed");
   close(session_);
   session_ = open();
   if (session_ == 0)
   {
      return;
   }
   const auto full = getSetupLevel(session_, "qv5917_getSetupLevel");
   checks_.expect(full.status() == 0 && full.out.setupLevel == kFullySetUp, "level is not 15");

   host::subheading("the board: serial number, temperature, hardware state");
   // The return values of this and the following steps are not needed, since their failures are
   // already counted in checks_.
   host::readBoardFacts(*loader_, session_, loader_->deviceHandle(device_), checks_);
   host::subheading("the cooling mode, set through the cooling interface");
   coolingMode(session_);
   host::subheading("a measurement");
   host::takeMeasurement(*loader_, session_, *board_, checks_);
   host::subheading("a subroutine on the sequence engine");
   host::runFirstSubroutine(*loader_, session_, *board_, checks_);
   host::subheading("a buffer streamed from the device");
   host::streamChannelZero(*loader_, session_, *board_, kStreamBytes, checks_);
   host::subheading("a route to PXI trigger line 0");
   host::routeToPxiLineZero(*loader_, session_, *board_, checks_);
   host::subheading("a calibration field");
   host::readCalibrationField(*loader_, session_, *board_, checks_);
}

// Takes everything down in the reverse order of its creation and then looks for leftovers. It also
// runs after a stage has failed, so the session, the device and the driver are each tested before
// they are released. Afterwards the loader, the board and the clock are gone, and no other method
// that uses them may be called.
void Host::finish()
{
   host::heading(5, "close, remove, unload");
   if (session_ != 0)
   {
      close(session_);
      session_ = 0;
   }
   if (added_)
   {
      loader_->remove(device_);
      // Asked after the removal, by device id, to show whether the device object itself has gone.
      line("device removed (deleted: " +
           std::string(loader_->deviceDeleted(device_) ? "yes" : "no") + ")");
   }
   if (loader_->loaded())
   {
      loader_->unload();
   }
   line("driver unloaded; registered drivers left: " +
        std::to_string(qvsim::registeredDrivers().size()));
   // The loader goes first because it was given function_, which in turn was built on board_. The
   // clock goes last, so virtual time lasts as long as the objects that run under it.
   loader_.reset();
   function_.reset();
   board_.reset();
   clock_.reset();

   // Counted after the loader and the board have been released, so that what they still held does
   // not show up as a leak.
   const uint64_t blocks = qvsim::heap::liveCount();
   const qvsim::KernelObjectCounts objects = qvsim::liveKernelObjects();
   line("kernel-heap blocks left: " + std::to_string(blocks) +
        "; kernel objects left: " + (objects.allZero() ? std::string("none") : objects.describe()));
   checks_.expect(blocks == 0, "kernel-heap blocks leaked");
   checks_.expect(objects.allZero(), "kernel objects left: " + objects.describe());
   // Covers the whole run, since both records were emptied at the start of run().
   const uint64_t halts = qvsim::debug::haltCount();
   const size_t misuse = qvsim::misuseReports().size();
   checks_.expect(halts == 0, std::to_string(halts) + " driver halt(s)");
   checks_.expect(misuse == 0, std::to_string(misuse) + " misuse report(s) of the kernel layer");
}

// ---- calls ----

host::Reply<calls::qv5917_getSetupLevel_Out> Host::getSetupLevel(qvsim::SessionId session,
                                                                 const std::string& label)
{
   // The status is left for the caller to judge, because one caller expects this call to fail on
   // an invalid session.
   calls::qv5917_getSetupLevel_In in{};
   const auto reply = host::call<calls::qv5917_getSetupLevel_Out>(
       *loader_, session, calls::kCode_qv5917_getSetupLevel, in);
   // The level is left out of the line after a failure, when the output block may be nothing but
   // zeros.
   callLine(label, reply.ioctl, reply.status(),
            reply.status() == 0 ? "level " + std::to_string(reply.out.setupLevel) : "");
   return reply;
}

// Fetches the names of the register maps in two forms, as fixed slots and as one tab-separated
// text, and checks that they agree. For both, a first call gives the size and a second fills a
// user buffer of that size. A count or size of 0 ends the method before an empty buffer is mapped.
void Host::listRegisterMaps(qvsim::SessionId session)
{
   qvsim::UserSpace& space = loader_->userSpace();

   calls::arm_getNumberOfRegistrations_In countIn{};
   const auto count = host::call<calls::arm_getNumberOfRegistrations_Out>(
       *loader_, session, calls::kCode_arm_getNumberOfRegistrations, countIn);
   callLine("arm_getNumberOfRegistrations", count.ioctl, count.status(),
            std::to_string(count.out.count) + " map(s)");
   if (!checks_.expect(count.status() == 0 && count.out.count > 0, "no register maps"))
   {
      return;
   }

   // One slot for each map: 10 maps, for example, take 640 bytes.
   const uint64_t namesSize = count.out.count * kRegistrationNameSize;
   calls::arm_getRegistrationNames_In namesIn{};
   namesIn.bufferAddress = space.map(namesSize);
   const auto names = host::call<calls::arm_getRegistrationNames_Out>(
       *loader_, session, calls::kCode_arm_getRegistrationNames, namesIn);
   std::vector<char> slots(namesSize, '\0');
   // The slots are copied out and the user buffer is released before the status is checked, so no
   // path leaves it mapped.
   space.read(namesIn.bufferAddress, slots.data(), namesSize);
   space.unmap(namesIn.bufferAddress);
   std::string fromNames;
   std::string row;
   callLine("arm_getRegistrationNames", names.ioctl, names.status());
   for (uint64_t i = 0; i < count.out.count; ++i)
   {
      const char* slot = slots.data() + i * kRegistrationNameSize;
      // A name that fills its slot has no terminator, so strnlen stops the scan at the slot's end
      // and keeps it out of the next one.
      const std::string name = quoted(std::string(slot, strnlen(slot, kRegistrationNameSize)));
      fromNames += (i == 0 ? "" : ", ") + name;
      // A row is printed when the next name would take it past the width. The test for an empty
      // row keeps a very long first name from printing a blank line.
      if (!row.empty() && row.size() + name.size() > kMapRowWidth)
      {
         line("  " + row + ",");
         row.clear();
      }
      row += (row.empty() ? "" : ", ") + name;
   }
   // Prints the last row. It cannot be empty, because the count is above 0 and a row is cleared
   // just before a name is added to it.
   line("  " + row);
   checks_.expect(names.status() == 0, "getRegistrationNames failed");

   calls::arm_getSizeOfRegistrationList_In sizeIn{};
   const auto size = host::call<calls::arm_getSizeOfRegistrationList_Out>(
       *loader_, session, calls::kCode_arm_getSizeOfRegistrationList, sizeIn);
   callLine("arm_getSizeOfRegistrationList", size.ioctl, size.status(),
            std::to_string(size.out.size) + " bytes");
   if (!checks_.expect(size.status() == 0 && size.out.size > 0, "no registration list size"))
   {
      return;
   }
   calls::arm_getRegistrationList_In listIn{};
   listIn.bufferAddress = space.map(size.out.size);
   const auto list = host::call<calls::arm_getRegistrationList_Out>(
       *loader_, session, calls::kCode_arm_getRegistrationList, listIn);
   std::vector<char> text(size.out.size, '\0');
   space.read(listIn.bufferAddress, text.data(), text.size());
   space.unmap(listIn.bufferAddress);
   // The list holds whole names; a name slot holds the first 64 characters of a name.
   std::string fromList;
   std::string cutToSlots;
   // strnlen bounds the text by the buffer, so it need not end in a terminator.
   std::istringstream entries(std::string(text.data(), strnlen(text.data(), text.size())));
   // Splits at the tabs; one after the last name adds no empty entry, because getline finds
   // nothing more to extract.
   for (std::string entry; std::getline(entries, entry, '\t');)
   {
      fromList += (fromList.empty() ? "" : ", ") + quoted(entry);
      // Whole names could not be compared with the slots directly: kDesiredStateMap has 82
      // characters, of which a slot holds 64. Cutting each entry to the slot width makes the two
      // forms comparable.
      cutToSlots += (cutToSlots.empty() ? "" : ", ") +
                    quoted(entry.substr(0, kRegistrationNameSize));
   }
   callLine("arm_getRegistrationList", list.ioctl, list.status(),
            cutToSlots == fromNames ? "the same maps (whole names)" : "maps " + fromList);
   // Both strings were joined in the order received, so a difference in order fails the check just
   // as a missing map does.
   checks_.expect(list.status() == 0 && cutToSlots == fromNames,
                  "the registration list differs from the names");
}

// Reads the bridge chip's signature through the driver and compares it with the constant the board
// model uses.
void Host::readSignature(qvsim::SessionId session)
{
   const std::string name = kBridgeMap;
   calls::arm_read_In in{};
   // The name is placed without a terminator, so its length has to go along in nameSize.
   in.nameAddress = loader_->userSpace().place(name.data(), name.size());
   in.nameSize = name.size();
   in.registerId = kSignatureRegister;
   const auto reply = host::call<calls::arm_read_Out>(*loader_, session, calls::kCode_arm_read, in);
   loader_->userSpace().unmap(in.nameAddress);
   callLine("arm_read", reply.ioctl, reply.status(),
            name + " " + hex(kSignatureRegister) + " = " + hex(reply.out.value));
   checks_.expect(reply.status() == 0 && reply.out.value == qvsim::board::kBridgeChipSignature,
                  "the bridge-chip signature was not read");
}

// Checks that the call succeeded and leaves the value for the caller to judge. When no output
// block came back, the returned value is 0.
uint32_t Host::readRegister(qvsim::SessionId session, const std::string& map, uint32_t registerId)
{
   calls::arm_read_In in{};
   in.nameAddress = loader_->userSpace().place(map.data(), map.size());
   in.nameSize = map.size();
   in.registerId = registerId;
   const auto reply = host::call<calls::arm_read_Out>(*loader_, session, calls::kCode_arm_read, in);
   // The name is needed for this one call, so it is released before the results are looked at.
   loader_->userSpace().unmap(in.nameAddress);
   callLine("arm_read", reply.ioctl, reply.status(),
            map + " " + hex(registerId) + " = " + hex(reply.out.value));
   checks_.expect(reply.status() == 0, "arm_read of " + map + " failed");
   return reply.out.value;
}

// Covers two ways of reaching a register: the signature lies in the FPGA itself, and the
// calibration is in a power-monitor chip behind it.
void Host::readNonIsolatedMaps(qvsim::SessionId session)
{
   const uint32_t signature = readRegister(session, kNisoFpgaMap, kNisoSignatureRegister);
   checks_.expect(signature == qvsim::board::kNonIsolatedFpgaSignature,
                  "the non-isolated FPGA signature was not read");
   // The power monitor's register is read through the power-monitor engine.
   const uint32_t calibration = readRegister(session, kPowerMonitorMap, kCalibrationRegister);
   // The expected value is taken from the model of chip 0 and not from a constant, so this checks
   // the path of the read whatever calibration the start has written.
   checks_.expect(calibration == board_->nonIsolatedFpga().powerMonitor().chipRegister(0, 5),
                  "the 12 V monitor's calibration was not read");
}

void Host::readIsolatedMaps(qvsim::SessionId session)
{
   // Through the mailbox: the isolated design's signature, and a word of the desired state.
   const uint32_t signature = readRegister(session, kIsoFpgaMap, kIsoSignatureRegister);
   checks_.expect(signature == qvsim::board::kIsolatedFpgaSignature,
                  "the isolated FPGA signature was not read");
   const uint32_t recovery = readRegister(session, kDesiredStateMap, kDacOverrideRecoveryRegister);
   checks_.expect(recovery == 0x10000000u, "the desired state's recovery word was not read");
   line(std::to_string(board_->nonIsolatedFpga().mailbox().transactions().size()) +
        " mailbox transactions so far");
}

// Returns the status unchecked, because a reset to a low level and one to the full set-up succeed
// with different codes.
int32_t Host::reset(qvsim::SessionId session, uint32_t level)
{
   calls::dravk_reset_In in{};
   in.targetLevel = level;
   in.customParametersAddress = 0;
   const auto reply =
       host::call<calls::dravk_reset_Out>(*loader_, session, calls::kCode_dravk_reset, in);
   callLine("dravk_reset to " + std::to_string(level), reply.ioctl, reply.status());
   return reply.status();
}

// The label, "before" or "after", marks the printed line, and the mode is returned so that
// coolingMode() can compare the two readings.
uint32_t Host::currentCoolingMode(qvsim::SessionId session, const std::string& label)
{
   calls::drevantPXICooling_getCoolingMode_In in{};
   const auto reply = host::call<calls::drevantPXICooling_getCoolingMode_Out>(
       *loader_, session, calls::kCode_drevantPXICooling_getCoolingMode, in);
   callLine("drevantPXICooling_getCoolingMode", reply.ioctl, reply.status(),
            label + " " + std::to_string(reply.out.coolingMode));
   checks_.expect(reply.status() == 0, "getCoolingMode failed");
   return reply.out.coolingMode;
}

// Changes the mode through one interface and observes it through another. The main session reads
// it before and after, while a second session on the cooling interface makes the request. If that
// session does not open, open() has already counted the failure.
void Host::coolingMode(qvsim::SessionId session)
{
   const uint32_t before = currentCoolingMode(session, "before");
   const qvsim::SessionId chassis = open(kCoolingInterface);
   if (chassis == 0)
   {
      return;
   }
   calls::pxiCooling_getRequestedCoolingMode_In getIn{};
   const auto requested = host::call<calls::pxiCooling_getRequestedCoolingMode_Out>(
       *loader_, chassis, calls::kCode_pxiCooling_getRequestedCoolingMode, getIn);
   callLine("pxiCooling_getRequestedCoolingMode", requested.ioctl, requested.status(),
            hex(requested.out.coolingMode));
   checks_.expect(requested.status() == 0, "getRequestedCoolingMode failed");

   calls::pxiCooling_setCoolingMode_In setIn{};
   setIn.coolingMode = kChassisCoolingMode;
   const auto set = host::call<calls::pxiCooling_setCoolingMode_Out>(
       *loader_, chassis, calls::kCode_pxiCooling_setCoolingMode, setIn);
   callLine("pxiCooling_setCoolingMode", set.ioctl, set.status(),
            std::to_string(kChassisCoolingMode));
   checks_.expect(set.status() == 0, "setCoolingMode failed");
   // No path between the open and this line returns early, so the second session is closed even
   // when one of its calls fails.
   close(chassis);

   const uint32_t after = currentCoolingMode(session, "after");
   // The first condition shows that the requested mode arrived, the second that it was this
   // request that changed it. A board already in mode 5 would fail the second.
   checks_.expect(after == kChassisCoolingMode && after != before,
                  "the cooling mode did not follow the chassis");
}

// Prints the outcome and counts a failure itself, so callers need only test for 0. On failure 0 is
// returned whatever the loader put into session.
qvsim::SessionId Host::open(const std::string& interfaceName)
{
   qvsim::SessionId session = 0;
   const int32_t result = loader_->open(device_, &session, interfaceName);
   line("open " + (interfaceName.empty() ? std::string("the main interface") : interfaceName) +
        ": result " + std::to_string(result) + ", session " + std::to_string(session));
   return checks_.expect(result == 0, "open failed") ? session : 0;
}

// Takes the id by value and does not touch session_; the caller has to clear or replace that
// member.
void Host::close(qvsim::SessionId session)
{
   loader_->close(session);
   line("close session " + std::to_string(session));
}

// Prints the first lines of the driver's debug text and how many were held back. Blank lines are
// dropped before counting, so they are in neither number.
void Host::printDebugOutput()
{
   std::vector<std::string> lines;
   std::istringstream text(qvsim::debug::takeOutput());
   for (std::string entry; std::getline(text, entry);)
   {
      if (!entry.empty())
      {
         lines.push_back(entry);
      }
   }
   line("driver debug output: " + std::to_string(lines.size()) + " line(s)");
   for (size_t i = 0; i < lines.size() && i < kDebugLinesShown; ++i)
   {
      line("  | " + lines[i]);
   }
   // With 20 lines, 12 are shown and this reports 8 more.
   if (lines.size() > kDebugLinesShown)
   {
      line("  | ... " + std::to_string(lines.size() - kDebugLinesShown) + " more");
   }
}

}  // namespace

int main()
{
   Host host;
   return host.run();
}
