// The per-channel DMA objects the dispatcher drives, as the board's controller set gives them.
#pragma once

#include <stdint.h>

#include <hlvdma_StreamCreditController_Interfaces/streamControllers/StreamControllerInterfaces.h>
#include <wexelTools/dma/SGLController.h>
#include <wexelTools/dma/WEXELDMAStreamController.h>

namespace hlvdma
{

class DMAControllersInterface
{
public:
   virtual ~DMAControllersInterface() {}
   virtual wexeltools::WEXELDMAStreamController* getStreamController(uint32_t channel) = 0;
   virtual wexeltools::SGLController* getSGLController(uint32_t channel) = 0;
   virtual StreamFifoInterface* getStreamFifoController(uint32_t channel) = 0;
   // None when the status is fatal or the channel has no credit controller.
   virtual StreamCreditInterface* getStreamCreditController(uint32_t channel,
                                                            nQVBRALS100::tStatus& status) = 0;
};

}  // namespace hlvdma
