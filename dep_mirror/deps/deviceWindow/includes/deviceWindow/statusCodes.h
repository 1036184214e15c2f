// Status codes of the device windows. The null-buffer code and the memory windows' range code
// are the registration library's.
#pragma once

#include <stdint.h>

#include <qvRegiTools/statusCodes.h>

namespace devicewindow
{

// A flash range, sector index, sector address or sector operation outside the flash or its
// sector, a range that overflows, or a sector operation at an address that is not a sector
// start.
constexpr int64_t kStatusFlashRange = -240029;
// The flash size is not a whole multiple of the sector size.
constexpr int64_t kStatusFlashSizeNotSectorMultiple = -240030;
// The flash size is zero or not a power of two.
constexpr int64_t kStatusFlashSizeInvalid = -240032;
// The sector size is zero or not a power of two, or not the size the flash erases.
constexpr int64_t kStatusFlashSectorSizeInvalid = -240033;
// An operation code of the flash window's range routine that it does not know.
constexpr int64_t kStatusFlashOperationUnknown = -240009;
// A memory-window range that overflows or passes the window's end.
constexpr int64_t kStatusMemoryRange = qvregitools::kStatusOutOfRange;
// A null buffer (get, set, read, write).
constexpr int64_t kStatusNullBuffer = qvregitools::kStatusNullPointer;

}  // namespace devicewindow
