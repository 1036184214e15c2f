// Test control of the stand-in kernel layer: the kernel heap.
//
// nQVOXM100_malloc / nQVOXM100_free keep a registry of the live kernel-heap blocks.
// Fault point: "malloc" (nQVOXM100_malloc returns null).
// Like a kernel heap, nQVOXM100_malloc refuses (returns null for) a block larger than
// kLargestBlock, so an allocation sized by a caller's request fails instead of exhausting
// the machine.
//
// The stand-in also replaces the process's plain operator new (user-space memory of tests,
// the standard library and the test framework). Those blocks carry the same 16-byte header
// as the driver's status-taking allocations, so the single global operator delete of the
// driver can return either kind; user-space blocks are never counted as kernel heap.
#pragma once

#include <cstddef>
#include <cstdint>

namespace qvsim::heap
{

// The largest block nQVOXM100_malloc hands out.
constexpr uint64_t kLargestBlock = 1ull << 32;

// Kernel-heap blocks handed out and not yet freed.
uint64_t liveCount();

// Bytes of those blocks (as requested).
uint64_t liveBytes();

// Calls of nQVOXM100_malloc since the last resetCounters(), failed ones included.
uint64_t mallocCalls();

// Calls of nQVOXM100_free with a non-null block since the last resetCounters().
uint64_t freeCalls();

// The size with which a live kernel block was allocated; false when the address is not
// the start of a live kernel block.
bool blockSize(const void* block, uint64_t* size);

// True when the address is the start of a live kernel block.
bool isLive(const void* block);

// The last block returned through nQVOXM100_free (null before the first).
const void* lastFreed();

// Restarts mallocCalls(), freeCalls() and lastFreed(); live blocks stay tracked.
void resetCounters();

}  // namespace qvsim::heap
