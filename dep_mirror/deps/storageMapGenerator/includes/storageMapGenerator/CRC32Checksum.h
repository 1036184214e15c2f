// The storage maps' checksum: the standard CRC-32 (reflected polynomial 0xEDB88320, initial
// value 0xFFFFFFFF, final complement), as in IEEE 802.3.
//
// Table-driven, eight bytes per table step (tables derived from the polynomial's
// table, built at compile time); long runs go through five independent lanes of words, so a
// hardware-state check over every checked map of the calibration flash costs well under a
// millisecond.
#pragma once

#include <stdint.h>

#include <qvbral/quarks/status/status.h>

namespace storagemap
{

class CRC32Checksum
{
public:
   CRC32Checksum() {}
   virtual ~CRC32Checksum() {}

   // The CRC-32 of size bytes at data; 0xFFFFFFFF when the status is already fatal or data is
   // null.
   virtual uint32_t compute(const void* data, uint64_t size, nQVBRALS100::tStatus& status);

   // Continues a CRC-32 over more bytes: crc is the CRC-32 of the bytes before (0 before the
   // first byte), the result that of all of them. data may be null only when size is 0.
   static uint32_t extend(uint32_t crc, const void* data, uint64_t size);

private:
   CRC32Checksum(const CRC32Checksum&) = delete;
   CRC32Checksum& operator=(const CRC32Checksum&) = delete;
};

}  // namespace storagemap
