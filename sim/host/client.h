// The user-mode side of the host program: typed calls through the stand-in loader, with the
// exact input and output blocks of the generated call table, and the lines the program prints.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>

#include <qvsim/loader.h>

namespace host
{

// Status codes the program names when it prints them.
constexpr int32_t kSuccess = 0;
constexpr int32_t kSetupLevelReached = -52010;
constexpr int32_t kSessionInvalid = -1074097799;

// A readable name of a status code ("" when the program does not know it).
const char* statusName(int32_t status);

// What one call brought back: the ioctl's own result, the descriptor's result field, and the
// output block (zeros when the driver did not write one back).
template <typename Out>
struct Reply
{
   int32_t ioctl = 0;
   uint32_t written = 0;
   bool complete = false;  // the whole output block came back
   Out out{};

   int32_t status() const { return complete ? out.status : ioctl; }
};

template <typename Out, typename In>
Reply<Out> call(qvsim::Loader& loader, qvsim::SessionId session, uint32_t code, const In& in)
{
   const qvsim::IoctlOutcome raw =
       loader.call(session, code, &in, static_cast<uint32_t>(sizeof in), sizeof(Out));
   Reply<Out> reply;
   reply.ioctl = raw.status;
   reply.written = raw.result;
   if (raw.status == 0 && raw.output.size() == sizeof(Out))
   {
      std::memcpy(&reply.out, raw.output.data(), sizeof(Out));
      reply.complete = true;
   }
   return reply;
}

// Counts what did not go as expected; the program's exit code follows it.
class Checks
{
public:
   // Prints an "unexpected" line when ok is false; returns ok.
   bool expect(bool ok, const std::string& what);
   int failures() const { return failures_; }

private:
   int failures_ = 0;
};

// Output lines: a step heading, a part of a step, and one call with its ioctl result, its
// status and a note.
void heading(int step, const std::string& text);
void subheading(const std::string& text);
void line(const std::string& text);
void callLine(const std::string& name, int32_t ioctl, int32_t status, const std::string& note = {});
std::string hex(uint64_t value);
std::string quoted(const std::string& text);

// One call as a printed step: its line, the output block copied to out when given, the status.
template <typename Out, typename In>
int32_t step(qvsim::Loader& loader, qvsim::SessionId session, const char* name, uint32_t code,
             const In& in, Out* out = nullptr, const std::string& note = {})
{
   const auto reply = call<Out>(loader, session, code, in);
   if (out != nullptr)
   {
      *out = reply.out;
   }
   callLine(name, reply.ioctl, reply.status(), note);
   return reply.status();
}

}  // namespace host
