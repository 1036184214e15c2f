// The capability table of the product family: one record per model, in table order. It is
// built once by the static constructor of the caps library when the driver loads
// (tavik_caps_staticConstructor, a slot of the driver's static-constructor table) and freed
// by the static destructors at unload; in between it is read-only and needs no lock.
//
// This table holds this board's two rows. The driver accepts no other subsystem ID, so the
// rows of the family's other models would never be chosen here.
#pragma once

#include <stdint.h>

#include <qvbral/quarks/status/status.h>
#include <qvhtl/Vector.h>
#include <tavik_caps_manager/Caps.h>

extern "C" void tavik_caps_staticConstructor(void);

namespace tavik_caps
{

class CapsDefinitions
{
public:
   typedef qvhtl::Vector<Caps> CapsList;

   // Copies every record of the table into the list, in order (kStatusMemoryFull into the own
   // status when the list cannot be built).
   CapsDefinitions();
   ~CapsDefinitions();

   const CapsList& getCaps() const { return caps; }
   const nQVBRALS100::tStatus& getStatus() const { return status; }

   // The table built at load; null before the static constructor ran and after unload.
   static const CapsDefinitions* get();

private:
   CapsDefinitions(const CapsDefinitions&) = delete;
   CapsDefinitions& operator=(const CapsDefinitions&) = delete;

   nQVBRALS100::tStatus status;
   CapsList caps;
};

}  // namespace tavik_caps
