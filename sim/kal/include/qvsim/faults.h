// Test control of the stand-in kernel layer: fault injection.
//
// Every creating function of the stand-in (allocation, lock, thread, DPC, mapping,
// registration, copy...) asks shouldFail("<point>") before it does its work and, when
// told so, fails the way the real kernel layer would (null handle, negative code).
// A point is a plain name, usually the operation without its prefix: "malloc",
// "createMutex", "createSpinLock", "createDPC", "createNamedThread", ...
// Each stand-in file documents the points it checks.
//
// Rules are per point and global to the process (all threads). Calls are counted per point
// from the last clear of that point (or clearAll), failing calls included.
//
// The point kAnyPoint ("*") stands for every point at once: its calls are the calls of all
// points together made while some rule is set, and a rule on it fails the n-th creating
// call from when it is set, whatever its point (failNth(kAnyPoint, n) to fail each call in
// turn; failAfter(kAnyPoint, n) for every call from the (n+1)-th on). A call fails when the rule of its own point or the "*" rule says so.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace qvsim::faults
{

constexpr const char* kAnyPoint = "*";

// The n-th call (1-based, counted from now) of the point fails, and so do the count - 1
// calls after it. failNth("malloc", 1) fails the very next allocation.
void failNth(const char* point, uint64_t n, uint64_t count = 1);

// Every call of the point fails from now on.
void failAlways(const char* point);

// Every call after the first n calls (counted from now) fails.
void failAfter(const char* point, uint64_t n);

// Removes the rule of one point and restarts its counters.
void clear(const char* point);

// Removes every rule and restarts every counter.
void clearAll();

// Asked by the stand-in at each call of a point. Counts the call; true when it must fail.
// The point's name is a string that lives as long as the process (a literal): each thread
// resolves a name once, by its address.
bool shouldFail(const char* point);

// A point's record, resolved once by a call site that is hot (the ioctl block copies) and kept
// in a static: shouldFail(record) counts and judges the call as shouldFail(name) does, with no
// lookup of the name.
struct Point;
Point& resolvePoint(const char* point);
bool shouldFail(Point& point);

// Calls of the point seen since its last clear, failed ones included.
uint64_t calls(const char* point);

// Calls of the point that were told to fail since its last clear.
uint64_t failures(const char* point);

// The points of the calls told to fail since the last clearAll, in order (at most 64 kept).
std::vector<std::string> failedPoints();

// Scoped rule: clears the point when it goes out of scope.
class ScopedFault
{
public:
   ScopedFault(const char* point, uint64_t n, uint64_t count = 1) : point_(point)
   {
      failNth(point, n, count);
   }
   ~ScopedFault() { clear(point_.c_str()); }
   ScopedFault(const ScopedFault&) = delete;
   ScopedFault& operator=(const ScopedFault&) = delete;

private:
   std::string point_;
};

}  // namespace qvsim::faults
