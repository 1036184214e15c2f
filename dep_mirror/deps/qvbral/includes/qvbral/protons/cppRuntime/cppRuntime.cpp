// Run-time start-up and shut-down: the static-constructor table, the destructor list and
// the pure-virtual trap.

#include <qvbral/protons/cppRuntime/cppRuntime.h>

#include <qvoxm/debug.h>
#include <qvoxm/heap.h>
#include <qvsdbg/qvsdbg.h>

// Constant-initialised, because the static constructors already register on this list while they
// run.
constinit nQVBRAL200_tStaticDestructorRecord* nQVBRAL200_staticDestructorListHead = NULL;
constinit uint32_t nQVBRAL200_runTimeReferenceCount = 0;
constinit bool nQVBRAL200_staticConstructionFailed = false;

void nQVBRAL200_reportStaticConstructionFailure(void)
{
   nQVBRAL200_staticConstructionFailed = true;
}

void initializeCPPRunTime(void)
{
   // Later calls only raise the count, and each needs its own finalizeCPPRunTime.
   if (nQVBRAL200_runTimeReferenceCount++ != 0)
   {
      return;
   }
   // Cleared before the walk, so that a failure reported by a constructor below survives until the
   // caller reads it.
   nQVBRAL200_staticConstructionFailed = false;
   // From the last slot down; the null start marker (slot 0) ends the walk.
   for (uint32_t slot = nQVBRAL200_kLastStaticConstructorSlot;
        slot > 0 && nQVBRAL200_staticConstructorTable[slot] != NULL; --slot)
   {
      nQVBRAL200_staticConstructorTable[slot]();
   }
}

void finalizeCPPRunTime(void)
{
   // An unmatched call must not wrap the unsigned count, or the next initializeCPPRunTime would
   // skip the constructors.
   if (nQVBRAL200_runTimeReferenceCount == 0)
   {
      return;
   }
   if (--nQVBRAL200_runTimeReferenceCount != 0)
   {
      return;
   }
   // The head is read afresh on each pass, so a destructor registered by a running one is called
   // next.
   while (nQVBRAL200_staticDestructorListHead != NULL)
   {
      nQVBRAL200_tStaticDestructorRecord* record = nQVBRAL200_staticDestructorListHead;
      nQVBRAL200_staticDestructorListHead = record->next;
      // Copied out because the record is freed before its function runs.
      const nQVBRAL200_tStaticDestructorFunction function = record->function;
      void* const argument = record->argument;
      nQVOXM100_free(record);
      function(argument);
   }
}

int32_t nQVBRAL200_cxaAtExit(nQVBRAL200_tStaticDestructorFunction function, void* argument,
                             void* listHead)
{
   nQVBRAL200_tStaticDestructorRecord** head =
       static_cast<nQVBRAL200_tStaticDestructorRecord**>(listHead);
   nQVBRAL200_tStaticDestructorRecord* record = static_cast<nQVBRAL200_tStaticDestructorRecord*>(
       nQVOXM100_malloc(sizeof(nQVBRAL200_tStaticDestructorRecord)));
   // The list is still unchanged here, so on -1 the caller keeps responsibility for the object, as
   // tStaticObject::construct does by destroying it.
   if (record == NULL)
   {
      return -1;
   }
   record->next = *head;
   record->function = function;
   record->argument = argument;
   *head = record;
   return 0;
}

void nQVBRAL200_emptyStaticConstructor(void) {}

void __cxa_pure_virtual(void)
{
   const qvsdbg_LineInfo lineInfo = {__FILE__, __LINE__, "\n"};
   qvsdbg_printf("[%s|%s|%d] !!ASSERT!!\n", QVSDBG_COMPONENT_NAME, lineInfo.file, lineInfo.line);
   qvsdbg_printf("BUG: A call to a pure virtual function was made!\n");
   // The hook may return, so the halt below does not depend on it.
   qvsdbg_config.haltHook(&lineInfo, "ASSERT");
   // There is nothing to return to.
   nQVOXM250_halt(QVSDBG_COMPONENT_NAME, __FILE__, __LINE__, "ASSERT");
}
