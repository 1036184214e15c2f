// Fault injection shared by every creating function of the stand-in kernel layer.
//
// Every kernel-layer call of a point asks shouldFail, so the common case (no rule set anywhere)
// takes no lock: each thread resolves a point's name once (a small per-thread table keyed by
// the name's address) to its record, which lives as long as the process; the call is then
// counted with atomic increments. Only while some rule is set do calls take the registry's
// mutex to judge the rule.

#include <qvsim/faults.h>

#include <atomic>
#include <cstdint>
#include <limits>
#include <map>
#include <mutex>
#include <string>
#include <vector>

namespace qvsim::faults
{

struct Point
{
   const char* name = kAnyPoint;       // the point's name, as long as the process lives
   std::atomic<uint64_t> calls{0};     // calls since the last clear
   std::atomic<uint64_t> failures{0};  // calls told to fail since the last clear
   // The rule; read and written under the registry's mutex.
   bool hasRule = false;
   uint64_t firstFailing = 0;  // absolute call number (1-based) of the first failing call
   uint64_t failingCount = 0;  // how many calls fail from there

   void reset()
   {
      calls = 0;
      failures = 0;
      hasRule = false;
      firstFailing = 0;
      failingCount = 0;
   }
};

namespace
{

struct Registry
{
   std::mutex mutex;
   // Records are never erased (a clear resets them), so per-thread tables may keep pointers.
   std::map<std::string, Point, std::less<>> points;
   Point any;  // kAnyPoint: every call of every point, counted while some rule is set
   std::vector<std::string> failed;  // points of the failed calls
};

// Some point, or "*", has a rule. Outside the registry, so a call's check needs no guard of a
// function-local static.
std::atomic<bool> gAnyRule{false};

constexpr size_t kFailedPointsKept = 64;

// Never destroyed: the stand-in may be called during static destruction.
Registry& registry()
{
   static Registry* instance = new Registry;
   return *instance;
}

constexpr uint64_t kForever = std::numeric_limits<uint64_t>::max();

bool isAny(const char* point)
{
   return std::string_view(point) == kAnyPoint;
}

// Caller holds the mutex. The record of a point, made on first use.
Point& pointLocked(Registry& r, const char* point)
{
   if (isAny(point))
   {
      return r.any;
   }
   auto it = r.points.find(std::string_view(point));
   if (it == r.points.end())
   {
      it = r.points.try_emplace(point).first;
      it->second.name = it->first.c_str();
   }
   return it->second;
}

// The record of a point by the address of its name, resolved once per thread.
Point& resolve(Registry& r, const char* point)
{
   struct Slot
   {
      const char* name = nullptr;
      Point* point = nullptr;
   };
   constexpr size_t kSlots = 64;
   thread_local Slot table[kSlots];
   size_t at = (reinterpret_cast<uintptr_t>(point) >> 3) % kSlots;
   for (size_t probe = 0; probe < kSlots; ++probe, at = (at + 1) % kSlots)
   {
      if (table[at].name == point)
      {
         return *table[at].point;
      }
      if (table[at].name == nullptr)
      {
         break;
      }
   }
   Point* resolved = nullptr;
   {
      std::lock_guard<std::mutex> lock(r.mutex);
      resolved = &pointLocked(r, point);
   }
   if (table[at].name == nullptr)
   {
      table[at] = Slot{point, resolved};
   }
   return *resolved;
}

// Caller holds the mutex. Counts one call of the point; true when its rule fails it.
bool countCall(Point& p)
{
   const uint64_t call = ++p.calls;
   if (!p.hasRule || call < p.firstFailing)
   {
      return false;
   }
   if (p.failingCount != kForever && call - p.firstFailing >= p.failingCount)
   {
      return false;
   }
   ++p.failures;
   return true;
}

// Caller holds the mutex.
void refreshAnyRule(Registry& r)
{
   bool some = r.any.hasRule;
   for (const auto& [name, point] : r.points)
   {
      some = some || point.hasRule;
   }
   gAnyRule = some;
}

void setRule(const char* point, uint64_t firstFromNow, uint64_t count)
{
   Registry& r = registry();
   std::lock_guard<std::mutex> lock(r.mutex);
   Point& p = pointLocked(r, point);
   p.hasRule = true;
   p.firstFailing = p.calls + firstFromNow;
   p.failingCount = count;
   gAnyRule = true;
}

}  // namespace

void failNth(const char* point, uint64_t n, uint64_t count)
{
   setRule(point, n == 0 ? 1 : n, count);
}

void failAlways(const char* point)
{
   setRule(point, 1, kForever);
}

void failAfter(const char* point, uint64_t n)
{
   setRule(point, n + 1, kForever);
}

void clear(const char* point)
{
   Registry& r = registry();
   std::lock_guard<std::mutex> lock(r.mutex);
   pointLocked(r, point).reset();
   refreshAnyRule(r);
}

void clearAll()
{
   Registry& r = registry();
   std::lock_guard<std::mutex> lock(r.mutex);
   for (auto& [name, point] : r.points)
   {
      point.reset();
   }
   r.any.reset();
   r.failed.clear();
   gAnyRule = false;
}

Point& resolvePoint(const char* point)
{
   return resolve(registry(), point);
}

namespace
{

// A call of the point while some rule is set: judged under the registry's mutex.
[[gnu::noinline]] bool judge(Point& p)
{
   Registry& r = registry();
   std::lock_guard<std::mutex> lock(r.mutex);
   const bool own = countCall(p);
   const bool any = countCall(r.any);
   if ((own || any) && r.failed.size() < kFailedPointsKept)
   {
      r.failed.push_back(p.name);
   }
   return own || any;
}

}  // namespace

bool shouldFail(Point& p)
{
   if (!gAnyRule.load(std::memory_order_acquire))
   {
      p.calls.fetch_add(1, std::memory_order_relaxed);
      return false;
   }
   return judge(p);
}

bool shouldFail(const char* point)
{
   return shouldFail(resolvePoint(point));
}

uint64_t calls(const char* point)
{
   Registry& r = registry();
   std::lock_guard<std::mutex> lock(r.mutex);
   return pointLocked(r, point).calls;
}

uint64_t failures(const char* point)
{
   Registry& r = registry();
   std::lock_guard<std::mutex> lock(r.mutex);
   return pointLocked(r, point).failures;
}

std::vector<std::string> failedPoints()
{
   Registry& r = registry();
   std::lock_guard<std::mutex> lock(r.mutex);
   return r.failed;
}

}  // namespace qvsim::faults
