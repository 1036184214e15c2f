// Status codes and limits of the registration library.
#pragma once

#include <stdint.h>

namespace qvregitools
{

// The name (or the output buffer of the name export) is a null pointer.
constexpr int64_t kStatusNullPointer = -240031;
// No registration under that name.
constexpr int64_t kStatusNotRegistered = -240024;
// The registration supports versioning and the lookup carried no version.
constexpr int64_t kStatusVersionRequired = -240023;
// The lookup carried a version and the registration does not support versioning.
constexpr int64_t kStatusVersioningNotSupported = -240022;
// The requested version is older than the registration's oldest compatible version.
constexpr int64_t kStatusVersionTooOld = -240000;
// Warning: the requested version is newer than the registration's version.
constexpr int64_t kStatusVersionNewer = 240000;
// Malformed version text, or a phase letter or phase number outside the table.
constexpr int64_t kStatusMalformedVersion = -240008;
// A version field out of range when packing.
constexpr int64_t kStatusVersionFieldOutOfRange = -240026;
// The version does not fit in one 32-bit word.
constexpr int64_t kStatusVersionDoesNotFit = -240046;
// An index, element or byte range outside what the registered object holds (storage-map
// elements, memory-window bytes).
constexpr int64_t kStatusOutOfRange = -240015;

// Bytes of one slot of the name export.
constexpr uint64_t kNameSlotSize = 64;
// Longest registration name (version suffix included) accepted from a caller's buffer.
constexpr uint64_t kMaxUserNameLength = 4096;
// Separator between names in the registration list.
constexpr char kListSeparator = '\t';
// Marks the start of the version suffix in a looked-up name.
constexpr const char* kVersionSuffixMarker = "_Ver";

}  // namespace qvregitools
