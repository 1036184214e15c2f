/*
 * Builds a simulated board as a Bar whose regions are answered by register files, the FPGA model
 * and the DMA channels, and wires the models together with hooks. The definition functions at the
 * top list the registers; the constructor creates them, adds behaviour to some and maps the blocks
 * into BAR 0. Bus accesses then pass through Board::read and Board::write, which short-cut FPGA
 * loading traffic and leave the rest to Bar. The value, port and config-space methods let outside
 * code look at or change state under the same lock, and reset() returns the models to their
 * starting state.
 */
#include <board/board.h>

#include <cstdio>
#include <stdexcept>
#include <string>
#include <vector>

namespace qvsim::board
{

namespace
{

// Short names of the factories (register_file.h), for the tables below.
RegisterDefinition rw(std::string name, uint64_t offset, unsigned width, uint64_t reset = 0)
{
   return RegisterDefinition::readWrite(std::move(name), offset, width, reset);
}

RegisterDefinition ro(std::string name, uint64_t offset, unsigned width, uint64_t value = 0)
{
   return RegisterDefinition::readOnly(std::move(name), offset, width, value);
}

// Write side and read side apart: a command word over a status word, an output over an input,
// or a register that reads as 0.
RegisterDefinition wo(std::string name, uint64_t offset, unsigned width, uint64_t writeReset = 0)
{
   return RegisterDefinition::writeOnly(std::move(name), offset, width, writeReset);
}

// One register per line of a trigger output-select array.
void lines(std::vector<RegisterDefinition>& out, const std::string& name, uint64_t first, int count)
{
   for (int i = 0; i < count; ++i)
   {
      out.push_back(rw(name + std::to_string(i), first + i, 1));
   }
}

std::vector<RegisterDefinition> bridgeDefinitions(const BoardConfig& config)
{
   using namespace bridge;
   return {
       // Identity words: the board's configuration gives their values.
       ro("Signature", kSignature, 4, config.bridgeSignature).withStrapped(),
       ro("COREDR", kCoreDR, 4, config.coreDR).withStrapped(),
       ro("DMABASE", kDmaBase, 4, config.dmaBase).withStrapped(),
       rw("CoreControlStatus", kCoreControlStatus, 4),
       rw("InterruptMask", kInterruptMask, 4),
       rw("HBRCR", kHbrcr, 4),
       rw("ConfigPortWindowControl", kConfigPortWindowControl, 4, config.configPortWindowControl)
           .withStrapped(),
       rw("ConfigPortWindowSelect", kConfigPortWindowSelect, 4),
       // FPGA loading (fpga_loader.h hooks the control and data registers).
       rw("FPGALoadingControl", kFpgaLoadingControl, 4),
       rw("FPGALoadingMode", kFpgaLoadingMode, 4),
       ro("FPGALoadStatus", kFpgaLoadStatus, 4),
       rw("FPGALoadingBaseAddress", kFpgaLoadingBaseAddress, 4),
       rw("FPGALoadingByteCount", kFpgaLoadingByteCount, 4),
       wo("FPGALoadingData", kFpgaLoadingData, 8),
       rw("ConfigurationActivePort", kConfigurationActivePort, 4),
       rw("ConfigurationPortsMode", kConfigurationPortsMode, 4),
       // SPI engine of the configuration port: storage until the flash is modelled.
       rw("SpiBusSettings", kSpiBusSettings, 4),
       rw("SpiReadMode", kSpiReadMode, 4),
       rw("SpiWriteMode", kSpiWriteMode, 4),
       rw("SpiPrefix", kSpiPrefix, 4),
       // Switched bus interface.
       ro("BimReadOnly600", kBimReadOnly600, 4),
       rw("BimSetup", kBimSetup, 4),
       rw("BimReadFlowControl", kBimReadFlowControl, 4),
       wo("BimRouteDefine", kBimRouteDefine, 4),
       rw("PortData", kPortData, 4),
       ro("BimReadOnly694", kBimReadOnly694, 4),
       rw("BimRegister698", kBimRegister698, 4),
       rw("BimRegister6A4", kBimRegister6A4, 4),
       ro("BimReadOnly700", kBimReadOnly700, 4),
   };
}

std::vector<RegisterDefinition> timingDefinitions()
{
   std::vector<RegisterDefinition> s = {
       // Digital output. 0x00 reads a 32-bit status word; its bytes 0 and 2 take the 8-bit
       // digital-IO enable and DMA selection writes.
       wo("DO_00", 0x00, 4),
       rw("StaticDigitalOutput", 0x04, 4),
       rw("DIODirection", 0x08, 4),
       wo("DO_0C", 0x0C, 4),
       rw("DOMaskEnable", 0x10, 4),
       rw("DOMode", 0x14, 4, 0x80),
       rw("DOTriggerSelect", 0x18, 4),
       wo("DO_1C", 0x1C, 4),
       wo("DO_20", 0x20, 4),
       rw("DOWDTSafeState", 0x24, 4),
       rw("DOWDTModeSelect1", 0x28, 4),
       rw("DOWDTModeSelect2", 0x2C, 4),
       wo("DO_30", 0x30, 2),
       // Output timer: command over status, load A over save.
       wo("TimerCommandStatus", 0x34, 4),
       wo("UILoadASave", 0x38, 4),
       rw("UILoadB", 0x3C, 4),
       wo("UCLoadASave", 0x40, 4),
       rw("UCLoadB", 0x44, 4),
       wo("BCLoadASave", 0x48, 4),
       rw("BCLoadB", 0x4C, 4),
       rw("TimerMode1", 0x50, 4),
       rw("TimerMode2", 0x54, 4).withStrobes(1u << 18),
       rw("TimerPersonal", 0x58, 2),
       rw("TimerOutputControl", 0x5A, 2, 0x0001),
       wo("TimerInterrupt1", 0x5C, 4),
       wo("TimerInterrupt2", 0x60, 4),
       rw("TimerStatusPushingEnable", 0x64, 4),
       wo("TimerReset", 0x68, 2),
       // Triggers.
       rw("AnalogTrigControl", 0xA0, 2).withStrobes(1u << 5),
       rw("FOUT", 0xA2, 2),
       rw("KPLDirection", 0xA4, 2),
       rw("ZEBLDirection", 0xA6, 2),
       rw("KPLFilter0", 0xB0, 2),
       rw("KPLFilter1", 0xB2, 2),
       rw("KPLFilter2", 0xB4, 2),
       rw("KPLFilter3", 0xB6, 2),
       rw("STARTrig", 0xB8, 2),
       rw("DStarCTrig", 0xCA, 2),
       rw("MORVMode", 0xCC, 2),
       rw("MORVDirection", 0xCE, 1),
       rw("MORVPinEnable", 0xD7, 1),
       rw("CYA", 0xD8, 2, 0x0D10),
       rw("ClockAndFout2", 0xDA, 2),
       // PLL control (32-bit write side) over a 16-bit read-only word.
       wo("PLLControl", 0xDC, 4, 0x00006000),
       // KPL digital output (write side) over the KPL digital input (read side).
       wo("KPLDoDi", 0xE0, 2),
       rw("KPLWDTSafeState", 0xE2, 2),
       rw("KPLWDTModeSelect", 0xE4, 4),
       rw("IntTrigAFilterLo", 0xF8, 2),
       rw("IntTrigAFilterHi", 0xFA, 2),
       rw("IntTrigBFilterLo", 0xFC, 2),
       rw("IntTrigBFilterHi", 0xFE, 2),
       rw("TrigFilterSettings1", 0x100, 2),
       rw("TrigFilterSettings2", 0x102, 2),
       rw("CYALockCount", 0x104, 2, 0xD6D8),
       rw("Sync100RepeatCount", 0x106, 1, 0x08),
   };
   // Each array fills a gap left between the registers above. The 24 extended KPL lines take 0x88
   // to 0x9F, just below AnalogTrigControl at 0xA0, and the 16 KPL lines take 0xBA to 0xC9, just
   // below DStarCTrig at 0xCA. A larger count would run into the neighbour.
   lines(s, "ExtendedKPLOutputSelect", 0x88, 24);
   lines(s, "ZEBLOutputSelect", 0xA8, 8);
   lines(s, "KPLOutputSelect", 0xBA, 16);
   lines(s, "MORVOutputSelect", 0xCF, 8);
   lines(s, "IntTriggerAOutputSelect", 0xE8, 8);
   lines(s, "IntTriggerBOutputSelect", 0xF0, 8);
   return s;
}

// Consecutive 32-bit words named <name><offset in hex>.
void words(std::vector<RegisterDefinition>& out, const std::string& name, uint64_t first, int count)
{
   for (int i = 0; i < count; ++i)
   {
      const uint64_t offset = first + 4 * static_cast<uint64_t>(i);
      char suffix[16];
      std::snprintf(suffix, sizeof suffix, "%llX", static_cast<unsigned long long>(offset));
      out.push_back(rw(name + suffix, offset, 4));
   }
}

// One DMA channel's block: the channel's registers and, from 0x800, its stream circuit. The
// DMA engine (dma_engine.h) gives the channel and circuit registers their behaviour; the
// others are storage (what is written reads back).
std::vector<RegisterDefinition> dmaChannelDefinitions()
{
   std::vector<RegisterDefinition> s = {
       rw("ChannelStrobe", 0x58, 4),
       rw("ChannelStatus", 0x60, 4),
       rw("ChannelA0", 0xA0, 4),
       rw("ChannelA4", 0xA4, 4),
       // Stream circuit.
       rw("StreamControlStatus", 0x800, 4),
       rw("StreamRegister808", 0x808, 4),
       rw("StreamTransferCount", 0x810, 4),  // additive count written, count read
       rw("StreamReadOnly814", 0x814, 4),
       rw("StreamFifoDecrease", 0x818, 4),
       rw("StreamTransferLimit", 0x81C, 4),
       rw("StreamEviction", 0x820, 4),
       rw("StreamTransactionLimit", 0x824, 4),
       rw("StreamQuantum", 0x828, 4),
       rw("StreamPriority", 0x82C, 4),
       rw("StreamGovernor", 0x830, 4),
       rw("OutputStreamPushingControl", 0x840, 4),
       rw("OutputStreamPushingAddress", 0x844, 4),
       rw("OutputStreamPushingUpperAddress", 0x848, 4),
   };
   words(s, "StreamReadOnly", 0x880, 6);
   words(s, "StreamReadOnly", 0x8A0, 5);
   for (uint64_t peer = 0; peer < 4; ++peer)
   {
      const std::string n = std::to_string(peer);
      s.push_back(rw("StreamPeerConfig" + n, 0x900 + 0x10 * peer, 4));
      s.push_back(rw("StreamPeerLocalAddressAndNumber" + n, 0x904 + 0x10 * peer, 4));
   }
   return s;
}

std::vector<RegisterDefinition> portDefinitions()
{
   using namespace port;
   // IO port 2 and the isolation port share the address space of port 0, selector 2; their
   // registers at 0x00 are one register.
   RegisterDefinition ioPort2Control = rw("IoPort2ControlStatus", kIoPort2ControlStatus, 4);
   // Bit 7 is the ready flag that updateIoPort2() works out, so bus writes are kept from changing
   // it.
   ioPort2Control.writableMask = ~0x80ull;
   return {
       ioPort2Control,
       rw("IsolationPortControlStatus", kIsolationPortControlStatus, 4, 0x0F000203),
       rw("IoPort2SerializerControl", kIoPort2SerializerControl, 4),
       rw("IoPort2Control0C", kIoPort2Control0C, 4),
       rw("IoPort2Control10", kIoPort2Control10, 4),
       ro("IsolationPortStatus14", kIsolationPortStatus14, 4),
       rw("IsolationPortTxPhaseControl", kIsolationPortTxPhaseControl, 4).withStrobes(0x3),
       ro("IoPort2Debug0", 0x80, 4),
       ro("IoPort2Debug1", 0x84, 4),
       ro("IoPort2Debug2", 0x88, 4),
       ro("IoPort2Debug3", 0x8C, 4),
   };
}

}  // namespace

// C++ builds the Bar base first and then the members in the order the class declares them,
// whatever the order here. lock() and scheduler() are therefore usable at once, but dma_
// dereferences niso_ and loader_ dereferences bridge_, so those two must be declared earlier. The
// flash gets a lambda rather than a value because write protection depends on the digital output
// registers at the moment it asks.
Board::Board(const BoardConfig& config)
    : Bar(config.bar0Size),
      config_(config),
      bridge_(std::make_shared<RegisterFile>("bridge", region::kBridgeSize)),
      timing_(std::make_shared<RegisterFile>("timing", region::kTimingChipSize)),
      port_(std::make_shared<RegisterFile>("port", 0x100, 0xFF)),
      engine_(lock(), scheduler()),
      flash_(std::make_unique<SpiFlash>(lock(), [this] { return flashWriteProtectAsserted(); })),
      niso_(std::make_shared<NonIsolatedFpga>(lock(), scheduler())),
      interrupts_(lock()),
      dma_(std::make_unique<DmaEngine>(lock(), *niso_)),
      loader_(*bridge_)
{
   flash_->loadImage(flashImage(config_.flashProfile));
   bridge_->define(bridgeDefinitions(config_));
   interrupts_.attachBridge(*bridge_);
   dma_->setProgressHook([this](unsigned channel, uint64_t count)
                         { progressAdvanced(channel, count); });
   bridge_->onWrite(bridge::kFpgaLoadingControl, [this](Register&, const WriteEvent& event)
                    { loader_.controlWritten(event); });
   bridge_->onWrite(bridge::kFpgaLoadingData, [this](Register&, const WriteEvent& event)
                    { loader_.data(event.width, event.data); });
   loader_.onConfigured(
       [this](unsigned port, bool configured)
       {
          if (port == 2)
          {
             niso_->setLoaded(configured);
          }
          else if (port == 3)
          {
             niso_->setIsolatedLoaded(configured);
          }
       });
   RegisterDefinition command = rw("PortCommand", bridge::kPortCommand, 4);
   // The done bit is left out of the writable bits, so a bus write cannot change it, while the
   // write and read bits are treated as strobes. The hook hands the engine the PortData register
   // along with the command register.
   command.writableMask = ~PortEngine::kDoneBit;
   command.strobeMask = PortEngine::kWriteBit | PortEngine::kReadBit;
   command.onWrite = [this](Register& reg, const WriteEvent&)
   { engine_.commandWritten(reg, bridge_->at(bridge::kPortData)); };
   bridge_->define(command);
   timing_->define(timingDefinitions());
   port_->define(portDefinitions());
   port_->onWrite(port::kIoPort2ControlStatus,
                  [this](Register& reg, const WriteEvent&) { updateIoPort2(reg); });
   // The ready bit is worked out again on each read because the FPGA can become loaded between a
   // write of this register and a later read that polls for the bit.
   port_->onRead(port::kIoPort2ControlStatus, [this](Register& reg) { updateIoPort2(reg); });
   // Kept so that the loading shortcuts in read() and write() reach these registers without a
   // region lookup.
   loadingData_ = &bridge_->at(bridge::kFpgaLoadingData);
   loadStatus_ = &bridge_->at(bridge::kFpgaLoadStatus);
   engine_.attach(port::kPort, port::kSelector, port_);

   map(region::kBridge, region::kBridgeSize, bridge_);
   map(region::kTimingChip, region::kTimingChipSize, timing_);
   map(region::kNonIsolatedFpga, niso::kSize, niso_);
   sequencer_.attach(*niso_->mailbox().isolatedSpace());
   loadConfigSpace();
   // The window word packs two values: the bits above the low 8 are the base, and the low 5 bits
   // are the size as a power of two. For example 0x0005000C gives base 0x50000 and 1 << 12 = 4096
   // bytes. With a base of 0 or a size under 4 bytes no window is mapped.
   const uint64_t windowBase = config_.configPortWindowControl & 0xFFFFFF00u;
   const uint64_t windowSize = 1ull << (config_.configPortWindowControl & 0x1F);
   if (windowBase != 0 && windowSize >= 4)
   {
      try
      {
         map(windowBase, windowSize,
             std::make_shared<ConfigPortDataWindow>(configSpace_, *bridge_, windowSize, *flash_));
      }
      catch (const std::invalid_argument&)
      {
         // A window outside BAR 0 or over another block stays unclaimed.
      }
   }
   // The DMA channels: their registers driven by the DMA engine, plain storage around them.
   const unsigned spacing = (config_.coreDR >> 16) & 0xF;
   for (unsigned n = 0; n < 3; ++n)
   {
      // Spacing sets both the distance between channels and the size of each, as a power of two.
      // With 12 in bits 16 to 19 of coreDR, each channel takes 4096 bytes and the three start at
      // dmaBase, dmaBase + 0x1000 and dmaBase + 0x2000.
      const uint64_t start = config_.dmaBase + (static_cast<uint64_t>(n) << spacing);
      const uint64_t size = 1ull << spacing;
      auto channel = std::make_shared<RegisterFile>("dmaChannel" + std::to_string(n), size);
      channel->storeUnclaimedBytes();
      for (const RegisterDefinition& definition : dmaChannelDefinitions())
      {
         // Small spacings cut off the upper registers. At a spacing of 11 the region is 0x800
         // bytes, so the stream circuit, which begins at 0x800, is left out; at 12 everything
         // fits, the last register ending at 0x938.
         if (definition.offset + definition.width <= size)
         {
            channel->define(definition);
         }
      }
      dma_->attach(n, *channel);
      try
      {
         map(start, size, channel);
         dmaChannels_.push_back(channel);
      }
      catch (const std::invalid_argument&)
      {
         // A configuration that places the channels outside BAR 0 or over another block
         // leaves them unclaimed.
      }
   }
}

Register& Board::find(uint64_t barOffset) const
{
   if (barOffset < region::kBridge + region::kBridgeSize)
   {
      return bridge_->at(barOffset - region::kBridge);
   }
   if (barOffset >= region::kTimingChip &&
       barOffset < region::kTimingChip + region::kTimingChipSize)
   {
      return timing_->at(barOffset - region::kTimingChip);
   }
   throw std::out_of_range("Board: no register file at this offset");
}

uint64_t Board::value(uint64_t barOffset) const
{
   std::lock_guard<BoardLock> guard(lock());
   return find(barOffset).value();
}

uint64_t Board::written(uint64_t barOffset) const
{
   std::lock_guard<BoardLock> guard(lock());
   return find(barOffset).written();
}

void Board::setValue(uint64_t barOffset, uint64_t value)
{
   std::lock_guard<BoardLock> guard(lock());
   find(barOffset).setValue(value);
}

uint64_t Board::writeCount(uint64_t barOffset) const
{
   std::lock_guard<BoardLock> guard(lock());
   return find(barOffset).writeCount();
}

uint64_t Board::read(uint64_t offset, unsigned width)
{
   if (offset == region::kBridge + bridge::kFpgaLoadStatus && width == 4)
   {
      return readLoadStatus(offset, width);
   }
   return Bar::read(offset, width);
}

// Polls of the load status are answered from the register directly, skipping lookup and log, when
// loading data is not logged, the device is present and the loader is receiving. Otherwise
// Bar::read does the work. The inner braces release the lock first: Bar::read wakes interrupt
// threads after its own guard ends, and an outer hold on the recursive lock would still keep them
// waiting.
uint64_t Board::readLoadStatus(uint64_t offset, unsigned width)
{
   {
      std::lock_guard<BoardLock> guard(lock());
      if (!logLoadingData_ && !removed() && loader_.receiving())
      {
         scheduler().runDue();
         return loadStatus_->read(0, width);
      }
   }
   return Bar::read(offset, width);
}

void Board::write(uint64_t offset, unsigned width, uint64_t value)
{
   // Only 8-byte and 1-byte writes of loading data take the shortcut. The register's write hook
   // passes them to the loader, while Bar::write with its log entry is skipped, so a large image
   // does not fill the log. A removed device falls through to Bar::write, which counts the write
   // as unclaimed.
   if (offset == region::kBridge + bridge::kFpgaLoadingData && (width == 8 || width == 1))
   {
      std::lock_guard<BoardLock> guard(lock());
      if (!logLoadingData_ && !removed())
      {
         scheduler().runDue();
         loadingData_->write(0, width, value);
         return;
      }
   }
   Bar::write(offset, width, value);
}

void Board::updateIoPort2(Register& reg)
{
   // Ready (bit 7) once the port is enabled (bit 1), not held disabled (bit 0) and the
   // non-isolated FPGA is configured.
   if (ioPort2NeverDisabled_)
   {
      reg.setBits(0x1, false);
   }
   // With neither override set and the FPGA loaded, 0x2 becomes 0x82, while 0x3 stays not ready
   // because of bit 0. ioPort2NeverDisabled_ has already cleared bit 0 by this point, so under it
   // 0x3 counts as 0x2. ioPort2NeverReady_ keeps bit 7 clear in each case.
   const uint64_t v = reg.value();
   reg.setBits(0x80, (v & 0x2) != 0 && (v & 0x1) == 0 && niso_->loaded() && !ioPort2NeverReady_);
}

// Marks both FPGAs as loaded without passing an image through the loader. The ready bit of IO port
// 2 follows at the next access to its register, when updateIoPort2() runs.
void Board::configureFpgas()
{
   std::lock_guard<BoardLock> guard(lock());
   niso_->setLoaded(true);
   niso_->setIsolatedLoaded(true);
}

// Turning this on disables both loading shortcuts, so the accesses go through Bar and are logged
// if logging is on. The log holds 1000000 entries, so a load in 8-byte writes would fill it after
// at most 8000000 bytes.
void Board::setLogLoadingData(bool on)
{
   std::lock_guard<BoardLock> guard(lock());
   logLoadingData_ = on;
}

void Board::setIoPort2NeverDisabled(bool on)
{
   std::lock_guard<BoardLock> guard(lock());
   ioPort2NeverDisabled_ = on;
}

void Board::setIoPort2NeverReady(bool on)
{
   std::lock_guard<BoardLock> guard(lock());
   ioPort2NeverReady_ = on;
}

// Starts from an empty space so that words changed by setConfigWord() or setGeographicAddress() do
// not survive a reset. Without a capability list in the configuration the space stays empty. It
// takes no lock itself: reset() already holds it, and the constructor runs before the board is
// shared.
void Board::loadConfigSpace()
{
   configSpace_.clear();
   if (config_.capabilityList)
   {
      loadCapabilityList(configSpace_, config_.geographicAddress);
   }
}

uint32_t Board::configWord(uint32_t offset) const
{
   std::lock_guard<BoardLock> guard(lock());
   return configSpace_.word(offset);
}

void Board::setConfigWord(uint32_t offset, uint32_t value)
{
   std::lock_guard<BoardLock> guard(lock());
   configSpace_.setWord(offset, value);
}

void Board::setGeographicAddress(uint32_t address)
{
   std::lock_guard<BoardLock> guard(lock());
   configSpace_.write(capability::kGeographicAddressRegister, 2,
                      capability::geographicAddressRegister(address));
}

// The address is one inside the port's own register file, which has no BAR region; bus code
// reaches it through PortCommand and PortData.
uint64_t Board::portValue(uint64_t address) const
{
   std::lock_guard<BoardLock> guard(lock());
   return port_->value(address);
}

void Board::setPortValue(uint64_t address, uint64_t value)
{
   std::lock_guard<BoardLock> guard(lock());
   port_->setValue(address, value);
}

// Everything happens under one hold of the lock, so no bus access sees a half-reset board. Mapped
// regions, the access log with its counters, and the removed state are left as they are. The flash
// is powered up again, but its image is not loaded again here.
void Board::reset()
{
   std::lock_guard<BoardLock> guard(lock());
   // Events scheduled before the reset must go first, or they could later act on blocks that have
   // already returned to their starting state.
   scheduler().clear();
   bridge_->reset();
   timing_->reset();
   port_->reset();
   for (const std::shared_ptr<RegisterFile>& channel : dmaChannels_)
   {
      channel->reset();
   }
   engine_.reset();
   interrupts_.reset();
   niso_->resetAll();
   dma_->reset();
   loader_.reset();
   sequencer_.reset();
   logLoadingData_ = false;
   ioPort2NeverDisabled_ = false;
   ioPort2NeverReady_ = false;
   flash_->powerUp();
   loadConfigSpace();
}

void Board::progressAdvanced(unsigned channel, uint64_t count)
{
   // Once per arm: the count at or past the threshold while the channel control enables the
   // progress interrupt.
   const bool enabled = (dma_->control(channel) & interrupts::kProgressInterruptEnable) != 0;
   // With a threshold of 4096, a count of 4000 does nothing, 4096 queues one cause, and 5000
   // queues nothing more until the channel is armed again. While the interrupt is disabled the arm
   // is kept, so a later call after enabling can still queue the cause.
   if (dma_->progressArmed(channel) && enabled && count >= dma_->threshold(channel))
   {
      dma_->disarmProgress(channel);
      interrupts_.queueCause(interrupts::kDmaCause | channel);
   }
}

bool Board::flashWriteProtectAsserted() const
{
   // WP# is digital output line 7: driven low while the line is an output at 0.
   constexpr uint64_t kLine = 0x80;
   const uint64_t direction = timing_->value(timing::kDioDirection - region::kTimingChip);
   const uint64_t level = timing_->value(timing::kStaticDigitalOutput - region::kTimingChip);
   // Direction 0x80 with level 0x00 asserts protection; level 0x80, or direction 0x00, releases
   // it. Both registers reset to 0, so the line begins as an input and WP# is not asserted.
   return (direction & kLine) != 0 && (level & kLine) == 0;
}

PciFunctionConfig boardPciConfig(uint16_t subsystemID)
{
   PciFunctionConfig config;
   config.vendorID = QV5917_PCI_VENDOR_ID;
   config.deviceID = QV5917_PCI_DEVICE_ID;
   config.subsystemVendorID = QV5917_PCI_SUBSYSTEM_VENDOR_ID;
   config.subsystemID = subsystemID;
   return config;
}

std::unique_ptr<PciFunction> makeBoardFunction(std::shared_ptr<Board> board,
                                               const PciFunctionConfig& config)
{
   auto function = std::make_unique<PciFunction>(config);
   board->connectInterrupt(function->interruptPin());
   // Read before the setBar() call because C++ does not fix the order in which arguments are
   // evaluated, and board could already be moved from when size() runs.
   const uint64_t size = board->size();
   function->setBar(0, size, std::move(board));
   return function;
}

}  // namespace qvsim::board
