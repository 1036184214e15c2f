// Stand-in kernel layer: the loader's per-file calls of a session (ioctl and the call
// helpers, notifier requests, read, write, mmap and munmap).
#include <qvsim/loader.h>
#include <qvsim/usermem.h>

#include <cstring>

#include "loader_impl.h"

namespace qvsim
{

// Carries a session's driver calls from the simulated user side into the callbacks of the driver's
// record. Each call finds the session by id, holds a reference on its device while the callback
// runs, and makes the session's user space and a named callback scope current around it. Both call
// helpers and the notifier requests build their argument and end up in ioctl, while read and write
// share Impl::transfer. mmap leaves a record in the maps table that munmap or closing the session
// later consumes. A missing callback is reported as not supported before the session id is even
// looked at.
int32_t Loader::ioctl(SessionId id, uint32_t code, uint64_t argument)
{
   if (impl_->record.ioctl == nullptr)
   {
      return kStatusNotSupported;
   }
   int32_t result = 0;
   if (!impl_->inSession(id, "ioctl", code, [&](const Impl::Session& session)
                         { result = impl_->record.ioctl(session.context, code, argument); }))
   {
      return kStatusInvalidArgument;
   }
   return result;
}

IoctlOutcome Loader::call(SessionId id, uint32_t code, const void* input, uint32_t inputSize,
                          uint32_t outputSize)
{
   IoctlOutcome outcome;
   outcome.output.resize(outputSize);
   outcome.status = call(id, code, input, inputSize, outcome.output.data(), outputSize,
                         &outcome.result);
   return outcome;
}

// For an unknown session it returns before touching output or result.
int32_t Loader::call(SessionId id, uint32_t code, const void* input, uint32_t inputSize,
                     void* output, uint32_t outputSize, uint32_t* result)
{
   UserSpace* space = sessionSpace(id);
   if (space == nullptr)
   {
      return kStatusInvalidArgument;
   }
   UserSpace::Staging* staging = space->claimStaging();
   // Without a claimed staging area, each of the three blocks is a fresh mapping that must be
   // unmapped at the end.
   const auto block = [&](unsigned slot, uint64_t size)
   { return staging != nullptr ? staging->block(slot, size) : space->map(size); };
   const uint64_t in = block(0, inputSize);
   space->write(in, input, inputSize);
   const uint64_t out = block(1, outputSize);
   const uint64_t descriptor = block(2, 32);
   space->put<uint64_t>(descriptor + 0, in);
   space->put<uint64_t>(descriptor + 8, out);
   space->put<uint32_t>(descriptor + 16, inputSize);
   space->put<uint32_t>(descriptor + 20, outputSize);
   // Preset so that a result the driver never writes reads back as 0xFFFFFFFF rather than as
   // leftover memory.
   space->put<uint32_t>(descriptor + 24, 0xFFFFFFFFu);

   const int32_t status = ioctl(id, code, descriptor);

   // Result and output are copied back whatever the status, and before the blocks are given up.
   if (result != nullptr)
   {
      *result = space->get<uint32_t>(descriptor + 24);
   }
   space->read(out, output, outputSize);
   if (staging != nullptr)
   {
      space->releaseStaging();
   }
   else
   {
      space->unmap(descriptor);
      space->unmap(out);
      space->unmap(in);
   }
   return status;
}

int32_t Loader::createNotifier(SessionId id, uint64_t userValue, uint32_t port, uint32_t type)
{
   UserSpace* space = sessionSpace(id);
   if (space == nullptr)
   {
      return kStatusInvalidArgument;
   }
   // Layout: userValue at 0, port at 8, type at 12, 16 bytes in all. The block is unmapped once
   // the ioctl returns, so a driver needing it later must copy it.
   uint8_t block[16];
   std::memcpy(block + 0, &userValue, 8);
   std::memcpy(block + 8, &port, 4);
   std::memcpy(block + 12, &type, 4);
   uint64_t address = space->place(block, sizeof block);
   int32_t result = ioctl(id, 0x4010FF00u, address);
   space->unmap(address);
   return result;
}

int32_t Loader::destroyNotifier(SessionId id, uint32_t type)
{
   // The type itself travels as the argument, not the address of a block.
   return ioctl(id, 0xFF01u, type);
}

int32_t Loader::read(SessionId id, uint64_t userAddress, uint64_t size, uint64_t* transferred)
{
   return impl_->transfer(impl_->record.read, "read", id, userAddress, size, transferred);
}

int32_t Loader::write(SessionId id, uint64_t userAddress, uint64_t size, uint64_t* transferred)
{
   return impl_->transfer(impl_->record.write, "write", id, userAddress, size, transferred);
}

int32_t Loader::mmap(SessionId id, uint64_t size, uint32_t accessMode, uint16_t value, MapId* map,
                     uint64_t* userAddress)
{
   *map = 0;
   Impl::Session session;
   if (impl_->record.mmap == nullptr)
   {
      return kStatusNotSupported;
   }
   // From here on the device reference is held, so every path must reach the release at the end.
   if (!impl_->enter(id, &session))
   {
      return kStatusInvalidArgument;
   }
   nQVOXM_tUserMemMap userMap = detail::createUserMemMap(*session.space, size, accessMode);
   uint32_t mapped = 0;
   void* slot = nullptr;
   int32_t result = 0;
   {
      UserSpace::Scope scope(session.space);
      CallbackScope callbackScope("mmap");
      result = impl_->record.mmap(session.context, value, userMap, &mapped, &slot);
   }
   // A callback returning 0 with mapped still 0 counts as a failure and becomes kStatusNoMemory
   // below.
   if (result == 0 && mapped != 0)
   {
      std::lock_guard<std::mutex> lock(impl_->mutex);
      // The record takes over userMap; unmapOne destroys it later.
      Impl::Map record{impl_->nextId++, id, userMap, slot};
      impl_->maps[record.id] = record;
      *map = record.id;
      if (userAddress != nullptr)
      {
         *userAddress = nQVOXM220_tUserMemMap_getVirtualAddress(userMap);
      }
   }
   else
   {
      detail::destroyUserMemMap(userMap);
      if (result == 0)
      {
         result = kStatusNoMemory;
      }
   }
   impl_->release(session.device);
   return result;
}

void Loader::munmap(MapId map)
{
   UserSpace* space = nullptr;
   {
      // The lock covers only the lookup, because unmapOne takes the same non-recursive mutex. An
      // unknown map leaves space null and is reported by unmapOne.
      std::lock_guard<std::mutex> lock(impl_->mutex);
      auto it = impl_->maps.find(map);
      if (it != impl_->maps.end())
      {
         auto session = impl_->sessions.find(it->second.session);
         space = session != impl_->sessions.end() ? session->second.space : nullptr;
      }
   }
   UserSpace::Scope scope(space);
   CallbackScope callbackScope("munmap");
   impl_->unmapOne(map);
}

}  // namespace qvsim
