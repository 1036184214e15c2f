// Hop probes of the interrupt road (qvsim/hop_probe.h).
#include <qvsim/hop_probe.h>

#include <atomic>
#include <time.h>

namespace qvsim::hops
{

namespace
{

Entry gLog[kLogSize];
std::atomic<size_t> gNext{0};
std::atomic<bool> gArmed{false};
std::atomic<uint32_t> gNextTag{1};

uint32_t threadTag()
{
   // Runs once per thread, at its first recorded mark, so tags start at 1 and follow the order in
   // which threads first record.
   thread_local uint32_t tag = gNextTag.fetch_add(1);
   return tag;
}

}  // namespace

bool compiledIn()
{
#if defined(QVSIM_HOP_PROBES)
   return true;
#else
   return false;
#endif
}

void arm()
{
   gNext.store(0);
   gArmed.store(true);
}

size_t disarm(Entry* out, size_t capacity)
{
   gArmed.store(false);
   // The counter keeps rising after the log is full, so it is cut to kLogSize before it serves as
   // a number of entries.
   const size_t n = gNext.load() < kLogSize ? gNext.load() : kLogSize;
   size_t i = 0;
   for (; i < n && i < capacity; ++i)
   {
      out[i] = gLog[i];
   }
   return i;
}

uint64_t now()
{
   timespec t{};
   clock_gettime(CLOCK_MONOTONIC, &t);
   return static_cast<uint64_t>(t.tv_sec) * 1000000000u + static_cast<uint64_t>(t.tv_nsec);
}

void mark(Hop hop)
{
   if (!gArmed.load(std::memory_order_relaxed))
   {
      return;
   }
   const uint64_t at = now();
   // Each mark takes a slot of its own without a lock. Marks past the end are dropped, so a full
   // log holds the earliest ones.
   const size_t slot = gNext.fetch_add(1);
   if (slot < kLogSize)
   {
      gLog[slot] = Entry{hop, threadTag(), at};
   }
}

}  // namespace qvsim::hops
