/*
 * Runs a generator script in check-only mode over texts written to a temporary folder and hands
 * back its messages and result. Each text's file name carries its index, which is how a message
 * line is later matched to its text.
 */
#include "generator_check.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>

#include <unistd.h>

#include <gtest/gtest.h>

namespace qvtest
{

namespace
{

std::string descriptionFile(const Generator& generator, size_t index)
{
   return "description_" + std::to_string(index) + generator.suffix;
}

}  // namespace

std::string repositoryRoot()
{
   return QV_SOURCE_ROOT;
}

int runGeneratorCheck(const Generator& generator, const std::vector<std::string>& texts,
                      std::string* messages)
{
   std::string pattern = ::testing::TempDir() + "/generator_check_XXXXXX";
   // mkdtemp replaces the X characters in place, so pattern holds the real folder name afterwards.
   if (mkdtemp(pattern.data()) == nullptr)
   {
      ADD_FAILURE() << "no temporary folder";
      return -1;
   }
   const std::string dir = pattern;
   const std::string output = dir + "/messages.txt";
   std::string command =
       std::string(QV_PYTHON) + " " + repositoryRoot() + "/" + generator.script + " --check-only";
   std::vector<std::string> inputs;
   for (size_t i = 0; i < texts.size(); ++i)
   {
      inputs.push_back(dir + "/" + descriptionFile(generator, i));
      // The unnamed stream closes at the end of this statement, so the text is on file before the
      // script starts.
      std::ofstream(inputs.back()) << texts[i];
      command += " --input " + inputs.back();
   }
   command += " > " + output + " 2>&1";
   // The raw result of system(), not the exit code: on Linux, exit code 1 arrives as 256.
   const int rc = std::system(command.c_str());
   std::ifstream in(output);
   messages->assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
   for (const std::string& input : inputs)
   {
      std::remove(input.c_str());
   }
   std::remove(output.c_str());
   // rmdir removes only an empty folder, hence the file removals before it.
   rmdir(dir.c_str());
   return rc;
}

std::string lineAbout(const Generator& generator, const std::string& messages, size_t index)
{
   const size_t at = messages.find(descriptionFile(generator, index) + ":");
   // Starts at the file name, without its folder. If no newline follows, substr stops at the end
   // of the messages.
   return at == std::string::npos ? std::string()
                                  : messages.substr(at, messages.find('\n', at) - at);
}

std::string replaceOnce(std::string text, const std::string& from, const std::string& to)
{
   const size_t at = text.find(from);
   EXPECT_NE(at, std::string::npos) << from;
   // Only the first occurrence is replaced.
   return at == std::string::npos ? text : text.replace(at, from.size(), to);
}

}  // namespace qvtest
