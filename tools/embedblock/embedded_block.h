// What the build-time tools that embed a compressed block in the driver share: the LZ4 block
// of some bytes, checked to decode back to exactly them, and the writing of the block file and
// the C++ source that embeds it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace qvtools
{

// The bytes as one LZ4 block; empty when compression fails or the block does not decode to
// exactly the bytes.
std::vector<char> compressChecked(const uint8_t* bytes, size_t size);

// Writes the block file and the source; on failure says so on stderr, naming the tool.
bool writeOutputs(const char* tool, const std::string& blockPath, const std::vector<char>& block,
                  const std::string& sourcePath, const std::string& source);

}  // namespace qvtools
