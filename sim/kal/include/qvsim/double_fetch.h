// Double fetches: a callback that copies in user bytes it has already copied in.
//
// While a per-file callback of a session runs (open, close, ioctl, read, write, mmap, munmap:
// the loader marks each with a CallbackScope), the layer remembers, per thread, the user ranges
// the callback copied into kernel memory (nQVOXM100_replicateInboundIOControlBuffer). A copy-in
// that overlaps one of them reads those user bytes a second time: another thread of the client
// may have changed them in between, so what the driver checked on the first copy need not hold
// for the second. Each such copy is recorded here, not among the misuse reports; the tests fail
// on one they do not expect (tests/support/double_fetch_check.h), and so does the fuzz harness.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace qvsim
{

struct DoubleFetch
{
   std::string callback;  // "ioctl 0x40108003", "read", ...
   uint64_t address = 0;  // the second copy's user range
   uint64_t size = 0;
   uint64_t earlierAddress = 0;  // the range copied in before that it overlaps
   uint64_t earlierSize = 0;
   const void* earlierSite = nullptr;  // where the earlier copy was called from
   // Every range the callback copied in before, in order, as [start, end) (an ioctl's first is
   // its call descriptor).
   std::vector<std::pair<uint64_t, uint64_t>> copiedBefore;
   // Where each of those copies began, in the order of the ranges (a range's start, then the
   // starts of the copies that continued it). False when the callback continued ranges more
   // often than the record keeps: later starts inside a range are not listed.
   std::vector<uint64_t> copyStarts;
   bool copyStartsComplete = true;
   std::vector<const void*> stack;  // the second copy's callers, innermost first

   // One line: the call, both ranges and where both copies were made (symbolised where the
   // program can).
   std::string describe() const;
};

// The double fetches found since the last clear, in order.
std::vector<DoubleFetch> doubleFetchReports();
void clearDoubleFetchReports();

// Runs on the copying thread for every double fetch found, before the second copy reads the
// user bytes: a test may change them there, as another thread of the client could. The
// handler must not copy user memory itself. An empty function removes it.
void setDoubleFetchHandler(std::function<void(const DoubleFetch&)> handler);

namespace detail
{

// The user ranges the running callback of a thread copied in (checked and extended by every
// copy from user memory: sim/kal/src/copy_in_record.h).
struct CopyInRecord
{
   // A callback's copies are its call descriptor, its input block and what the driver reads
   // of the user buffers the block names; copies that continue the last range extend it.
   static constexpr unsigned kRanges = 16;
   static constexpr unsigned kJoins = 16;
   struct Range
   {
      uint64_t start;
      uint64_t end;  // past the last byte
      const void* site;
   };
   const char* callback = nullptr;  // null: no callback runs, nothing is remembered
   uint32_t code = 0;
   unsigned count = 0;
   // Copies that continued the last range, counted all; the first kJoins keep where they began.
   unsigned joinCount = 0;
   Range ranges[kRanges] = {};
   uint64_t joins[kJoins] = {};
};
extern constinit thread_local CopyInRecord tlCopyIn;

}  // namespace detail

// Marks the calling thread as running a callback of a session while it lives: the user ranges
// copied in are remembered from its start to its end. `callback` must be a static text; `code`
// is the ioctl code (printed for "ioctl" only). Inline: the loader marks every call with it.
class CallbackScope
{
public:
   explicit CallbackScope(const char* callback, uint32_t code = 0)
       : previous_(detail::tlCopyIn.callback), previousCode_(detail::tlCopyIn.code)
   {
      detail::CopyInRecord& record = detail::tlCopyIn;
      record.callback = callback;
      record.code = code;
      record.count = 0;
      record.joinCount = 0;
   }
   ~CallbackScope()
   {
      detail::CopyInRecord& record = detail::tlCopyIn;
      record.callback = previous_;
      record.code = previousCode_;
      record.count = 0;
      record.joinCount = 0;
   }
   CallbackScope(const CallbackScope&) = delete;
   CallbackScope& operator=(const CallbackScope&) = delete;

private:
   const char* previous_;
   uint32_t previousCode_;
};

}  // namespace qvsim
