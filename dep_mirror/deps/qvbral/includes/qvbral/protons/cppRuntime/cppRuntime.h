// Run-time start-up and shut-down of the driver object.
//
// Driver code does not rely on a C++ runtime to run its globals. A global is either
// constant-initialised (constinit / constexpr / plain data) or constructed through the
// static-constructor table:
//
//    - the table has 31 slots: slot 0 and slot 30 are null markers, slots 1 to 29 hold one
//      constructor per source unit that has statics to construct (slot 1: the entry unit).
//      Unused slots hold nQVBRAL200_emptyStaticConstructor, so no slot between the markers
//      is null. The table is generated into the entry unit from the entry description
//      (list "staticConstructors" there: add a unit's constructor function by name);
//    - initializeCPPRunTime counts entries and, on the first one only, calls slots 29 down
//      to 1 (it stops at the start marker);
//    - a constructor registers the destructor of every object it built with
//      nQVBRAL200_cxaAtExit on the destructor list (newest first);
//    - finalizeCPPRunTime uncounts and, at 0, pops the list: each record is unlinked and
//      freed, then its function runs, so destructors run in reverse order of registration;
//    - a constructor whose object could not be built whole (no memory for the object's own
//      allocations or for its destructor record) reports it with
//      nQVBRAL200_reportStaticConstructionFailure; the entry then fails the load with kStatusMemoryFull
//      after the destructors of everything built so far have run.
//
// nQVBRAL000::tStaticObject<T> is the storage of one such global: constant-initialised
// empty storage whose construct() builds the object in place and registers its destructor.
//
// The registration function has the contract of the C++ ABI's __cxa_atexit (function,
// argument, list head; 0, or -1 without memory) under the platform's name, so that the
// driver's list never mixes with the hosting C++ runtime's own.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include <new>

typedef void (*nQVBRAL200_tStaticConstructor)(void);
typedef void (*nQVBRAL200_tStaticDestructorFunction)(void* argument);

// One registered destructor, on the kernel heap.
struct nQVBRAL200_tStaticDestructorRecord
{
   nQVBRAL200_tStaticDestructorRecord* next;
   nQVBRAL200_tStaticDestructorFunction function;
   void* argument;
};
static_assert(sizeof(nQVBRAL200_tStaticDestructorRecord) == 24, "destructor records are 24 bytes");

constexpr uint32_t nQVBRAL200_kStaticConstructorTableSize = 31;
constexpr uint32_t nQVBRAL200_kFirstStaticConstructorSlot = 1;
constexpr uint32_t nQVBRAL200_kLastStaticConstructorSlot = 29;

// The table, defined by the generated entry unit.
extern "C" nQVBRAL200_tStaticConstructor
    nQVBRAL200_staticConstructorTable[nQVBRAL200_kStaticConstructorTableSize];
// Head of the destructor list (newest first).
extern "C" nQVBRAL200_tStaticDestructorRecord* nQVBRAL200_staticDestructorListHead;
// Entry calls not matched by a shut-down.
extern "C" uint32_t nQVBRAL200_runTimeReferenceCount;

extern "C" void initializeCPPRunTime(void);
// True when a static constructor of the current load could not build its object whole.
// Cleared when initializeCPPRunTime runs the constructors.
extern "C" bool nQVBRAL200_staticConstructionFailed;
extern "C" void nQVBRAL200_reportStaticConstructionFailure(void);
extern "C" void finalizeCPPRunTime(void);

// Links {function, argument} in at the head of the list at listHead
// (&nQVBRAL200_staticDestructorListHead). 0, or -1 without memory (nothing registered).
extern "C" int32_t nQVBRAL200_cxaAtExit(nQVBRAL200_tStaticDestructorFunction function,
                                        void* argument, void* listHead);

// The constructor of a slot that has none.
extern "C" void nQVBRAL200_emptyStaticConstructor(void);

// Target of every pure virtual slot: reports the call and halts.
extern "C" void __cxa_pure_virtual(void);

namespace nQVBRAL000
{

// Storage of one global object that is constructed through the static-constructor table.
// Declare it constinit at namespace scope; call construct() from the unit's constructor.
template <typename T>
class tStaticObject
{
public:
   constexpr tStaticObject() : _storage(), _object(NULL) {}

   // Builds the object in place and registers its destructor. Returns the object. Without
   // memory for the destructor record the object could never be destroyed at unload: it is
   // destroyed at once, the failure is reported (the load fails) and the result is null.
   template <typename... Args>
   T* construct(Args&&... args)
   {
      _object = new (static_cast<void*>(_storage)) T(static_cast<Args&&>(args)...);
      if (nQVBRAL200_cxaAtExit(&destroy, this, &nQVBRAL200_staticDestructorListHead) != 0)
      {
         destroy(this);
         nQVBRAL200_reportStaticConstructionFailure();
      }
      return _object;
   }

   // Null until constructed and again after destruction.
   T* get() const { return _object; }

private:
   static void destroy(void* self)
   {
      tStaticObject* storage = static_cast<tStaticObject*>(self);
      if (storage->_object != NULL)
      {
         storage->_object->~T();
         storage->_object = NULL;
      }
   }

   alignas(T) unsigned char _storage[sizeof(T)];
   T* _object;
};

}  // namespace nQVBRAL000
