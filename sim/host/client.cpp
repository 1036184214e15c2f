/*
 * Formats the lines the host program prints and counts failed expectations. A failed expectation
 * is printed and counted but stops nothing; the returned flag leaves that decision to the caller.
 */
#include "client.h"

#include <cstdio>

namespace host
{

const char* statusName(int32_t status)
{
   switch (status)
   {
      case kSuccess:
         return "success";
      case kSetupLevelReached:
         return "setup level reached";
      case kSessionInvalid:
         return "session invalid";
      case -52002:
         return "not supported";
      case -52005:
         return "invalid parameter";
      case -52022:
         return "IO stopped";
      case -1074117880:
         return "not supported by this board";
      case -51256:
         return "unknown request";
      default:
         return "";
   }
}

bool Checks::expect(bool ok, const std::string& what)
{
   if (!ok)
   {
      ++failures_;
      std::printf("    !! unexpected: %s\n", what.c_str());
   }
   return ok;
}

void heading(int step, const std::string& text)
{
   std::printf("[%d] %s\n", step, text.c_str());
}

void subheading(const std::string& text)
{
   std::printf("  -- %s\n", text.c_str());
}

void line(const std::string& text)
{
   std::printf("    %s\n", text.c_str());
}

void callLine(const std::string& name, int32_t ioctl, int32_t status, const std::string& note)
{
   const char* known = statusName(status);
   std::string statusText = std::to_string(status);
   // A known status prints as "-52010 (setup level reached)", an unknown one as the bare number.
   if (*known != '\0')
   {
      statusText += std::string(" (") + known + ")";
   }
   // Names are padded to 36 columns so that the results line up, and the colon appears when there
   // is a note.
   std::printf("    %-36s ioctl %d, status %s%s%s\n", name.c_str(), ioctl, statusText.c_str(),
               note.empty() ? "" : ": ", note.c_str());
}

std::string hex(uint64_t value)
{
   // The longest result is "0x", 16 digits and the terminator, 19 characters in all.
   char text[24];
   std::snprintf(text, sizeof text, "0x%llX", static_cast<unsigned long long>(value));
   return text;
}

std::string quoted(const std::string& text)
{
   return "\"" + text + "\"";
}

}  // namespace host
