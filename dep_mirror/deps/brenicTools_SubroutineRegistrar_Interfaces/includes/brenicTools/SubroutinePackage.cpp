/*
 * Builds immutable subroutine packages by copying three caller arrays into vectors, with one
 * status carried through allocation, construction and cleanup. The constructor can only report a
 * failed copy through that status, so the factory inspects it afterwards and never hands out a
 * half-filled package.
 */
#include <brenicTools/SubroutinePackage.h>

#include <qvbral/protons/memory/memory.h>
#include <qvsdbg/qvsdbg.h>

namespace brenictools
{

namespace
{

template <class T>
void copyInto(qvhtl::Vector<T>& vector, const T* first, uint64_t count,
              nQVBRALS100::tStatus& status)
{
   // Once one copy has failed, the copies after it are skipped and their vectors stay empty, so
   // the first error is the one reported.
   QV_RETURN_IF_FATAL(status);
   vector.assign(first, first + count, status);
}

}  // namespace

SubroutinePackage::SubroutinePackage(const Command* commands, uint64_t commandCount,
                                     const SubroutineId* ids, const uint32_t* addresses,
                                     uint64_t subroutineCount, nQVBRALS100::tStatus& status)
{
   QVSDBG_ASSERT_MSG(commands != nullptr && ids != nullptr && addresses != nullptr,
                     " This pointer is NULL!");
   copyInto(subroutineCommands, commands, commandCount, status);
   // Both tables are copied with the same count, which keeps entry i of one paired with entry i of
   // the other.
   copyInto(subroutineIds, ids, subroutineCount, status);
   copyInto(subroutineAddresses, addresses, subroutineCount, status);
}

SubroutinePackageInterface* SubroutinePackageFactory::create(
    const Command* commands, uint64_t commandCount, const SubroutineId* ids,
    const uint32_t* addresses, uint64_t subroutineCount, nQVBRALS100::tStatus& status)
{
   QV_RETURN_VALUE_IF_FATAL(status, nullptr);
   SubroutinePackage* package = new (status, true)
       SubroutinePackage(commands, commandCount, ids, addresses, subroutineCount, status);
   // A non-null pointer only proves that the object itself was allocated; the status also covers
   // the three vector copies made in its constructor.
   if (package != nullptr && status.isFatal())
   {
      delete package;
      package = nullptr;
   }
   return package;
}

}  // namespace brenictools
