#include "board_session.h"

#include <qvsim/driver_entry.h>

namespace qvbench
{

namespace
{

qvsim::PciFunctionConfig pciConfig(bool msi)
{
   qvsim::PciFunctionConfig config = qvsim::board::boardPciConfig();
   config.msiCapable = msi;
   return config;
}

}  // namespace

BoardSession::BoardSession(bool msi)
    : board(std::make_shared<qvsim::board::Board>()),
      function(qvsim::board::makeBoardFunction(board, pciConfig(msi)))
{
   if (loader.load(qvsim::realDriver()) != 0)
   {
      failure = "the driver did not load";
      return;
   }
   if (loader.addDevice(*function, &device) != 0)
   {
      failure = "the board was not added";
      return;
   }
   if (loader.open(device, &session) != 0)
   {
      failure = "no session";
      return;
   }
   // The board's access log records traffic for the tests; the measures leave it out (it
   // would fill to its capacity of a million entries during the first measure).
   board->setLogging(false);
   board->nonIsolatedFpga().mailbox().setLogging(false);
   ioctl_ = loader.driverRecord()->ioctl;
   context_ = loader.sessionContext(session);
   spaceScope_ = std::make_unique<qvsim::UserSpace::Scope>(loader.sessionSpace(session));
}

BoardSession::~BoardSession()
{
   // The loader closes the session, removes the board and unloads the driver.
   spaceScope_.reset();
}

uint64_t BoardSession::placeBytes(const void* bytes, uint64_t size)
{
   return loader.sessionSpace(session)->place(bytes, size);
}

BoardSession::PlacedCall BoardSession::place(uint32_t code, const void* input, uint32_t inputSize,
                                             uint32_t outputSize)
{
   qvsim::UserSpace& space = *loader.sessionSpace(session);
   PlacedCall call;
   call.code = code;
   call.inputSize = inputSize;
   call.outputSize = outputSize;
   const uint64_t in = space.place(input, inputSize);
   const uint64_t out = space.map(outputSize);
   call.output = out;
   call.descriptor = space.map(32);
   space.put<uint64_t>(call.descriptor + 0, in);
   space.put<uint64_t>(call.descriptor + 8, out);
   space.put<uint32_t>(call.descriptor + 16, inputSize);
   space.put<uint32_t>(call.descriptor + 20, outputSize);
   return call;
}

}  // namespace qvbench
