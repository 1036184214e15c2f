// The subroutine registrar: identifier to start address, copied from a package. The lookup
// scans the identifiers from the first; with duplicates the first one wins; a miss sets the
// registrar's not-found code and answers 0. Immutable after construction; no lock.
#pragma once

#include <stdint.h>

#include <qvbral/quarks/status/status.h>
#include <qvhtl/Vector.h>

#include <brenicTools/SubroutinePackage.h>
#include <brenicTools/SubroutineTypes.h>

namespace brenictools
{

class SubroutineRegistrarInterface
{
public:
   virtual ~SubroutineRegistrarInterface() {}

   // Replaces the contents of both vectors with the registrar's identifiers and start
   // addresses, in package order (kStatusMemoryFull when a copy cannot be allocated).
   virtual void getSubroutines(qvhtl::Vector<SubroutineId>& ids,
                               qvhtl::Vector<uint32_t>& addresses,
                               nQVBRALS100::tStatus& status) const = 0;
   // The number of subroutines (kStatusUnexpectedValue and 0 when it does not fit in 32 bits).
   [[nodiscard]] virtual uint32_t getNumberOfSubroutines(nQVBRALS100::tStatus& status) const = 0;
   // The start address of the subroutine (the not-found code and 0 when it is not registered).
   [[nodiscard]] virtual uint32_t getSubroutineAddress(SubroutineId id,
                                                       nQVBRALS100::tStatus& status) const = 0;
};

class SubroutineRegistrar : public SubroutineRegistrarInterface
{
public:
   SubroutineRegistrar(const SubroutinePackageInterface& package, int32_t notFoundStatus,
                       nQVBRALS100::tStatus& status);
   ~SubroutineRegistrar() override {}

   void getSubroutines(qvhtl::Vector<SubroutineId>& ids, qvhtl::Vector<uint32_t>& addresses,
                       nQVBRALS100::tStatus& status) const override;
   uint32_t getNumberOfSubroutines(nQVBRALS100::tStatus& status) const override;
   uint32_t getSubroutineAddress(SubroutineId id, nQVBRALS100::tStatus& status) const override;

private:
   int32_t subroutineNotFoundStatus;
   qvhtl::Vector<SubroutineId> subroutineIds;
   qvhtl::Vector<uint32_t> subroutineAddresses;

   SubroutineRegistrar(const SubroutineRegistrar&) = delete;
   SubroutineRegistrar& operator=(const SubroutineRegistrar&) = delete;
};

class SubroutineRegistrarFactory
{
public:
   virtual ~SubroutineRegistrarFactory() {}

   // A new registrar (owned by the caller), or null on a fatal status or allocation failure.
   SubroutineRegistrarInterface* create(const SubroutinePackageInterface& package,
                                        int32_t notFoundStatus, nQVBRALS100::tStatus& status);
};

}  // namespace brenictools
