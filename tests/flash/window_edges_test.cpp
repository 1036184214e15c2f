// The device-window calls at the edges of every window, through the ioctl road: each of the
// three windows by name, each call of the group, offsets and counts at and around the
// window's end (count 0 included). A request outside the window gets the window's range code
// and the board sees no access; a zero-length get, set, read or write is a null buffer; a
// zero-length flush or refresh, even at the window's very end, is no access and succeeds.
// None of them reaches an accessor with a range it cannot take.

#include <cstdint>
#include <string>
#include <vector>

#include <driver_session.h>
#include <qv5917_driver/qvbralcodegen/qv5917CallBlocks.h>

namespace flash_test
{
namespace
{

namespace calls = qv5917_driver::calls;

constexpr int32_t kNullBuffer = -240031;
constexpr int32_t kFlashRange = -240029;
constexpr int32_t kMemoryRange = -240015;

struct Window
{
   const char* name;
   uint64_t size;
   int32_t rangeCode;
};

const Window kWindows[] = {
    {"flashWindow", 0x100000, kFlashRange},
    {"NisoFpgaWindow", 0x1400, kMemoryRange},
    {"IsoFpgaWindow", 0x1800, kMemoryRange},
};

enum class Call
{
   kGet,
   kSet,
   kRead,
   kWrite,
   kWriteForced,
   kFlush,
   kFlushForced,
   kRefresh,
};

const Call kCalls[] = {Call::kGet,         Call::kSet,   Call::kRead,        Call::kWrite,
                       Call::kWriteForced, Call::kFlush, Call::kFlushForced, Call::kRefresh};

const char* nameOf(Call c)
{
   switch (c)
   {
      case Call::kGet:
         return "get";
      case Call::kSet:
         return "set";
      case Call::kRead:
         return "read";
      case Call::kWrite:
         return "write";
      case Call::kWriteForced:
         return "write (force)";
      case Call::kFlush:
         return "flush";
      case Call::kFlushForced:
         return "flush (force)";
      default:
         return "refresh";
   }
}

bool movesData(Call c)
{
   return c == Call::kGet || c == Call::kSet || c == Call::kRead || c == Call::kWrite ||
          c == Call::kWriteForced;
}

// An edge request, its offset and count relative to the window's size.
struct Edge
{
   const char* what;
   uint64_t (*offset)(uint64_t size);
   uint64_t (*count)(uint64_t size);
   bool inside;
};

const Edge kEdges[] = {
    {"0 bytes at the end", [](uint64_t s) { return s; }, [](uint64_t) { return uint64_t{0}; },
     true},
    {"0 bytes at the start", [](uint64_t) { return uint64_t{0}; },
     [](uint64_t) { return uint64_t{0}; }, true},
    {"0 bytes one past the end", [](uint64_t s) { return s + 1; },
     [](uint64_t) { return uint64_t{0}; }, false},
    {"1 byte at the end", [](uint64_t s) { return s; }, [](uint64_t) { return uint64_t{1}; },
     false},
    {"4 bytes over the end", [](uint64_t s) { return s - 2; },
     [](uint64_t) { return uint64_t{4}; }, false},
    {"the whole window and 1", [](uint64_t) { return uint64_t{0}; },
     [](uint64_t s) { return s + 1; }, false},
    {"0 bytes at the last offset", [](uint64_t) { return UINT64_MAX; },
     [](uint64_t) { return uint64_t{0}; }, false},
    {"offset plus count wraps", [](uint64_t) { return uint64_t{4}; },
     [](uint64_t) { return UINT64_MAX - 1; }, false},
};

class WindowEdgesTest : public qvtest::DriverSessionTest
{
protected:
   int32_t issue(const Window& w, Call c, uint64_t offset, uint64_t count, uint64_t buffer)
   {
      const uint64_t name = place(w.name);
      const uint64_t nameSize = std::string(w.name).size();
      switch (c)
      {
         case Call::kGet:
            return call<calls::deviceWindow_get_In, calls::deviceWindow_get_Out>(
                calls::kCode_deviceWindow_get, {name, nameSize, offset, count, buffer, 0});
         case Call::kSet:
            return call<calls::deviceWindow_set_In, calls::deviceWindow_set_Out>(
                calls::kCode_deviceWindow_set, {name, nameSize, buffer, offset, count, 0});
         case Call::kRead:
            return call<calls::deviceWindow_read_In, calls::deviceWindow_read_Out>(
                calls::kCode_deviceWindow_read, {name, nameSize, offset, count, buffer, 0});
         case Call::kWrite:
         case Call::kWriteForced:
         {
            calls::deviceWindow_write_In in{};
            in.nameAddress = name;
            in.nameSize = nameSize;
            in.dataAddress = buffer;
            in.offset = offset;
            in.byteCount = count;
            in.force = c == Call::kWriteForced ? 1 : 0;
            return call<calls::deviceWindow_write_In, calls::deviceWindow_write_Out>(
                calls::kCode_deviceWindow_write, in);
         }
         case Call::kFlush:
         case Call::kFlushForced:
         {
            calls::deviceWindow_flush_In in{};
            in.nameAddress = name;
            in.nameSize = nameSize;
            in.offset = offset;
            in.byteCount = count;
            in.force = c == Call::kFlushForced ? 1 : 0;
            return call<calls::deviceWindow_flush_In, calls::deviceWindow_flush_Out>(
                calls::kCode_deviceWindow_flush, in);
         }
         default:
         {
            calls::deviceWindow_refresh_In in{};
            in.nameAddress = name;
            in.nameSize = nameSize;
            in.offset = offset;
            in.byteCount = count;
            return call<calls::deviceWindow_refresh_In, calls::deviceWindow_refresh_Out>(
                calls::kCode_deviceWindow_refresh, in);
         }
      }
   }
};

TEST_F(WindowEdgesTest, EveryCallAtEveryWindowsEdgesAnswersItsCodeWithoutTouchingTheBoard)
{
   // The caller's buffer: a pattern that no refused call may change.
   const std::vector<uint8_t> pattern(16, 0xA5);
   const uint64_t buffer = loader->userSpace().place(pattern.data(), pattern.size());
   for (const Window& w : kWindows)
   {
      for (const Call c : kCalls)
      {
         for (const Edge& e : kEdges)
         {
            SCOPED_TRACE(std::string(w.name) + ", " + nameOf(c) + ", " + e.what);
            const uint64_t offset = e.offset(w.size);
            const uint64_t count = e.count(w.size);
            const int32_t expected = !e.inside ? w.rangeCode : movesData(c) ? kNullBuffer : 0;
            board->clearLog();
            const uint64_t flashTransactions = board->flash().transactionCount();
            EXPECT_EQ(issue(w, c, offset, count, buffer), expected);
            EXPECT_TRUE(board->log().empty()) << board->log().size() << " board accesses";
            EXPECT_EQ(board->flash().transactionCount(), flashTransactions);
            EXPECT_EQ(user(buffer, pattern.size()), pattern);
         }
      }
   }
}

// The last four bytes of every window are reachable by every call: the edge is the window's
// end, not one word before it.
TEST_F(WindowEdgesTest, TheLastWordOfEveryWindowIsReachableByEveryCall)
{
   const uint64_t buffer = loader->userSpace().map(4);
   for (const Window& w : kWindows)
   {
      for (const Call c : {Call::kRefresh, Call::kGet, Call::kRead, Call::kSet, Call::kFlush,
                           Call::kWrite})
      {
         SCOPED_TRACE(std::string(w.name) + ", " + nameOf(c));
         EXPECT_EQ(issue(w, c, w.size - 4, 4, buffer), 0);
      }
   }
}

}  // namespace
}  // namespace flash_test
