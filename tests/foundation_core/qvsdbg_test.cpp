// Debug print and assertions: buffer bounds, prefix fields, tails, levels, indentation,
// assertion output, halts and narrowing.

#include <atomic>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "qvtest.h"

#include <qvsdbg/numeric_cast.h>
#include <qvsdbg/qvsdbg.h>
#include <yelt/safeCast.h>

namespace
{

// Checks debug printing by formatting through the library and comparing the exact characters
// captured by the simulated debugger. Expected lines are put together from a bracketed prefix
// (component, file, line), an optional indentation, the text and the tail. Tests that expect a
// halt run the failing statement inside haltsOnce, which hands back the captured text and a record
// of the halt. The output hook, the indentation slots and the captured output are global, so a
// test that changes them has to restore them and take or clear the output before its next
// comparison.
class DebugPrintTest : public qvtest::KernelHeapTest
{
protected:
   // Output left from an earlier print is dropped first, so the returned string is this one line
   // alone.
   static std::string printLine(const char* file, int32_t line, const char* tail,
                                const std::string& text)
   {
      qvsim::debug::clearOutput();
      const qvsdbg_LineInfo info = {file, line, tail};
      qvsdbg_printfLine(&info, "%s", text.c_str());
      return qvsim::debug::takeOutput();
   }
};

TEST_F(DebugPrintTest, PrintfGoesToTheDebuggerWithin256Bytes)
{
   qvsdbg_printf("value %d\n", 42);
   EXPECT_EQ(qvsim::debug::takeOutput(), "value 42\n");

   const std::string text(300, 'x');
   // The print buffer holds 256 bytes with its terminator, so 300 characters are cut to 255.
   qvsdbg_printf("%s", text.c_str());
   EXPECT_EQ(qvsim::debug::takeOutput(), std::string(255, 'x'));
}

TEST_F(DebugPrintTest, PrefixFieldWidths)
{
   // Forty characters overflow the 32-wide file field. The field keeps the end of the path, so the
   // first 8 characters are dropped.
   const std::string file40 = "0123456789abcdefghijklmnopqrstuvwxyzABCD";
   const struct
   {
      std::string file;
      int32_t line;
      std::string prefix;
   } cases[] = {
       {file40, 7, "[917_driver|" + file40.substr(8) + "|0007] "},
       {"a.cpp", 0, "[917_driver|" + std::string(27, ' ') + "a.cpp|0000] "},
       {"a.cpp", 12345, "[917_driver|" + std::string(27, ' ') + "a.cpp|2345] "},
       {std::string(32, 'f'), 9999, "[917_driver|" + std::string(32, 'f') + "|9999] "},
   };
   for (const auto& c : cases)
   {
      EXPECT_EQ(printLine(c.file.c_str(), c.line, "\n", "text"), c.prefix + "text\n") << c.file;
      EXPECT_EQ(qvtest::linePrefix(c.file, c.line), c.prefix);
   }
}

TEST_F(DebugPrintTest, TailAlwaysSurvives)
{
   // Room for the tail is set aside before the text is cut. The prefix takes 51 characters and the
   // tail 20, so of 300 text characters 255 - 51 - 20 = 184 remain.
   const std::string tail(20, 't');
   const std::string out = printLine("a.cpp", 1, tail.c_str(), std::string(300, 'x'));
   const std::string prefix = qvtest::linePrefix("a.cpp", 1);
   ASSERT_EQ(out.size(), 255u);
   EXPECT_EQ(out, prefix + std::string(235 - prefix.size(), 'x') + tail);

   // Empty and null tails: the text may use the whole buffer.
   EXPECT_EQ(printLine("a.cpp", 1, "", std::string(300, 'x')).size(), 255u);
   // A null tail is accepted and adds nothing, not even a newline.
   EXPECT_EQ(printLine("a.cpp", 1, nullptr, "ab"), prefix + "ab");
   // Short text: the tail follows it directly.
   EXPECT_EQ(printLine("a.cpp", 1, "!\n", "ab"), prefix + "ab!\n");
}

TEST_F(DebugPrintTest, FieldWriterBounds)
{
   char buffer[16];
   std::memset(buffer, 'z', sizeof(buffer));
   // A capacity of 1 leaves room for the terminator only. The returned pointer is the position of
   // that terminator, here the start of the buffer, so a following field can be written from
   // there.
   EXPECT_EQ(qvsdbg_writeField(buffer, 1, "abc", 5, ' '), buffer);
   EXPECT_EQ(buffer[0], '\0');
   EXPECT_EQ(buffer[1], 'z');

   // Width 5 would give "--abc". Capacity 4 cuts that to three characters and the terminator, so
   // the padding uses up room before the text does.
   char* end = qvsdbg_writeField(buffer, 4, "abc", 5, '-');
   EXPECT_STREQ(buffer, "--a");
   EXPECT_EQ(end, buffer + 3);

   // Width 0 means no fixed width: the text is neither padded nor shortened.
   end = qvsdbg_writeField(buffer, sizeof(buffer), "abcdef", 0, ' ');
   EXPECT_STREQ(buffer, "abcdef");
   EXPECT_EQ(end, buffer + 6);

   // Text longer than its width loses its front, not its end.
   end = qvsdbg_writeField(buffer, sizeof(buffer), "abcdef", 3, ' ');
   EXPECT_STREQ(buffer, "def");
}

TEST_F(DebugPrintTest, ConfigurationDefaultsAndHooks)
{
   EXPECT_EQ(qvsdbg_config.haltHook, &qvsdbg_halt);
   EXPECT_EQ(qvsdbg_config.lineWidth, 4);
   EXPECT_EQ(qvsdbg_config.fileWidth, 32);
   EXPECT_EQ(qvsdbg_config.componentWidth, 10);
   EXPECT_EQ(qvsdbg_config.printLevel, 4096);
   EXPECT_EQ(qvsdbg_config.outputHook, &qvsdbg_printToDebugger);
   EXPECT_EQ(qvsdbg_config.formatHook, &qvsdbg_vsnPrintf);
   EXPECT_EQ(qvsdbg_config.indentPushHook, &qvsdbg_indentPush);
   EXPECT_EQ(qvsdbg_config.indentPopHook, &qvsdbg_indentPop);
   const qvsdbg_PrefixWriter expected[] = {
       qvsdbg_writeOpenBracket,  qvsdbg_writeComponent, qvsdbg_writeBar,
       qvsdbg_writeFile,         qvsdbg_writeBar,       qvsdbg_writeLine,
       qvsdbg_writeCloseBracket, qvsdbg_writeIndent,    nullptr};
   // The ninth entry is the null that ends the list, so it is compared too.
   for (size_t i = 0; i < 9; ++i)
   {
      EXPECT_EQ(qvsdbg_config.prefixWriters[i], expected[i]) << i;
   }

   // A replaced output hook receives every line.
   static std::string seen;
   // The string is static because the hook below is a lambda without captures. It keeps its
   // contents between runs of this test and therefore has to be emptied.
   seen.clear();
   const qvsdbg_OutputHook saved = qvsdbg_config.outputHook;
   qvsdbg_config.outputHook = [](const char* text) { seen += text; };
   qvsdbg_printf("hooked %s", "line");
   // Restored before the checks, since the configuration is shared with later tests.
   qvsdbg_config.outputHook = saved;
   EXPECT_EQ(seen, "hooked line");
   EXPECT_EQ(qvsim::debug::output(), "");
}

TEST_F(DebugPrintTest, LeveledPrintsUseThreshold)
{
   const qvsdbg_LineInfo info = {"a.cpp", 3, "\n"};
   // The threshold is inclusive: 4095 stays silent, while 4096 and above print.
   qvsdbg_printfLevel(4095, "low");
   qvsdbg_printfLineLevel(4095, &info, "low");
   EXPECT_EQ(qvsim::debug::takeOutput(), "");
   qvsdbg_printfLevel(4096, "high;");
   qvsdbg_printfLineLevel(5000, &info, "high");
   EXPECT_EQ(qvsim::debug::takeOutput(), "high;" + qvtest::linePrefix("a.cpp", 3) + "high\n");
}

TEST_F(DebugPrintTest, IndentationShowsDepthOfTheCallingThread)
{
   qvsdbg_IndentSlot* slot = qvsdbg_indentPush();
   ASSERT_NE(slot, nullptr);
   // A thread that already owns a slot gets the same one again and only its depth grows. Each
   // level adds one space between prefix and text.
   EXPECT_EQ(qvsdbg_indentPush(), slot);
   EXPECT_EQ(slot->depth, 2u);
   const std::string prefix = qvtest::linePrefix("a.cpp", 1);
   EXPECT_EQ(printLine("a.cpp", 1, "\n", "x"), prefix + "  x\n");

   // Another thread is not indented by this thread's slot.
   std::string other;
   std::thread([&] { other = printLine("a.cpp", 1, "\n", "x"); }).join();
   EXPECT_EQ(other, prefix + "x\n");

   // Each pop takes back one level. The slot becomes free for other threads only when the last
   // level is gone.
   qvsdbg_indentPop(slot);
   EXPECT_EQ(printLine("a.cpp", 1, "\n", "x"), prefix + " x\n");
   qvsdbg_indentPop(slot);
   EXPECT_EQ(slot->inUse, 0u);
   EXPECT_EQ(printLine("a.cpp", 1, "\n", "x"), prefix + "x\n");
   // Null has to be accepted because push answers null when no slot is free, and callers pass that
   // result on to pop.
   qvsdbg_indentPop(nullptr);
}

// Holder threads occupy every slot, then the main thread tries to push. Under the mutex,
// releaseOne picks the holder that gives its slot back early: -1 means none, and -2 reports that
// the slot has been returned.
TEST_F(DebugPrintTest, SeventeenthThreadGetsNoSlotUntilOneIsFreed)
{
   std::mutex mutex;
   std::condition_variable changed;
   int holding = 0;
   bool release = false;
   int releaseOne = -1;
   std::vector<std::thread> holders;
   for (int i = 0; i < qvsdbg_kIndentSlotCount; ++i)
   {
      holders.emplace_back(
          [&, i]
          {
             qvsdbg_IndentSlot* slot = qvsdbg_indentPush();
             std::unique_lock<std::mutex> lock(mutex);
             // Only successful pushes count, so the main thread's wait for the full count proves
             // that every slot is taken.
             holding += slot != nullptr ? 1 : 0;
             changed.notify_all();
             changed.wait(lock, [&] { return release || releaseOne == i; });
             lock.unlock();
             qvsdbg_indentPop(slot);
             lock.lock();
             if (releaseOne == i)
             {
                // Set after the pop, so the main thread can't push before the slot is really free.
                // The holder then waits without taking a slot again.
                releaseOne = -2;
                changed.notify_all();
                changed.wait(lock, [&] { return release; });
             }
          });
   }
   {
      std::unique_lock<std::mutex> lock(mutex);
      changed.wait(lock, [&] { return holding == qvsdbg_kIndentSlotCount; });
   }
   // An EXPECT, not an ASSERT: leaving the test here would destroy joinable threads, which
   // terminates the process.
   EXPECT_EQ(qvsdbg_indentPush(), nullptr);
   const std::string prefix = qvtest::linePrefix("a.cpp", 1);
   // Without a slot the line still prints, just without indentation.
   EXPECT_EQ(printLine("a.cpp", 1, "\n", "x"), prefix + "x\n");
   {
      std::unique_lock<std::mutex> lock(mutex);
      releaseOne = 5;
      changed.notify_all();
      changed.wait(lock, [&] { return releaseOne == -2; });
   }
   qvsdbg_IndentSlot* slot = qvsdbg_indentPush();
   EXPECT_NE(slot, nullptr);
   {
      // Changing the flag under the mutex keeps a holder from missing the wake-up between its
      // check and its sleep.
      std::lock_guard<std::mutex> lock(mutex);
      release = true;
      changed.notify_all();
   }
   for (auto& t : holders)
   {
      t.join();
   }
   qvsdbg_indentPop(slot);
   for (const auto& s : qvsdbg_indentSlots)
   {
      EXPECT_EQ(s.inUse, 0u);
   }
}

TEST_F(DebugPrintTest, AssertionPrintsThreeLinesThenHalts)
{
   std::string text;
   qvsim::debug::HaltRecord halt;
   int line = 0;
   const int value = 3;
   bool after = false;
   ASSERT_TRUE(qvtest::haltsOnce(
       [&]
       {
          // This has to stay directly above the assertion, or the recorded number no longer
          // matches.
          line = __LINE__ + 1;
          QVSDBG_ASSERT(value == 4);
          after = true;
       },
       &text, &halt));
   EXPECT_FALSE(after);
   // The first line shows component, file and line number in full, while the other two use the
   // fixed-width prefix. With no message, the third line holds a single space.
   EXPECT_EQ(text, "[qv5917_driver|" __FILE__ "|" + std::to_string(line) + "] !!ASSERT!!\n" +
                       qvtest::linePrefix(__FILE__, line) + "ASSERT(value == 4)\n" +
                       qvtest::linePrefix(__FILE__, line) + " \n");
   EXPECT_EQ(halt.component, "qv5917_driver");
   EXPECT_EQ(halt.file, __FILE__);
   EXPECT_EQ(halt.line, static_cast<uint64_t>(line));
   EXPECT_EQ(halt.message, "ASSERT(value == 4)");

   // A true check prints nothing.
   QVSDBG_ASSERT(value == 3);
   EXPECT_EQ(qvsim::debug::output(), "");
}

TEST_F(DebugPrintTest, AssertionMessageReplacesTheThirdLine)
{
   std::string text;
   qvsim::debug::HaltRecord halt;
   int line = 0;
   void* mutex = nullptr;
   ASSERT_TRUE(qvtest::haltsOnce(
       [&]
       {
          line = __LINE__ + 1;
          // The message supplies its own newline; none is added after it.
          QVSDBG_ASSERT_MSG(mutex != NULL, "owner %d of %s\n", 7, "lock");
       },
       &text, &halt));
   EXPECT_EQ(text,
             qvtest::assertionOutput(__FILE__, line, "ASSERT(mutex != NULL)", "owner 7 of lock\n"));
   // The halt record carries the checked expression, not the formatted message.
   EXPECT_EQ(halt.message, "ASSERT(mutex != NULL)");
}

TEST_F(DebugPrintTest, HaltWithoutLineRecordUsesLibraryLocation)
{
   qvsim::debug::HaltRecord halt;
   // Without a line record the halt reports a fixed library location, and a null message becomes
   // "halt".
   ASSERT_TRUE(qvtest::haltsOnce([] { qvsdbg_halt(nullptr, nullptr); }, nullptr, &halt));
   EXPECT_EQ(halt.component, "qv5917_driver");
   EXPECT_EQ(halt.file, "dep_mirror/deps/qvsdbg/includes/qvsdbg/qvsdbg");
   EXPECT_EQ(halt.line, 341u);
   EXPECT_EQ(halt.message, "halt");

   const qvsdbg_LineInfo info = {"x.cpp", 12, "\n"};
   ASSERT_TRUE(qvtest::haltsOnce([&] { qvsdbg_halt(&info, "why"); }, nullptr, &halt));
   EXPECT_EQ(halt.file, "x.cpp");
   EXPECT_EQ(halt.line, 12u);
   EXPECT_EQ(halt.message, "why");
}

TEST_F(DebugPrintTest, NumericCastPassesValuesThatFit)
{
   EXPECT_EQ((qvsdbg::numeric_cast<unsigned char, unsigned int>(255u)), 255);
   EXPECT_EQ((yelt::assertCast<int, long>(-5L)), -5);
   EXPECT_EQ(qvsim::debug::output(), "");
}

TEST_F(DebugPrintTest, NumericCastOfOverflowPrintsBothValuesAndHalts)
{
   std::string text;
   qvsim::debug::HaltRecord halt;
   // 300 narrows to 300 - 256 = 44, and widening 44 again doesn't give back 300, so the check
   // fails.
   ASSERT_TRUE(qvtest::haltsOnce([] { qvsdbg::numeric_cast<unsigned char, unsigned int>(300u); },
                                 &text, &halt));
   EXPECT_NE(halt.file.find("qvsdbg/numeric_cast.h"), std::string::npos);
   // The assertion sits in a header, so its location is taken from the halt record and the text is
   // checked against it.
   const std::string prefix = qvtest::linePrefix(halt.file, static_cast<int>(halt.line));
   EXPECT_EQ(text, "[qv5917_driver|" + halt.file + "|" + std::to_string(halt.line) +
                       "] !!ASSERT!!\n" + prefix + "ASSERT(static_cast<T2>(castValue),==,x)\n" +
                       prefix + "static_cast<T2>(castValue): 44\n" + prefix + "x: 300\n" + prefix +
                       " \n");
   EXPECT_EQ(halt.message, "ASSERT(static_cast<T2>(castValue),==,x)");
}

TEST_F(DebugPrintTest, AssertCastPrintsNarrowedValueSignExtended)
{
   std::string text;
   qvsim::debug::HaltRecord halt;
   // 2147483648 becomes -2147483648 as int. Widened back to long it is sign-extended, and printed
   // unsigned it reads 2^64 - 2^31 = 18446744071562067968.
   ASSERT_TRUE(qvtest::haltsOnce([] { yelt::assertCast<int, long>(0x80000000L); }, &text, &halt));
   EXPECT_NE(halt.file.find("yelt/safeCast.h"), std::string::npos);
   EXPECT_NE(text.find("static_cast<T2>(castValue): 18446744071562067968\n"), std::string::npos)
       << text;
   EXPECT_NE(text.find("x: 2147483648\n"), std::string::npos) << text;
}

TEST_F(DebugPrintTest, ReportSafeCastFailureSetsMinus52003AndReturnsZero)
{
   nQVBRALS100_tStatusDebug record{};
   // The size selects the debug form; without it the location fields checked below would not be
   // filled.
   record.structSize = 216;
   auto& status = *reinterpret_cast<nQVBRALS100::tStatus*>(&record);
   EXPECT_EQ(yelt::reportSafeCastFailure(status), 0);
   EXPECT_EQ(record.code, -52003);
   EXPECT_STREQ(record.component, "qv5917_dr");
   EXPECT_NE(std::string(record.file).find("yelt/safeCast.h"), std::string::npos);
   // This is a line in safeCast.h, so moving code in that header changes the expected number.
   EXPECT_EQ(record.line, 25u);

   nQVBRALS100::tStatus error;
   // An error already held is kept, and the function still answers 0.
   QV_SET_STATUS(error, -52005);
   EXPECT_EQ(yelt::reportSafeCastFailure(error), 0);
   EXPECT_EQ(error.getCode(), -52005);
}

TEST_F(DebugPrintTest, StringHelpers)
{
   char buffer[8];
   EXPECT_EQ(qvsdbg_strlen("abc"), 3u);
   // The copy returns the address of the terminator: seven characters fit, so it is buffer + 7.
   EXPECT_EQ(qvsdbg_strlcpy(buffer, "abcdefghij", sizeof(buffer)), buffer + 7);
   EXPECT_STREQ(buffer, "abcdefg");
   const char* parts[] = {"ab", "cd", "efgh"};
   // The result counts the bytes stored with the terminator: 7 + 1 = 8 for the cut text, and 4 + 1
   // = 5 for "abcd" below.
   EXPECT_EQ(qvsdbg_concat(buffer, sizeof(buffer), 3, parts), 8u);
   EXPECT_STREQ(buffer, "abcdefg");
   EXPECT_EQ(qvsdbg_concat(buffer, sizeof(buffer), 2, parts), 5u);
   EXPECT_STREQ(buffer, "abcd");
   EXPECT_EQ(qvsdbg_low32(0x123456789ull), 0x23456789u);
}

TEST_F(DebugPrintTest, VarLineToBufferIsBounded)
{
   char buffer[6];
   // Six bytes hold five characters of "v: 12345", giving "v: 12". The text goes to this buffer
   // and not to the debugger.
   qvsdbg_VarLineToBuffer line("a.cpp", 1, "\n", "v: ", "", buffer, sizeof(buffer));
   line.printf("%s%d", line.label_, 12345);
   EXPECT_STREQ(buffer, "v: 12");
   EXPECT_EQ(qvsim::debug::output(), "");
}

}  // namespace
