// Status record: precedence, merge, debug-form location, dump, create, translations, version word.

#include <cstring>
#include <string>

#include "qvtest.h"

#include <qvbral/quarks/status/status.h>
#include <qvbral/quarks/version/version.h>
#include <qvoxm/heap.h>

namespace
{

using nQVBRALS100::tStatus;

// Checks the status record in its two layouts, which are told apart by structSize: 16 bytes with
// only size and code, or 216 bytes with component, file, line and stack words as well. Codes enter
// through set, merge or translation, and all three follow one precedence: an error replaces
// success or a warning, a warning replaces only success, and whatever is refused leaves the record
// as it was. The fixture builds debug records full of stale bytes, passes them as plain records
// and turns dumps into strings. Later tests cover the code translation tables, the version word,
// halts on null arguments, and the early-return and local-status helpers.
class StatusTest : public qvtest::KernelHeapTest
{
protected:
   // The 0xAB fill makes bytes that a function fails to write stand out. Just enough is then set
   // for a valid empty record: the strings are terminated and the first stack word is zero, which
   // ends the stack. The remaining stack words stay 0xAB.
   static nQVBRALS100_tStatusDebug makeDebug(int64_t code = 0)
   {
      nQVBRALS100_tStatusDebug record;
      std::memset(&record, 0xAB, sizeof(record));
      record.structSize = 216;
      record.code = code;
      record.component[0] = '\0';
      record.file[0] = '\0';
      record.line = 0;
      record.stack[0] = 0;
      return record;
   }
   // The functions take the short record type and look at structSize to learn whether the longer
   // fields exist, so the size must be set before a record is passed this way.
   static nQVBRALS100_tStatus* asRecord(nQVBRALS100_tStatusDebug& record)
   {
      return reinterpret_cast<nQVBRALS100_tStatus*>(&record);
   }
   // The buffer is large enough for the longest dump compared here. A caller that also wants the
   // returned length passes count.
   static std::string dumpOf(const nQVBRALS100_tStatus* record, int32_t* count = nullptr)
   {
      char buffer[1024];
      const int32_t n = nQVBRALS100_tStatus_dump(record, buffer, sizeof(buffer));
      if (count != nullptr)
      {
         *count = n;
      }
      return buffer;
   }
};

TEST_F(StatusTest, NewRecordIsReleaseFormSuccess)
{
   tStatus status;
   EXPECT_EQ(status.structSize, 16u);
   EXPECT_EQ(status.getCode(), 0);
   EXPECT_TRUE(status.isSuccess());
   EXPECT_TRUE(status.isNotFatal());
   EXPECT_FALSE(status.isFatal());
   EXPECT_EQ(nQVBRALS100_tStatus_kReleaseSize1, 16u);
   EXPECT_EQ(nQVBRALS100_tStatus_kDebugSize1, 216u);
   EXPECT_EQ(tStatus::kBufferTooSmall, -52019);
}

// The sign decides the class: 0 is success, a positive code is a warning and a negative one an
// error. A warning is neither success nor fatal.
TEST_F(StatusTest, CodeClasses)
{
   tStatus warning;
   QV_SET_STATUS(warning, 7);
   EXPECT_FALSE(warning.isSuccess());
   EXPECT_FALSE(warning.isFatal());
   EXPECT_TRUE(warning.isNotFatal());

   tStatus error;
   QV_SET_STATUS(error, -1);
   EXPECT_TRUE(error.isFatal());
   EXPECT_FALSE(error.isNotFatal());
   EXPECT_FALSE(nQVBRALS100_tStatus_isNotFatal(&error));
   EXPECT_EQ(nQVBRALS100_tStatus_getCode(&error), -1);
}

TEST_F(StatusTest, PrecedenceMatrix)
{
   // Each row gives the code held, the code set, whether it is stored, and the code held
   // afterwards. Setting 0 is never counted as stored, not even over 0, and the first warning or
   // first error wins over later ones of its own class.
   struct Row
   {
      int64_t held;
      int64_t set;
      bool stored;
      int64_t result;
   };
   const Row rows[] = {
       {0, 0, false, 0},           {0, 240000, true, 240000},  {0, -52000, true, -52000},
       {240000, 0, false, 240000}, {240000, 5, false, 240000}, {240000, -52007, true, -52007},
       {-52005, 0, false, -52005}, {-52005, 5, false, -52005}, {-52005, -52000, false, -52005},
   };
   for (const Row& row : rows)
   {
      tStatus status;
      // Written directly, so that the starting code doesn't itself pass through the precedence
      // being tested.
      status.code = row.held;
      EXPECT_EQ(QV_SET_STATUS(status, row.set), row.stored) << row.held << " <- " << row.set;
      EXPECT_EQ(status.getCode(), row.result) << row.held << " <- " << row.set;
   }
}

TEST_F(StatusTest, ReleaseFormNeverGrowsLocation)
{
   // A release-form record is two words: nothing behind it may be written.
   struct Guarded
   {
      // The guard bytes follow the record directly, so a write of location fields into a short
      // record would change them.
      tStatus status;
      unsigned char guard[200];
   } guarded;
   std::memset(guarded.guard, 0x5A, sizeof(guarded.guard));
   QV_SET_STATUS(guarded.status, -52000);
   guarded.status.clear();
   for (unsigned char byte : guarded.guard)
   {
      ASSERT_EQ(byte, 0x5A);
   }
}

TEST_F(StatusTest, DebugFormStoresLocationOfStoredCode)
{
   auto record = makeDebug();
   // A stale stack word, to show that storing a code also ends the old stack trace.
   record.stack[0] = 77;
   EXPECT_TRUE(nQVBRALS100_tStatus_setCode(asRecord(record), 9, "comp", "dir/file.cpp", 321));
   EXPECT_STREQ(record.component, "comp");
   EXPECT_STREQ(record.file, "dir/file.cpp");
   EXPECT_EQ(record.line, 321u);
   EXPECT_EQ(record.stack[0], 0u);
   // Rest of the fields is NUL-filled.
   for (size_t i = 4; i < sizeof(record.component); ++i)
   {
      EXPECT_EQ(record.component[i], '\0');
   }
   // "dir/file.cpp" has 12 characters, so index 12 is the first byte behind the text. As the
   // record was filled with 0xAB, zeros here prove that the whole rest of the field was written.
   for (size_t i = 12; i < sizeof(record.file); ++i)
   {
      EXPECT_EQ(record.file[i], '\0');
   }

   // Refused code: the location stays.
   EXPECT_FALSE(nQVBRALS100_tStatus_setCode(asRecord(record), 10, "other", "x.cpp", 1));
   EXPECT_STREQ(record.component, "comp");
   EXPECT_EQ(record.line, 321u);
   // An error replaces the warning and its location.
   EXPECT_TRUE(nQVBRALS100_tStatus_setCode(asRecord(record), -3, "other", "x.cpp", 1));
   EXPECT_STREQ(record.component, "other");
   EXPECT_STREQ(record.file, "x.cpp");
   EXPECT_EQ(record.line, 1u);
}

TEST_F(StatusTest, DebugFormTruncatesComponentAndFile)
{
   // A component keeps its first nine characters. A file name of up to 100 characters is stored
   // whole; a longer one keeps its first 49 and last 49 characters with ".." between them, which
   // again makes 100.
   struct Case
   {
      std::string component;
      std::string file;
      std::string storedComponent;
      std::string storedFile;
   };
   const std::string file100(100, 'f');
   // With 101 characters, the three at indexes 49 to 51 give way to the two dots, so both the
   // leading A and the trailing Z survive.
   std::string file101 = "A" + std::string(99, 'm') + "Z";
   std::string file150;
   // The running alphabet makes every position recognisable nearby, so a cut that is off by one
   // shows up in the comparison.
   for (int i = 0; i < 150; ++i)
   {
      file150 += static_cast<char>('a' + i % 26);
   }
   const Case cases[] = {
       {"qv5917_driver", "a.cpp", "qv5917_dr", "a.cpp"},
       {"abcdefghij", "a.cpp", "abcdefghi", "a.cpp"},
       {"abcdefghi", file100, "abcdefghi", file100},
       {"c", file101, "c", file101.substr(0, 49) + ".." + file101.substr(101 - 49)},
       {"c", file150, "c", file150.substr(0, 49) + ".." + file150.substr(150 - 49)},
   };
   for (const Case& c : cases)
   {
      auto record = makeDebug();
      ASSERT_TRUE(nQVBRALS100_tStatus_setCode(asRecord(record), -1, c.component.c_str(),
                                              c.file.c_str(), 5));
      EXPECT_EQ(std::string(record.component), c.storedComponent);
      EXPECT_EQ(std::string(record.file), c.storedFile);
      // The last byte of each field stays a terminator even when the text fills the field.
      EXPECT_EQ(record.component[9], '\0');
      EXPECT_EQ(record.file[100], '\0');
   }
}

TEST_F(StatusTest, ClearAndInitialize)
{
   auto record = makeDebug();
   nQVBRALS100_tStatus_setCode(asRecord(record), -5, "comp", "file.cpp", 9);
   record.stack[0] = 3;
   record.stack[1] = 4;
   EXPECT_EQ(nQVBRALS100_tStatus_clear(asRecord(record)), asRecord(record));
   EXPECT_EQ(record.structSize, 216u);
   EXPECT_EQ(record.code, 0);
   EXPECT_STREQ(record.component, "");
   EXPECT_STREQ(record.file, "");
   EXPECT_EQ(record.line, 0u);
   EXPECT_EQ(record.stack[0], 0u);
   // Clearing zeroes only the first stack word, which is enough to end the trace. Words behind it
   // keep their old values and must not be read past that zero.
   EXPECT_EQ(record.stack[1], 4u);

   // Unlike clear, initialize doesn't read the old size. It always makes a 16-byte record, so this
   // debug record is treated as the short form from here on.
   nQVBRALS100_tStatus_initialize(asRecord(record));
   EXPECT_EQ(record.structSize, 16u);
   EXPECT_EQ(record.code, 0);

   tStatus status;
   QV_SET_STATUS(status, -9);
   EXPECT_EQ(&status.clear(), &status);
   EXPECT_TRUE(status.isSuccess());
}

TEST_F(StatusTest, MergeReleaseSourceIntoDebugRecord)
{
   auto record = makeDebug();
   // A short source has no location to hand over. The old trace must still go, or it would seem to
   // belong to the new code.
   record.stack[0] = 1;
   tStatus source;
   QV_SET_STATUS(source, -52003);
   nQVBRALS100_tStatus_merge(asRecord(record), &source);
   EXPECT_EQ(record.code, -52003);
   EXPECT_STREQ(record.component, "");
   EXPECT_STREQ(record.file, "");
   EXPECT_EQ(record.line, 0u);
   EXPECT_EQ(record.stack[0], 0u);
}

TEST_F(StatusTest, MergeDebugSourceCopiesStackUpToFirstZero)
{
   auto source = makeDebug();
   nQVBRALS100_tStatus_setCode(asRecord(source), -7, "src", "src.cpp", 70);
   // The stack is filled after setCode, because setCode zeroes the first word.
   source.stack[0] = 11;
   source.stack[1] = 12;
   source.stack[2] = 0;
   // Lies behind the zero and must not be copied.
   source.stack[3] = 14;

   auto record = makeDebug();
   // A marker in every word shows which ones the merge wrote: words 0 to 2 change, including the
   // ending zero, and word 3 keeps 99.
   for (auto& word : record.stack)
   {
      word = 99;
   }
   nQVBRALS100_tStatus_merge(asRecord(record), asRecord(source));
   EXPECT_EQ(record.code, -7);
   EXPECT_STREQ(record.component, "src");
   EXPECT_STREQ(record.file, "src.cpp");
   EXPECT_EQ(record.line, 70u);
   EXPECT_EQ(record.stack[0], 11u);
   EXPECT_EQ(record.stack[1], 12u);
   EXPECT_EQ(record.stack[2], 0u);
   EXPECT_EQ(record.stack[3], 99u);

   // Ten words without a zero: all ten are copied and nothing beyond.
   auto full = makeDebug(0);
   nQVBRALS100_tStatus_setCode(asRecord(full), -8, "src", "src.cpp", 1);
   for (int i = 0; i < 10; ++i)
   {
      full.stack[i] = 100 + i;
   }
   auto target = makeDebug();
   nQVBRALS100_tStatus_merge(asRecord(target), asRecord(full));
   for (int i = 0; i < 10; ++i)
   {
      EXPECT_EQ(target.stack[i], 100u + i);
   }

   // A refused merge touches neither location nor stack.
   nQVBRALS100_tStatus_merge(asRecord(record), asRecord(full));
   EXPECT_EQ(record.code, -7);
   EXPECT_EQ(record.stack[0], 11u);
   EXPECT_STREQ(record.file, "src.cpp");
}

TEST_F(StatusTest, MergeIntoReleaseRecordFollowsPrecedence)
{
   tStatus status;
   QV_SET_STATUS(status, 240000);
   auto source = makeDebug();
   nQVBRALS100_tStatus_setCode(asRecord(source), -52007, "src", "src.cpp", 3);
   source.stack[0] = 5;
   // The error replaces the warning, but the target has no room for a location, so only the code
   // is taken over and the size stays 16.
   status.merge(*asRecord(source));
   EXPECT_EQ(status.getCode(), -52007);
   EXPECT_EQ(status.structSize, 16u);

   tStatus warning;
   QV_SET_STATUS(warning, 5);
   status.merge(warning);
   EXPECT_EQ(status.getCode(), -52007);
}

TEST_F(StatusTest, DumpOfReleaseRecordIsOnlyTheCode)
{
   tStatus status;
   QV_SET_STATUS(status, -52000);
   int32_t count = 0;
   const std::string text = dumpOf(&status, &count);
   EXPECT_EQ(text, "\ntStatus contents:\n\tcode = -52000\n");
   // The returned length leaves out the terminator, as snprintf does.
   EXPECT_EQ(count, static_cast<int32_t>(text.size()));

   tStatus success;
   EXPECT_EQ(dumpOf(&success), "\ntStatus contents:\n\tcode = 0\n");
}

TEST_F(StatusTest, DumpOfDebugRecord)
{
   auto zero = makeDebug(0);
   // A component is present, yet with code 0 the dump stops after the code line.
   std::strcpy(zero.component, "comp");
   EXPECT_EQ(dumpOf(asRecord(zero)), "\ntStatus contents:\n\tcode = 0\n");

   const std::string head =
       "\ntStatus contents:\n\tcode = -5\n\tcomponent name = comp\n\tfile name: f.cpp\n"
       "\tline number = 12\n\tstack trace:\n";
   auto record = makeDebug();
   nQVBRALS100_tStatus_setCode(asRecord(record), -5, "comp", "f.cpp", 12);
   int32_t count = 0;
   std::string text = dumpOf(asRecord(record), &count);
   // An empty trace still prints one line, because the ending zero word is printed before the
   // listing stops.
   EXPECT_EQ(text, head + "\t\t0x0000000000000000\n");
   EXPECT_EQ(count, static_cast<int32_t>(text.size()));

   record.stack[0] = 0x1234;
   record.stack[1] = 0xffffffffffffffffull;
   record.stack[2] = 0;
   EXPECT_EQ(dumpOf(asRecord(record)), head +
                                           "\t\t0x0000000000001234\n"
                                           "\t\t0xffffffffffffffff\n"
                                           "\t\t0x0000000000000000\n");

   // Ten words without a zero fill the trace, so there is no closing zero line. The values run
   // from 1 to 10, and the last one prints as 0x000000000000000a.
   std::string tenLines;
   for (int i = 0; i < 10; ++i)
   {
      record.stack[i] = 1 + i;
      char line[32];
      std::snprintf(line, sizeof(line), "\t\t0x%016x\n", 1 + i);
      tenLines += line;
   }
   EXPECT_EQ(dumpOf(asRecord(record)), head + tenLines);
}

TEST_F(StatusTest, DumpIntoSmallBufferAnswersMinusOne)
{
   tStatus status;
   QV_SET_STATUS(status, -52000);
   const std::string text = "\ntStatus contents:\n\tcode = -52000\n";
   std::string buffer(text.size() + 1, 'x');

   EXPECT_EQ(status.dump(buffer.data(), text.size() + 1), static_cast<int32_t>(text.size()));
   // Exactly filled: no room for the NUL.
   EXPECT_EQ(status.dump(buffer.data(), text.size()), -1);
   // Cut short: what fits stays.
   EXPECT_EQ(status.dump(buffer.data(), 10), -1);
   // Ten bytes hold nine characters and the terminator.
   EXPECT_EQ(std::string(buffer.c_str()), text.substr(0, 9));
   EXPECT_EQ(status.dump(nullptr, 0), -1);

   // Debug form: the code part fits but the location does not.
   auto record = makeDebug();
   nQVBRALS100_tStatus_setCode(asRecord(record), -5, "comp", "f.cpp", 12);
   // The code part takes 30 characters, which leaves 10 bytes for a longer location. The dump
   // fails, but the 39 characters that fit stay in the buffer.
   char small[40];
   EXPECT_EQ(nQVBRALS100_tStatus_dump(asRecord(record), small, sizeof(small)), -1);
   EXPECT_EQ(std::string(small), dumpOf(asRecord(record)).substr(0, sizeof(small) - 1));
   // The code part exactly fills the buffer: no further write.
   const std::string codePart = "\ntStatus contents:\n\tcode = -5\n";
   // Sized without the terminator: the 30 characters of the code part need 31 bytes, so the dump
   // must stop there and not go on with the location.
   std::string exact(codePart.size(), 'x');
   EXPECT_EQ(nQVBRALS100_tStatus_dump(asRecord(record), exact.data(), exact.size()), -1);
}

TEST_F(StatusTest, CreateAllocatesReleaseRecordOnKernelHeap)
{
   nQVBRALS100_tStatus* record = nQVBRALS100_tStatus_create();
   ASSERT_NE(record, nullptr);
   EXPECT_EQ(record->structSize, 16u);
   EXPECT_EQ(record->code, 0);
   uint64_t size = 0;
   // The block is exactly one short record on the kernel heap, so the caller owns it and releases
   // it with the kernel free function.
   EXPECT_TRUE(qvsim::heap::blockSize(record, &size));
   EXPECT_EQ(size, 16u);
   nQVOXM100_free(record);

   // The count starts when the rule is set, so the allocation already made above doesn't use it
   // up. The failed allocation comes back as null.
   qvsim::faults::failNth("malloc", 1);
   EXPECT_EQ(nQVBRALS100_tStatus_create(), nullptr);
}

// The table lists exact codes. Anything else, whether a positive value, an unlisted error or a
// code that is already from the kernel layer, becomes -51001.
TEST_F(StatusTest, PlatformToKernelLayerTable)
{
   const struct
   {
      int64_t platform;
      int32_t kernel;
   } rows[] = {
       {0, 0},
       {-52000, -51352},
       {-52001, -51353},
       {-52002, -51256},
       {-52003, -51150},
       {-52005, -51009},
       {-52006, -51101},
       {-52007, -51550},
       {-52008, -51202},
       {-52010, -51104},
       {-52013, -51000},
       {-52018, -51152},
       {-52019, -51409},
       {-52020, -51300},
       {-52023, -51405},
       {-52024, -51401},
       {-52031, -51106},
       // Without an entry.
       {-52009, -51001},
       {-52017, -51001},
       {-52022, -51001},
       {-52025, -51001},
       {1, -51001},
       {240000, -51001},
       {-240000, -51001},
       {-1074117880, -51001},
       {-51352, -51001},
   };
   for (const auto& row : rows)
   {
      EXPECT_EQ(nQVBRAL200_translateStatusToOXM(row.platform), row.kernel) << row.platform;
   }
}

// Unlisted kernel codes become -52008, which is also the regular result for -51202. The original
// kernel code therefore can't be recovered from -52008.
TEST_F(StatusTest, KernelLayerToPlatformTable)
{
   const struct
   {
      int32_t kernel;
      int64_t platform;
   } rows[] = {
       {0, 0},
       {-51352, -52000},
       {-51353, -52001},
       {-51256, -52002},
       {-51150, -52003},
       {-51009, -52005},
       {-51101, -52006},
       {-51400, -52007},
       {-51202, -52008},
       {-51104, -52010},
       {-51000, -52013},
       {-51152, -52018},
       {-51409, -52019},
       {-51300, -52020},
       {-51405, -52023},
       {-51401, -52024},
       {-51106, -52031},
       // Without an entry.
       {-51550, -52008},
       {-51001, -52008},
       {-1, -52008},
       {5, -52008},
       {-52000, -52008},
   };
   for (const auto& row : rows)
   {
      EXPECT_EQ(nQVBRAL200_translateOXMCode(row.kernel), row.platform) << row.kernel;
   }
}

TEST_F(StatusTest, TablesAreNotInverseAtTheTimeout)
{
   // A round trip changes this code: -52007 goes out as -51550 and comes back as -52008. Only
   // -51400 leads to -52007, so one table can't be generated from the other.
   EXPECT_EQ(nQVBRAL200_translateStatusToOXM(-52007), -51550);
   EXPECT_EQ(nQVBRAL200_translateOXMCode(-51550), -52008);
   EXPECT_EQ(nQVBRAL200_translateOXMCode(-51400), -52007);
}

TEST_F(StatusTest, TranslateOXMStatusSetsThroughPrecedence)
{
   auto record = makeDebug();
   // File and line are those the caller passes in, while the component is the library's own name
   // cut to nine characters.
   nQVBRAL200_translateOXMStatus(-51009, asRecord(record), "caller.cpp", 17);
   EXPECT_EQ(record.code, -52005);
   EXPECT_STREQ(record.component, "qv5917_dr");
   EXPECT_STREQ(record.file, "caller.cpp");
   EXPECT_EQ(record.line, 17u);

   // A later translation keeps the first error; a translated 0 changes nothing.
   nQVBRAL200_translateOXMStatus(-51352, asRecord(record), "later.cpp", 18);
   EXPECT_EQ(record.code, -52005);
   tStatus status;
   // Kernel code 0 translates to 0, which the precedence doesn't store.
   QV_SET_OXM_STATUS(status, 0);
   EXPECT_TRUE(status.isSuccess());
   QV_SET_STATUS(status, 3);
   // -51550 has no entry, so it becomes -52008, and as an error it replaces the warning 3.
   QV_SET_OXM_STATUS(status, -51550);
   EXPECT_EQ(status.getCode(), -52008);
}

TEST_F(StatusTest, MakeVersionAcceptsBuildsUpTo0x3fff)
{
   // The build number fills the low bits under a fixed 0x1000000, so build 11 gives 0x100000b. The
   // highest build accepted is 0x3fff.
   EXPECT_EQ(nQVBRALS100_makeVersion(0), 0x1000000u);
   EXPECT_EQ(nQVBRALS100_makeVersion(11), 0x100000bu);
   EXPECT_EQ(nQVBRALS100_makeVersion(0x3fff), 0x1003fffu);
}

TEST_F(StatusTest, MakeVersionHaltsAboveBuildMask)
{
   std::string text;
   qvsim::debug::HaltRecord halt;
   // 0x4000 is the first value above the mask. It halts and is not cut down, which would have
   // produced the same word as build 0.
   ASSERT_TRUE(qvtest::haltsOnce([] { nQVBRALS100_makeVersion(0x4000); }, &text, &halt));
   EXPECT_EQ(halt.message, "ASSERT(build <= nQVBRALS100_kVersionBuildMask)");
   EXPECT_NE(halt.file.find("qvbral/quarks/version/version.h"), std::string::npos);
   EXPECT_EQ(text, qvtest::assertionOutput(halt.file, static_cast<int>(halt.line),
                                           "ASSERT(build <= nQVBRALS100_kVersionBuildMask)"));
}

TEST_F(StatusTest, NullArgumentsHalt)
{
   qvsim::debug::HaltRecord halt;
   // A null record stops in an assertion and doesn't return an error code, so callers must check
   // their pointer beforehand.
   EXPECT_TRUE(qvtest::haltsOnce([] { nQVBRALS100_tStatus_getCode(nullptr); }, nullptr, &halt));
   EXPECT_EQ(halt.message, "ASSERT(statusPtr != 0)");
   EXPECT_TRUE(qvtest::haltsOnce([] { nQVBRALS100_tStatus_initialize(nullptr); }));
   EXPECT_TRUE(qvtest::haltsOnce([] { nQVBRALS100_tStatus_clear(nullptr); }));
   EXPECT_TRUE(qvtest::haltsOnce([] { nQVBRALS100_tStatus_isNotFatal(nullptr); }));

   tStatus status;
   EXPECT_TRUE(qvtest::haltsOnce(
       [&status] { nQVBRALS100_tStatus_setCode(&status, -1, nullptr, "f", 1); }, nullptr, &halt));
   EXPECT_EQ(halt.message, "ASSERT(componentName != 0)");
   EXPECT_TRUE(qvtest::haltsOnce(
       [&status] { nQVBRALS100_tStatus_setCode(&status, -1, "c", nullptr, 1); }, nullptr, &halt));
   EXPECT_EQ(halt.message, "ASSERT(fileName != 0)");
   EXPECT_TRUE(qvtest::haltsOnce([&status] { nQVBRALS100_tStatus_merge(&status, nullptr); },
                                 nullptr, &halt));
   EXPECT_EQ(halt.message, "ASSERT(statusToAssignPtr != 0)");
   // The arguments are checked before anything is stored, so after three halted calls the record
   // still holds success.
   EXPECT_TRUE(status.isSuccess());
}

}  // namespace

// ------------------------------------------------------------------ toolkit

namespace
{

// The macro returns from the function it stands in, so the counter shows whether execution got
// past it. The distinct results -1 and 7 tell the two ways out apart.
int returnsEarly(nQVBRALS100::tStatus& status, int* reached)
{
   QV_RETURN_VALUE_IF_FATAL(status, -1);
   *reached += 1;
   return 7;
}

// The same check for a function without a result, which needs its own macro.
void voidReturnsEarly(nQVBRALS100::tStatus& status, int* reached)
{
   QV_RETURN_IF_FATAL(status);
   *reached += 1;
}

}  // namespace

TEST(StatusToolkitTest, ReturnIfFatalStopsOnErrorsOnly)
{
   const int64_t codes[] = {0, 5, -52005};
   for (int64_t code : codes)
   {
      nQVBRALS100::tStatus status;
      status.setCode(code, "c", "f", 1);
      int reached = 0;
      const int value = returnsEarly(status, &reached);
      voidReturnsEarly(status, &reached);
      EXPECT_EQ(code < 0 ? -1 : 7, value) << code;
      // Both helpers share the counter: an error stops both and leaves 0, while success and the
      // warning 5 pass both and give 2.
      EXPECT_EQ(code < 0 ? 0 : 2, reached) << code;
   }
}

TEST(StatusToolkitTest, LocalStatusMergesOnExitAndKeepsTheCallersFirstError)
{
   nQVBRALS100::tStatus status;
   {
      nQVBRALS100::tLocalStatus local(status);
      QV_SET_STATUS(local, -52007);
      // The local status keeps its error to itself until the scope ends; only then does the
      // caller's record receive it.
      EXPECT_EQ(0, status.getCode());
   }
   EXPECT_EQ(-52007, status.getCode());
   {
      nQVBRALS100::tLocalStatus local(status);
      QV_SET_STATUS(local, -52000);
      // Merges -52000 at once, but the caller already holds -52007 and keeps it. After clear the
      // local holds 0, so the merge at the end of the scope adds nothing.
      local.mergeNow();
      local.clear();
   }
   EXPECT_EQ(-52007, status.getCode());
}
