// The kernel layer's ioctl block copies after the mapping they copy within changed, and while
// other threads change the space: a copy sees every change made before it, and never touches
// memory a change has freed.
#include <qvoxm/usermem.h>
#include <qvsim/usermem.h>

#include <atomic>
#include <cstring>
#include <thread>

#include "kal_fixture.h"

namespace
{

constexpr uint64_t kPage = 4096;
using Access = qvsim::UserSpace::Access;

class UserCopyTest : public KalTest
{
protected:
   qvsim::UserSpace space;
   qvsim::UserSpace::Scope scope{&space};

   int32_t in(uint64_t address, uint32_t* value)
   {
      return nQVOXM100_replicateInboundIOControlBuffer(value, address, sizeof *value);
   }
   int32_t out(uint64_t address, uint32_t value)
   {
      return nQVOXM100_replicateOutboundIOControlBuffer(address, &value, sizeof value);
   }
};

// Each change follows copies both ways within the mapping (which the next copies may take
// without a lookup); the copies after it answer as the changed space says.
TEST_F(UserCopyTest, CopiesAfterAChangeOfTheirMappingAnswerAsTheChangedSpace)
{
   struct Case
   {
      const char* name;
      void (*change)(qvsim::UserSpace& space, uint64_t address);
      bool inboundOk;
      bool outboundOk;
   };
   const Case cases[] = {
       {"made read-only", [](qvsim::UserSpace& s, uint64_t a) { s.protect(a, Access::ReadOnly); },
        true, false},
       {"made inaccessible", [](qvsim::UserSpace& s, uint64_t a) { s.protect(a, Access::None); },
        false, false},
       {"unmapped", [](qvsim::UserSpace& s, uint64_t a) { s.unmap(a); }, false, false},
       {"another mapping made", [](qvsim::UserSpace& s, uint64_t) { s.map(kPage); }, true, true},
   };
   for (const Case& c : cases)
   {
      SCOPED_TRACE(c.name);
      const uint64_t address = space.map(2 * kPage);
      space.put<uint32_t>(address + kPage, 0x5A5A5A5Au);
      uint32_t value = 0;
      ASSERT_EQ(out(address, 0x11111111u), 0);
      ASSERT_EQ(in(address + kPage, &value), 0);
      ASSERT_EQ(value, 0x5A5A5A5Au);
      c.change(space, address);
      value = 0;
      EXPECT_EQ(in(address + kPage, &value), c.inboundOk ? 0 : qvsim::kStatusBadAddress);
      EXPECT_EQ(value, c.inboundOk ? 0x5A5A5A5Au : 0u);
      EXPECT_EQ(out(address, 0x22222222u), c.outboundOk ? 0 : qvsim::kStatusBadAddress);
      if (c.outboundOk)
      {
         EXPECT_EQ(space.get<uint32_t>(address), 0x22222222u);
      }
   }
}

// One thread copies within a mapping that another thread maps, fills and unmaps over and over;
// each copy answers the bytes of a live mapping or a bad address, and the sanitizers see no
// access to freed memory.
TEST_F(UserCopyTest, CopiesRacingUnmapsNeverReachFreedMemory)
{
   constexpr int kRounds = 2000;
   const uint64_t stable = space.map(kPage);
   space.put<uint32_t>(stable, 0xC0FFEEu);
   std::atomic<uint64_t> current{0};
   std::atomic<bool> done{false};
   std::thread copier(
       [&]
       {
          qvsim::UserSpace::Scope copierScope(&space);
          while (!done.load())
          {
             uint32_t value = 0;
             EXPECT_EQ(in(stable, &value), 0);
             EXPECT_EQ(value, 0xC0FFEEu);
             const uint64_t address = current.load();
             if (address == 0)
             {
                continue;
             }
             value = 0;
             const int32_t status = in(address, &value);
             EXPECT_TRUE(status == qvsim::kStatusBadAddress || (status == 0 && value == 0x77u))
                 << status << " " << value;
             const int32_t written = out(address + 4, 0x99u);
             EXPECT_TRUE(written == 0 || written == qvsim::kStatusBadAddress);
          }
       });
   for (int round = 0; round < kRounds; ++round)
   {
      const uint64_t address = space.map(kPage);
      space.put<uint32_t>(address, 0x77u);
      current.store(address);
      std::this_thread::yield();
      space.unmap(address);
   }
   done.store(true);
   copier.join();
}

}  // namespace
