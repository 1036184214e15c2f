// The isolated side reached by name from user mode: the driver loaded, the board added and set
// up (level 9 included), a session opened, and each name of level 9 addressed through the
// ioctl road, with the mailbox transactions each call made on the board and the value that
// came back.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <board/iso_fpga.h>

#include <qv5917_driver/setupTeardownTask/IsolatedObjects.h>

#include "whole_road_fixture.h"

namespace
{

namespace calls = qv5917_driver::calls;
using qvsim::board::MailboxTransaction;

const std::string kIsoFpga = "QuelvarIsoFpgaRegMap_Ver4.6.0f106";
const std::string kChannel =
    "QuelvarIsoFpgaRegMap_QuelvarIsoChannel_QuelvarIsoChannelRegmap_Ver4.6.0f106";
const std::string kDesired =
    "QuelvarIsoFpgaRegMap_QuelvarIsoChannelDesiredState_QuelvarStateRegmap_Ver4.6.0f106";
const std::string kActual =
    "QuelvarIsoFpgaRegMap_QuelvarIsoChannelActualState_QuelvarStateRegmap_Ver4.6.0f106";

struct Transfer
{
   bool write;
   uint16_t address;
   uint32_t value;
};

class IsoWholeRoadTest : public simboard_test::WholeRoadTest
{
protected:
   qvsim::board::Mailbox& mailbox() { return board->nonIsolatedFpga().mailbox(); }

   // The completed mailbox transactions since the log was last cleared.
   std::vector<Transfer> transfers()
   {
      std::vector<Transfer> out;
      for (const MailboxTransaction& t : mailbox().transactions())
      {
         EXPECT_TRUE(t.completed);
         out.push_back({t.write, t.address, t.value});
      }
      mailbox().clearTransactions();
      return out;
   }

   static void expectTransfers(const std::vector<Transfer>& actual,
                               const std::vector<Transfer>& expected)
   {
      ASSERT_EQ(actual.size(), expected.size());
      for (size_t i = 0; i < actual.size(); ++i)
      {
         EXPECT_EQ(actual[i].write, expected[i].write) << i;
         EXPECT_EQ(actual[i].address, expected[i].address) << i;
         EXPECT_EQ(actual[i].value, expected[i].value) << i;
      }
   }

   int32_t flushRegMap(const std::string& name)
   {
      calls::arm_flushRegMap_In in{};
      in.nameAddress = loader->userSpace().place(name.data(), name.size());
      in.nameSize = name.size();
      in.force = 1;
      const auto out = call<calls::arm_flushRegMap_Out>(calls::kCode_arm_flushRegMap, in);
      loader->userSpace().unmap(in.nameAddress);
      return out.status;
   }
};

TEST_F(IsoWholeRoadTest, TheDesignsAreTheOnesTheDriverExpects)
{
   EXPECT_EQ(qvsim::board::kIsolatedFpgaSignature, qv5917_driver::kIsolatedFpgaSignature);
}

// One read by name of each map: exactly one mailbox read of the register's isolated word.
TEST_F(IsoWholeRoadTest, ReadsByNameAreOneMailboxReadEach)
{
   struct Case
   {
      const std::string& name;
      uint32_t registerId;
      uint16_t address;
      uint32_t value;
   } cases[] = {
       {kIsoFpga, 0x80271A89u, 0x0, qvsim::board::kIsolatedFpgaSignature},
       {kIsoFpga, 0x805D382Eu, 0x3, 0x13572468},
       {kIsoFpga, 0xC0449C37u, 0x5A, 0x3},  // a GPIO action alias
       {kDesired, 0x80D6F78Au, 0x1800, 0x2},
       {kDesired, 0x00D38D52u, 0x1921, 0x155555},  // the field of word 0x121
       {kActual, 0x80D6F78Au, 0x1C00, 0x1},
       {kActual, 0x80C08D2Du, 0x1CB8, 0x10000000},
   };
   for (const Case& c : cases)
   {
      SCOPED_TRACE(c.name + " " + std::to_string(c.address));
      if (c.address != 0)
      {
         mailbox().setIsolatedValue(c.address, c.value);
      }
      transfers();
      const calls::arm_read_Out out = armRead(c.name, c.registerId);
      EXPECT_EQ(out.status, 0);
      EXPECT_EQ(out.value, c.value);
      expectTransfers(transfers(), {{false, c.address, c.value}});
   }
   // A write-only register of a bank is not read back; an ID of a member is not the owner's.
   EXPECT_EQ(armRead(kDesired, 0x80E226ECu).status, -52005);
   EXPECT_EQ(armRead(kIsoFpga, 0x80D6F78Au).status, -52005);
   EXPECT_TRUE(transfers().empty());
}

// Writes by name: one mailbox write each, with what the soft copy keeps afterwards.
TEST_F(IsoWholeRoadTest, WritesByNameAreOneMailboxWriteEach)
{
   struct Case
   {
      const std::string& name;
      uint32_t id;
      uint32_t value;
      uint16_t address;
      uint32_t written;
   } cases[] = {
       {kDesired, 0x005A149Au, 2, 0x1880, 2},                 // ControlMode #0
       {kActual, 0x1E3F7333u, 3, 0x1CEE, 0xC0000000u},        // FilterOrder #0
       {kIsoFpga, 0x028B9D83u, 5, 0x40, 0x00050000},          // OccurrenceMuxPosition #0
       {kIsoFpga, 0x00EC09B9u, 7, 0x8, 0x1},                  // the error manager's enable
       {kIsoFpga, 0x804C6D23u, 0xFEDCBA98u, 0x633, 0xFEDCBA98u},
   };
   for (const Case& c : cases)
   {
      SCOPED_TRACE(c.name + " " + std::to_string(c.address));
      transfers();
      EXPECT_EQ(armWrite(c.name, c.id, c.value), 0);
      expectTransfers(transfers(), {{true, c.address, c.written}});
      EXPECT_EQ(mailbox().isolatedWritten(c.address), c.written);
   }
   // The signature is read-only: a write is refused without a transaction.
   EXPECT_EQ(armWrite(kIsoFpga, 0x80271A89u, 1), -52005);
   EXPECT_TRUE(transfers().empty());
}

// A forced whole-map flush by name: the 135 own writes in record order, then the channel's 239,
// then both banks.
TEST_F(IsoWholeRoadTest, AForcedFlushByNameWritesOwnRegistersThenBothBanks)
{
   transfers();
   EXPECT_EQ(flushRegMap(kIsoFpga), 0);
   const std::vector<Transfer> all = transfers();
   ASSERT_EQ(all.size(), 135u + 239u + 2u * 203u);
   const uint16_t first[] = {0x3, 0x4, 0x6, 0x8, 0x20, 0x21, 0x22, 0x40, 0x40, 0x41, 0x5C, 0x99, 0x99};
   for (size_t i = 0; i < sizeof(first) / sizeof(first[0]); ++i)
   {
      EXPECT_EQ(all[i].address, first[i]) << i;
      EXPECT_TRUE(all[i].write);
   }
   EXPECT_EQ(all[15].address, 0xB2);
   EXPECT_EQ(all[15].value, 0xCCu);  // its start value
   EXPECT_EQ(all[133].address, 0x204);
   EXPECT_EQ(all[134].address, 0x208);
   for (size_t i = 135; i < 135 + 239; ++i)
   {
      EXPECT_TRUE(all[i].address >= 0x1000 && all[i].address < 0x15C0) << i;
   }
   EXPECT_EQ(all[135 + 239].address, 0x1800);
   EXPECT_EQ(all[135 + 239 + 203].address, 0x1C00);
   EXPECT_EQ(all.back().address, 0x1D28);
   // The banks' own flush: the same 203 words of one bank.
   EXPECT_EQ(flushRegMap(kDesired), 0);
   const std::vector<Transfer> desired = transfers();
   ASSERT_EQ(desired.size(), 203u);
   EXPECT_EQ(desired[0].address, 0x1800);
   EXPECT_EQ(desired.back().address, 0x1928);
}

// The raw window onto the isolated FPGA: one mailbox read per 32-bit word, the byte offset
// passed on as the word address; any other size is refused without a transaction.
TEST_F(IsoWholeRoadTest, TheIsolatedWindowReadsWordsByName)
{
   const std::string name = "IsoFpgaWindow";
   const uint64_t nameAddress = loader->userSpace().place(name.data(), name.size());
   const uint64_t buffer = loader->userSpace().map(8);
   for (uint64_t offset : {0x0ull, 0x130ull})
   {
      transfers();
      const auto out = call<calls::deviceWindow_read_Out>(
          calls::kCode_deviceWindow_read,
          calls::deviceWindow_read_In{nameAddress, name.size(), offset, 4, buffer, 0});
      EXPECT_EQ(out.status, 0);
      uint32_t word = 0;
      loader->userSpace().read(buffer, &word, sizeof word);
      EXPECT_EQ(word, qvsim::board::kIsolatedFpgaSignature);
      expectTransfers(transfers(), {{false, static_cast<uint16_t>(offset), word}});
   }
   const auto pair = call<calls::deviceWindow_read_Out>(
       calls::kCode_deviceWindow_read,
       calls::deviceWindow_read_In{nameAddress, name.size(), 0x130, 8, buffer, 0});
   EXPECT_EQ(pair.status, -52005);
   EXPECT_TRUE(transfers().empty());
}

}  // namespace
