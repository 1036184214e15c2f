// The subroutine package: the command words of all subroutines in local-RAM order, with the
// identifier and the start address of each subroutine (entry i of both tables describes one
// subroutine; a start address is a command index, equal to its local-RAM address since the
// package is downloaded from address 0). A package owns copies of the arrays it was built from
// and never changes afterwards; it takes no lock.
#pragma once

#include <stdint.h>

#include <qvbral/quarks/status/status.h>
#include <qvhtl/Vector.h>

#include <brenicTools/SubroutineTypes.h>

namespace brenictools
{

class SubroutinePackageInterface
{
public:
   virtual ~SubroutinePackageInterface() {}

   [[nodiscard]] virtual const qvhtl::Vector<Command>& getSubroutineCommands() const = 0;
   [[nodiscard]] virtual const qvhtl::Vector<SubroutineId>& getSubroutineIds() const = 0;
   [[nodiscard]] virtual const qvhtl::Vector<uint32_t>& getSubroutineAddresses() const = 0;
};

class SubroutinePackage : public SubroutinePackageInterface
{
public:
   // Copies commandCount words and subroutineCount entries of each table (none of the three
   // pointers may be null). An allocation failure gives kStatusMemoryFull and leaves that
   // vector empty; nothing is copied when the status is already fatal.
   SubroutinePackage(const Command* commands, uint64_t commandCount, const SubroutineId* ids,
                     const uint32_t* addresses, uint64_t subroutineCount,
                     nQVBRALS100::tStatus& status);
   ~SubroutinePackage() override {}

   const qvhtl::Vector<Command>& getSubroutineCommands() const override
   {
      return subroutineCommands;
   }
   const qvhtl::Vector<SubroutineId>& getSubroutineIds() const override { return subroutineIds; }
   const qvhtl::Vector<uint32_t>& getSubroutineAddresses() const override
   {
      return subroutineAddresses;
   }

private:
   qvhtl::Vector<Command> subroutineCommands;
   qvhtl::Vector<SubroutineId> subroutineIds;
   qvhtl::Vector<uint32_t> subroutineAddresses;

   SubroutinePackage(const SubroutinePackage&) = delete;
   SubroutinePackage& operator=(const SubroutinePackage&) = delete;
};

class SubroutinePackageFactory
{
public:
   virtual ~SubroutinePackageFactory() {}

   // A new package (owned by the caller), or null when the status was fatal or the allocation
   // failed (kStatusMemoryFull). A package whose copies failed is deleted and null returned.
   virtual SubroutinePackageInterface* create(const Command* commands, uint64_t commandCount,
                                              const SubroutineId* ids, const uint32_t* addresses,
                                              uint64_t subroutineCount,
                                              nQVBRALS100::tStatus& status);
};

}  // namespace brenictools
