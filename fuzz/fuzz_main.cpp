// The libFuzzer target over the ioctl road (built by scripts/fuzz.sh with clang, AddressSanitizer
// and UndefinedBehaviorSanitizer). See harness.h for what counts as a finding.

#include <cstdint>
#include <cstdlib>

#include "harness.h"

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
   // At the end of the run the board is removed and the driver unloaded: a leak is a finding.
   std::atexit(&qvfuzz::shutDown);
   return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
   qvfuzz::runInput(data, size);
   return 0;
}
