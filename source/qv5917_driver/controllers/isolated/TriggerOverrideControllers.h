// The software overrides of the isolated channel's start, source, sequence-advance and
// main-measure triggers: one template run over a row of kTriggerOverrides per trigger.
//
//   trigger           terminal  mux word  config strobe  override strobe  occurrence word
//   start             0x100     0x180     bit 4          bit 0            0x185
//   source            0x101     0x181     bit 4          bit 1            0x185
//   sequence advance  0x102     0x182     bit 4          bit 2            0x185
//   main measure      0x104     0x186     bit 6          bit 4            0x187
// (words of the isolated-channel map; the strobes are bits of `tIsoChannelConfigReg` and
// `tSoftwareInterruptAndOverrideReg`).
//
// The override terminal's mux input comes from the trigger mux's generated input map
// (TriggerMuxTables); a terminal the map does not hold gives kStatusIdNotInTable and nothing is
// written. Construction enables that input in the trigger's mux (`OccurrenceMuxPosition` the
// input, `OccurrenceMuxAction` 1, one write) and puts the controller itself into its own
// cleanup composite; its cleanup disables the input (action 2, one write); destruction runs
// the composite's cleanup once with a status of its own, whose result is dropped.
// fire (the board helper's override, under the controller's mutex): the configuration strobe,
// the override strobe, then the occurrence word read from the hardware: true when its
// `OccurrenceEnum` is the override terminal and the status is clean. The two strobes are set
// in soft copies that the other triggers, the sequence engine, the channel's error manager and
// the map's users by name change too, so each is set and written under the lock all of them
// hold for it (the mailbox's); the controllers' own mutexes still let firings of different
// triggers wait on their own.
#pragma once

#include <stdint.h>

#include <qvbral/quarks/status/status.h>
#include <qvbral/quarks/synchronization/synchronization.h>
#include <qvsdbg/qvsdbg.h>
#include <tavik_shared/TriggerOverrideController.h>
#include <tavik_shared/statusCodes.h>
#include <yelt/cleanupOperation/CleanupOperationComposite.h>
#include <yelt/cleanupOperation/CleanupOperationInterface.h>

#include <qv5917_driver_codegen/TriggerMuxTables.h>

#include <qv5917_driver/controllers/isolated/IsolatedControllerTypes.h>

namespace qv5917_driver
{

struct TriggerOverrideDescription
{
   uint32_t terminal;       // the override terminal (a routing terminal ID)
   uint32_t muxRegisterId;  // the trigger mux's register ID, which keys its input map
   uint32_t muxWord;        // channel word of the trigger mux
   uint32_t configStrobe;   // `tIsoChannelConfigReg` bit
   uint32_t overrideStrobe; // `tSoftwareInterruptAndOverrideReg` bit
   uint32_t occurrenceWord; // channel word of the `tOccurrenceRegType` read back
};

enum TriggerOverrideIndex : uint32_t
{
   kStartTriggerOverride = 0,
   kSourceTriggerOverride = 1,
   kSequenceAdvanceTriggerOverride = 2,
   kMainMeasureTriggerOverride = 3,
   kTriggerOverrideCount = 4,
};

inline constexpr TriggerOverrideDescription kTriggerOverrides[kTriggerOverrideCount] = {
    {0x100, 0x80EF3D7Cu, 0x180, 1u << 4, 1u << 0, 0x185},
    {0x101, 0x80BE5675u, 0x181, 1u << 4, 1u << 1, 0x185},
    {0x102, 0x80E22859u, 0x182, 1u << 4, 1u << 2, 0x185},
    {0x104, 0x80A400BDu, 0x186, 1u << 6, 1u << 4, 0x187},
};

template <class tRegMap, class tConfigReg, class tOverrideReg, TriggerOverrideIndex kIndex>
class TriggerOverrideChannelController : public yelt::CleanupOperationInterface
{
   typedef qv5917_regmaps::nQuelvarIsoChannelRegmap::OccurrenceMuxActionType tMuxAction;

public:
   static constexpr const TriggerOverrideDescription& kTrigger = kTriggerOverrides[kIndex];

   // Nothing is owned; registerLock is the lock under which every writer of the two strobe
   // registers sets them. kStatusMemoryFull when the mutex cannot be created.
   TriggerOverrideChannelController(tRegMap* regMap, tConfigReg* configReg,
                                    tOverrideReg* overrideReg, nQVBRAL000::tMutex* registerLock,
                                    nQVBRALS100::tStatus& status)
       : _regMap(regMap),
         _configReg(configReg),
         _overrideReg(overrideReg),
         _registerLock(registerLock),
         _mutex(),
         _composite()
   {
      QVSDBG_ASSERT(registerLock != nullptr);
      _mutex.create(status);
      QV_RETURN_IF_FATAL(status);
      _composite.add(this, status);
      program(tMuxAction::kOccurrenceMuxEnableInput, status);
   }

   ~TriggerOverrideChannelController() override
   {
      {
         nQVBRALS100::tStatus dropped;
         _composite.cleanup(dropped);
      }
      _mutex.destroy();
   }

   // Disables the override input in the trigger's mux.
   void cleanup(nQVBRALS100::tStatus& status) override
   {
      program(tMuxAction::kOccurrenceMuxDisableInput, status);
   }

   // Fires the trigger; true when the occurrence word reports the override terminal.
   bool fire(nQVBRALS100::tStatus& status)
   {
      QV_RETURN_VALUE_IF_FATAL(status, false);
      nQVBRAL000::tMutexGuard guard(_mutex);
      {
         nQVBRAL000::tMutexGuard registers(*_registerLock);
         _configReg->setRegister(_configReg->getRegister() | kTrigger.configStrobe);
         _configReg->flush(status, false);
         QV_RETURN_VALUE_IF_FATAL(status, false);
         _overrideReg->setRegister(_overrideReg->getRegister() | kTrigger.overrideStrobe);
         _overrideReg->flush(status, false);
         QV_RETURN_VALUE_IF_FATAL(status, false);
      }
      typename tRegMap::tOccurrenceRegType& occurrence =
          *_regMap->OccurrenceRegTypeAt(kTrigger.occurrenceWord);
      occurrence.readRegister(status);
      return status.isNotFatal() && occurrence.getOccurrenceEnum() == kTrigger.terminal;
   }

   nQVBRAL000::tMutex& getMutex() { return _mutex; }
   tRegMap* getRegMap() { return _regMap; }
   tConfigReg* getConfigReg() { return _configReg; }
   tOverrideReg* getOverrideReg() { return _overrideReg; }

private:
   // The override terminal's input in the trigger mux's input map.
   static uint8_t overrideInput(nQVBRALS100::tStatus& status)
   {
      const tavik_shared::TriggerMuxInputMap* inputs = findTriggerMuxInputMap(kTrigger.muxRegisterId);
      if (inputs == nullptr)
      {
         QV_SET_STATUS(status, tavik_shared::kStatusIdNotInTable);
         return 0;
      }
      return inputs->signalToInput(kTrigger.terminal, status);
   }

   void program(tMuxAction action, nQVBRALS100::tStatus& status)
   {
      const uint8_t input = overrideInput(status);
      QV_RETURN_IF_FATAL(status);
      typename tRegMap::tOccurrenceMuxConfigRegType& mux =
          *_regMap->OccurrenceMuxConfigRegTypeAt(kTrigger.muxWord);
      mux.setOccurrenceMuxPosition(input);
      mux.setOccurrenceMuxAction(action);
      mux.flush(status, true);
   }

   tRegMap* _regMap;
   tConfigReg* _configReg;
   tOverrideReg* _overrideReg;
   nQVBRAL000::tMutex* _registerLock;
   nQVBRAL000::tMutex _mutex;
   yelt::CleanupOperationComposite _composite;

   TriggerOverrideChannelController(const TriggerOverrideChannelController&) = delete;
   TriggerOverrideChannelController& operator=(const TriggerOverrideChannelController&) = delete;
};

template <class tRegMap, class tConfigReg, class tOverrideReg>
using StartTriggerOverrideController =
    TriggerOverrideChannelController<tRegMap, tConfigReg, tOverrideReg, kStartTriggerOverride>;
template <class tRegMap, class tConfigReg, class tOverrideReg>
using SourceTriggerOverrideController =
    TriggerOverrideChannelController<tRegMap, tConfigReg, tOverrideReg, kSourceTriggerOverride>;
template <class tRegMap, class tConfigReg, class tOverrideReg>
using SequenceAdvanceTriggerOverrideController =
    TriggerOverrideChannelController<tRegMap, tConfigReg, tOverrideReg,
                                     kSequenceAdvanceTriggerOverride>;
template <class tRegMap, class tConfigReg, class tOverrideReg>
using MainMeasureTriggerOverrideController =
    TriggerOverrideChannelController<tRegMap, tConfigReg, tOverrideReg,
                                     kMainMeasureTriggerOverride>;

// The four controllers as the isolated controller set holds them, over the isolated-channel
// map, its `tIsoChannelConfigReg` and its `tSoftwareInterruptAndOverrideReg`.
#define QV_ISO_TRIGGER_OVERRIDE(Name)                                                         \
   tavik_shared::TriggerOverrideController<                                                   \
       tIsoChannelRegMap, tIsoChannelRegMap::tIsoChannelConfigReg,                            \
       tIsoChannelRegMap::tSoftwareInterruptAndOverrideReg,                                   \
       Name<tIsoChannelRegMap, tIsoChannelRegMap::tIsoChannelConfigReg,                       \
            tIsoChannelRegMap::tSoftwareInterruptAndOverrideReg> >
typedef QV_ISO_TRIGGER_OVERRIDE(StartTriggerOverrideController) tStartTriggerOverride;
typedef QV_ISO_TRIGGER_OVERRIDE(SourceTriggerOverrideController) tSourceTriggerOverride;
typedef QV_ISO_TRIGGER_OVERRIDE(SequenceAdvanceTriggerOverrideController)
    tSequenceAdvanceTriggerOverride;
typedef QV_ISO_TRIGGER_OVERRIDE(MainMeasureTriggerOverrideController) tMainMeasureTriggerOverride;
#undef QV_ISO_TRIGGER_OVERRIDE

}  // namespace qv5917_driver
