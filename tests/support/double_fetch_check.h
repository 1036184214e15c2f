// Double fetches of user memory in the tests (qvsim/double_fetch.h).
//
// Every test program's main installs the check: a callback that copies in user bytes it has
// already copied in fails the running test, with the call, the ranges and both copies' sites,
// at the moment of the second copy (from whatever thread made it). A test that provokes one on
// purpose collects them instead, for as long as an ExpectDoubleFetches lives; its function, if
// given, runs before the second copy reads the bytes, so that the test can change them there
// as another thread of the client could:
//
//   qvtest::ExpectDoubleFetches expected([&](const qvsim::DoubleFetch& fetch) { ... });
//   ... the call ...
//   EXPECT_EQ(expected.fetches().size(), 1u);
#pragma once

#include <vector>

#include <qvsim/double_fetch.h>

#include "expected_events.h"

namespace qvtest
{

// Installs the handler that fails the running test on a double fetch nobody expects.
void failTestsOnDoubleFetches();

class ExpectDoubleFetches : public ExpectedEvents<qvsim::DoubleFetch>
{
public:
   using ExpectedEvents::ExpectedEvents;
   std::vector<qvsim::DoubleFetch> fetches() const { return events(); }
};

}  // namespace qvtest
