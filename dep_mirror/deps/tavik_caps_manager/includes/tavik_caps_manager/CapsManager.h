// Look-up of capability records in the family's table. A singleton without state of its own.
#pragma once

#include <stdint.h>

#include <tavik_caps_manager/Caps.h>

namespace tavik_caps
{

class CapsManager
{
public:
   static const CapsManager& getInstance();

   // The first record of the table whose pciSubsystemID is subsystemID. An ID without a
   // record is an assertion failure; the result is then the position after the last record.
   [[nodiscard]] const Caps* find(uint32_t subsystemID) const;

private:
   constexpr CapsManager() {}
   CapsManager(const CapsManager&) = delete;
   CapsManager& operator=(const CapsManager&) = delete;

   static const CapsManager instance;
};

}  // namespace tavik_caps
