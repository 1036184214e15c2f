// The board's side of a measurement record: the live-monitor data words of a measure unit that
// the driver reads into its 40-byte record, given the values of a record.
//
//   qvtest::giveBoardRecord(board->nonIsolatedFpga().isolatedMeasure(), 1, record);
#pragma once

#include <cstdint>

#include <board/iso_measure.h>
#include <qv5917_driver/controllers/isolated/MeasureUnitController.h>

namespace qvtest
{

// Sets the data words of unit `unit` (unit 0's word + unit) so that a measurement of it reads
// `record`: the six points at 0x329, 0x326, 0x336, 0x33C, 0x333, 0x339, then the reference
// frequency at 0x32C (high word) and 0x330 (low word) and the meta word at 0x320 and 0x323.
inline void giveBoardRecord(qvsim::board::IsolatedMeasure& measure, uint32_t unit,
                            const qv5917_driver::MeasurementRecord& record)
{
   static const uint16_t kPointWords[6] = {0x329, 0x326, 0x336, 0x33C, 0x333, 0x339};
   const auto give = [&](uint16_t word, uint32_t value)
   { measure.setLiveMonitorWord(static_cast<uint16_t>(word + unit), value); };
   for (unsigned i = 0; i < 6; ++i)
   {
      give(kPointWords[i], record.points[i]);
   }
   give(0x32C, static_cast<uint32_t>(record.referenceFrequency >> 32));
   give(0x330, static_cast<uint32_t>(record.referenceFrequency));
   give(0x320, static_cast<uint32_t>(record.meta >> 32));
   give(0x323, static_cast<uint32_t>(record.meta));
}

}  // namespace qvtest
