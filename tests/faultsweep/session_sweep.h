// What the session sweeps share: the sessions of one run and their checked calls, and the
// scenarios' table entries. A scenario opens its sessions, makes its calls and closes the
// sessions (the run's destructor closes what is still open); session_sweep_test.cpp runs each
// scenario with every creating call failing in turn.
#pragma once

#include <ostream>
#include <string>
#include <vector>

#include <qvsim/usermem.h>

#include "sweep_road.h"

namespace sweep
{

// The label of a scenario's first run, the one without a fault.
inline const char* const kWithoutAFault = "without a fault";

// The sessions of one run and what they call; every reply is checked to answer clearly.
class Run
{
public:
   Run(Road& road, const std::string& label) : road_(road), label_(label) {}
   ~Run()
   {
      for (const qvsim::SessionId s : sessions_)
      {
         road_.loader->close(s);
      }
   }

   // Opens a session of the interface (empty: the main one); false when the open failed (with
   // a clear code).
   bool open(qvsim::SessionId* session, const std::string& interfaceName = {})
   {
      const int32_t opened = road_.loader->open(road_.device, session, interfaceName);
      if (opened != 0)
      {
         EXPECT_LT(opened, 0) << label_;
         return false;
      }
      sessions_.push_back(*session);
      return true;
   }
   // Closes one of the run's sessions now.
   void close(qvsim::SessionId session)
   {
      for (auto it = sessions_.begin(); it != sessions_.end(); ++it)
      {
         if (*it == session)
         {
            sessions_.erase(it);
            road_.loader->close(session);
            return;
         }
      }
   }
   Reply call(qvsim::SessionId s, const std::string& name, const Members& members = {})
   {
      return checked(callNamed(*road_.loader, s, name, members), name);
   }
   Reply call(qvsim::SessionId s, const calls::CallDescription& description,
              const Members& members = {})
   {
      return checked(callWith(*road_.loader, s, description, members), sweep::label(description));
   }
   // Bytes in the shared user space: text, raw bytes, or a zeroed buffer.
   uint64_t place(const std::string& text)
   {
      return road_.loader->userSpace().place(text.data(), text.size());
   }
   uint64_t place(const void* bytes, size_t size)
   {
      return road_.loader->userSpace().place(bytes, size);
   }
   uint64_t buffer(uint64_t size) { return road_.loader->userSpace().map(size); }
   Members name(const std::string& text)
   {
      return {{"nameAddress", place(text)}, {"nameSize", text.size()}};
   }
   const std::string& label() const { return label_; }
   // In the run without a fault, the call must have answered `status` (a scenario that only
   // met errors would sweep nothing but its refusals).
   const Reply& expect(const Reply& reply, int32_t status = 0)
   {
      if (label_ == kWithoutAFault)
      {
         EXPECT_EQ(reply.ioctl, 0) << label_;
         EXPECT_EQ(reply.status, status) << label_ << ", " << (reply.call ? sweep::label(*reply.call) : "");
      }
      return reply;
   }

private:
   Reply checked(const Reply& reply, const std::string& name)
   {
      EXPECT_TRUE(answersClearly(reply)) << label_ << ", " << name;
      return reply;
   }

   Road& road_;
   std::string label_;
   std::vector<qvsim::SessionId> sessions_;
};

inline Members with(Members members, const Members& more)
{
   members.insert(members.end(), more.begin(), more.end());
   return members;
}

struct SessionCase
{
   const char* name;
   void (*scenario)(Road&, const std::string&);
   Mode mode;
};

inline void PrintTo(const SessionCase& c, std::ostream* os)
{
   *os << c.name << ", " << modeName(c.mode);
}

// The scenarios of the isolated side (isolated_sweeps.cpp) and of routing and cooling
// (routing_sweeps.cpp), each with Mode::OneCall.
std::vector<SessionCase> isolatedScenarios();
std::vector<SessionCase> routingScenarios();

}  // namespace sweep
