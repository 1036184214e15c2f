// Level 10: DMA objects: the DMA dispatcher, the interrupt controller and the DMA controllers.
//
// This build does not create these objects yet: the task takes the creation arguments of the
// level (so that the board helper stays as it is when they arrive), creates nothing, touches
// no hardware and succeeds.
#pragma once

#include <stdint.h>

#include <qvbral/quarks/status/status.h>

namespace nQVBRAL000
{
class tPCIDevice;
}

namespace qv5917_driver
{

class TMX9Objects;
class NonIsolatedObjects;
class IsolatedObjects;

class DMAObjects
{
public:
   DMAObjects(nQVBRAL000::tPCIDevice* device, TMX9Objects* tmx9Objects,
              NonIsolatedObjects* nonIsolatedObjects, IsolatedObjects* isolatedObjects,
              nQVBRALS100::tStatus& status)
   {
      (void)device;
      (void)tmx9Objects;
      (void)nonIsolatedObjects;
      (void)isolatedObjects;
      (void)status;
   }

private:
   DMAObjects(const DMAObjects&) = delete;
   DMAObjects& operator=(const DMAObjects&) = delete;
};

}  // namespace qv5917_driver
