// Runs inputs through the fuzz harness without libFuzzer, the findings included: every file
// named, and every file of every directory named. Then removes the board and unloads the
// driver, so that a leak ends the program too. Prints the number of inputs run.
//
//   qv_fuzz_replay <file or directory>...
//
// With QVFUZZ_POINTS set, each input's path goes to stderr before the fault points it touched
// ("==qvfuzz== input <path>", see harness_faults.cpp).

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "harness.h"

int main(int argc, char** argv)
{
   std::vector<std::filesystem::path> files;
   for (int i = 1; i < argc; ++i)
   {
      const std::filesystem::path path(argv[i]);
      if (std::filesystem::is_directory(path))
      {
         for (const auto& entry : std::filesystem::directory_iterator(path))
         {
            if (entry.is_regular_file())
            {
               files.push_back(entry.path());
            }
         }
      }
      else
      {
         files.push_back(path);
      }
   }
   std::sort(files.begin(), files.end());
   const bool reportPoints = std::getenv("QVFUZZ_POINTS") != nullptr;
   for (const auto& file : files)
   {
      if (reportPoints)
      {
         std::fprintf(stderr, "==qvfuzz== input %s\n", file.c_str());
      }
      std::ifstream stream(file, std::ios::binary);
      const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(stream)),
                                       std::istreambuf_iterator<char>());
      qvfuzz::runInput(bytes.data(), bytes.size());
   }
   qvfuzz::shutDown();
   std::printf("%zu inputs run\n", files.size());
   return 0;
}
