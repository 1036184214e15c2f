// A fixed-capacity chain of up to 64 checkers sharing one status: the first problem, in the
// order the checkers were added, is the result.
#pragma once

#include <qvbral/quarks/array/tArray.h>
#include <qvbral/quarks/status/status.h>

#include <yelt/hardwareStateChecker/HardwareStateChecker.h>

namespace yelt
{

class HardwareStateCheckerCollection
{
public:
   static constexpr uint64_t kCapacity = 64;

   HardwareStateCheckerCollection();
   virtual ~HardwareStateCheckerCollection();

   virtual void checkHardwareState(nQVBRALS100::tStatus& status);
   // Appends the checker. A full collection stores nothing and reports kStatusMemoryFull.
   virtual void add(HardwareStateChecker* checker, nQVBRALS100::tStatus& status);
   // Removes the first entry equal to checker; removing one that is not held is a
   // programming error.
   virtual void remove(HardwareStateChecker* checker);
   virtual void clear();

   uint64_t size() const { return controllers.size(); }

private:
   nQVBRAL000::tArray<HardwareStateChecker*, kCapacity> controllers;
};

}  // namespace yelt
