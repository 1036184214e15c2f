// Checkers as handles: a hardware-state checker in a composite for as long as the handle
// holds it.
//
// ScopedChecker adds one checker to a composite and takes it out again when it goes, or
// earlier on remove(). A handle that added nothing (the status already held an error, or the
// composite could not grow) removes nothing; a second remove() does nothing.
//
// CheckerSet<Owner, kCount> adds the checkers of an owner object from one constant table of
// members, in table order while the status stays clean, and removes them in the reverse order.
// A row is a function that reaches the checker within the owner (memberAt<&Owner::_x> for a
// direct member).
#pragma once

#include <stdint.h>

#include <dravk_Utilities/hardwareStateChecker/HardwareStateCheckerComposite.h>
#include <dravk_Utilities/hardwareStateChecker/HardwareStateCheckerInterface.h>
#include <qvbral/quarks/status/status.h>
#include <qvsdbg/qvsdbg.h>

namespace dravk
{

class ScopedChecker
{
public:
   ScopedChecker() : _composite(nullptr), _checker(nullptr) {}
   ~ScopedChecker() { remove(); }

   // Adds checker to the composite; does nothing when the status already holds an error.
   void add(HardwareStateCheckerComposite& composite, HardwareStateCheckerInterface& checker,
            nQVBRALS100::tStatus& status)
   {
      QV_RETURN_IF_FATAL(status);
      QVSDBG_ASSERT(_composite == nullptr);
      composite.add(&checker, status);
      QV_RETURN_IF_FATAL(status);
      _composite = &composite;
      _checker = &checker;
   }

   // Takes the checker out (with a status of its own, dropped); nothing when none is held.
   void remove()
   {
      if (_composite == nullptr)
      {
         return;
      }
      nQVBRALS100::tStatus dropped;
      _composite->remove(_checker, dropped);
      _composite = nullptr;
      _checker = nullptr;
   }

   [[nodiscard]] bool isAdded() const { return _composite != nullptr; }

private:
   ScopedChecker(const ScopedChecker&) = delete;
   ScopedChecker& operator=(const ScopedChecker&) = delete;

   HardwareStateCheckerComposite* _composite;
   HardwareStateCheckerInterface* _checker;
};

template <typename Owner, uint32_t kCount>
class CheckerSet
{
public:
   typedef HardwareStateCheckerInterface& (*Row)(Owner&);
   typedef Row Table[kCount];

   // The row of a checker that is a direct data member of the owner.
   template <auto kMember>
   static HardwareStateCheckerInterface& memberAt(Owner& owner)
   {
      return owner.*kMember;
   }

   CheckerSet() {}
   // The handles go in the reverse order of the table.
   ~CheckerSet() {}

   // Adds the checkers of the table in its order, each only while the status stays clean.
   void add(HardwareStateCheckerComposite& composite, Owner& owner, const Table& table,
            nQVBRALS100::tStatus& status)
   {
      for (uint32_t i = 0; i < kCount && status.isNotFatal(); ++i)
      {
         _handles[i].add(composite, table[i](owner), status);
      }
   }

   // Takes every checker held out, in the reverse order of the table.
   void remove()
   {
      for (uint32_t i = kCount; i-- > 0;)
      {
         _handles[i].remove();
      }
   }

private:
   CheckerSet(const CheckerSet&) = delete;
   CheckerSet& operator=(const CheckerSet&) = delete;

   ScopedChecker _handles[kCount];
};

}  // namespace dravk
