// Hop probes of the interrupt road, for the benchmark's breakdown only. Built in when the
// stand-in is compiled with QVSIM_HOP_PROBES (CMake option QV_HOP_PROBES); otherwise every
// probe compiles to nothing and the road pays for none.
//
// A probe appends (hop, time on the stand-in's monotonic clock, calling thread's tag) to one
// log of fixed size while the log is armed; arm() empties it, entries() reads it.
#pragma once

#include <cstddef>
#include <cstdint>

namespace qvsim::hops
{

enum Hop : uint8_t
{
   kLineRaised,      // the board raised the interrupt (MSI queued or line asserted)
   kLineWoken,       // the raising thread woke the interrupt thread
   kIrqThreadWoke,   // the interrupt thread took it
   kRoutineDone,     // the primary routine returned
   kDpcQueued,       // a DPC was queued
   kDpcThreadWoke,   // the DPC thread took it
   kDpcDone,         // the DPC routine returned
   kEventReleased,   // a single-use event was released (a semaphore unit handed to a waiter)
   kEventWoke,       // a thread blocked on a single-use event woke
   kPumpReturned,    // the board's pump() let its lock go
   kSpinLockSlept,   // a contended spin-lock acquire spun out and went to sleep
   kHopCount
};

struct Entry
{
   Hop hop;
   uint32_t thread;  // a small tag per thread, 1 up
   uint64_t nanoseconds;
};

constexpr size_t kLogSize = 64;

bool compiledIn();
// Empties the log and starts recording.
void arm();
// Stops recording; returns the entries and their number.
size_t disarm(Entry* out, size_t capacity);
// The monotonic clock the probes read, in nanoseconds.
uint64_t now();
void mark(Hop hop);

}  // namespace qvsim::hops

#if defined(QVSIM_HOP_PROBES)
#define QVSIM_HOP(hop) ::qvsim::hops::mark(::qvsim::hops::hop)
#else
#define QVSIM_HOP(hop) static_cast<void>(0)
#endif
