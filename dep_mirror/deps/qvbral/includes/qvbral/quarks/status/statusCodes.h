// Platform status codes. 0 is success, a negative code an error (fatal), a positive code a
// warning. Driver and library codes of other components pass through the record unchanged.
#pragma once

#include <stdint.h>

namespace nQVBRALS100
{

constexpr int64_t kStatusSuccess = 0;
// Memory was not available: heap, kernel mutex or spin lock, container node.
constexpr int64_t kStatusMemoryFull = -52000;
// The kernel layer failed to build a page list from user memory.
constexpr int64_t kStatusPageListFailed = -52001;
// The operation or item is not supported.
constexpr int64_t kStatusNotSupported = -52002;
// An unexpected value: unrecognised device, failed property registration, a checked
// narrowing that does not fit, a waiter destroyed while waiting.
constexpr int64_t kStatusUnexpectedValue = -52003;
// An invalid argument: bad size, index, level or enumerated value.
constexpr int64_t kStatusInvalidParameter = -52005;
// A register or offset outside its map's window.
constexpr int64_t kStatusOutOfWindow = -52006;
// A wait or poll timed out, or a try-wait found nothing to take.
constexpr int64_t kStatusTimeout = -52007;
// A kernel-layer failure without a closer code.
constexpr int64_t kStatusKernelFailure = -52008;
// Asynchronous IO started on an aborting session.
constexpr int64_t kStatusIOAborting = -52009;
// Set-up has reached the requested setup level.
constexpr int64_t kStatusSetupLevelReached = -52010;
// Codes without a site in this driver; they exist for the kernel-layer translation
// (kStatusGeneric pairs with kOXMStatusGeneric, the others with the numbered kernel-layer codes).
constexpr int64_t kStatusGeneric = -52013;
constexpr int64_t kStatusCode52023 = -52023;
constexpr int64_t kStatusCode52024 = -52024;
constexpr int64_t kStatusCode52031 = -52031;
// Bridge-chip scatter-gather list failure.
constexpr int64_t kStatusScatterGatherList = -52017;
// A capability walk met a zero offset in relative addressing.
constexpr int64_t kStatusZeroCapabilityOffset = -52018;
// The caller's buffer is too small.
constexpr int64_t kStatusBufferTooSmall = -52019;
// No routing resources (a session opened below setup level 12).
constexpr int64_t kStatusNoRoutingResources = -52020;
// IO is refused while the device is stopped.
constexpr int64_t kStatusIOStopped = -52022;
// An interruptible wait was interrupted.
constexpr int64_t kStatusWaitInterrupted = -52025;

}  // namespace nQVBRALS100

// Codes of the kernel abstraction layer's own space, as met at the boundary.
namespace nQVBRALS100
{
constexpr int32_t kOXMStatusSuccess = 0;
constexpr int32_t kOXMStatusGeneric = -51000;
constexpr int32_t kOXMStatusUnknown = -51001;
constexpr int32_t kOXMStatusInvalidParameter = -51009;
constexpr int32_t kOXMStatusBadAddress = -51101;
constexpr int32_t kOXMStatusSetupLevelReached = -51104;
constexpr int32_t kOXMStatusCode51106 = -51106;
constexpr int32_t kOXMStatusUnexpectedValue = -51150;
constexpr int32_t kOXMStatusZeroOffset = -51152;
constexpr int32_t kOXMStatusKernelFailure = -51202;
constexpr int32_t kOXMStatusNotSupported = -51256;
constexpr int32_t kOXMStatusNoResources = -51300;
constexpr int32_t kOXMStatusMemoryFull = -51352;
constexpr int32_t kOXMStatusPageListFailed = -51353;
constexpr int32_t kOXMStatusTimeoutIn = -51400;
constexpr int32_t kOXMStatusCode51401 = -51401;
constexpr int32_t kOXMStatusCode51405 = -51405;
constexpr int32_t kOXMStatusBufferTooSmall = -51409;
constexpr int32_t kOXMStatusTimeoutOut = -51550;
}  // namespace nQVBRALS100
