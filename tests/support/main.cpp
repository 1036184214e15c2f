// main() of every test program (taken from this library unless a program defines its own).
// A protocol violation that the board reports fails the running test (protocol_check.h), and
// so does a callback that copies in user bytes it has already copied in (double_fetch_check.h).

#include <gtest/gtest.h>

#include "double_fetch_check.h"
#include "protocol_check.h"

int main(int argc, char** argv)
{
   ::testing::InitGoogleTest(&argc, argv);
   qvtest::failTestsOnProtocolViolations();
   qvtest::failTestsOnDoubleFetches();
   return RUN_ALL_TESTS();
}
