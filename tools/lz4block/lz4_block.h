// What the embedded-data tools (tools/fwimagegen, tools/subroutinegen) share: bytes compressed
// as one raw LZ4 block that is checked to decode to exactly those bytes, and the write of an
// output file.
#pragma once

#include <lz4.h>

#include <cstdint>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

namespace lz4block
{

// The LZ4 block of data (size bytes); empty when the compression fails or the block does not
// decode to exactly the data.
inline std::vector<char> compressChecked(const void* data, size_t size)
{
   const int bound = LZ4_compressBound(static_cast<int>(size));
   std::vector<char> block(static_cast<size_t>(bound));
   const int blockSize = LZ4_compress_default(static_cast<const char*>(data), block.data(),
                                              static_cast<int>(size), bound);
   std::vector<char> decoded(size);
   if (blockSize <= 0 ||
       LZ4_decompress_safe(block.data(), decoded.data(), blockSize,
                           static_cast<int>(decoded.size())) != static_cast<int>(size) ||
       std::memcmp(decoded.data(), data, size) != 0)
   {
      return {};
   }
   block.resize(static_cast<size_t>(blockSize));
   return block;
}

inline bool writeFile(const std::string& path, const void* data, size_t size)
{
   std::ofstream out(path, std::ios::binary | std::ios::trunc);
   out.write(static_cast<const char*>(data), static_cast<std::streamsize>(size));
   return static_cast<bool>(out);
}

}  // namespace lz4block
