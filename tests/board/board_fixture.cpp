/*
 * Runs the driver against a simulated board and lets tests make its calls by name. SetUp loads the
 * driver and adds the board as a device; tests then open sessions and send calls through the
 * loader. Tables of call descriptions give each member's offset, size and flags: inputBlock uses
 * them to pack named values into bytes, and Outcome uses them to read the reply. TearDown releases
 * everything and then expects no kernel object to be left.
 */
#include "board_fixture.h"

#include <cstring>
#include <stdexcept>

#include <qvsim/driver_entry.h>
#include <qvsim/kal.h>
#include <qvsim/usermem.h>

namespace board
{

namespace calls = qv5917_driver::calls;

std::vector<const CallDescription*> mainCalls()
{
   std::vector<const CallDescription*> result;
   for (uint32_t i = 0; i < calls::kCallCount_qv5917; ++i)
   {
      result.push_back(&calls::kCalls_qv5917[i]);
   }
   return result;
}

// This joined form is the key that the lookups below compare, for example "dravk_reset".
std::string label(const CallDescription& call)
{
   return std::string(call.group) + "_" + call.name;
}

bool isUnsupported(const CallDescription& call)
{
   return call.unsupported;
}

// Throws on an unknown name, so a misspelled call stops the test at the lookup instead of handing
// back a null.
const CallDescription& callNamed(const std::string& name)
{
   for (uint32_t i = 0; i < calls::kCallCount_qv5917; ++i)
   {
      if (label(calls::kCalls_qv5917[i]) == name)
      {
         return calls::kCalls_qv5917[i];
      }
   }
   throw std::invalid_argument("no call " + name);
}

const CallDescription& coolingCallNamed(const std::string& name)
{
   for (uint32_t i = 0; i < calls::kCallCount_pxiCooling; ++i)
   {
      if (label(calls::kCalls_pxiCooling[i]) == name)
      {
         return calls::kCalls_pxiCooling[i];
      }
   }
   throw std::invalid_argument("no cooling call " + name);
}

std::vector<uint8_t> inputBlock(const CallDescription& call, const Members& members,
                                int32_t callerStatus)
{
   // Members that the caller does not name stay zero.
   std::vector<uint8_t> block(call.inSize, 0);
   for (const auto& [name, value] : members)
   {
      bool found = false;
      for (uint32_t i = 0; i < call.inputCount; ++i)
      {
         const calls::CallMember& m = call.input[i];
         if (std::strcmp(m.name, name) == 0)
         {
            // Copies only the first m.size bytes of the value, which on a little-endian host are
            // the low ones: 5 in a four-byte member becomes 05 00 00 00.
            std::memcpy(block.data() + m.offset, &value, m.size);
            found = true;
         }
      }
      if (!found)
      {
         throw std::invalid_argument(label(call) + " has no input member " + name);
      }
   }
   // Runs after the named members, so callerStatus replaces a value given by name for a status
   // member.
   for (uint32_t i = 0; i < call.inputCount; ++i)
   {
      const calls::CallMember& m = call.input[i];
      if ((m.flags & calls::kMemberStatus) != 0)
      {
         std::memcpy(block.data() + m.offset, &callerStatus, sizeof(callerStatus));
      }
   }
   return block;
}

// Gives 0 for a missing call, an unknown member or a reply too short to hold it, so a 0 alone does
// not prove that the member was returned.
uint64_t Outcome::get(const char* member) const
{
   if (call == nullptr)
   {
      return 0;
   }
   for (uint32_t i = 0; i < call->outputCount; ++i)
   {
      const calls::CallMember& m = call->output[i];
      if (std::strcmp(m.name, member) == 0 && m.offset + m.size <= out.size())
      {
         uint64_t value = 0;
         // The value starts at zero and is not sign-extended: a four-byte -1 reads back as
         // 0xFFFFFFFF on a little-endian host. Members longer than 8 bytes are cut to their first
         // 8.
         std::memcpy(&value, out.data() + m.offset, m.size > 8 ? 8 : m.size);
         return value;
      }
   }
   return 0;
}

uint64_t Outcome::result() const
{
   if (call == nullptr)
   {
      return 0;
   }
   for (uint32_t i = 0; i < call->outputCount; ++i)
   {
      if ((call->output[i].flags & calls::kMemberResult) != 0)
      {
         return get(call->output[i].name);
      }
   }
   return 0;
}

void BoardTest::SetUp()
{
   qvtest::KernelHeapTest::SetUp();
   clock_ = std::make_unique<qvsim::VirtualClockScope>();
   loader_ = std::make_unique<qvsim::Loader>();
   // A failed ASSERT leaves SetUp at once with the later members still unset; TearDown runs all
   // the same, and resetting an empty pointer does nothing.
   ASSERT_EQ(loader_->load(qvsim::realDriver()), 0);
   board_ = std::make_shared<qvsim::board::Board>(boardConfig());
   function_ = qvsim::board::makeBoardFunction(board_, pciConfig());
   ASSERT_EQ(loader_->addDevice(*function_, &deviceId_), 0);
   // Going through tDevice lets the downcast apply any offset between the base and the derived
   // class; sessionOf does the same with tSession.
   device_ = static_cast<qv5917_driver::QuelvarDevice*>(
       static_cast<nQVBRAL000::tDevice*>(loader_->deviceObject(deviceId_)));
   ASSERT_NE(device_, nullptr);
}

void BoardTest::TearDown()
{
   // The loader goes first, while the function and board that its device was added with still
   // exist; the clock goes last.
   loader_.reset();
   function_.reset();
   board_.reset();
   clock_.reset();
   EXPECT_TRUE(qvsim::liveKernelObjects().allZero()) << qvsim::liveKernelObjects().describe();
   qvtest::KernelHeapTest::TearDown();
}

qvsim::SessionId BoardTest::open(const std::string& interfaceName)
{
   qvsim::SessionId session = 0;
   // EXPECT does not stop the test, so after a failed open the caller still receives a session
   // value.
   EXPECT_EQ(loader_->open(deviceId_, &session, interfaceName), 0);
   return session;
}

void BoardTest::close(qvsim::SessionId session)
{
   loader_->close(session);
}

halvanesharedsource::KernelSession* BoardTest::sessionOf(qvsim::SessionId session)
{
   return static_cast<halvanesharedsource::KernelSession*>(
       static_cast<nQVBRAL000::tSession*>(loader_->sessionContext(session)));
}

Outcome BoardTest::call(qvsim::SessionId session, const CallDescription& description,
                        Members members, int32_t callerStatus)
{
   const std::vector<uint8_t> in = inputBlock(description, members, callerStatus);
   qvsim::IoctlOutcome raw =
       loader_->call(session, description.code, in.data(), description.inSize, description.outSize);
   Outcome outcome;
   // Only the address is kept, so the description must outlive the outcome, as the table entries
   // do.
   outcome.call = &description;
   outcome.ioctl = raw.status;
   outcome.written = raw.result;
   outcome.out = raw.output;
   for (uint32_t i = 0; i < description.outputCount; ++i)
   {
      const calls::CallMember& m = description.output[i];
      // The driver's status travels inside the reply, apart from the ioctl result; when the reply
      // is too short for it, outcome.status keeps its initial value.
      if ((m.flags & calls::kMemberStatus) != 0 && m.offset + 4 <= outcome.out.size())
      {
         std::memcpy(&outcome.status, outcome.out.data() + m.offset, 4);
      }
   }
   return outcome;
}

int32_t BoardTest::reset(qvsim::SessionId session, uint32_t level,
                         const qv5917_driver::CustomResetParameters* parameters)
{
   // The driver receives a user-space address, so the parameters are first placed there; address 0
   // stands for no custom parameters.
   const uint64_t address = parameters == nullptr ? 0 : place(parameters, sizeof(*parameters));
   return call(session, "dravk_reset",
               {{"targetLevel", level}, {"customParametersAddress", address}})
       .status;
}

uint32_t BoardTest::setupLevel(qvsim::SessionId session)
{
   return static_cast<uint32_t>(call(session, "qv5917_getSetupLevel").result());
}

uint64_t BoardTest::place(const void* bytes, uint64_t size)
{
   return loader_->userSpace().place(bytes, size);
}

uint64_t BoardTest::placeZeros(uint64_t size)
{
   return loader_->userSpace().map(size);
}

}  // namespace board
