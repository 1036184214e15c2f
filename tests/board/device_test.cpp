// The board device on the simulated board: interfaces, properties, start and reset levels.
#include <string>
#include <vector>

#include <qvsim/registry.h>

#include "board_fixture.h"

#include <qv5917_driver/QuelvarServices.h>

namespace board
{
namespace
{

// The board sits in slot 17 of its chassis, so its geographic address is seen to be read.
constexpr uint32_t kGeographicAddress = 17;

// Only the geographic address differs from the default configuration, so expectations such as the
// serial number rest on the simulated board's default flash.
class DeviceTest : public BoardTest
{
   qvsim::board::BoardConfig boardConfig() const override
   {
      qvsim::board::BoardConfig config;
      config.geographicAddress = kGeographicAddress;
      return config;
   }
};

TEST_F(DeviceTest, StartsWithBothInterfacesAndReachesTheHighestLevel)
{
   const auto interfaces = qvsim::registeredInterfaces(loader_->deviceHandle(deviceId_));
   ASSERT_EQ(interfaces.size(), 2u);
   EXPECT_EQ(interfaces[0].name, "smu_qv5917");
   // The 17 here is kGeographicAddress written out as text, so changing the constant means
   // changing this string too.
   EXPECT_EQ(interfaces[1].name, "nPXICOOLING_17_2_pxiCooling");
   const qvsim::SessionId session = open();
   EXPECT_EQ(setupLevel(session), 15u);
}

TEST_F(DeviceTest, PublishesTheFourBoardPropertiesOnce)
{
   void* const handle = loader_->deviceHandle(deviceId_);
   const auto serial = qvsim::findProperty(handle, "serialNumber");
   const auto model = qvsim::findProperty(handle, "modelName");
   const auto manufacturer = qvsim::findProperty(handle, "manufacturerName");
   const auto address = qvsim::findProperty(handle, "pxiGeographicAddress");
   // The lookups are dereferenced below, so a missing property has to end the test here.
   ASSERT_TRUE(serial && model && manufacturer && address);
   // The "Manufacturing" map's boardSerialNumber of the default flash, in hexadecimal.
   EXPECT_EQ(serial->asText(), "1234567");
   ASSERT_NE(device_->getHelper(), nullptr);
   EXPECT_EQ(model->asText(),
             device_->getHelper()->service<const tavik_caps::Caps>()->modelName);
   EXPECT_FALSE(model->asText().empty());
   EXPECT_EQ(manufacturer->asText(), "Vellacor");
   // The width is checked apart from the value, since asU32 alone would not show that exactly 4
   // bytes were published.
   EXPECT_EQ(address->value.size(), 4u);
   EXPECT_EQ(address->asU32(), kGeographicAddress);
   // In registration order, after the PCI properties.
   std::vector<std::string> boardNames;
   for (const auto& property : qvsim::registeredProperties(handle))
   {
      // Entries of other scopes are skipped, so they cannot disturb the order check below.
      if (property.scope == 0)
      {
         boardNames.push_back(property.name);
      }
   }
   // Comparing the whole vector catches a missing, extra, repeated or reordered name at once.
   EXPECT_EQ(boardNames, (std::vector<std::string>{"serialNumber", "modelName", "manufacturerName",
                                                   "pxiGeographicAddress"}));
   // A reset publishes nothing again.
   const size_t count = qvsim::registeredProperties(handle).size();
   ASSERT_EQ(reset(open(), 15), 0);
   EXPECT_EQ(qvsim::registeredProperties(handle).size(), count);
}

// The cases run on one device in turn, so each refused reset starts from the state the previous
// one left, and the last reset shows that the device recovers from them.
TEST_F(DeviceTest, ResetParametersAreCheckedBeforeTheHelperIsBuilt)
{
   using qv5917_driver::CustomResetParameters;
   struct Case
   {
      const char* what;
      CustomResetParameters parameters;
      int32_t expected;
   };
   // Each block starts as all zeros, so the fields a case sets are the only ones that can cause
   // its refusal.
   auto block = [](auto change)
   {
      CustomResetParameters parameters = {};
      change(parameters);
      return parameters;
   };
   // 64 << 20 is 67,108,864, so this is 67,108,865.
   const uint64_t kTooLarge = (64ull << 20) + 1;
   // The last case expects a different status: 1 << 32 cut to 32 bits is 0, which would pass for
   // no subroutines at all.
   const Case cases[] = {
       {"errors to disable without address", block([](auto& p) { p.errorsToDisableCount = 1; }),
        kInvalidParameter},
       {"non-isolated image too large",
        block(
            [&](auto& p)
            {
               p.customNonIsolatedFpgaImage = 0x10000;
               p.customNonIsolatedFpgaImageSize = kTooLarge;
            }),
        kInvalidParameter},
       {"isolated image too large",
        block(
            [&](auto& p)
            {
               p.customIsolatedFpgaImage = 0x10000;
               // The largest 64-bit value also catches wrapping sums: added to the address 0x10000
               // it gives 0xFFFF, which looks small.
               p.customIsolatedFpgaImageSize = ~0ull;
            }),
        kInvalidParameter},
       {"subroutine package too large",
        block([&](auto& p) { p.customSubroutineDataWordCount = (8ull << 20) + 1; }),
        kInvalidParameter},
       {"subroutine tables too large",
        block(
            [&](auto& p)
            {
               const uint64_t word = 0x1D8FFF0300000000;
               // The data word and both tables are really placed in user memory, which leaves the
               // count of 16,777,217 as the value out of line.
               p.customSubroutineData = place(&word, sizeof(word));
               p.customSubroutineDataWordCount = 1;
               p.customSubroutineIds = placeZeros(4);
               p.customSubroutineAddresses = placeZeros(4);
               p.customSubroutineCount = (16ull << 20) + 1;
            }),
        kInvalidParameter},
       {"subroutine count beyond 32 bits",
        block([](auto& p) { p.customSubroutineCount = 1ull << 32; }), kUnexpectedValue},
   };
   for (const Case& c : cases)
   {
      SCOPED_TRACE(c.what);
      EXPECT_EQ(reset(open(), 15, &c.parameters), c.expected);
      EXPECT_EQ(device_->getHelper(), nullptr);
      // The refusal outlasts the reset call: a session opened afterwards finds level 0, and an
      // unrelated call answers with the same error.
      const qvsim::SessionId session = open();
      EXPECT_EQ(setupLevel(session), 0u);
      EXPECT_EQ(call(session, "arm_getNumberOfRegistrations").status, c.expected);
   }
   // A block of zeros is the same as none.
   const CustomResetParameters zeros = {};
   EXPECT_EQ(reset(open(), 15, &zeros), 0);
   EXPECT_EQ(setupLevel(open()), 15u);
}

}  // namespace
}  // namespace board
