// Protocol violations: an access that the board's hardware refuses or that breaks the protocol
// of one of its blocks (a mailbox access started while the one before is still in flight, a
// power-monitor request while the engine is busy, a flash program without the write-enable
// latch or onto a byte that is not erased, a malformed SPI transaction).
//
// The block that sees one behaves as the device does (it refuses the access, or programs what
// the flash would) and reports it here, besides its own log. Reports go to the handler that is
// set, from whatever thread made the access (the test programs' main sets one that fails the
// running test unless the test expects violations; see tests/support/protocol_check.h). Without a
// handler a report only counts.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

namespace qvsim::board
{

struct ProtocolViolation
{
   std::string block;  // the block that refused: "mailbox", "powerMonitorEngine", "spiFlash"
   std::string what;   // what the access did, in the block's words
};

using ProtocolViolationHandler = std::function<void(const ProtocolViolation&)>;

// Installs the handler (an empty one removes it); returns the one it replaces.
ProtocolViolationHandler setProtocolViolationHandler(ProtocolViolationHandler handler);

// Reports one violation to the handler and counts it.
void reportProtocolViolation(const std::string& block, const std::string& what);

// Violations reported in this process so far.
uint64_t protocolViolationCount();

}  // namespace qvsim::board
