// Look-up of capability records.

#include <tavik_caps_manager/CapsManager.h>

#include <tavik_caps_manager/CapsDefinitions.h>

namespace tavik_caps
{

// The constexpr constructor lets constinit set the object up at compile time, so it needs no
// static constructor of its own and only the table depends on load order.
constinit const CapsManager CapsManager::instance;

const CapsManager& CapsManager::getInstance()
{
   return instance;
}

const Caps* CapsManager::find(uint32_t subsystemID, nQVBRALS100::tStatus& status) const
{
   const CapsDefinitions* definitions = CapsDefinitions::get();
   if (definitions == nullptr || definitions->getStatus().isFatal())
   {
      QV_SET_STATUS(status, nQVBRALS100::kStatusMemoryFull);
      return nullptr;
   }
   const CapsDefinitions::CapsList& caps = definitions->getCaps();
   // A linear scan in table order, so on duplicate IDs the earlier record wins.
   for (const Caps* record = caps.begin(); record != caps.end(); ++record)
   {
      if (record->pciSubsystemID == subsystemID)
      {
         return record;
      }
   }
   // Leaves status untouched, which tells an unknown ID from a table that was not built.
   return nullptr;
}

}  // namespace tavik_caps
