/*
 * Brackets a call between beginIO and endIO on the device, with the sentries run in between and
 * _entered recording whether an IO was begun.
 */
#include <dravk_Utilities/ioGate/IOGate.h>

#include <qvsdbg/qvsdbg.h>

namespace dravk
{

IOGate::IOGate(nQVBRAL000::tDeviceCore* device, nQVBRAL000::tSession* session)
    : _device(device), _session(session), _entered(false), _sentries(), _sentryCount(0)
{
   QVSDBG_ASSERT(device != NULL);
}

IOGate::~IOGate() {}

void IOGate::addSentry(IOGateSentryInterface* sentry, nQVBRALS100::tStatus& status)
{
   QV_RETURN_IF_FATAL(status);
   if (_sentryCount == kSentryCapacity)
   {
      QV_SET_STATUS(status, nQVBRALS100::kStatusMemoryFull);
      return;
   }
   _sentries[_sentryCount++] = sentry;
}

void IOGate::enter(nQVBRALS100::tStatus& status)
{
   QV_RETURN_IF_FATAL(status);
   if (!_device->beginIO(_session, status, nQVBRAL000::tDeviceCore::kWaitForever))
   {
      return;
   }
   // Set before the sentries run, so leave() still ends the IO when one refuses.
   _entered = true;
   for (uint32_t i = 0; i < _sentryCount; ++i)
   {
      _sentries[i]->onEnterIOGate(status);
   }
}

void IOGate::leave()
{
   // The flag is not cleared here, so a second call would end the IO twice.
   if (_entered)
   {
      _device->endIO(_session);
   }
}

}  // namespace dravk
