// The embedded FPGA images, placed in read-only data by the build's image tool: per image the
// compression name ("LZ4"), the decoded size, the raw LZ4 block (on a 32-byte boundary, followed
// by two zero bytes) and the size of the block without those two bytes. The decoded sizes are
// also the exact sizes that any image for that FPGA must have.
#pragma once

#include <stdint.h>

#include <dravk_Utilities/firmwareDownload/LZ4CompressedFirmware.h>

#include <qv5917_driver/fpga/firmware/FirmwareDownloadTarget.h>

extern "C"
{
   extern const char stowly_QuelvarNisoFpga_bin_compression[];
   extern const uint64_t stowly_QuelvarNisoFpga_bin_original_size;
   extern const char stowly_QuelvarNisoFpga_bin[];
   extern const uint64_t stowly_QuelvarNisoFpga_bin_size;

   extern const char stowly_QuelvarIsoFpga_bin_compression[];
   extern const uint64_t stowly_QuelvarIsoFpga_bin_original_size;
   extern const char stowly_QuelvarIsoFpga_bin[];
   extern const uint64_t stowly_QuelvarIsoFpga_bin_size;
}

namespace qv5917_driver
{

typedef dravk::FirmwareInterface<FirmwareDownloadTarget> tFirmware;
typedef dravk::CustomFirmware<FirmwareDownloadTarget> tCustomFirmware;
typedef dravk::LZ4CompressedFirmware<FirmwareDownloadTarget> tLZ4CompressedFirmware;

typedef dravk::StowlyFirmware<FirmwareDownloadTarget, kNonIsolatedFpga, stowly_QuelvarNisoFpga_bin,
                              stowly_QuelvarNisoFpga_bin_size,
                              stowly_QuelvarNisoFpga_bin_original_size, tLZ4CompressedFirmware>
    tNonIsolatedFpgaFirmware;
typedef dravk::StowlyFirmware<FirmwareDownloadTarget, kIsolatedFpga, stowly_QuelvarIsoFpga_bin,
                              stowly_QuelvarIsoFpga_bin_size,
                              stowly_QuelvarIsoFpga_bin_original_size, tLZ4CompressedFirmware>
    tIsolatedFpgaFirmware;

}  // namespace qv5917_driver
