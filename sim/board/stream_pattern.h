// The known byte stream that the board's producers put into a measure FIFO: 64-bit words of a
// mixing function over the word index, repeating every kPatternBytes bytes (an odd number of
// words, so the pattern never lines up with page or segment sizes). Stream offset n carries
// byte n % kPatternBytes of the channel's table. Each measure channel has a table of its own.
#pragma once

#include <cstddef>
#include <cstdint>

namespace qvsim::board
{

constexpr uint64_t kPatternWords = 131071;
constexpr uint64_t kPatternBytes = kPatternWords * 8;

// The channel's pattern table (kPatternBytes bytes, built once).
const uint8_t* patternTable(unsigned channel);

// The byte at a stream offset of a channel.
uint8_t patternByte(unsigned channel, uint64_t streamOffset);

// True when `size` bytes at `data` are the channel's stream from `streamOffset`; *firstBad
// (when given) receives the offset in `data` of the first byte that differs.
bool matchesPattern(unsigned channel, uint64_t streamOffset, const uint8_t* data, size_t size,
                    size_t* firstBad = nullptr);

}  // namespace qvsim::board
