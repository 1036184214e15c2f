#include <dravk_Utilities/ioGate/IOGate.h>

#include <qvsdbg/qvsdbg.h>

namespace dravk
{

IOGate::IOGate(nQVBRAL000::tDeviceCore* device, nQVBRAL000::tSession* session)
    : _device(device), _session(session), _entered(false)
{
   QVSDBG_ASSERT(device != NULL);
}

IOGate::~IOGate() {}

void IOGate::addSentry(IOGateSentryInterface* sentry, nQVBRALS100::tStatus& status)
{
   QV_RETURN_IF_FATAL(status);
   _sentries.append(sentry, status);
}

void IOGate::enter(nQVBRALS100::tStatus& status)
{
   QV_RETURN_IF_FATAL(status);
   if (!_device->beginIO(_session, status, nQVBRAL000::tDeviceCore::kWaitForever))
   {
      return;
   }
   _entered = true;
   for (uint64_t i = 0; i < _sentries.size(); ++i)
   {
      _sentries[i]->onEnterIOGate(status);
   }
}

void IOGate::leave()
{
   if (_entered)
   {
      _device->endIO(_session);
   }
}

}  // namespace dravk
