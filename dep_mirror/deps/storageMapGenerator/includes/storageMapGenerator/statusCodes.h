// Status codes of the storage-map framework and its dispatcher.
#pragma once

#include <stdint.h>

#include <qvRegiTools/statusCodes.h>

namespace storagemap
{

// Raw access with an element size other than the field's.
constexpr int64_t kStatusFieldSizeMismatch = -240025;
// An element range outside the field (or a string as long as its element); in the dispatcher
// also an element size of 0 or a byte count that does not fit in 64 bits.
constexpr int64_t kStatusElementRange = qvregitools::kStatusOutOfRange;
// A null value, data pointer or name: the registration library's code.
constexpr int64_t kStatusNullPointer = qvregitools::kStatusNullPointer;
// A field ID that the map does not have.
constexpr int64_t kStatusUnknownField = -240035;
// A typed or string operation on a field of another type code.
constexpr int64_t kStatusWrongFieldType = -240039;
// isChecksumValid on a map without a checksum.
constexpr int64_t kStatusNoChecksum = -240044;
// A write aimed at the checksum field (only flush writes it).
constexpr int64_t kStatusChecksumFieldWrite = -240045;

// A storage map's stored versions outside the range the driver accepts (or oldest above
// version).
constexpr int64_t kStatusMapVersionNotAccepted = -1074118526;
// A storage map whose stored checksum differs from the CRC-32 of its contents.
constexpr int64_t kStatusMapChecksumMismatch = -1074118520;

}  // namespace storagemap
