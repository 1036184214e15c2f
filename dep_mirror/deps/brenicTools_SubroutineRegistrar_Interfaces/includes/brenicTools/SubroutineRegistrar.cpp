/*
 * Answers subroutine lookups from two parallel vectors copied out of a package at construction, so
 * later queries do not go back to the package. Position i in both vectors describes the same
 * subroutine, and the lookup relies on that pairing. The factory wraps construction and discards a
 * registrar whose copies failed.
 */
#include <brenicTools/SubroutineRegistrar.h>

#include <qvbral/protons/memory/memory.h>
#include <qvsdbg/qvsdbg.h>

namespace brenictools
{

namespace
{

template <class T>
void copyOf(qvhtl::Vector<T>& to, const qvhtl::Vector<T>& from, nQVBRALS100::tStatus& status)
{
   QV_RETURN_IF_FATAL(status);
   to.assign(from.begin(), from.end(), status);
}

}  // namespace

SubroutineRegistrar::SubroutineRegistrar(const SubroutinePackageInterface& package,
                                         int32_t notFoundStatus, nQVBRALS100::tStatus& status)
    : subroutineNotFoundStatus(notFoundStatus)
{
   // The lookup bounds its index by the identifier count alone and then uses it on the addresses,
   // so the two tables must be equally long.
   QVSDBG_ASSERT_MSG(package.getSubroutineIds().size() == package.getSubroutineAddresses().size(),
                     " Failed - number of subroutine ids and addresses must match!");
   copyOf(subroutineIds, package.getSubroutineIds(), status);
   copyOf(subroutineAddresses, package.getSubroutineAddresses(), status);
}

void SubroutineRegistrar::getSubroutines(qvhtl::Vector<SubroutineId>& ids,
                                         qvhtl::Vector<uint32_t>& addresses,
                                         nQVBRALS100::tStatus& status) const
{
   // If this copy fails, the next one is skipped and the caller's address vector keeps its earlier
   // contents; neither vector should be used after an error.
   copyOf(ids, subroutineIds, status);
   copyOf(addresses, subroutineAddresses, status);
}

uint32_t SubroutineRegistrar::getNumberOfSubroutines(nQVBRALS100::tStatus& status) const
{
   QV_RETURN_VALUE_IF_FATAL(status, 0);
   // UINT32_MAX entries still fit; one more would wrap to 0 in the cast below, so it is reported
   // as an error instead.
   if (subroutineIds.size() > UINT32_MAX)
   {
      QV_SET_STATUS(status, nQVBRALS100::kStatusUnexpectedValue);
      return 0;
   }
   return static_cast<uint32_t>(subroutineIds.size());
}

uint32_t SubroutineRegistrar::getSubroutineAddress(SubroutineId id,
                                                   nQVBRALS100::tStatus& status) const
{
   QV_RETURN_VALUE_IF_FATAL(status, 0);
   // With identifiers 7, 9, 7 and addresses 0, 40, 96, asking for 7 gives 0 and asking for 9 gives
   // 40; the entry at 96 is never reached.
   for (uint64_t i = 0; i < subroutineIds.size(); ++i)
   {
      if (subroutineIds[i] == id)
      {
         return subroutineAddresses[i];
      }
   }
   // Since 0 can also be a real start address, a caller has to tell a miss by the status and not
   // by the returned value.
   QV_SET_STATUS(status, subroutineNotFoundStatus);
   return 0;
}

SubroutineRegistrarInterface* SubroutineRegistrarFactory::create(
    const SubroutinePackageInterface& package, int32_t notFoundStatus,
    nQVBRALS100::tStatus& status)
{
   QV_RETURN_VALUE_IF_FATAL(status, nullptr);
   SubroutineRegistrar* registrar =
       new (status, true) SubroutineRegistrar(package, notFoundStatus, status);
   // The constructor may have failed after the allocation succeeded, for instance on the second
   // table, so the status decides whether the object is kept.
   if (registrar != nullptr && status.isFatal())
   {
      delete registrar;
      registrar = nullptr;
   }
   return registrar;
}

}  // namespace brenictools
