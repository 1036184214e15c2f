// The service table of the board helper: which setup task publishes which service.
//
// One row per service: the task slot of the level that publishes it and how the service is
// reached from that task. QuelvarHelper::service<S>() looks the row of S up: null while the
// slot is empty (the level is not set up), otherwise what the row reaches, which is null for a
// service this build does not create yet. A service of a coming level is one row here; the call
// that reaches it is one line of call description.
#pragma once

#include <deviceWindow/DeviceWindowDispatcher.h>
#include <dravk_Utilities/hardwareStateChecker/HardwareStateCheckerComposite.h>
#include <hlvdma_StreamCreditController_Interfaces/dmaDispatcher/DMADispatcher.h>
#include <pelmok/ARMDispatcher.h>
#include <storageMapGenerator/StorageMapDispatcher.h>
#include <tavik_caps_manager/Caps.h>

#include <qv5917_driver/QuelvarHelper.h>
#include <qv5917_driver/controllers/CoolingModeSetting.h>
#include <qv5917_driver/controllers/TemperatureSensorController.h>
#include <qv5917_driver/services/BoardInformationService.h>
#include <qv5917_driver/services/CalibrationService.h>
#include <qv5917_driver/services/HardwareErrorService.h>
#include <qv5917_driver/services/MeasureUnitService.h>
#include <qv5917_driver/services/RoutingService.h>
#include <qv5917_driver/services/SequencerService.h>
#include <qv5917_driver/services/SubroutineListService.h>
#include <qv5917_driver/services/SubroutineRunService.h>
#include <qv5917_driver/setupTeardownTask/Caps.h>
#include <qv5917_driver/setupTeardownTask/DMAObjects.h>
#include <qv5917_driver/setupTeardownTask/IsolatedObjects.h>
#include <qv5917_driver/setupTeardownTask/LoadCalibrationValues.h>
#include <qv5917_driver/setupTeardownTask/NonIsolatedObjects.h>
#include <qv5917_driver/setupTeardownTask/RegiDispatchers.h>
#include <qv5917_driver/setupTeardownTask/RoutingObjects.h>
#include <qv5917_driver/setupTeardownTask/SubroutinePackageRegister.h>
#include <qv5917_driver/setupTeardownTask/TMX9Objects.h>

namespace qv5917_driver
{

// A row: Service is published by the task in slot; reach is an expression of that task (task).
#define QV5917_SERVICE_OF(Service, slot, reach)                       \
   template <>                                                        \
   struct ServiceOf<Service>                                          \
   {                                                                  \
      static constexpr auto kSlot = &QuelvarHelper::slot;             \
      template <class Task>                                           \
      [[nodiscard]] static Service* from([[maybe_unused]] Task& task) \
      {                                                               \
         return reach;                                                \
      }                                                               \
   };

// Level 1: the three name-keyed dispatchers.
QV5917_SERVICE_OF(pelmok::ARMDispatcher, regiDispatchersTask, &task.armDispatcher)
QV5917_SERVICE_OF(devicewindow::DeviceWindowDispatcher, regiDispatchersTask,
                  &task.deviceWindowDispatcher)
QV5917_SERVICE_OF(storagemap::StorageMapDispatcher, regiDispatchersTask, &task.storageMapDispatcher)
// Level 2: the board's capability record (null when the subsystem ID has none).
QV5917_SERVICE_OF(const tavik_caps::Caps, capsTask, task.capsPtr)
// Level 3: the serial number from the "Manufacturing" storage map.
QV5917_SERVICE_OF(BoardInformationService, tmx9ObjectsTask, &task.getStorageObjects())
// Level 5: the cooling-mode setting and the temperature sensor.
QV5917_SERVICE_OF(CoolingModeSetting, nonIsolatedObjectsTask, &task.getCoolingModeSetting())
QV5917_SERVICE_OF(TemperatureSensorController, nonIsolatedObjectsTask,
                  &task.getNonIsolatedControllers().getTemperatureSensorController())
// Level 8: the subroutine list of the level's package.
QV5917_SERVICE_OF(SubroutineListService, subroutinePackageRegisterTask, &task)
// Level 9: the subroutine dispatcher, the task itself (its controllers), the sequencer, measure
// unit and hardware-error operations over the isolated controller set.
QV5917_SERVICE_OF(SubroutineRunService, isolatedObjectsTask, &task.getSubroutineDispatcher())
QV5917_SERVICE_OF(IsolatedObjects, isolatedObjectsTask, &task)
QV5917_SERVICE_OF(SequencerService, isolatedObjectsTask, &task.getIsolatedOperations())
QV5917_SERVICE_OF(MeasureUnitService, isolatedObjectsTask, &task.getIsolatedOperations())
QV5917_SERVICE_OF(HardwareErrorService, isolatedObjectsTask, &task.getHardwareErrorOperations())
// Level 10: the DMA dispatcher, and the task itself for the byte-count waits.
QV5917_SERVICE_OF(hlvdma::DMADispatcher, dmaObjectsTask, &task.getDispatcher())
QV5917_SERVICE_OF(DMAObjects, dmaObjectsTask, &task)
// Level 11: calibration loading, the task itself.
QV5917_SERVICE_OF(CalibrationService, loadCalibrationValuesTask, &task)
// Level 12: the routing resources, their manager and the auxiliary IO configuration.
QV5917_SERVICE_OF(RoutingService, routingObjectsTask, &task)

#undef QV5917_SERVICE_OF

template <class S>
S* QuelvarHelper::service()
{
   typedef ServiceOf<S> Row;
   auto* const task = (this->*Row::kSlot).get();
   return task == nullptr ? nullptr : Row::from(*task);
}

// The hardware-state checkers are the helper's own: every level adds to them.
template <>
inline dravk::HardwareStateCheckerComposite*
QuelvarHelper::service<dravk::HardwareStateCheckerComposite>()
{
   return &hardwareStateCheckerComposite;
}

}  // namespace qv5917_driver
