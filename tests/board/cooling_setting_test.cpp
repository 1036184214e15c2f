// The cooling-mode setting on its own: what reaches the listener, and what a failing listener
// leaves behind.
#include <vector>

#include <gtest/gtest.h>

#include <qv5917_driver/controllers/CoolingModeSetting.h>

#include "qvtest.h"

namespace board
{
namespace
{

using nQVBRALS100::tStatus;
using qv5917_driver::CoolingModeSetting;
using qv5917_driver::CoolingModeState;

class RecordingListener : public qv5917_driver::CoolingModeListenerInterface
{
public:
   void applyCoolingMode(uint8_t coolingMode, tStatus& status) override
   {
      applied.push_back(coolingMode);
      if (failWith != 0)
      {
         QV_SET_STATUS(status, failWith);
      }
   }
   std::vector<uint8_t> applied;
   int64_t failWith = 0;
};

class CoolingSettingTest : public qvtest::KernelHeapTest
{
};

TEST_F(CoolingSettingTest, AppliesChangesOnlyAndKeepsAnOverride)
{
   CoolingModeState state = {qv5917_driver::kInitialCoolingMode, 0};
   RecordingListener listener;
   tStatus status;
   CoolingModeSetting setting(0x01000020, &listener, &state, status);
   ASSERT_EQ(status.getCode(), 0);
   EXPECT_EQ(setting.getRequestedCoolingMode(), 0x01000020u);
   EXPECT_EQ(setting.getCoolingMode(), 16u);

   setting.setCoolingMode(5, 2, status);
   EXPECT_EQ(state.coolingMode, 5u);
   EXPECT_EQ(state.coolingModeSource, 2u);
   setting.setCoolingMode(5, 1, status);  // same value: only the source changes
   EXPECT_EQ(state.coolingModeSource, 1u);
   setting.setCoolingMode(7, 2, status);  // plain set under an override: ignored
   EXPECT_EQ(status.getCode(), 0);
   EXPECT_EQ(setting.getCoolingMode(), 5u);
   EXPECT_EQ(listener.applied, (std::vector<uint8_t>{5}));

   listener.failWith = -1074100000;
   setting.setCoolingMode(9, 1, status);  // the listener fails: nothing stored
   EXPECT_EQ(status.getCode(), -1074100000);
   EXPECT_EQ(state.coolingMode, 5u);
   EXPECT_EQ(state.coolingModeSource, 1u);
   setting.setCoolingMode(3, 1, status);  // an error already in the status: nothing at all
   EXPECT_EQ(listener.applied, (std::vector<uint8_t>{5, 9}));
   EXPECT_EQ(state.coolingMode, 5u);
}

}  // namespace
}  // namespace board
