/*
 * Holds a compressed block back unless a trial decode matches, and puts block and source text on
 * disk. The caller compresses first, since its source text records the block's size.
 */
#include "embedded_block.h"

#include <lz4.h>

#include <cstring>
#include <fstream>
#include <iostream>

namespace qvtools
{

namespace
{

bool writeFile(const std::string& path, const char* data, size_t size)
{
   std::ofstream out(path, std::ios::binary | std::ios::trunc);
   out.write(data, static_cast<std::streamsize>(size));
   return static_cast<bool>(out);
}

}  // namespace

std::vector<char> compressChecked(const uint8_t* bytes, size_t size)
{
   // The bound is 0 for a size above LZ4's input limit, which skips the compression and gives the
   // empty result.
   const int bound = LZ4_compressBound(static_cast<int>(size));
   std::vector<char> block(static_cast<size_t>(bound > 0 ? bound : 0));
   const int blockSize = bound > 0 ? LZ4_compress_default(reinterpret_cast<const char*>(bytes),
                                                          block.data(), static_cast<int>(size),
                                                          bound)
                                   : 0;
   if (blockSize <= 0)
   {
      return {};
   }
   std::vector<char> decoded(size);
   if (LZ4_decompress_safe(block.data(), decoded.data(), blockSize, static_cast<int>(size)) !=
           static_cast<int>(size) ||
       std::memcmp(decoded.data(), bytes, size) != 0)
   {
      return {};
   }
   // Trims the worst-case buffer, 51,143 bytes for 50,928 of input, because callers take size() as
   // the block's length.
   block.resize(static_cast<size_t>(blockSize));
   return block;
}

bool writeOutputs(const char* tool, const std::string& blockPath, const std::vector<char>& block,
                  const std::string& sourcePath, const std::string& source)
{
   // If the block fails, the source file is left untouched; if the source fails, the new block
   // stays.
   if (writeFile(blockPath, block.data(), block.size()) &&
       writeFile(sourcePath, source.data(), source.size()))
   {
      return true;
   }
   std::cerr << tool << ": cannot write the outputs\n";
   return false;
}

}  // namespace qvtools
