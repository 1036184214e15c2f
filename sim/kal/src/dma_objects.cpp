// Stand-in kernel layer: the registry of live page lists and scatter-gather lists, shared by
// page_list.cpp and dma.cpp (neither of which uses the other).
#include "dma_objects.h"

#include "common_internal.h"

namespace qvsim::detail
{

DmaObjects& dmaObjects()
{
   static auto* instance = new DmaObjects();  // lives until the process ends
   return *instance;
}

bool validPageList(nQVOXM_tPageList pageList, const char* operation)
{
   if (dmaObjects().pageLists.count(pageList) == 0)
   {
      reportMisuse("%s with an unknown page list %p", operation, (void*)pageList);
      return false;
   }
   return true;
}

bool validSgl(nQVOXM_tSGL sgl, const char* operation)
{
   if (dmaObjects().sgls.count(sgl) == 0)
   {
      reportMisuse("%s with an unknown scatter-gather list %p", operation, (void*)sgl);
      return false;
   }
   return true;
}

void unmapLocked(nQVOXM_tSGL sgl)
{
   for (const auto& segment : sgl->segments)
   {
      dmaObjects().translations.erase(segment.bus);
   }
   sgl->segments.clear();
   sgl->iterator = 0;
   if (sgl->mapped)
   {
      sgl->mapped = false;
      --sgl->pageList->sglMappings;
      sgl->pageList = nullptr;
      --counters().mappedSgls;
   }
}

}  // namespace qvsim::detail
