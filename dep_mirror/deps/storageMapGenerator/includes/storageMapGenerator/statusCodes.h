// Status codes of the storage-map library.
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
// A null data pointer or name: the registration library's code.
constexpr int64_t kStatusNullPointer = qvregitools::kStatusNullPointer;

}  // namespace storagemap
