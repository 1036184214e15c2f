// The device file's other calls and the device's removal: a session's read, write and memory
// map (the driver serves none of them and must refuse each cleanly), and the device removed
// while sessions are still open, their next calls reaching a removed device, then added again.
#include <qvsim/loader.h>

#include "harness_board.h"

namespace qvfuzz
{

void Board::deviceFileOperation(Reader& in)
{
   const qvsim::SessionId session = sessionIn(in.u8());
   const uint8_t what = in.u8() % 3;
   const uint8_t where = in.u8();
   const uint64_t size = in.u16();
   if (session == 0)
   {
      return;
   }
   Deadline guard("a read, write or memory map of the device file", 60);
   uint64_t transferred = 0;
   switch (what)
   {
      case 0:
         loader_->read(session, place(where, 0, size), size, &transferred);
         break;
      case 1:
         loader_->write(session, place(where, 0, size), size, &transferred);
         break;
      default:
      {
         qvsim::MapId map = 0;
         if (loader_->mmap(session, (1 + size % 16) * kPage, where & 3, static_cast<uint16_t>(size),
                           &map) == 0 &&
             map != 0)
         {
            loader_->munmap(map);
         }
         break;
      }
   }
}

// The device removed under its open sessions (their racing resets and calls ended first; their
// waits the removal must end), each session of a slot bit in the operation's u8 calling once
// more on the removed device, the sessions closed (the device is deleted at its last close),
// the board powered off and on, and the device added again.
void Board::removeOperation(Reader& in)
{
   const uint8_t keep = in.u8();
   joinRacers("the input's join");
   clearKnobs();
   {
      Deadline guard("a removal with sessions open", 300);
      if (device_ != 0)  // 0 after an add the kernel layer's fault points refused
      {
         loader_->remove(device_);
      }
   }
   joinRacers("a removal");
   for (uint8_t slot = 0; slot < kSessionSlots; ++slot)
   {
      if ((keep & (1u << slot)) != 0 && sessions_[slot] != 0)
      {
         level(sessions_[slot]);
      }
   }
   for (uint8_t slot = 0; slot < kSessionSlots; ++slot)
   {
      close(slot);
   }
   board_->reset();
   {
      Deadline guard("adding the device again", 300);
      // Under a rule of the kernel layer's fault points a refused add is the add's answer: the
      // input goes on with no device (device_ 0), and a fresh board follows the input.
      if (loader_->addDevice(*function_, &device_) != 0)
      {
         if (!faultsArmed_)
         {
            finding("the device could not be added again after a removal");
         }
         device_ = 0;
      }
   }
   restarted_ = true;
}

}  // namespace qvfuzz
