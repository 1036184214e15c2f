// The command-word encoders: the stated words, the kinds that share an encoding, and every
// setter replacing exactly its field, an oversize value masked to the field.

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include <brenicTools/CommandWords.h>

namespace
{

using namespace brenictools;

// These tests build command words through chained setters and compare the raw 64-bit result with
// literal words, with a second command kind, or with the default word outside one field's mask.
// Each check starts from a freshly constructed command, so no state passes between them. Most
// oversize values are cut to their field, but a register address above 16 bits ends the process,
// which the last test covers separately.
TEST(CommandWords, TheStatedWords)
{
   struct Case
   {
      const char* what;
      Command word;
      Command expected;
   };
   // Fields land at their named bit positions: address 0x1580 goes to bits 32-47, giving
   // 0x08001580 in the upper half. Oversize values must not spill: 0x1F in bits 32-35 leaves 0xF
   // there and bit 36 clear. The 3-bit case can OR 7 into its expected word because bits 52-54 are
   // zero in that default.
   const Case cases[] = {
       {"PostRegRead 0x1580", PostRegReadCommand().setRegAddress(0x1580).raw(), 0x0800158000000000},
       {"CallSubroutine 0x5A5", CallSubroutineCommand().setBits0To31(0x5A5).raw(),
        0x1D0DFF02000005A5},
       {"end of RAM", Opcode7Ff00Command().setBits48To51(0xF).setBits32To35(5).raw(),
        0x1C0FFF0500000000},
       {"EndSubroutine", EndSubroutineCommand().raw(), 0x1D8FFF0300000000},
       {"second value wins", CallSubroutineCommand().setBits0To31(1).setBits0To31(0x18D9).raw(),
        0x1D0DFF02000018D9},
       {"oversize 3-bit value", CallSubroutineCommand().setBits52To54(0xFF).raw(),
        0x1D0DFF0200000000 | (7ull << 52)},
       {"oversize 4-bit value", Opcode9Command().setBits32To35(0x1F).raw(), 0x2400000F00000000},
       {"oversize 32-bit value", Opcode11Command().setBits0To31(0x1FFFFFFFFull).raw(),
        0x2C0BF006FFFFFFFF},
   };
   for (const Case& c : cases)
   {
      EXPECT_EQ(c.word, c.expected) << c.what;
   }
   EXPECT_EQ(PostRegReadCommand().setRegAddress(0x1581).getRegAddress(), 0x1581u);
   EXPECT_EQ(kCommandKindCount, 26u);
}

// Kinds that share an encoding give equal words for equal fields.
TEST(CommandWords, SharedEncodingsGiveEqualWords)
{
   // The three values differ, so two swapped fields in one kind would show. The kinds are compared
   // with each other, not with a literal word.
   EXPECT_EQ(PostEventCommand().setBits48To51(3).setBits0To31(9).setRegAddress(0x20).raw(),
             PostRegWriteCommand().setBits48To51(3).setBits0To31(9).setRegAddress(0x20).raw());
   EXPECT_EQ(PostAbstractedEventCommand().setBits55To57(1).setRegAddress(7).raw(),
             PostRegWriteUsingBarCommand().setBits55To57(1).setRegAddress(7).raw());
   EXPECT_EQ(WaitForEventCommand().setBits0To31(100).raw(),
             WaitForTimeCommand().setBits0To31(100).raw());
   EXPECT_EQ(Opcode0Command().setBits52To54(5).raw(), Opcode0SecondCommand().setBits52To54(5).raw());
}

// Each setter, given all ones, changes exactly its field's bits of the default word; its getter
// reads the field back.
TEST(CommandWords, EverySetterReplacesExactlyItsField)
{
   struct Case
   {
      std::string setter;
      Command defaultWord;
      uint64_t fieldMask;
      // Builds a new command on every call, so the all-ones and zero runs both start from the
      // default word.
      std::function<Command(uint64_t)> set;
   };
   // The 64-bit case is separate because shifting a 64-bit value by 64 is undefined. For example,
   // field(52, 3) is 7 << 52, or 0x0070000000000000.
   auto field = [](unsigned low, unsigned width) { return ((width == 64 ? ~0ull : (1ull << width) - 1)) << low; };
   // The eight Opcode7 fields cover bits 0-57 without gap or overlap, below the opcode. The
   // register address is cut to 16 bits first, since this test passes all ones and an oversize
   // address is not masked like the other fields.
   const std::vector<Case> cases = {
       {"Opcode7 55-57", Opcode7Command::kDefaultWord, field(55, 3),
        [](uint64_t v) { return Opcode7Command().setBits55To57(v).raw(); }},
       {"Opcode7 52-54", Opcode7Command::kDefaultWord, field(52, 3),
        [](uint64_t v) { return Opcode7Command().setBits52To54(v).raw(); }},
       {"Opcode7 48-51", Opcode7Command::kDefaultWord, field(48, 4),
        [](uint64_t v) { return Opcode7Command().setBits48To51(v).raw(); }},
       {"Opcode7 44-47", Opcode7Command::kDefaultWord, field(44, 4),
        [](uint64_t v) { return Opcode7Command().setBits44To47(v).raw(); }},
       {"Opcode7 40-43", Opcode7Command::kDefaultWord, field(40, 4),
        [](uint64_t v) { return Opcode7Command().setBits40To43(v).raw(); }},
       {"Opcode7 36-39", Opcode7Command::kDefaultWord, field(36, 4),
        [](uint64_t v) { return Opcode7Command().setBits36To39(v).raw(); }},
       {"Opcode7 32-35", Opcode7Command::kDefaultWord, field(32, 4),
        [](uint64_t v) { return Opcode7Command().setBits32To35(v).raw(); }},
       {"Opcode7 0-31", Opcode7Command::kDefaultWord, field(0, 32),
        [](uint64_t v) { return Opcode7Command().setBits0To31(v).raw(); }},
       {"PostEvent regAddress", PostEventCommand::kDefaultWord, field(32, 16),
        [](uint64_t v) { return PostEventCommand().setRegAddress(v & 0xFFFF).raw(); }},
       {"EndSubroutine 52-54", EndSubroutineCommand::kDefaultWord, field(52, 3),
        [](uint64_t v) { return EndSubroutineCommand().setBits52To54(v).raw(); }},
       {"Opcode9F006 40-43", Opcode9F006Command::kDefaultWord, field(40, 4),
        [](uint64_t v) { return Opcode9F006Command().setBits40To43(v).raw(); }},
   };
   for (const Case& c : cases)
   {
      const Command ones = c.set(~0ull);
      EXPECT_EQ(ones & ~c.fieldMask, c.defaultWord & ~c.fieldMask) << c.setter;
      EXPECT_EQ(ones & c.fieldMask, c.fieldMask) << c.setter;
      // Writing zero catches a setter that only ORs its value in and so leaves default bits
      // standing in the field.
      EXPECT_EQ(c.set(0) & c.fieldMask, 0u) << c.setter;
      EXPECT_EQ(c.set(0) & ~c.fieldMask, c.defaultWord & ~c.fieldMask) << c.setter;
   }
   EXPECT_EQ(Opcode7Command().setBits36To39(0xA).getBits36To39(), 0xAu);
   // The opcode sits above bit 57: the top byte 0x2C shifted right by 2 gives 11.
   EXPECT_EQ(opcodeOf(Opcode11Command::kDefaultWord), 11u);
}

TEST(CommandWordsDeathTest, ARegisterAddressAbove16BitsHalts)
{
   // 65536 is the first value that needs a 17th bit; masking it would silently select register 0.
   // The statement runs in a child process, so the halt does not end the test run.
   EXPECT_DEATH((void)PostRegReadCommand().setRegAddress(65536),
                "ASSERT\\(value <= 65535\\)");
}

}  // namespace
