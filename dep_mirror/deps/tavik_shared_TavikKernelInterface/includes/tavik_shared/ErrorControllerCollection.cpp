/*
 * Builds and owns shares in the error controllers of one channel set. The constructor fetches the
 * board-wide controllers first, then checks the bitmask and appends one entry per channel to both
 * vectors, so that a channel number serves as index into either.
 */
#include <tavik_shared/ErrorControllerCollection.h>

#include <drevantSharedSource/statusCodes.h>

namespace tavik_shared
{

namespace
{

// Bits 0 to n-1 and nothing else (0 included).
bool isContiguousFromZero(uint64_t bitmask)
{
   // Adding 1 to a solid run of low ones carries past it: 0b0111 + 1 = 0b1000 shares no bit with
   // 0b0111, while 0b0101 + 1 = 0b0110 still shares 0b0100. All 64 bits set wraps to 0 and passes.
   return (bitmask & (bitmask + 1u)) == 0;
}

}  // namespace

ErrorControllerCollection::ErrorControllerCollection(
    ErrorControllerFactoryInterface& factory, drevantsharedsource::PhysicalChannelBitmask channels,
    nQVBRALS100::tStatus& status)
    : _boardController(factory.createBoardErrorController(status)),
      _channelControllers(),
      _interruptControllers(),
      _measureFIFOOverflowController(factory.createMeasureFIFOOverflowStatusController(status))
{
   QV_RETURN_IF_FATAL(status);
   // With a gap, position and channel would part: 0b101 would put channel 2 at index 1.
   if (!isContiguousFromZero(channels.getValue()))
   {
      QV_SET_STATUS(status, drevantsharedsource::kStatusInvalidChannel);
      return;
   }
   for (drevantsharedsource::ChannelBitmaskIterator it(channels.getValue()); !it.isDone();
        it.next())
   {
      const drevantsharedsource::PhysicalChannelNumber channel(it.getIndex());
      _channelControllers.append(factory.createChannelErrorController(channel, status), status);
      // An empty pointer is appended too, which keeps the two vectors in step.
      _interruptControllers.append(factory.createChannelInterruptController(channel, status),
                                   status);
   }
}

ErrorControllerCollection::~ErrorControllerCollection()
{
   _measureFIFOOverflowController.reset();
   for (uint32_t i = 0; i < _interruptControllers.size(); ++i)
   {
      _interruptControllers[i].reset();
   }
   for (uint32_t i = 0; i < _channelControllers.size(); ++i)
   {
      _channelControllers[i].reset();
   }
   _interruptControllers.clear();
   _channelControllers.clear();
   _boardController.reset();
}

}  // namespace tavik_shared
