// The isolated controllers against the simulated board: the non-isolated fixture with the
// isolated FPGA map over its mailbox accessor, and the mailbox's transfers as the board saw
// them.
#pragma once

#include <optional>
#include <vector>

#include <board/iso_measure.h>
#include <qv5917_regMaps/QuelvarIsoFpgaRegMap.h>

#include "niso_fixture.h"

namespace simboard_test
{

struct Transfer
{
   bool write;
   uint16_t address;
   uint32_t value;

   bool operator==(const Transfer& other) const
   {
      return write == other.write && address == other.address && value == other.value;
   }
};

inline void PrintTo(const Transfer& t, std::ostream* os)
{
   *os << (t.write ? "W" : "R") << "@0x" << std::hex << t.address << "=0x" << t.value << std::dec;
}

inline Transfer w(uint16_t address, uint32_t value)
{
   return {true, address, value};
}

class IsoControllersTest : public NisoBoardTest
{
protected:
   void SetUp() override
   {
      NisoBoardTest::SetUp();
      tStatus status;
      isoMap.emplace(&*mailbox, status, 0u, 0u, 0xFFFFFFFFu);
      ASSERT_TRUE(status.isSuccess());
      measure = &niso->isolatedMeasure();
      niso->mailbox().clearTransactions();
   }

   void TearDown() override
   {
      isoMap.reset();
      NisoBoardTest::TearDown();
   }

   // The mailbox's transfers since the last call.
   std::vector<Transfer> transfers()
   {
      std::vector<Transfer> out;
      for (const qvsim::board::MailboxTransaction& t : niso->mailbox().transactions())
      {
         out.push_back({t.write, t.address, t.value});
      }
      niso->mailbox().clearTransactions();
      return out;
   }

   // The writes among them.
   std::vector<Transfer> writes()
   {
      std::vector<Transfer> out;
      for (const Transfer& t : transfers())
      {
         if (t.write)
         {
            out.push_back(t);
         }
      }
      return out;
   }

   // How many transfers of one kind reached an address.
   static size_t count(const std::vector<Transfer>& log, bool write, uint16_t address)
   {
      size_t n = 0;
      for (const Transfer& t : log)
      {
         n += (t.write == write && t.address == address) ? 1 : 0;
      }
      return n;
   }

   std::optional<qv5917_regmaps::tQuelvarIsoFpgaRegMap> isoMap;
   qvsim::board::IsolatedMeasure* measure = nullptr;
};

}  // namespace simboard_test
