// Runs a description generator's consistency check from a test.
//
//   std::string messages;
//   int rc = qvtest::runGeneratorCheck({"tools/regmapgen/regmapgen.py", ".regmap"}, {text},
//                                      &messages);
//   EXPECT_NE(rc, 0);
//
// Each description text is written to a file of its own in a fresh temporary folder (other
// test programs and builds may run the generator meanwhile), the generator runs once with
// --check-only and an --input per file, and everything it prints comes back in messages.
#pragma once

#include <string>
#include <vector>

namespace qvtest
{

struct Generator
{
   const char* script;  // relative to the repository's root
   const char* suffix;  // of the description files it reads
};

// The repository's root (the source tree the tests were built from).
std::string repositoryRoot();

// Returns the generator's exit status (-1 when it could not be started) and its messages.
int runGeneratorCheck(const Generator& generator, const std::vector<std::string>& texts,
                      std::string* messages);

// The first line of messages that names the index-th description's file ("" when none does).
std::string lineAbout(const Generator& generator, const std::string& messages, size_t index);

// text with the first occurrence of from replaced by to; a missing from is a test failure.
std::string replaceOnce(std::string text, const std::string& from, const std::string& to);

}  // namespace qvtest
