// Gate sentry that admits a call only when set-up reached the level the call needs. Below that
// level it reports the status that stopped set-up: kStatusSetupLevelReached when a reset asked for
// a lower level, or the error of the set-up task that failed.
#pragma once

#include <qvsdbg/qvsdbg.h>

#include <dravk_Utilities/ioGate/IOGateSentryInterface.h>
#include <dravk_Utilities/setup/SetupTracker.h>

namespace dravk
{

template <class tLevel>
class SetupLevelIOGateSentry : public IOGateSentryInterface
{
public:
   typedef typename tLevel::type tLevelType;

   SetupLevelIOGateSentry(const SetupTracker<tLevel>& setupTracker, tLevelType requiredSetupLevel)
       : setupTrackerRef(setupTracker), requiredSetupLevel(requiredSetupLevel)
   {
   }
   ~SetupLevelIOGateSentry() override {}

   void onEnterIOGate(nQVBRALS100::tStatus& status) override
   {
      QV_RETURN_IF_FATAL(status);
      if (static_cast<int32_t>(setupTrackerRef.getCurrentSetupLevel()) >=
          static_cast<int32_t>(requiredSetupLevel))
      {
         return;
      }
      QVSDBG_ASSERT_MSG(setupTrackerRef.isFatal(),
                        " Failed - Expected setupTrackerRef to be fatal if requiredSetupLevel is "
                        "not met.");
      status.merge(setupTrackerRef.getStatus());
   }

private:
   const SetupTracker<tLevel>& setupTrackerRef;
   tLevelType requiredSetupLevel;
};

}  // namespace dravk
