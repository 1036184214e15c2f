// Stand-in kernel layer: the double fetches of user memory (qvsim/double_fetch.h).
#include <qvsim/double_fetch.h>
#include <qvsim/usermem.h>

#include <dlfcn.h>
#include <execinfo.h>

#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <mutex>

#include "copy_in_record.h"

// The sanitizers' symboliser, where the program has one (it names static functions and lines).
extern "C" void __sanitizer_symbolize_pc(void* pc, const char* format, char* buffer,
                                         size_t size) __attribute__((weak));

namespace qvsim
{
namespace
{

std::mutex gMutex;
std::vector<DoubleFetch>& reports()
{
   static auto* list = new std::vector<DoubleFetch>();  // lives until the process ends
   return *list;
}
std::function<void(const DoubleFetch&)>& handler()
{
   static auto* function = new std::function<void(const DoubleFetch&)>();
   return *function;
}

// A return address as "function file:line", or as the address.
std::string symbolise(const void* returnAddress)
{
   if (returnAddress == nullptr)
   {
      return "?";
   }
   // The call instruction is the byte before the return address.
   void* pc = static_cast<char*>(const_cast<void*>(returnAddress)) - 1;
   char text[512] = {};
   if (__sanitizer_symbolize_pc != nullptr)
   {
      __sanitizer_symbolize_pc(pc, "%f %S", text, sizeof text);
      if (text[0] != '\0')
      {
         return text;
      }
   }
   Dl_info info{};
   if (dladdr(pc, &info) != 0 && info.dli_sname != nullptr)
   {
      std::snprintf(text, sizeof text, "%s+0x%tx", info.dli_sname,
                    static_cast<char*>(pc) - static_cast<char*>(info.dli_saddr));
      return text;
   }
   std::snprintf(text, sizeof text, "%p", returnAddress);
   return text;
}

}  // namespace

std::string DoubleFetch::describe() const
{
   char text[256];
   std::snprintf(text, sizeof text,
                 "%s copies in 0x%" PRIx64 "+%" PRIu64 " over 0x%" PRIx64 "+%" PRIu64
                 " it copied in before",
                 callback.c_str(), address, size, earlierAddress, earlierSize);
   std::string line = text;
   line += "; second copy from";
   for (const void* frame : stack)
   {
      line += " <- " + symbolise(frame);
   }
   line += "; first from " + symbolise(earlierSite);
   return line;
}

std::vector<DoubleFetch> doubleFetchReports()
{
   std::lock_guard<std::mutex> lock(gMutex);
   return reports();
}

void clearDoubleFetchReports()
{
   std::lock_guard<std::mutex> lock(gMutex);
   reports().clear();
}

void setDoubleFetchHandler(std::function<void(const DoubleFetch&)> function)
{
   std::lock_guard<std::mutex> lock(gMutex);
   handler() = std::move(function);
}

namespace detail
{

constinit thread_local CopyInRecord tlCopyIn;

void reportDoubleFetch(const CopyInRecord& record, const CopyInRecord::Range& earlier,
                       uint64_t address, uint64_t end, const void* site)
{
   // A copy that is about to fail (a byte unmapped or without read access) reads nothing.
   const UserSpace* space = UserSpace::current();
   if (space == nullptr || !space->kernelCanRead(address, end - address))
   {
      return;
   }
   DoubleFetch fetch;
   fetch.callback = record.callback;
   if (fetch.callback == "ioctl")
   {
      char code[16];
      std::snprintf(code, sizeof code, " 0x%08" PRIX32, record.code);
      fetch.callback += code;
   }
   fetch.address = address;
   fetch.size = end - address;
   fetch.earlierAddress = earlier.start;
   fetch.earlierSize = earlier.end - earlier.start;
   fetch.earlierSite = earlier.site;
   const unsigned joinsKept = std::min(record.joinCount, CopyInRecord::kJoins);
   unsigned join = 0;
   for (unsigned i = 0; i < record.count; ++i)
   {
      const CopyInRecord::Range& range = record.ranges[i];
      fetch.copiedBefore.emplace_back(range.start, range.end);
      fetch.copyStarts.push_back(range.start);
      // Joins are kept in order, so the ones inside this range come next.
      for (; join < joinsKept && range.start < record.joins[join] && record.joins[join] < range.end;
           ++join)
      {
         fetch.copyStarts.push_back(record.joins[join]);
      }
   }
   fetch.copyStartsComplete = record.joinCount <= CopyInRecord::kJoins;
   // The stand-in's own frames, then the copy's caller (its site) and the callers above it.
   void* frames[10];
   const int depth = backtrace(frames, 10);
   int first = 0;
   while (first < depth && frames[first] != site)
   {
      ++first;
   }
   if (first == depth)
   {
      fetch.stack.push_back(site);
      first = depth;
   }
   for (int i = first; i < depth && fetch.stack.size() < 6; ++i)
   {
      fetch.stack.push_back(frames[i]);
   }
   std::function<void(const DoubleFetch&)> run;
   {
      std::lock_guard<std::mutex> lock(gMutex);
      reports().push_back(fetch);
      run = handler();
   }
   if (run)
   {
      run(fetch);
   }
}

void forgetCopyIn(uint64_t address, uint32_t size)
{
   CopyInRecord& record = tlCopyIn;
   if (record.callback == nullptr || size == 0 || record.count == 0)
   {
      return;
   }
   // The copy appended its range or extended the last one up to its end.
   CopyInRecord::Range& last = record.ranges[record.count - 1];
   if (last.end != copyInEnd(address, size))
   {
      return;  // the record was full
   }
   if (last.start == address)
   {
      --record.count;
   }
   else
   {
      last.end = address;
      --record.joinCount;  // it was the last copy that continued a range
   }
}

void reportCopyInRecordFull(const CopyInRecord& record)
{
   std::fprintf(stderr, "qvsim kernel layer: %s copied in more than %u separate user ranges; "
                "later ones are not checked for double fetches\n",
                record.callback, CopyInRecord::kRanges);
}

}  // namespace detail
}  // namespace qvsim
