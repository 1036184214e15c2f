// Stand-in identity of the calling thread.

#include <qvoxm/thread.h>

#include <atomic>
#include <cstdint>

namespace
{

std::atomic<uint32_t> nextThreadID{1};

uint32_t ownThreadID()
{
   thread_local uint32_t id = 0;
   if (id == 0)
   {
      id = nextThreadID.fetch_add(1);
   }
   return id;
}

}  // namespace

extern "C"
{
   uint32_t nQVOXM100_getThreadID(void)
   {
      return ownThreadID();
   }

   // A handle derived from the ID: never null, never reused by a later thread.
   void* nQVOXM100_getThreadHandle(void)
   {
      return reinterpret_cast<void*>(static_cast<uintptr_t>(ownThreadID()) << 4);
   }

}  // extern "C"
