// Look-up of capability records.

#include <tavik_caps_manager/CapsManager.h>

#include <qvsdbg/qvsdbg.h>
#include <tavik_caps_manager/CapsDefinitions.h>

namespace tavik_caps
{

constinit const CapsManager CapsManager::instance;

const CapsManager& CapsManager::getInstance()
{
   return instance;
}

const Caps* CapsManager::find(uint32_t subsystemID) const
{
   const CapsDefinitions* definitions = CapsDefinitions::get();
   QVSDBG_ASSERT(definitions != nullptr);
   const CapsDefinitions::CapsList& caps = definitions->getCaps();
   for (const Caps* record = caps.begin(); record != caps.end(); ++record)
   {
      if (record->pciSubsystemID == subsystemID)
      {
         return record;
      }
   }
   QVSDBG_ASSERT_MSG(false, " Invalid subsystem ID provided to CapsManager::find()!");
   return caps.end();
}

}  // namespace tavik_caps
