// Status codes of the routing engine.
#pragma once

#include <stdint.h>

namespace qvark
{

// A terminal that a reset was asked for is driven by a reserved route.
constexpr int64_t kStatusTerminalInUse = -89127;
// A terminal has no edge to reset it with (no incoming edge, or none that is a default edge).
constexpr int64_t kStatusNoDefaultEdge = -89128;
// A reservation met reserved routes that drive the same terminals.
constexpr int64_t kStatusRouteConflict = -89137;

}  // namespace qvark
