// The interrupt controller of one channel over its occurrence mux: rearmInterrupts enables
// the inputs of the listed errors, then, when the summary error's input has latched, disables
// them again (in list order), so the inputs stay enabled only until the summary latches. An
// ID the input map does not hold gives kStatusIdNotInTable and ends the walk.
#pragma once

#include <stdint.h>

#include <qvbral/quarks/status/status.h>
#include <qvhtl/SharedPtr.h>
#include <qvhtl/Vector.h>

#include <tavik_shared/ChannelInterruptControllerInterface.h>
#include <tavik_shared/ErrorMuxInputMapInterface.h>
#include <tavik_shared/OccurrenceMuxInterface.h>

namespace tavik_shared
{

class ChannelInterruptMuxController : public ChannelInterruptControllerInterface
{
public:
   // Shares the mux, copies the IDs (kStatusMemoryFull leaves the copy empty), borrows the map.
   ChannelInterruptMuxController(const qvhtl::SharedPtr<OccurrenceMuxInterface>& mux,
                                 const qvhtl::Vector<uint16_t>& errorIds, uint16_t summaryErrorId,
                                 const ErrorMuxInputMapInterface* inputMap,
                                 nQVBRALS100::tStatus& status);
   ~ChannelInterruptMuxController() override;

   void rearmInterrupts(nQVBRALS100::tStatus& status) override;

private:
   qvhtl::SharedPtr<OccurrenceMuxInterface> _mux;
   qvhtl::Vector<uint16_t> _errorIds;
   uint16_t _summaryErrorId;
   const ErrorMuxInputMapInterface* _inputMap;

   ChannelInterruptMuxController(const ChannelInterruptMuxController&) = delete;
   ChannelInterruptMuxController& operator=(const ChannelInterruptMuxController&) = delete;
};

}  // namespace tavik_shared
