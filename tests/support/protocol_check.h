// The board's protocol violations in the tests (board/protocol_violations.h).
//
// Every test program's main installs the check: a violation that the board reports while a
// test runs fails that test, with the block and what the access did, at the moment of the
// access (from whatever thread made it). A test that provokes violations on purpose collects
// them instead, for as long as an ExpectProtocolViolations lives:
//
//   qvtest::ExpectProtocolViolations expected;
//   ... raw accesses that break the mailbox's protocol ...
//   EXPECT_EQ(expected.violations().size(), 1u);
#pragma once

#include <vector>

#include <board/protocol_violations.h>

#include "expected_events.h"

namespace qvtest
{

// Installs the handler that fails the running test on a violation nobody expects.
void failTestsOnProtocolViolations();

// For a test that power-cycles the board under a running driver (Board::reset()): the driver's
// soft copies of the engines it programs no longer match the hardware, so its later traffic
// (the teardown's among it) may break the protocols. Violations are ignored from now until the
// test ends, its fixture's teardown included.
void allowProtocolViolationsUntilTheTestEnds();

class ExpectProtocolViolations : public ExpectedEvents<qvsim::board::ProtocolViolation>
{
public:
   std::vector<qvsim::board::ProtocolViolation> violations() const { return events(); }
};

}  // namespace qvtest
