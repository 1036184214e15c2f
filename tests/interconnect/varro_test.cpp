// The trigger-line interconnect driver over an in-memory register block: attach and its
// identification check, the information query, connections and releases, the line-mask decode,
// the owner bit, the driven-line reservation, and argument checks that answer a status and
// touch nothing.

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include <varroddk/Varro.h>

namespace
{

using nQVBRALS100::tStatus;
using varroddk::Varro;
using varroddk::VarroIsoPort;

// Lets the driver work on plain memory, so a test can set a register before a call and look at it
// afterwards. The fixture writes the identification word, attaches the port at an offset inside
// the array and takes the interconnect object from it; calls on the port and on that object then
// change the same words. Where a refusal must leave no trace, the whole array is compared with a
// copy made before the call. The owner bit and the reservation outlast the call that sets them, so
// the order of steps within a test matters.
constexpr int64_t kNotAvailable = -700000;
constexpr int64_t kWrongIdentification = -700001;
constexpr int64_t kAlreadyReserved = -700020;
constexpr int64_t kInvalidArgument = -52005;
// Not zero, so a register address computed without the block's offset would miss the words that
// the tests look at.
constexpr uint64_t kOffset = 0x40000;

class VarroTest : public ::testing::Test
{
protected:
   void SetUp() override
   {
      bar.assign((kOffset + Varro::kBlockSize) / 4, 0);
      // Has to be in place before attach, which checks it and refuses a block with another value.
      word(Varro::kIdentificationRegister) = Varro::kIdentification;
      word(Varro::kVersionRegister) = 0x00030002;
      tStatus status;
      port.attach(barBase(), kOffset, status);
      ASSERT_EQ(status.getCode(), 0);
      varro = port.interconnect();
      ASSERT_NE(varro, nullptr);
   }

   volatile uint8_t* barBase() { return reinterpret_cast<volatile uint8_t*>(bar.data()); }
   uint32_t& word(uint32_t blockOffset) { return bar[(kOffset + blockOffset) / 4]; }
   uint32_t& line(int32_t bank, uint32_t index, uint32_t reg)
   {
      return word(Varro::lineOffset(bank, index) + reg);
   }

   std::vector<uint32_t> bar;
   VarroIsoPort port;
   Varro* varro = nullptr;
};

TEST_F(VarroTest, AttachChecksTheIdentificationAndDetachedCallsAreRefused)
{
   // r0 and r1 start at 1, so the zeros expected below must have been written by the call.
   uint32_t version = 0, r0 = 1, r1 = 1, size = 0;
   tStatus status;
   port.getInformation(version, r0, r1, size, status);
   EXPECT_EQ(status.getCode(), 0);
   EXPECT_EQ(version, 0x00030002u);
   EXPECT_EQ(r0, 0u);
   EXPECT_EQ(r1, 0u);
   EXPECT_EQ(size, 0x31C000u);

   VarroIsoPort other;
   tStatus wrong;
   // Shifted by one word, the check meets a different value and attach fails; the port must then
   // refuse calls as a detached one does.
   other.attach(barBase(), kOffset + 4, wrong);
   EXPECT_EQ(wrong.getCode(), kWrongIdentification);
   EXPECT_FALSE(other.isAttached());
   EXPECT_EQ(other.interconnect(), nullptr);
   tStatus detached;
   other.getInformation(version, r0, r1, size, detached);
   EXPECT_EQ(detached.getCode(), kNotAvailable);
   tStatus mask;
   other.applyLineMask(1, mask);
   EXPECT_EQ(mask.getCode(), kNotAvailable);
   port.detach();
   EXPECT_EQ(port.interconnect(), nullptr);
}

TEST_F(VarroTest, ConnectionsAndTheLineMaskDecode)
{
   struct Case
   {
      const char* what;
      int32_t from;
      int32_t to;
      uint32_t source;  // the destination line's source word
   } connections[] = {
       {"bank 1 to bank 2", 1, 2, 0x10700000},
       {"bank 2 to bank 1", 2, 1, 0x10700000},
       {"bank 0 to bank 2", 0, 2, 0x10600000},
       {"bank 1 to bank 0", 1, 0, 0x10600000},
   };
   for (const Case& c : connections)
   {
      SCOPED_TRACE(c.what);
      // An earlier case may have left a 1 here, so both words are zeroed to show that this connect
      // writes them.
      line(c.from, 3, Varro::kLineReset) = 0;
      line(c.to, 3, Varro::kLineReset) = 0;
      tStatus status;
      varro->connect(c.from, c.to, 3, status);
      EXPECT_EQ(status.getCode(), 0);
      EXPECT_EQ(line(c.from, 3, Varro::kLineReset), 1u);
      EXPECT_EQ(line(c.to, 3, Varro::kLineReset), 1u);
      EXPECT_EQ(line(c.to, 3, Varro::kLineMode), 0x4204u);
      EXPECT_EQ(line(c.to, 3, Varro::kLineSource), c.source);
   }

   // Line 0: 1 (bank 1 drives bank 2), line 1: 2 (bank 2 drives bank 1), line 2: 3 (released
   // in both), line 9: 1, the others 0 (untouched).
   const uint32_t mask = 1u | (2u << 2) | (3u << 4) | (1u << 18);
   tStatus status;
   port.applyLineMask(mask, status);
   EXPECT_EQ(status.getCode(), 0);
   struct Expect
   {
      uint32_t index;
      // The driving end of a line holds the same two words as a released line, 0x4101 and
      // 0x10000000; the receiving end gets 0x4204 and a source word. Zeros mean that the line was
      // never written.
      uint32_t mode1, source1, mode2, source2;
   } expected[] = {
       {0, 0x4101, 0x10000000, 0x4204, 0x10700000},
       {1, 0x4204, 0x10700000, 0x4101, 0x10000000},
       {2, 0x4101, 0x10000000, 0x4101, 0x10000000},
       {4, 0, 0, 0, 0},
       {9, 0x4101, 0x10000000, 0x4204, 0x10700000},
   };
   for (const Expect& e : expected)
   {
      SCOPED_TRACE(e.index);
      EXPECT_EQ(line(1, e.index, Varro::kLineMode), e.mode1);
      EXPECT_EQ(line(1, e.index, Varro::kLineSource), e.source1);
      EXPECT_EQ(line(2, e.index, Varro::kLineMode), e.mode2);
      EXPECT_EQ(line(2, e.index, Varro::kLineSource), e.source2);
   }

   // The owner bit refuses the mask and changes nothing.
   varro->setOwner(1, status);
   EXPECT_EQ(word(Varro::kControlRegister), 4u);
   const std::vector<uint32_t> before = bar;
   port.applyLineMask(1u << 10, status);
   EXPECT_EQ(status.getCode(), kNotAvailable);
   EXPECT_EQ(bar, before);
   tStatus owner;
   varro->setOwner(0, owner);
   EXPECT_EQ(word(Varro::kControlRegister), 0u);
}

TEST_F(VarroTest, DrivenLineReservationAddsUserTenOnceAndReleasesIt)
{
   tStatus status;
   varro->reserveDrivenLine(0, 4, 2, 7, status);
   ASSERT_EQ(status.getCode(), 0);
   EXPECT_EQ(line(0, 4, Varro::kLineUserEnable), 2u);
   EXPECT_EQ(line(0, 4, Varro::kLineUserMask), 1u << 10);
   EXPECT_EQ(line(2, 7, Varro::kLineSource), 0x10000400u);
   EXPECT_EQ(line(2, 7, Varro::kLineDriveState), 2u);
   EXPECT_EQ(line(2, 7, Varro::kLineMode), 0x4204u);

   tStatus twice;
   // Only one reservation can be held at a time, even for other lines, and the refused one leaves
   // its destination line unwritten.
   varro->reserveDrivenLine(1, 1, 2, 2, twice);
   EXPECT_EQ(twice.getCode(), kAlreadyReserved);
   EXPECT_EQ(line(2, 2, Varro::kLineMode), 0u);

   // Another user on the source line keeps it enabled when the reservation goes.
   varro->addUser(0, 4, 3, status);
   // The source line's mask now has bits 3 and 10. The release takes out bit 10 alone, and the
   // enable word falls from 2 to 1 only when user 3 is removed as well.
   varro->releaseReservation(status);
   EXPECT_EQ(line(2, 7, Varro::kLineMode), 0x0101u);
   EXPECT_EQ(line(2, 7, Varro::kLineSource), 0x10000000u);
   EXPECT_EQ(line(0, 4, Varro::kLineUserMask), 1u << 3);
   EXPECT_EQ(line(0, 4, Varro::kLineUserEnable), 2u);
   varro->removeUser(0, 4, 3, status);
   EXPECT_EQ(line(0, 4, Varro::kLineUserEnable), 1u);
   EXPECT_EQ(line(0, 4, Varro::kLineDriveState), 1u);
   EXPECT_EQ(status.getCode(), 0);
   varro->reserveDrivenLine(1, 1, 2, 2, status);
   EXPECT_EQ(status.getCode(), 0);
}

// Every argument check answers kInvalidArgument and leaves the block as it was.
TEST_F(VarroTest, ArgumentsOutOfRangeAnswerAStatusAndTouchNothing)
{
   struct Case
   {
      const char* what;
      // The lambdas capture nothing, so they convert to a plain function pointer and get the
      // driver as an argument.
      void (*call)(Varro&, tStatus&);
   } cases[] = {
       {"line 10", [](Varro& v, tStatus& s) { v.connect(1, 2, 10, s); }},
       {"source bank 3", [](Varro& v, tStatus& s) { v.connect(3, 2, 0, s); }},
       {"destination bank 3", [](Varro& v, tStatus& s) { v.connect(1, 3, 0, s); }},
       {"negative bank", [](Varro& v, tStatus& s) { v.connect(-1, 2, 0, s); }},
       {"a bank to itself", [](Varro& v, tStatus& s) { v.connect(2, 2, 0, s); }},
       {"release of line 10", [](Varro& v, tStatus& s) { v.release(0, 10, s); }},
       {"owner 2", [](Varro& v, tStatus& s) { v.setOwner(2, s); }},
       {"reservation into bank 3", [](Varro& v, tStatus& s) { v.reserveDrivenLine(0, 0, 3, 0, s); }},
       {"reservation from line 12", [](Varro& v, tStatus& s) { v.reserveDrivenLine(0, 12, 1, 0, s); }},
       {"user 24", [](Varro& v, tStatus& s) { v.addUser(0, 0, 24, s); }},
       {"drive for user 32", [](Varro& v, tStatus& s) { v.driveForUser(0, 0, 32, s); }},
       {"remove user of bank 7", [](Varro& v, tStatus& s) { v.removeUser(7, 0, 1, s); }},
       {"reset of line 99", [](Varro& v, tStatus& s) { v.resetLine(0, 99, s); }},
       {"idle of bank 5", [](Varro& v, tStatus& s) { v.idleLine(5, 0, s); }},
   };
   // One copy serves the whole loop, since no case may change a word.
   const std::vector<uint32_t> before = bar;
   for (const Case& c : cases)
   {
      SCOPED_TRACE(c.what);
      tStatus status;
      c.call(*varro, status);
      EXPECT_EQ(status.getCode(), kInvalidArgument);
      EXPECT_EQ(bar, before);
   }
   EXPECT_FALSE(varro->getReservation().reserved);
}

TEST(VarroAssertionTest, ReportTextsByCategory)
{
   struct Case
   {
      const char* category;
      const char* text;
   } cases[] = {
       {"default", "ASSERTION FAILED: line out of range"},
       {"warning", "ASSERTION WARNING: line out of range"},
       {"routing", "ASSERTION FAILED (routing): line out of range"},
   };
   for (const Case& c : cases)
   {
      char buffer[64];
      // The categories default and warning choose the wording; another name, such as routing, is
      // added in parentheses. The result is the text's length without the terminator.
      EXPECT_EQ(varroddk::formatAssertion(c.category, "line out of range", buffer, sizeof buffer),
                std::strlen(c.text));
      EXPECT_STREQ(buffer, c.text);
   }
   char small[8];
   // The result is the full length, 9 + 1 + 7 + 1 + 1 = 19, although the buffer of 8 takes only 7
   // characters and the terminator. A result not below the buffer size therefore tells the caller
   // that the text was cut.
   EXPECT_EQ(varroddk::formatAssertion("default", "x", small, sizeof small), 19u);
   EXPECT_STREQ(small, "ASSERTI");
}

}  // namespace
