// The bridge chip's FPGA loader (BAR 0 registers of the bridge region):
//   0x440 control: writing bit 0 starts a load: the received bytes are dropped, the expected
//         count is taken from 0x458 and the port from 0x510 bits 10:8, and the load status
//         reports "ready for data" (bit 2) and no longer "loaded" (bit 5);
//   0x448 load status (read-only): bit 2 ready for data, bit 5 loaded;
//   0x458 byte count; 0x510 bits 10:8 the configuration port (2: non-isolated FPGA, 3: isolated);
//   0x460 data: 64-bit writes append eight bytes in little-endian order, 8-bit writes one byte.
// Once the expected count has arrived the loader checks the image (fpga_image.h: the target
// of the port, the board's image size for that FPGA, the header and its checksum). Starting a
// load takes the image of that port's FPGA away; a valid image sets "loaded" and configures
// that FPGA (the onConfigured callback); an invalid one never sets "loaded" and leaves the
// FPGA dead. Data outside a load, or beyond the expected count, is counted and
// dropped.
//
// Knobs: no ready bit (a load never reports bit 2), no done bit (a valid image configures its
// FPGA but bit 5 never comes; on every port or on one), any image accepted (every completed
// load counts as valid: for tests of the download sequence with small images).
//
// Data writes are cheap: a whole word is stored straight into the image buffer, with no
// allocation and no entry in the BAR's access log unless a test asks for it
// (Board::setLogLoadingData); the image is checked once, when its last byte arrives. The
// buffer is reused across loads and, through process-wide spares, across boards.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include <board/register_file.h>

namespace qvsim::board
{

class FpgaLoader
{
public:
   static constexpr uint64_t kReadyForDataBit = 0x4;
   static constexpr uint64_t kLoadedBit = 0x20;
   static constexpr uint64_t kPortShift = 8;
   static constexpr uint64_t kPortMask = 0x7;
   // A count above this never starts a load (no image of the board is that large).
   static constexpr uint64_t kMaximumImageSize = 16u << 20;

   // The bridge's register file (its 0x440, 0x448, 0x458, 0x510 registers).
   explicit FpgaLoader(RegisterFile& bridge);
   ~FpgaLoader();
   FpgaLoader(const FpgaLoader&) = delete;
   FpgaLoader& operator=(const FpgaLoader&) = delete;

   // Called with the port and false when a load starts (the FPGA of that port loses its
   // image), and with the port (2 or 3) and true whenever a valid image was loaded.
   void onConfigured(std::function<void(unsigned port, bool configured)> callback);

   // The hooks of the control and data registers.
   void controlWritten(const WriteEvent& event);
   void data(unsigned width, uint64_t value);

   void setNoReadyBit(bool on) { noReadyBit_ = on; }
   // onlyPort: the knob holds for loads on that port only (kAnyPort: every load).
   static constexpr unsigned kAnyPort = ~0u;
   void setNoDoneBit(bool on, unsigned onlyPort = kAnyPort)
   {
      noDoneBit_ = on;
      noDonePort_ = onlyPort;
   }
   void setAcceptAnyImage(bool on) { acceptAnyImage_ = on; }

   // Whether a load has received some of its bytes and waits for more.
   bool receiving() const { return loading_ && received_ != 0; }

   // What the last load received and how.
   uint64_t loadsStarted() const { return loadsStarted_; }
   uint64_t wordWrites() const { return wordWrites_; }
   uint64_t byteWrites() const { return byteWrites_; }
   uint64_t droppedWrites() const { return droppedWrites_; }
   unsigned lastPort() const { return port_; }
   bool lastImageValid() const { return lastValid_; }
   std::vector<uint8_t> received() const { return {image_.get(), image_.get() + received_}; }

   // Idle, knobs off, counters cleared.
   void reset();

private:
   static void storeLittleEndian(uint8_t* at, uint64_t value);
   // Hands the image buffer back to the process's spares.
   void releaseBuffer();
   void append(const uint8_t* bytes, unsigned count);
   void finish();

   RegisterFile& bridge_;
   std::function<void(unsigned, bool)> configured_;
   bool loading_ = false;
   bool noReadyBit_ = false;
   bool noDoneBit_ = false;
   unsigned noDonePort_ = kAnyPort;
   bool acceptAnyImage_ = false;
   bool lastValid_ = false;
   unsigned port_ = 0;
   uint64_t expected_ = 0;
   uint64_t received_ = 0;
   uint64_t loadsStarted_ = 0;
   uint64_t wordWrites_ = 0;
   uint64_t byteWrites_ = 0;
   uint64_t droppedWrites_ = 0;
   // The received bytes (not zeroed), taken from the process's spares when a load expects
   // more than it holds.
   std::unique_ptr<uint8_t[]> image_;
   uint64_t capacity_ = 0;
};

}  // namespace qvsim::board
