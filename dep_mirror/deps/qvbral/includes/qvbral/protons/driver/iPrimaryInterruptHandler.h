// Interface of a primary (interrupt-level) interrupt handler. The PCI device's interrupt
// reservation calls handleInterrupt on every interrupt of the device's line.
#pragma once

#include <stdint.h>

namespace nQVBRAL000
{

class iPrimaryInterruptHandler
{
public:
   // Pure with an empty body: derived destructors end by calling it.
   virtual ~iPrimaryInterruptHandler() = 0;
   // Non-zero when the interrupt was the device's.
   virtual uint8_t handleInterrupt() = 0;
};

inline iPrimaryInterruptHandler::~iPrimaryInterruptHandler() {}

}  // namespace nQVBRAL000
