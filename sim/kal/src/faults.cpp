// Fault injection shared by every creating function of the stand-in kernel layer.

#include <qvsim/faults.h>

#include <cstdint>
#include <limits>
#include <map>
#include <mutex>
#include <string>
#include <vector>

namespace qvsim::faults
{
namespace
{

struct Point
{
   uint64_t calls = 0;     // calls since the last clear
   uint64_t failures = 0;  // calls told to fail since the last clear
   bool hasRule = false;
   uint64_t firstFailing = 0;  // absolute call number (1-based) of the first failing call
   uint64_t failingCount = 0;  // how many calls fail from there
};

struct Registry
{
   std::mutex mutex;
   std::map<std::string, Point, std::less<>> points;
   Point any;  // kAnyPoint: every call of every point
   std::vector<std::string> failed;  // points of the failed calls
};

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

// Counts one call of the point; true when its rule fails it.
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

void setRule(const char* point, uint64_t firstFromNow, uint64_t count)
{
   Registry& r = registry();
   std::lock_guard<std::mutex> lock(r.mutex);
   Point& p = isAny(point) ? r.any : r.points[point];
   p.hasRule = true;
   p.firstFailing = p.calls + firstFromNow;
   p.failingCount = count;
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
   if (isAny(point))
   {
      r.any = Point{};
      return;
   }
   r.points.erase(std::string(point));
}

void clearAll()
{
   Registry& r = registry();
   std::lock_guard<std::mutex> lock(r.mutex);
   r.points.clear();
   r.any = Point{};
   r.failed.clear();
}

bool shouldFail(const char* point)
{
   Registry& r = registry();
   std::lock_guard<std::mutex> lock(r.mutex);
   auto it = r.points.find(std::string_view(point));
   if (it == r.points.end())
   {
      it = r.points.emplace(point, Point{}).first;
   }
   const bool own = countCall(it->second);
   const bool any = countCall(r.any);
   if ((own || any) && r.failed.size() < kFailedPointsKept)
   {
      r.failed.push_back(point);
   }
   return own || any;
}

namespace
{

const Point* find(Registry& r, const char* point)
{
   if (isAny(point))
   {
      return &r.any;
   }
   auto it = r.points.find(std::string_view(point));
   return it == r.points.end() ? nullptr : &it->second;
}

}  // namespace

uint64_t calls(const char* point)
{
   Registry& r = registry();
   std::lock_guard<std::mutex> lock(r.mutex);
   const Point* p = find(r, point);
   return p == nullptr ? 0 : p->calls;
}

uint64_t failures(const char* point)
{
   Registry& r = registry();
   std::lock_guard<std::mutex> lock(r.mutex);
   const Point* p = find(r, point);
   return p == nullptr ? 0 : p->failures;
}

std::vector<std::string> failedPoints()
{
   Registry& r = registry();
   std::lock_guard<std::mutex> lock(r.mutex);
   return r.failed;
}

}  // namespace qvsim::faults
