// Every error-related controller a factory builds for one set of channels: the isolated
// board's error controller, per channel an error controller and an interrupt controller (may
// be empty), and the measure-FIFO overflow controller. Entry i of both vectors is channel i:
// only a contiguous bitmask (bits 0 to n-1) builds channel controllers; a bitmask with a gap
// below its highest bit gives kStatusInvalidChannel and builds none.
//
// Construction asks the factory in that order and keeps whatever was built when a step fails;
// destruction releases the overflow controller, the interrupt controllers, the channel
// controllers (each in ascending order), then the board controller.
#pragma once

#include <drevantSharedSource/channels/ChannelBitmask.h>
#include <qvbral/quarks/status/status.h>
#include <qvhtl/SharedPtr.h>
#include <qvhtl/Vector.h>

#include <tavik_shared/ErrorControllerFactoryInterface.h>

namespace tavik_shared
{

class ErrorControllerCollection
{
public:
   typedef qvhtl::Vector<qvhtl::SharedPtr<ErrorControllerInterface>> tChannelControllers;
   typedef qvhtl::Vector<qvhtl::SharedPtr<ChannelInterruptControllerInterface>>
       tInterruptControllers;

   ErrorControllerCollection(ErrorControllerFactoryInterface& factory,
                             drevantsharedsource::PhysicalChannelBitmask channels,
                             nQVBRALS100::tStatus& status);
   ~ErrorControllerCollection();

   ErrorControllerInterface* getBoardController() const { return _boardController.get(); }
   const tChannelControllers& getChannelControllers() const { return _channelControllers; }
   const tInterruptControllers& getInterruptControllers() const { return _interruptControllers; }
   MeasureFIFOOverflowStatusControllerInterface* getMeasureFIFOOverflowController() const
   {
      return _measureFIFOOverflowController.get();
   }

private:
   qvhtl::SharedPtr<ErrorControllerInterface> _boardController;
   tChannelControllers _channelControllers;
   tInterruptControllers _interruptControllers;
   qvhtl::SharedPtr<MeasureFIFOOverflowStatusControllerInterface> _measureFIFOOverflowController;

   ErrorControllerCollection(const ErrorControllerCollection&) = delete;
   ErrorControllerCollection& operator=(const ErrorControllerCollection&) = delete;
};

}  // namespace tavik_shared
