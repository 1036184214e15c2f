// The simulated qv5917 board behind BAR 0.
//
//   auto board = std::make_shared<qvsim::board::Board>();      // or Board(config)
//   auto function = qvsim::board::makeBoardFunction(board);   // PciFunction, BAR 0 = board
//   ... driver runs ...
//   board->log();                          // every BAR 0 access: {write, offset, width, value}
//   board->value(bridge::kSignature);      // a register's read side, by BAR 0 offset
//   board->port().setNeverComplete(true);  // fault knobs of the port engine
//   board->scheduler().after(ns, action);  // timed behaviour (scheduler.h), under lock()
//
// BAR 0 layout (offsets from the start of BAR 0; kBar0Size bytes):
//   0x00000-0x007FF  bridge chip: core words, interrupt mask, configuration-port window
//                    registers, FPGA loading, SPI engine, switched bus interface with the
//                    port engine (register file "bridge")
//   0x50000-0x50FFF  timing chip: digital output with its output timer, and the bridge's
//                    trigger block (register file "timing")
//   DMA base + n * 2^s, n = 0..2 (0x84000, 0x86000, 0x88000 by default, 0x2000 each): the
//                    DMA channels with their stream circuits at +0x800 (register files
//                    "dmaChannel<n>", driven by the DMA engine, dma_engine.h; the bytes
//                    around the registers are storage)
//   CPWBSR's window (0x40000, 4 KiB by default): with CPWBSR bit 7 set, one page of the
//                    bridge chip's configuration space, which holds its capability list
//                    (config_space.h); with it clear, the SPI data window of the calibration
//                    flash (spi_flash.h; its WP# pin is digital output line 7 of the timing chip)
//   0x80000-0x813FF  the non-isolated FPGA, as loaded (niso_fpga.h)
// The bridge's interrupt block (mask 0x5C, status 0x60, dequeue 0x68): bridge_interrupts.h. A
// DMA channel's progress interrupt (cause 0x10000000 | channel) comes once per arm (operation
// 0x2000000) when the engine moves the count to the threshold or past it while bit 25 of the
// channel control is set.
// Behind the port engine (port 0, selector 2): IO port 2 and the isolation port, which share
// that port's address space (register file "port").
//
// Later models add their blocks with map() (bar.h) or refine registers of the existing files
// with RegisterFile::define()/onWrite()/onRead() (register_file.h). The registers of every
// generated register map are checked against these tables (tests/simboard/register_truth.h):
// a block that a map describes gets a row in that check.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include <board/bar.h>
#include <board/bridge_interrupts.h>
#include <board/config_space.h>
#include <board/dma_engine.h>
#include <board/fpga_loader.h>
#include <board/niso_fpga.h>
#include <board/sequencer.h>
#include <board/port_engine.h>
#include <board/register_file.h>
#include <board/spi_flash.h>
#include <flashimage/flash_image.h>
#include <qvsim/board_ids.h>
#include <qvsim/pci.h>

namespace qvsim::board
{

// The bridge chip's signature word (BAR 0 + 0). The driver compares it with its own
// constant; the board's tests keep the two equal.
constexpr uint32_t kBridgeChipSignature = 0x5917B51Du;

constexpr uint64_t kBar0Size = 0x100000;

// BAR 0 regions.
namespace region
{
constexpr uint64_t kBridge = 0x0;
constexpr uint64_t kBridgeSize = 0x800;
constexpr uint64_t kTimingChip = 0x50000;
constexpr uint64_t kTimingChipSize = 0x1000;
constexpr uint64_t kConfigPortWindow = 0x40000;
constexpr uint64_t kNonIsolatedFpga = 0x80000;
}  // namespace region

// Registers of the bridge region (BAR 0 offsets).
namespace bridge
{
constexpr uint64_t kSignature = 0x000;
constexpr uint64_t kCoreDR = 0x00C;  // bit 5: 64-bit DMA; 12-15: log2 link memory; 16-19: log2
                                     // DMA channel spacing
constexpr uint64_t kDmaBase = 0x01C;
constexpr uint64_t kCoreControlStatus = 0x058;
constexpr uint64_t kInterruptMask = 0x05C;
constexpr uint64_t kHbrcr = 0x0A4;
constexpr uint64_t kConfigPortWindowControl = 0x0C0;  // CPWBSR: 0-4 log2 size, 7 enable,
                                                      // 8-31 offset
constexpr uint64_t kConfigPortWindowSelect = 0x0E0;
constexpr uint64_t kFpgaLoadingControl = 0x440;
constexpr uint64_t kFpgaLoadingMode = 0x444;
constexpr uint64_t kFpgaLoadStatus = 0x448;
constexpr uint64_t kFpgaLoadingBaseAddress = 0x450;
constexpr uint64_t kFpgaLoadingByteCount = 0x458;
constexpr uint64_t kFpgaLoadingData = 0x460;  // 8- and 64-bit writes
constexpr uint64_t kConfigurationActivePort = 0x510;
constexpr uint64_t kConfigurationPortsMode = 0x514;
constexpr uint64_t kSpiBusSettings = 0x580;
constexpr uint64_t kSpiReadMode = 0x584;
constexpr uint64_t kSpiWriteMode = 0x588;
constexpr uint64_t kSpiPrefix = 0x58C;
constexpr uint64_t kBimReadOnly600 = 0x600;
constexpr uint64_t kBimSetup = 0x604;
constexpr uint64_t kBimReadFlowControl = 0x644;
constexpr uint64_t kBimRouteDefine = 0x680;
constexpr uint64_t kPortCommand = 0x688;
constexpr uint64_t kPortData = 0x68C;
constexpr uint64_t kBimReadOnly694 = 0x694;
constexpr uint64_t kBimRegister698 = 0x698;
constexpr uint64_t kBimRegister6A4 = 0x6A4;
constexpr uint64_t kBimReadOnly700 = 0x700;
}  // namespace bridge

// Registers of the timing-chip region (BAR 0 offsets).
namespace timing
{
constexpr uint64_t kDigitalOutput = 0x50000;  // 0x00-0x31 of the region
constexpr uint64_t kOutputTimer = 0x50034;    // 0x34-0x69
constexpr uint64_t kTriggers = 0x50000;       // registers at 0x88-0x106
constexpr uint64_t kDoReadOnly00 = 0x50000;   // read side of 0x00 (32 bits)
constexpr uint64_t kStaticDigitalOutput = 0x50004;
constexpr uint64_t kDioDirection = 0x50008;
constexpr uint64_t kDoMode = 0x50014;
constexpr uint64_t kTimerCommandStatus = 0x50034;
constexpr uint64_t kTimerMode2 = 0x50054;         // bit 18 is a strobe
constexpr uint64_t kAnalogTrigControl = 0x500A0;  // bit 5 is a strobe
constexpr uint64_t kPllControl = 0x500DC;         // 32-bit write side; 16-bit read-only read side
constexpr uint64_t kKplDoDi = 0x500E0;            // write side DO, read side DI
}  // namespace timing

// Registers behind the port engine (port addresses).
namespace port
{
constexpr uint8_t kPort = 0;
constexpr uint8_t kSelector = 2;
constexpr uint64_t kIoPort2ControlStatus = 0x00;  // bit 0 disable, bit 1 enable, bit 7 ready
constexpr uint64_t kIoPort2SerializerControl = 0x08;
constexpr uint64_t kIoPort2Control0C = 0x0C;
constexpr uint64_t kIoPort2Control10 = 0x10;
constexpr uint64_t kIoPort2Debug0 = 0x80;  // 0x80-0x8C read-only
constexpr uint64_t kIsolationPortControlStatus = 0x04;
constexpr uint64_t kIsolationPortStatus14 = 0x14;
constexpr uint64_t kIsolationPortTxPhaseControl = 0x18;  // bits 0-1 strobes
}  // namespace port

struct BoardConfig
{
   uint32_t bridgeSignature = kBridgeChipSignature;
   // 64-bit DMA, link memory 2^9 bytes, DMA channels 2^13 bytes apart.
   uint32_t coreDR = 0x000D9020u;
   uint32_t dmaBase = 0x84000u;
   // Configuration-port window at 0x40000, 2^12 bytes.
   uint32_t configPortWindowControl = 0x0004000Cu;
   uint64_t bar0Size = kBar0Size;
   // The bridge chip's capability list in its configuration space (config_space.h); without
   // it the configuration space reads as zeros (no list pointer).
   bool capabilityList = true;
   // The PXI geographic address (5 bits) that the geographic-address capability reports.
   uint32_t geographicAddress = 0;
   // The calibration flash's contents at construction (flashimage/flash_image.h): by default
   // the formatted flash of a good board.
   qvsim::FlashProfile flashProfile = qvsim::FlashProfile::kDefault;
};

class Board : public Bar
{
public:
   explicit Board(const BoardConfig& config = {});

   // The FPGA loader's traffic while an image flows takes a short road with no entry in the
   // access log unless setLogLoadingData(true): the 64- and 8-bit writes of its data register
   // go straight to the register, and so do the reads of its load status between the first
   // and the last byte of an image.
   uint64_t read(uint64_t offset, unsigned width) override;
   void write(uint64_t offset, unsigned width, uint64_t value) override;
   void setLogLoadingData(bool on);

   const BoardConfig& config() const { return config_; }

   RegisterFile& bridgeRegisters() { return *bridge_; }
   RegisterFile& timingRegisters() { return *timing_; }
   RegisterFile& portRegisters() { return *port_; }
   PortEngine& port() { return engine_; }
   // The calibration flash behind the configuration port's SPI master.
   SpiFlash& flash() { return *flash_; }
   // The non-isolated FPGA at 0x80000 with its blocks and knobs.
   NonIsolatedFpga& nonIsolatedFpga() { return *niso_; }
   // The DMA channels, their stream circuits and the streams' producers and sink.
   DmaEngine& dma() { return *dma_; }
   // The isolated channel's sequencer: local RAM, interrupt sources, the program interpreter.
   Sequencer& sequencer() { return sequencer_; }
   // The interrupt block and the pin that it drives.
   BridgeInterrupts& interrupts() { return interrupts_; }
   void connectInterrupt(std::shared_ptr<InterruptPin> pin) { interrupts_.connect(std::move(pin)); }
   // The bridge's FPGA loader (fpga_loader.h) with its knobs.
   FpgaLoader& fpgaLoader() { return loader_; }
   // Both FPGAs come up dead; a download of a valid image through the loader configures each.
   // For tests of the models that do not run the driver's levels 4 and 7: both FPGAs
   // configured at once, as those downloads would leave them.
   void configureFpgas();

   // IO port 2 knobs: the port never reports itself disabled (bit 0 reads 0), or never
   // ready (bit 7 stays 0). Ready otherwise means enabled (bit 1), not disabled (bit 0) and the
   // non-isolated FPGA configured.
   void setIoPort2NeverDisabled(bool on);
   void setIoPort2NeverReady(bool on);

   // The bridge chip's configuration space, under the board's lock.
   uint32_t configWord(uint32_t offset) const;
   void setConfigWord(uint32_t offset, uint32_t value);
   // Rewrites the geographic-address register of the capability list.
   void setGeographicAddress(uint32_t address);

   // A register of the bridge or timing-chip file by its BAR 0 offset, under the board's
   // lock: the read side, the write side, and setting the read side (no hooks). Throws
   // std::out_of_range when no register starts there.
   uint64_t value(uint64_t barOffset) const;
   uint64_t written(uint64_t barOffset) const;
   void setValue(uint64_t barOffset, uint64_t value);
   uint64_t writeCount(uint64_t barOffset) const;

   // The same for a register behind the port engine, by port address.
   uint64_t portValue(uint64_t address) const;
   void setPortValue(uint64_t address, uint64_t value);

   // A power cycle: every register back to its reset value, the configuration space back to
   // the configuration's, the fault knobs off, both FPGAs dead again; the log and the flash's
   // contents are kept.
   void reset();

private:
   // The read of the loader's status register, kept out of the common read's way.
   [[gnu::noinline]] uint64_t readLoadStatus(uint64_t offset, unsigned width);
   Register& find(uint64_t barOffset) const;
   bool flashWriteProtectAsserted() const;
   // The DMA engine moved channel n's count: raises its progress interrupt when due.
   void progressAdvanced(unsigned channel, uint64_t count);
   void loadConfigSpace();
   void updateIoPort2(Register& reg);

   BoardConfig config_;
   std::shared_ptr<RegisterFile> bridge_;
   std::shared_ptr<RegisterFile> timing_;
   std::shared_ptr<RegisterFile> port_;
   std::vector<std::shared_ptr<RegisterFile>> dmaChannels_;
   PortEngine engine_;
   ConfigSpace configSpace_;
   std::unique_ptr<SpiFlash> flash_;
   std::shared_ptr<NonIsolatedFpga> niso_;
   BridgeInterrupts interrupts_;
   std::unique_ptr<DmaEngine> dma_;
   FpgaLoader loader_;
   Register* loadingData_ = nullptr;
   Register* loadStatus_ = nullptr;
   bool logLoadingData_ = false;
   bool ioPort2NeverDisabled_ = false;
   bool ioPort2NeverReady_ = false;
   Sequencer sequencer_{lock(), scheduler()};
};

// PCI identity of the board (the IDs of qvsim/board_ids.h).
PciFunctionConfig boardPciConfig(uint16_t subsystemID = QV5917_PCI_SUBSYSTEM_ID_A);

// A PCI function whose BAR 0 is the board, with the board's interrupt block driving its
// interrupt pin. The function keeps the board alive.
std::unique_ptr<PciFunction> makeBoardFunction(std::shared_ptr<Board> board,
                                               const PciFunctionConfig& config = boardPciConfig());

}  // namespace qvsim::board
