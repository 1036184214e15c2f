// The progress face of a DMA stream: the threshold and its interrupt, the byte count, and the
// additive transfer count. The DMA interrupt waiters work through it.
#pragma once

#include <stdint.h>

#include <qvbral/quarks/status/status.h>

namespace wexeltools
{

class DMAProgressInterface
{
public:
   virtual ~DMAProgressInterface() {}
   virtual void writeStreamAdditiveTransferCount(uint32_t count, nQVBRALS100::tStatus& status) = 0;
   virtual void setProgressThreshold(uint64_t threshold, nQVBRALS100::tStatus& status) = 0;
   virtual uint64_t getTransferCount(nQVBRALS100::tStatus& status) = 0;
   virtual void enableProgressInterrupt() = 0;
   virtual void disableProgressInterrupt() = 0;
};

}  // namespace wexeltools
