// The driver loaded by the stand-in loader on a simulated board brought up to level 15, under
// virtual time, with one open session. Calls are placed once in the session's user space
// (descriptor, input block, output block), so a measure can repeat them at two depths: through
// the loader as a client would, or at the driver's ioctl callback as the kernel layer calls it.
#pragma once

#include <cstdint>
#include <cstring>
#include <memory>
#include <string>

#include <board/board.h>
#include <qvoxm/driver.h>
#include <qvsim/clock.h>
#include <qvsim/double_fetch.h>
#include <qvsim/loader.h>
#include <qvsim/pci.h>
#include <qvsim/usermem.h>

namespace qvbench
{

class BoardSession;

// One call through the loader with its exact blocks; *status is the ioctl's failure or the
// call's status.
template <typename Out, typename In>
Out callOut(BoardSession& board, uint32_t code, const In& in, int32_t* status);

class BoardSession
{
public:
   // False (with the reason in `failure`) when the board did not come up. `msi`: the board's
   // interrupt as an MSI message (granted), else as the level-triggered line.
   explicit BoardSession(bool msi = true);
   ~BoardSession();
   bool up() const { return failure.empty(); }

   struct PlacedCall
   {
      uint32_t code = 0;
      uint64_t descriptor = 0;
      uint32_t inputSize = 0;
      uint32_t outputSize = 0;
      uint64_t output = 0;  // user address of the output block
   };
   PlacedCall place(uint32_t code, const void* input, uint32_t inputSize, uint32_t outputSize);
   uint64_t placeBytes(const void* bytes, uint64_t size);

   // The ioctl callback's result, with the session's user space current and the callback
   // marked for the record of the user ranges it copies in, as the loader sets them.
   int32_t atCallback(const PlacedCall& call)
   {
      qvsim::CallbackScope callback("ioctl", call.code);
      return ioctl_(context_, call.code, call.descriptor);
   }
   // The same call through Loader::call, blocks copied in and out as a client's call does.
   int32_t throughLoader(uint32_t code, const void* input, uint32_t inputSize, void* output,
                         uint32_t outputSize)
   {
      return loader.call(session, code, input, inputSize, output, outputSize);
   }

   std::string failure;
   qvsim::VirtualClockScope clock;
   std::shared_ptr<qvsim::board::Board> board;
   std::unique_ptr<qvsim::PciFunction> function;
   qvsim::Loader loader;
   qvsim::DeviceId device = 0;
   qvsim::SessionId session = 0;

private:
   std::unique_ptr<qvsim::UserSpace::Scope> spaceScope_;
   nQVOXM_tIoctlCallback ioctl_ = nullptr;
   void* context_ = nullptr;
};

template <typename Out, typename In>
Out callOut(BoardSession& board, uint32_t code, const In& in, int32_t* status)
{
   const qvsim::IoctlOutcome raw =
       board.loader.call(board.session, code, &in, sizeof in, sizeof(Out));
   Out out{};
   if (raw.status == 0 && raw.output.size() == sizeof(Out))
   {
      std::memcpy(&out, raw.output.data(), sizeof out);
   }
   *status = raw.status != 0 ? raw.status : out.status;
   return out;
}

}  // namespace qvbench
