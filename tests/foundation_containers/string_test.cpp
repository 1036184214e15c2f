// qvhtl::BasicString and nQVBRAL000::tBasicString.

#include <cstdint>
#include <cstring>
#include <functional>
#include <string>

#include <gtest/gtest.h>

#include <qvbral/quarks/string/tBasicString.h>
#include <qvhtl/BasicString.h>

#include "qvtest.h"

namespace
{

using nQVBRALS100::tStatus;
using qvsim::faults::ScopedFault;
using String = qvhtl::BasicString<>;
using PlatformString = nQVBRAL000::tBasicString<char>;

constexpr int64_t kMemoryFull = -52000;

class QvhtlStringTest : public qvtest::KernelHeapTest
{
};

// A string without a buffer has a null begin, which is treated as empty text here. Tests that care
// about the difference check begin themselves.
template <typename S>
std::string text(const S& s)
{
   return s.begin() == nullptr ? std::string() : std::string(s.begin(), s.end());
}

// Bytes of the kernel block behind a string (0 when it has none).
template <typename S>
uint64_t bufferBytes(const S& s)
{
   uint64_t size = 0;
   return qvsim::heap::blockSize(s.begin(), &size) ? size : 0;
}

// The buffer is terminated right after the characters.
template <typename S>
bool terminated(const S& s)
{
   // Reading at index length is within the buffer, because one byte more than the capacity is
   // allocated.
   return s.begin() != nullptr && s.begin()[s.length()] == '\0';
}

TEST_F(QvhtlStringTest, SmallestBufferHolds127Characters)
{
   tStatus status;
   // Even an empty text gets a buffer: 127 characters plus the terminator make 128 bytes.
   String empty("", status);
   EXPECT_EQ(empty.length(), 0u);
   EXPECT_EQ(empty.capacity(), 127u);
   EXPECT_EQ(bufferBytes(empty), 128u);
   EXPECT_TRUE(terminated(empty));

   String unallocated;
   EXPECT_EQ(unallocated.begin(), nullptr);
   unallocated.reserve(0, status);  // a string without a buffer always allocates
   EXPECT_EQ(unallocated.capacity(), 127u);

   String copy(String(), status);  // a copy of a string without a buffer
   EXPECT_EQ(copy.capacity(), 127u);
   EXPECT_TRUE(terminated(copy));
   EXPECT_TRUE(status.isSuccess());
}

TEST_F(QvhtlStringTest, CapacityGrowth)
{
   struct Case
   {
      uint64_t initialAppend;
      uint64_t secondAppend;
      uint64_t capacityAfterFirst;
      uint64_t capacityAfterSecond;
   };
   // Growth takes the larger of the needed length and one and a half times the old capacity, and a
   // first buffer holds at least 127. So 201 characters after 200 give 300, while 410 after 127
   // beats 190 and is used as it is.
   const Case cases[] = {
       {200, 1, 200, 300},   // exact first, then one and a half times
       {100, 27, 127, 127},  // fits in the smallest buffer
       {100, 28, 127, 190},  // 128 > 127: 127 + 63
       {10, 400, 127, 410},  // the request beats the growth
       {0, 0, 127, 127},
   };
   for (const Case& c : cases)
   {
      SCOPED_TRACE(testing::Message() << c.initialAppend << " then " << c.secondAppend);
      tStatus status;
      String s;
      const std::string first(c.initialAppend, 'a');
      const std::string second(c.secondAppend, 'b');
      // In the last row this is an empty range on a string without a buffer, and it still
      // allocates the smallest one.
      s.append(first.data(), first.data() + first.size(), status);
      EXPECT_EQ(s.capacity(), c.capacityAfterFirst);
      s.append(second.data(), second.data() + second.size(), status);
      EXPECT_EQ(s.capacity(), c.capacityAfterSecond);
      EXPECT_EQ(bufferBytes(s), c.capacityAfterSecond + 1);
      EXPECT_EQ(text(s), first + second);
      EXPECT_TRUE(terminated(s));
      EXPECT_TRUE(status.isSuccess());
   }
}

TEST_F(QvhtlStringTest, AppendToItself)
{
   // Doubling 5 characters gives 10, which fits in 127. Doubling 100 gives 200, so the source
   // range lies in the buffer being replaced and must be copied before that buffer is freed.
   for (uint64_t length : {5u, 100u})  // without and with a reallocation
   {
      SCOPED_TRACE(length);
      tStatus status;
      const std::string original(length, 'x');
      String s(original.c_str(), status);
      s.append(s.begin(), s.end(), status);
      EXPECT_EQ(text(s), original + original);
      // The pointers are taken from s again, since the append before may have moved the buffer and
      // left older ones dangling.
      s.append(s.begin() + 1, s.begin() + 3, status);
      EXPECT_EQ(text(s), original + original + "xx");
      EXPECT_TRUE(terminated(s));
      EXPECT_TRUE(status.isSuccess());
   }
}

TEST_F(QvhtlStringTest, CompareIsSignedAndLengthAware)
{
   tStatus status;
   String abc("abc", status);
   // Results are exactly -1, 0 or 1, not just a sign. When one text is a prefix of the other, the
   // shorter one is less, as with "abc" and "abcd".
   const struct
   {
      const char* other;
      int expected;
   } cases[] = {{"abd", -1}, {"ab", 1}, {"abc", 0},    {"abcd", -1},
                {"abb", 1},  {"", 1},   {"ab\x80", 1},  // 0x80 is negative as a signed char
                {"aa", 1}};
   for (const auto& c : cases)
   {
      SCOPED_TRACE(c.other);
      EXPECT_EQ(abc.compare(c.other), c.expected);
   }
   // As a signed char 0xC3 is -61, below 'a' at 97. An unsigned comparison would give the opposite
   // result.
   String high("\xC3", status);
   EXPECT_EQ(high.compare("a"), -1);
   EXPECT_EQ(abc.compare(1, 2, "bc", 2), 0);
   // The count of 100 is cut to the 2 characters left after position 1, so this compares "bc" with
   // "bcd".
   EXPECT_EQ(abc.compare(1, 100, "bcd", 3), -1);
   // A position equal to the length is allowed and selects an empty part.
   EXPECT_EQ(abc.compare(3, 1, "", 0), 0);
   EXPECT_TRUE(status.isSuccess());
}

TEST_F(QvhtlStringTest, EraseSubstrAndCopyClampAtTheEnd)
{
   tStatus status;
   String s("hello world", status);
   // Only 6 of the 100 characters exist after position 5, and the count is cut to that.
   s.erase(5, 100);
   EXPECT_EQ(text(s), "hello");
   s.erase(s.length(), 5);
   EXPECT_EQ(text(s), "hello");
   s.erase(1, 2);
   EXPECT_EQ(text(s), "hlo");
   EXPECT_TRUE(terminated(s));
   // The rest of the text moves down over the erased part, so the returned position, that of the
   // next character, is begin again.
   EXPECT_EQ(s.erase(s.begin(), s.begin() + 1), s.begin());
   EXPECT_EQ(text(s), "lo");

   String out("previous", status);
   const char* outBuffer = out.begin();
   // Starting at the end is valid and gives an empty result. It replaces the old text of out but
   // keeps its buffer, as the pointer comparison below shows.
   s.substr(s.length(), 10, out, status);
   EXPECT_EQ(text(out), "");
   s.substr(1, 10, out, status);
   EXPECT_EQ(text(out), "o");
   EXPECT_EQ(out.begin(), outBuffer);  // reused

   char buffer[8];
   std::memset(buffer, '#', sizeof(buffer));
   String word("word", status);
   // The request for 10 is larger than the destination of 8 bytes, but only the 3 characters after
   // position 1 are copied, and that number is returned.
   EXPECT_EQ(word.copy(buffer, 10, 1), 3u);
   EXPECT_EQ(std::string(buffer, 4), "ord#");  // no terminator written
   EXPECT_TRUE(status.isSuccess());
}

TEST_F(QvhtlStringTest, AssignKeepsAFittingBuffer)
{
   tStatus status;
   String s("short", status);
   // Keeping the address lets the test see that later assignments write into the same buffer,
   // which equal text and capacity alone would not prove.
   const char* buffer = s.begin();
   s.assign("another", status);
   EXPECT_EQ(text(s), "another");
   EXPECT_EQ(s.begin(), buffer);
   EXPECT_EQ(s.capacity(), 127u);
   s.assign("", status);
   EXPECT_EQ(s.length(), 0u);
   EXPECT_EQ(s.begin(), buffer);

   const std::string longer(300, 'z');
   s.assign(longer.c_str(), status);
   EXPECT_EQ(text(s), longer);
   EXPECT_EQ(s.capacity(), 300u);
   // The buffer still holds the 300 characters from before, so without a new terminator after
   // "abc" the old text would follow it.
   s.assign("abcdef", 3, status);
   EXPECT_EQ(text(s), "abc");
   EXPECT_TRUE(terminated(s));

   String fresh;
   fresh.assign("tiny", status);
   EXPECT_EQ(fresh.capacity(), 127u);
   EXPECT_TRUE(status.isSuccess());
}

TEST_F(QvhtlStringTest, FailuresLeaveTheStringUnchanged)
{
   // With 500 characters, or 1000 for reserve, no operation fits in the capacity of 127, so each
   // one has to allocate and meets the fault.
   const std::string big(500, 'q');
   const std::vector<std::pair<const char*, std::function<void(String&, tStatus&)>>> operations = {
       {"reserve", [](String& s, tStatus& st) { s.reserve(1000, st); }},
       {"append", [&](String& s, tStatus& st) { s.append(big.c_str(), st); }},
       {"assign", [&](String& s, tStatus& st) { s.assign(big.c_str(), st); }},
   };
   for (const auto& [name, operation] : operations)
   {
      SCOPED_TRACE(name);
      tStatus status;
      // Built before the fault is set, so that only the operation under test fails. The old buffer
      // must not be given up until the new one exists.
      String s("keep", status);
      const char* buffer = s.begin();
      {
         ScopedFault fault("malloc", 1, 10);
         operation(s, status);
      }
      EXPECT_EQ(status.getCode(), kMemoryFull);
      EXPECT_EQ(s.begin(), buffer);
      EXPECT_EQ(text(s), "keep");
      EXPECT_EQ(s.capacity(), 127u);
   }

   // A string whose construction failed holds no buffer; so does a failed copy.
   ScopedFault fault("malloc", 1, 10);
   tStatus status;
   String failed("text", status);
   EXPECT_EQ(status.getCode(), kMemoryFull);
   EXPECT_EQ(failed.begin(), nullptr);
   EXPECT_EQ(failed.length(), 0u);
   tStatus copyStatus;
   String copy(failed, copyStatus);
   EXPECT_EQ(copyStatus.getCode(), kMemoryFull);
   EXPECT_EQ(copy.begin(), nullptr);
}

TEST_F(QvhtlStringTest, SizeOverflowGivesMemoryFullWithoutAllocating)
{
   tStatus status;
   String s("abc", status);
   qvsim::heap::resetCounters();
   // Adding one byte for the terminator to the largest length would wrap to 0. The size is refused
   // before malloc is called, since a block of that size would be far too small.
   s.reserve(String::npos, status);  // no room for the terminator
   EXPECT_EQ(status.getCode(), kMemoryFull);
   EXPECT_EQ(qvsim::heap::mallocCalls(), 0u);
   EXPECT_EQ(text(s), "abc");
   EXPECT_EQ(s.capacity(), 127u);
}

TEST_F(QvhtlStringTest, FatalStatusOnEntryDoesNothing)
{
   tStatus ok;
   String s("abc", ok);
   tStatus status;
   // The code differs from kMemoryFull, so the last check can tell that the first error was kept
   // and not replaced.
   QV_SET_STATUS(status, -52005);
   qvsim::heap::resetCounters();
   // These characters would fit in the existing buffer, so it is the status that stops the append
   // and not a lack of memory.
   s.append("def", status);
   s.assign(
       "a much longer text that does not fit in one hundred and twenty-seven characters,"
       " at least not once it is repeated a few times over and over and over again",
       status);
   s.reserve(1000, status);
   String constructed("xyz", status);
   String copy(s, status);
   EXPECT_EQ(qvsim::heap::mallocCalls(), 0u);
   EXPECT_EQ(text(s), "abc");
   EXPECT_EQ(constructed.begin(), nullptr);
   EXPECT_EQ(copy.begin(), nullptr);
   EXPECT_EQ(status.getCode(), -52005);
}

TEST_F(QvhtlStringTest, PreconditionsAssert)
{
   tStatus status;
   String s("abc", status);
   char buffer[4];
   // A typed variable selects the overload that takes a const char pointer.
   const char* nullText = nullptr;
   // Each entry goes one step past a limit where possible: position 3 is still valid for "abc",
   // but 4 is not. The last one starts inside the string's own buffer and ends one past its end,
   // which a self-append checks separately.
   const struct
   {
      const char* text;
      std::function<void()> statement;
   } cases[] = {
       {"ASSERT(s != NULL)", [&] { s.compare(nullText); }},
       {"ASSERT(pos <= length())", [&] { s.erase(4, 1); }},
       {"ASSERT(pos <= length())", [&] { s.copy(buffer, 1, 5); }},
       {"ASSERT(first <= last)", [&] { s.append(s.end(), s.begin(), status); }},
       {"ASSERT(last <= end())", [&] { s.erase(s.begin(), s.end() + 1); }},
       {"ASSERT(last <= (oldBuffer + length()))",
        [&] { s.append(s.begin() + 1, s.end() + 1, status); }},
   };
   for (const auto& c : cases)
   {
      SCOPED_TRACE(c.text);
      std::string output;
      EXPECT_TRUE(qvtest::haltsOnce(c.statement, &output));
      EXPECT_NE(output.find(c.text), std::string::npos) << output;
   }
   // Each check halts before anything is modified, so the same string can serve all cases.
   EXPECT_EQ(text(s), "abc");
}

// ---- nQVBRAL000::tBasicString ----

TEST_F(QvhtlStringTest, PlatformStringAllocatesExactly)
{
   // Unlike the string above, this one allocates nothing for an empty text and has no minimum
   // size, so 7 characters take a block of exactly 8 bytes.
   PlatformString s("", 0);
   EXPECT_EQ(s.begin(), nullptr);
   EXPECT_EQ(s.capacity(), 0u);
   s.append(s.begin(), s.begin());  // nothing to append: still no buffer
   EXPECT_EQ(s.begin(), nullptr);

   const char* slotText = "0000:1a";
   s.append(slotText, slotText + 7);
   EXPECT_EQ(bufferBytes(s), 8u);
   EXPECT_EQ(s.capacity(), 7u);
   EXPECT_EQ(text(s), "0000:1a");
   EXPECT_TRUE(terminated(s));

   // The source ":1a" lies in the old buffer, which must stay valid until its characters have been
   // copied into the new one.
   s.append(s.begin() + 4, s.end());  // a part of itself, with a reallocation
   EXPECT_EQ(text(s), "0000:1a:1a");
   EXPECT_EQ(s.capacity(), 10u);

   PlatformString built("abc", 3);
   EXPECT_EQ(bufferBytes(built), 4u);
   // A request below the current capacity changes nothing: the buffer does not shrink from 3 to 2.
   built.reserve(2);
   EXPECT_EQ(built.capacity(), 3u);

   built.assign("xy");  // fits: in place
   EXPECT_EQ(text(built), "xy");
   EXPECT_EQ(built.capacity(), 3u);
   built.assign("longer text");
   EXPECT_EQ(text(built), "longer text");
   EXPECT_EQ(built.capacity(), 11u);
   built.erase(6, 100);
   EXPECT_EQ(text(built), "longer");
   EXPECT_EQ(built.erase(built.begin(), built.begin() + 2), built.begin());
   EXPECT_EQ(text(built), "nger");
   built.assign("");
   EXPECT_EQ(built.length(), 0u);
   EXPECT_TRUE(terminated(built));
   EXPECT_FALSE(built.get_allocator().hasFailed());
}

TEST_F(QvhtlStringTest, PlatformStringFailureIsSticky)
{
   tStatus status;
   PlatformString s("ab", 2);
   {
      ScopedFault fault("malloc", 1);
      // The capacity is 2 and 6 characters are needed, so the append has to allocate and fails.
      // The failure is recorded in the allocator as well as in the status.
      s.append("cdef", status);
   }
   EXPECT_EQ(status.getCode(), kMemoryFull);
   EXPECT_TRUE(s.get_allocator().hasFailed());
   EXPECT_EQ(text(s), "ab");

   // Memory is back, but appends stay skipped and every wrapper reports again.
   for (int k = 0; k < 2; ++k)
   {
      // A fresh status in each round shows that the error comes from the flag in the allocator and
      // not from an earlier status.
      tStatus later;
      s.append("gh", later);
      EXPECT_EQ(later.getCode(), kMemoryFull);
      EXPECT_EQ(text(s), "ab");
   }
   s.append("x", "x" + 1);
   EXPECT_EQ(text(s), "ab");
   tStatus fitting;
   s.assign("z", fitting);  // fits: copied in place, the flag stays
   EXPECT_EQ(text(s), "z");
   EXPECT_EQ(fitting.getCode(), kMemoryFull);

   // An assignment through a new buffer clears the flag.
   tStatus cleared;
   s.assign("a new and longer text", cleared);
   EXPECT_TRUE(cleared.isSuccess());
   EXPECT_FALSE(s.get_allocator().hasFailed());
   // With the flag cleared, appends are carried out again, including the allocation this one
   // needs.
   s.append("!", cleared);
   EXPECT_EQ(text(s), "a new and longer text!");
   EXPECT_TRUE(cleared.isSuccess());

   // A failed assignment through a new buffer sets it and keeps the contents.
   tStatus failedAssign;
   {
      ScopedFault fault("malloc", 1);
      s.assign("a text that is longer than the capacity of twenty-two", failedAssign);
   }
   EXPECT_EQ(failedAssign.getCode(), kMemoryFull);
   EXPECT_EQ(text(s), "a new and longer text!");

   // A copied allocator carries its flag; a length overflow sets it.
   PlatformString inherits("abc", 3, s.get_allocator());
   EXPECT_EQ(inherits.length(), 0u);
   PlatformString overflow("abc", 3);
   // The overflow is recorded as a failure in the same flag, while the existing buffer and text
   // stay as they were.
   overflow.reserve(PlatformString::npos);
   EXPECT_TRUE(overflow.get_allocator().hasFailed());
   EXPECT_EQ(overflow.capacity(), 3u);
   EXPECT_EQ(text(overflow), "abc");
}

}  // namespace
