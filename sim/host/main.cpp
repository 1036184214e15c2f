// Host program: self-check of the runtime foundation through the stand-in kernel layer.

#include <cstdio>

#include <qvbral/protons/memory/memory.h>
#include <qvbral/quarks/status/status.h>
#include <qvsdbg/qvsdbg.h>
#include <qvsim/debug.h>
#include <qvsim/heap.h>

int main()
{
   qvsim::debug::setEcho(true);

   nQVBRALS100::tStatus status;
   QV_SET_STATUS(status, nQVBRALS100::kStatusSetupLevelReached);
   char text[256];
   if (status.dump(text, sizeof(text)) > 0)
   {
      qvsdbg_printf("%s", text);
   }

   const qvsdbg_LineInfo line = {__FILE__, __LINE__, "\n"};
   qvsdbg_printfLine(&line, "kernel status %ld goes out as %d", static_cast<long>(status.getCode()),
                     nQVBRAL200_translateStatusToOXM(status.getCode()));

   nQVBRALS100::tStatus allocationStatus;
   int* value = new (allocationStatus, false) int(5917);
   qvsdbg_printfLine(&line, "allocated %d, live kernel blocks %lu", value != nullptr ? *value : 0,
                     static_cast<unsigned long>(qvsim::heap::liveCount()));
   delete value;

   std::printf("qv5917 host: live kernel blocks at exit %lu\n",
               static_cast<unsigned long>(qvsim::heap::liveCount()));
   return qvsim::heap::liveCount() == 0 ? 0 : 1;
}
