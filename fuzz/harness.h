// The fuzz harness over the ioctl road: the real driver, loaded by the stand-in loader on a
// simulated board under virtual time, brought up to level 15 once. Each input (see
// input_format.h) is a sequence of calls, resets, session opens and closes, notifier requests,
// user buffers mapped and changed in the client's large user space, byte-count waits and
// resets on threads of their own, named calls at the edges of their windows and maps, and
// resets with user FPGA images, packages and errors-to-disable lists, the isolated side's calls
// at their meaningful values, the board's fault knobs, routing calls over the board's
// terminals and the routes the input made, suspensions of the device's IO, the device file's
// read, write and memory map, removals with sessions open, made through the driver's callbacks
// as a client's calls arrive, and the kernel layer's refusals (a rule
// of the stand-in's fault points armed for the input's next steps, cleared before its sessions
// close).
//
// Findings end the process with a message on stderr (libFuzzer then keeps the input):
//   - a driver halt (an assertion reached from user input): the stand-in's default halt;
//   - a misuse the kernel layer reports, or a device access outside mapped memory (the
//     board's DMA faults), checked after every call and every input;
//   - an ioctl that answered 0 but left its result word or its output's status unwritten;
//   - a stream still running, or user pages still pinned, once no session is open; the
//     sequence engine still running or the main measure unit still armed once every session
//     has closed and the board is back at 15;
//   - a wait still blocked after a reset invalidated its session, after its cancel answered
//     0, or after the signal that ends its dying process before the process's last close (a
//     kernel releases a file only once no call on it is in flight); a reset, close or call
//     that does not end in time;
//   - a route still programmed on the board once no session is open (a trigger mux input the
//     bring-up did not enable, a PXI trigger line still driven), at the input's end and after
//     the reset to 15, for inputs whose calls cannot write those registers directly (an input
//     in which the mailbox refused an access, and with it perhaps an isolated trigger write,
//     ends on a fresh board instead: only a load of the isolated FPGA clears what it left);
//   - the board not coming back to level 15 by a reset after an input (unless an input wrote
//     registers directly since the board came up: a fresh board then takes its place); the
//     calibration flash an input wrote is put back as it was at the bring-up first, and the
//     board reset to 15 over it;
//   - a line of the driver's debug output left unfinished, longer than the driver's line
//     buffer, or holding a control character;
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
