// The calls of the isolated side that kIsolatedCall reaches (input_format.h): the call groups
// brenic, measureUnit, hwCondition, triggersAndEvents and tavik, in call-table order. The
// harness and the seed writer both number them from here.
#pragma once

#include <cstring>
#include <vector>

#include <qv5917_driver/qvbralcodegen/qv5917CallTable.h>

namespace qvfuzz
{

inline const std::vector<const qv5917_driver::calls::CallDescription*>& isolatedCalls()
{
   namespace calls = qv5917_driver::calls;
   static const std::vector<const calls::CallDescription*> list = []
   {
      static const char* const kGroups[] = {"brenic", "measureUnit", "hwCondition",
                                            "triggersAndEvents", "tavik"};
      std::vector<const calls::CallDescription*> out;
      for (uint32_t i = 0; i < calls::kCallCount_qv5917; ++i)
      {
         const calls::CallDescription& c = calls::kCalls_qv5917[i];
         for (const char* group : kGroups)
         {
            if (std::strcmp(c.group, group) == 0)
            {
               out.push_back(&c);
            }
         }
      }
      return out;
   }();
   return list;
}

}  // namespace qvfuzz
