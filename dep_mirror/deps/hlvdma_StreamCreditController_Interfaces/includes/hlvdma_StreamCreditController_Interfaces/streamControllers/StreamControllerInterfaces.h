// The FPGA side of a DMA stream as the dispatcher drives it: the transmit credits and the
// application FIFO. Each controller is also the cleanup operation that a session holds while
// the stream runs.
#pragma once

#include <dravk_Utilities/cleanupOperation/CleanupOperationInterface.h>
#include <qvbral/quarks/status/status.h>

namespace hlvdma
{

class StreamCreditInterface
{
public:
   virtual ~StreamCreditInterface() {}
   virtual void start(nQVBRALS100::tStatus& status) = 0;
   virtual void stop(nQVBRALS100::tStatus& status) = 0;
   virtual dravk::CleanupOperationInterface* getCleanupOperation() = 0;
};

class StreamFifoInterface
{
public:
   virtual ~StreamFifoInterface() {}
   virtual void reset(nQVBRALS100::tStatus& status) = 0;
   virtual dravk::CleanupOperationInterface* getCleanupOperation() = 0;
};

}  // namespace hlvdma
