// Trace stream, console destination and function tracer.
#include <cstdio>
#include <string>
#include <vector>

#include <qvbral/protons/cppRuntime/cppRuntime.h>
#include <qvbral/quarks/trace/trace.h>
#include <qvsim/debug.h>

#include "sync_fixture.h"

namespace
{

using nQVBRAL000::tFunctionTracer;
using nQVBRAL000::tTrace;
using nQVBRAL000::tTraceDestination;

// Keeps the text of each print call as a separate string, so a test can check where the stream
// cuts its chunks as well as what it writes. The open and close counts show how the stream treats
// a destination, and opens = false makes open() refuse.
class RecordingDestination : public tTraceDestination
{
public:
   explicit RecordingDestination(const char* name, bool opens = true) : name_(name), opens_(opens)
   {
   }

   void print(const char* text) override { prints.push_back(text); }
   void printCount(const char* text, uint32_t count) override
   {
      // The length comes from count, not from a terminator: "abcdef" with 2 is stored as "ab".
      prints.push_back(std::string(text, count));
   }
   void flush() override {}
   void getOption(char* buffer, size_t size, size_t* length) override { *length = 0; }
   bool open() override
   {
      // Counted before the answer, so a refused attempt counts too.
      ++opened;
      return opens_;
   }
   void close() override { ++closed; }
   const char* getName() override { return name_; }

   // Joins the chunks, for checks on the text where the cuts do not matter.
   std::string all() const
   {
      std::string s;
      for (const auto& p : prints)
      {
         s += p;
      }
      return s;
   }

   std::vector<std::string> prints;
   int opened = 0;
   int closed = 0;

private:
   // The pointer is kept, not a copy, so the name must outlive the object; the string literals
   // used here do.
   const char* name_;
   bool opens_;
};

class QvbralTraceTest : public SyncTest
{
protected:
   // Must stay ahead of trace, which is built with its address and has to be destroyed first. Both
   // members live until after TearDown(), so the leak counts there are taken while the stream
   // still exists.
   RecordingDestination dest{"recorder"};
   tTrace trace{&dest};
};

TEST_F(QvbralTraceTest, LongTextArrivesInChunksOf253)
{
   const std::string text(300, 'a');
   trace << text.c_str();
   // The first 253 characters go out as soon as the chunk is full; the other 47 wait until
   // endLine() sends them with the newline.
   ASSERT_EQ(dest.prints.size(), 1u);
   EXPECT_EQ(dest.prints[0], std::string(253, 'a'));
   trace.endLine();
   ASSERT_EQ(dest.prints.size(), 2u);
   EXPECT_EQ(dest.prints[1], std::string(47, 'a') + "\n");

   // A newline ends a chunk at once.
   trace << "one\ntwo";
   trace.endLine();
   EXPECT_EQ(dest.prints[2], "one\n");
   EXPECT_EQ(dest.prints[3], "two\n");
}

TEST_F(QvbralTraceTest, DisabledOrSuppressedStreamWritesNothing)
{
   trace.disable();
   trace.writeLineHeader("P", 0, 1, "f.cpp", 2, tTrace::kHeaderPlain);
   trace << "text" << 'c' << uint32_t(5) << true << static_cast<const void*>(&trace);
   trace.printf("%d", 3);
   const unsigned char bytes[2] = {1, 2};
   trace.hexDump(bytes, 2, 1);
   trace.endLine();
   EXPECT_TRUE(dest.prints.empty());

   trace.enable();
   // Unlike disable(), this covers a single line. The line's newline is dropped as well, otherwise
   // the joined text below would begin with "\n".
   trace.enableLineSuppressed();
   trace << "hidden";
   trace.endLine();
   EXPECT_FALSE(trace.isLineSuppressed()) << "endLine clears the suppression";
   trace << "shown";
   trace.endLine();
   EXPECT_EQ(dest.all(), "shown\n");
}

TEST_F(QvbralTraceTest, Inserters)
{
   trace.writeUnsigned(255, 16) << " ";
   trace.writeUnsigned(255, 8) << " ";
   trace.writeSigned(-5, 10) << " ";
   trace.writeSigned(-255, 16) << " ";
   // The magnitude of INT64_MIN, 9223372036854775808, does not fit int64_t, so negating the value
   // first would not give its digits.
   trace << int64_t(INT64_MIN) << " " << uint16_t(65535) << " " << int32_t(-7) << " ";
   trace << true << " " << false << " " << 'x' << " ";
   trace << L"h\u0141i";  // 0x141: low 8 bits 0x41
   trace << " ";
   trace.writeChars("abcdef", 3);
   trace << " " << static_cast<const void*>(reinterpret_cast<void*>(0xABCD));
   trace.endLine();
   EXPECT_EQ(dest.all(),
             "0xFF 8#377 -5 -0xFF -9223372036854775808 65535 -7 true(1) false(0) x "
             "L\"hAi\" abc 0xABCD\n");
}

TEST_F(QvbralTraceTest, StatusRecordIsDumped)
{
   nQVBRALS100::tStatus status;
   QV_SET_STATUS(status, -52007);
   trace << status;
   trace.endLine();
   // The dump holds newlines and each ends a chunk, so the joined text is compared.
   EXPECT_EQ(dest.all(), "\ntStatus contents:\n\tcode = -52007\n\n");
}

TEST_F(QvbralTraceTest, HexDumpRow)
{
   alignas(16) const unsigned char bytes[3] = {0x41, 0x42, 0x0A};
   trace.hexDump(bytes, 3, 1);
   char address[16];
   // The row begins with the low 32 bits of the address as 8 hex digits, hence the narrowing cast.
   std::snprintf(address, sizeof(address), "%08X",
                 static_cast<unsigned>(reinterpret_cast<uintptr_t>(bytes)));
   std::string expected = std::string(address) + ": 41 42 0A ";
   // A row has 16 places, here 3 bytes and 13 fillers. In the text column 0x0A is not printable
   // and becomes a dot.
   for (int i = 0; i < 13; ++i)
   {
      expected += "XX ";
   }
   expected += ": AB.\n";
   EXPECT_EQ(dest.all(), expected);

   // Groups of 4 with 4 bytes left are one 32-bit word; the rest byte by byte.
   dest.prints.clear();
   alignas(16) const unsigned char more[6] = {1, 2, 3, 4, 5, 6};
   trace.hexDump(more, 6, 4);
   const std::string row = dest.all();
   // Bytes 1 to 4 read as a little-endian word give 04030201, while 5 and 6 keep their memory
   // order. Searching from the colon leaves the address out of the comparison.
   EXPECT_NE(row.find(": 04030201 0506XXXX XXXXXXXX XXXXXXXX : ......\n"), std::string::npos)
       << row;
}

TEST_F(QvbralTraceTest, FormattedTextIsCutAndMarked)
{
   trace.printf("%s=%d", "n", 42);
   trace.endLine();
   EXPECT_EQ(dest.all(), "n=42\n");

   dest.prints.clear();
   const std::string longText(300, 'z');
   trace.printf("%s", longText.c_str());
   trace.endLine();
   // 255 of the 300 characters remain, behind the mark. That is more than one chunk of 253, so the
   // pieces are joined first.
   EXPECT_EQ(dest.all(), "!!Formatted string exceeds kMaxTraceLine characters!!" +
                             std::string(255, 'z') + "\n");
}

TEST_F(QvbralTraceTest, LineHeader)
{
   // Every field off: 49 blanks and two more.
   for (auto off :
        {&tTrace::disableShowPrefix, &tTrace::disableShowNumber, &tTrace::disableShowFile})
   {
      (trace.*off)();
   }
   trace.writeLineHeader("P", 0, 1, "f.cpp", 2, tTrace::kHeaderPlain);
   trace.endLine();
   EXPECT_EQ(dest.prints.back(), std::string(51, ' ') + "\n");

   // Defaults: prefix, number and the file's last part, padded with "-".
   tTrace fresh(&dest);
   fresh.writeLineHeader("QV", 0x0100000B, 7, "/a/b\\c.cpp", 99, tTrace::kHeaderPlain);
   fresh << "x";
   fresh.endLine();
   std::string head = "[QV--7--c.cpp";
   // The head has 13 characters, so 36 dashes fill it up to 49.
   EXPECT_EQ(dest.prints.back(), head + std::string(49 - head.size(), '-') + "] x\n");

   // Version, full path and line; a header longer than the width is cut to width - 1.
   fresh.enableShowVersion();
   fresh.enableShowFullPath();
   fresh.enableShowLine();
   fresh.setWidth(20);
   fresh.writeLineHeader("QV", 0x0100000B, 7, "/a/b\\c.cpp", 99, tTrace::kHeaderPlain);
   fresh.endLine();
   // Width 20 keeps 19 characters, which end just after the first "/" of the path. The version's
   // low byte 0x0B appears as the 11 after "d".
   EXPECT_EQ(dest.prints.back(),
             std::string("[QV--1.0.0d11--7--/a/b\\c.cpp--99").substr(0, 19) + "] \n");
   fresh.disableBoundHeader();
   fresh.writeLineHeader("QV", 0x0100000B, 7, "/a/b\\c.cpp", 99, tTrace::kHeaderPlain);
   fresh.endLine();
   EXPECT_EQ(dest.prints.back(), "[QV--1.0.0d11--7--/a/b\\c.cpp--99] \n");

   // Bound with width 0: no header at all.
   fresh.enableBoundHeader();
   fresh.setWidth(0);
   fresh.writeLineHeader("QV", 0, 7, "f", 1, tTrace::kHeaderPlain);
   fresh << "y";
   fresh.endLine();
   EXPECT_EQ(dest.prints.back(), "y\n");
}

TEST_F(QvbralTraceTest, FunctionTracersNest)
{
   trace.setWidth(0);  // lines without header
   nQVBRALS100::tStatus status;
   {
      // A tracer prints its opening line and raises the depth when built, and undoes both when
      // destroyed. The nested blocks therefore fix the order of the four lines, and the inner ones
      // are indented by two blanks.
      tFunctionTracer outer(trace, "P", 0, 0, "f.cpp", 1, "outer", nullptr, &status);
      EXPECT_EQ(trace.getDepth(), 1);
      {
         tFunctionTracer inner(trace, "P", 0, 0, "f.cpp", 2, "inner", reinterpret_cast<void*>(0x10),
                               nullptr);
         EXPECT_EQ(trace.getDepth(), 2);
      }
      // Set while the outer tracer is still alive: it holds a pointer and reads the code again at
      // its end, so its opening line shows 0 and its closing line -52005.
      QV_SET_STATUS(status, -52005);
   }
   EXPECT_EQ(trace.getDepth(), 0);
   ASSERT_EQ(dest.prints.size(), 4u);
   EXPECT_EQ(dest.prints[0], "outer; tStatus code=0 {\n");
   EXPECT_EQ(dest.prints[1], "  inner; this=0x10; {\n");
   EXPECT_EQ(dest.prints[2], "  } inner\n");
   EXPECT_EQ(dest.prints[3], "} tStatus code=-52005; outer\n");
}

TEST_F(QvbralTraceTest, DestinationSwitch)
{
   RecordingDestination refusing("refuser", false);
   // The return value is the destination in use before the call, whether or not the switch
   // succeeds.
   EXPECT_EQ(trace.setDestination(&refusing), &dest);
   EXPECT_EQ(trace.getDestination(), &dest) << "a destination that does not open is not taken";
   // The old destination gets the announcement even though the new one then refuses to open.
   EXPECT_EQ(dest.all(), "Switching trace destination to refuser\n");
   EXPECT_EQ(dest.closed, 0);

   RecordingDestination other("other");
   EXPECT_EQ(trace.setDestination(&other), &dest);
   EXPECT_EQ(trace.getDestination(), &other);
   EXPECT_EQ(dest.closed, 1);
   trace << "after";
   trace.endLine();
   EXPECT_EQ(other.all(), "after\n");

   // Switching to the current one announces it and changes nothing.
   EXPECT_EQ(trace.setDestination(&other), &other);
   EXPECT_EQ(other.opened, 1);
   EXPECT_EQ(other.closed, 0);
}

TEST_F(QvbralTraceTest, MutexIsOptional)
{
   {
      // Makes the first mutex creation fail; the stream then carries on without one. The fault
      // ends with this block, so the next enableMutex() succeeds.
      qvsim::faults::ScopedFault fault("createMutex", 1);
      trace.enableMutex();
      EXPECT_FALSE(trace.isMutexEnabled());
   }
   trace.enableMutex();
   EXPECT_TRUE(trace.isMutexEnabled());
   EXPECT_EQ(qvsim::liveKernelMutexes(), liveMutexes_ + 1);
   trace.writeLineHeader("P", 0, 1, "f", 1, tTrace::kHeaderPlain);
   trace << "locked";
   trace.endLine();
   // Has to happen inside the test: TearDown() compares the mutex count before the member trace is
   // destroyed.
   trace.disableMutex();
   EXPECT_FALSE(trace.isMutexEnabled());
   EXPECT_EQ(qvsim::liveKernelMutexes(), liveMutexes_);
}

TEST_F(QvbralTraceTest, GlobalStreamPrintsThroughTheDebugger)
{
   // The global stream exists from load (the static constructors) to unload.
   ASSERT_EQ(nQVBRAL200_runTimeReferenceCount, 0u);
   // With the count at 0 this is the first reference, and finalizeCPPRunTime() below drops the
   // last one. The reference named global must not be used after that.
   initializeCPPRunTime();
   tTrace& global = tTrace::getGlobalTrace();
   EXPECT_EQ(&global, &tTrace::getGlobalTrace());
   EXPECT_EQ(global.getWidth(), 50u);
   tTraceDestination* console = global.getDestination();
   ASSERT_NE(console, nullptr);
   EXPECT_STREQ(console->getName(), "qvsdbg_printf");
   EXPECT_TRUE(console->open());

   char option[8];
   size_t length = 0;
   console->getOption(option, sizeof(option), &length);
   // The length reports the full 19 characters although the 8-byte buffer holds just 7 and the
   // terminator.
   EXPECT_EQ(length, 19u);
   EXPECT_STREQ(option, " --dest");

   qvsim::debug::clearOutput();
   global << "hello";
   global.endLine();
   console->printCount("abcdef", 2);
   EXPECT_EQ(qvsim::debug::takeOutput(), "hello\nab");
   finalizeCPPRunTime();

   std::string output;
   // After the unload there is no stream to return, so asking for it halts.
   EXPECT_TRUE(qvtest::haltsOnce([] { tTrace::getGlobalTrace(); }, &output));
   EXPECT_NE(output.find("ASSERT(trace != NULL)"), std::string::npos) << output;
}

}  // namespace
