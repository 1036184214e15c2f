// Look-up of capability records in the family's table. A singleton without state of its own.
#pragma once

#include <stdint.h>

#include <qvbral/quarks/status/status.h>
#include <tavik_caps_manager/Caps.h>

namespace tavik_caps
{

class CapsManager
{
public:
   static const CapsManager& getInstance();

   // The first record of the table whose pciSubsystemID is subsystemID, or null: for an ID
   // without a record (the caller reports it), and when the table was not built (its error,
   // kStatusMemoryFull, goes into status).
   [[nodiscard]] const Caps* find(uint32_t subsystemID, nQVBRALS100::tStatus& status) const;

private:
   constexpr CapsManager() {}
   CapsManager(const CapsManager&) = delete;
   CapsManager& operator=(const CapsManager&) = delete;

   static const CapsManager instance;
};

}  // namespace tavik_caps
