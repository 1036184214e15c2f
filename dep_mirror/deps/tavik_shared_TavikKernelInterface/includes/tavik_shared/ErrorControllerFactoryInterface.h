// Builds the error controllers of a board's error blocks, each as a shared pointer to its
// interface. Every operation returns an empty pointer, creating nothing, when the status
// already holds an error.
#pragma once

#include <drevantSharedSource/channels/ChannelNumbers.h>
#include <qvbral/quarks/status/status.h>
#include <qvhtl/SharedPtr.h>

#include <tavik_shared/ChannelInterruptControllerInterface.h>
#include <tavik_shared/ErrorControllerInterface.h>
#include <tavik_shared/MeasureFIFOOverflowStatusControllerInterface.h>

namespace tavik_shared
{

class ErrorControllerFactoryInterface
{
public:
   virtual ~ErrorControllerFactoryInterface() {}
   virtual qvhtl::SharedPtr<ErrorControllerInterface> createBoardErrorController(
       nQVBRALS100::tStatus& status) = 0;
   virtual qvhtl::SharedPtr<ErrorControllerInterface> createChannelErrorController(
       drevantsharedsource::PhysicalChannelNumber channel, nQVBRALS100::tStatus& status) = 0;
   // May be empty: a board without channel interrupt controllers builds none.
   virtual qvhtl::SharedPtr<ChannelInterruptControllerInterface> createChannelInterruptController(
       drevantsharedsource::PhysicalChannelNumber channel, nQVBRALS100::tStatus& status) = 0;
   virtual qvhtl::SharedPtr<MeasureFIFOOverflowStatusControllerInterface>
   createMeasureFIFOOverflowStatusController(nQVBRALS100::tStatus& status) = 0;
};

}  // namespace tavik_shared
