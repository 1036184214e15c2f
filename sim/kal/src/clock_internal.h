// Shared between the stand-in clock and the stand-in events.
#pragma once

#include <cstdint>

namespace qvsim::detail
{

bool clockIsVirtual();
// Moves the virtual time forward to `nanoseconds` (never backwards); returns the new time.
std::uint64_t advanceVirtualTimeTo(std::uint64_t nanoseconds);
// Virtual time without the busy-wait accounting of the public counters.
std::uint64_t peekVirtualTime();
// Spin locks the calling thread holds (sleeping while holding one is a bug).
int spinLocksHeldByThisThread();

}  // namespace qvsim::detail
