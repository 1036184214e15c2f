// The fuzz harness over the ioctl road: the real driver, loaded by the stand-in loader on a
// simulated board under virtual time, brought up to level 15 once. Each input (see
// input_format.h) is a sequence of calls, resets, session opens and closes and notifier
// requests made through the driver's callbacks as a client's calls arrive.
//
// Findings end the process with a message on stderr (libFuzzer then keeps the input):
//   - a driver halt (an assertion reached from user input): the stand-in's default halt;
//   - the board not coming back to level 15 by a reset after an input;
//   - kernel-heap blocks or kernel objects left after remove and unload. After every input the
//     sessions are closed and the board is brought back to 15; when the live kernel-heap count
//     then differs from what it was after the bring-up, the board is removed and the driver
//     unloaded, everything must be gone, and the board is brought up again.
#pragma once

#include <cstddef>
#include <cstdint>

namespace qvfuzz
{

// Runs one input on the board (brought up on the first call).
void runInput(const uint8_t* data, size_t size);

// Removes the board and unloads the driver, and checks that nothing is left.
void shutDown();

}  // namespace qvfuzz
