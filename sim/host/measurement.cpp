/*
 * Plants known data words in the board's live monitor, then drives the driver's calls to fetch
 * them back as one record. The planted record stays in host memory as the expected value, so the
 * final comparison covers the path from board words through the driver to user memory. Calls run
 * in a fixed order: reserve, configure, arm, measure, reset. Arming and disarming are judged
 * twice, by the call's status and by the bit read from the board itself.
 */
#include "measurement.h"

#include <cstring>
#include <string>

#include <board/iso_measure.h>
#include <board/mailbox.h>
#include <qv5917_driver/controllers/isolated/MeasureUnitController.h>
#include <qv5917_driver/qvbralcodegen/qv5917CallBlocks.h>
#include <qvsim/usermem.h>

namespace host
{

namespace
{

namespace calls = qv5917_driver::calls;
using qv5917_driver::MeasurementRecord;
using qv5917_driver::MeasureUnitConfiguration;

constexpr uint32_t kChannel = 0;
// Bit 0 stands for channel 0. The reservation takes this mask while the later calls take the index
// in kChannel, so the two constants must change together.
constexpr uint64_t kChannelZeroMask = 1;
constexpr uint32_t kUnit = 1;
constexpr uint32_t kDownsampleRate = 16;
constexpr uint8_t kFilterOrder = 3;
// Isolated addresses of the channel's words: the main unit's control and status word.
constexpr uint16_t kChannelWords = 0x1000;
// 0x1000 + 0x300 gives 0x1300, the word read after arming and again after the reset.
constexpr uint16_t kMainUnitStatus = kChannelWords + 0x300;
constexpr uint32_t kUnitArmed = 1u << 0;

// The board's live-monitor data words of unit 0 that make a record (unit u: + u), in the
// record's order: six points, then the reference frequency and the meta word, high word first.
constexpr uint16_t kPointWords[6] = {0x329, 0x326, 0x336, 0x33C, 0x333, 0x339};
// Together with the point words, these bases lie at least 3 apart, so adding unit 0, 1 or 2 never
// lands on another field's word. Unit 3 would: 0x329 + 3 is 0x32C, the high reference word of unit
// 0.
constexpr uint16_t kRefFreqHighWord = 0x32C;
constexpr uint16_t kRefFreqLowWord = 0x330;
constexpr uint16_t kMetaHighWord = 0x320;
constexpr uint16_t kMetaLowWord = 0x323;

// What the board's live monitor of unit `unit` holds for its next record: the words are set
// as the measuring front end would leave them; answers the record they make.
MeasurementRecord giveBoardRecord(qvsim::board::IsolatedMeasure& measure, uint32_t unit)
{
   MeasurementRecord record{};
   for (uint32_t i = 0; i < 6; ++i)
   {
      // Every point gets a different value, so a swapped or repeated word shows up in the
      // comparison. For unit 1 the first point is 0x00015918, set at word 0x32A, and the sixth is
      // 0x00065918, set at word 0x33D.
      record.points[i] = 0x00010000u * (i + 1) + 0x5917u + unit;
      measure.setLiveMonitorWord(static_cast<uint16_t>(kPointWords[i] + unit), record.points[i]);
   }
   // The halves differ from each other, so exchanging high and low changes the result. For unit 1
   // the reference frequency becomes 0x0000000280000000 and the meta word 0x00C0FFEE00000101.
   const uint32_t refHigh = 0x00000002u, refLow = 0x80000000u;
   const uint32_t metaHigh = 0x00C0FFEEu, metaLow = 0x00000100u + unit;
   measure.setLiveMonitorWord(static_cast<uint16_t>(kRefFreqHighWord + unit), refHigh);
   measure.setLiveMonitorWord(static_cast<uint16_t>(kRefFreqLowWord + unit), refLow);
   measure.setLiveMonitorWord(static_cast<uint16_t>(kMetaHighWord + unit), metaHigh);
   measure.setLiveMonitorWord(static_cast<uint16_t>(kMetaLowWord + unit), metaLow);
   record.referenceFrequency = static_cast<uint64_t>(refHigh) << 32 | refLow;
   record.meta = static_cast<uint64_t>(metaHigh) << 32 | metaLow;
   return record;
}

std::string points(const MeasurementRecord& record)
{
   std::string text;
   for (uint32_t point : record.points)
   {
      text += (text.empty() ? "" : " ") + hex(point);
   }
   return text;
}

}  // namespace

bool takeMeasurement(qvsim::Loader& loader, qvsim::SessionId session, qvsim::board::Board& board,
                     Checks& checks)
{
   qvsim::UserSpace& user = loader.userSpace();
   qvsim::board::Mailbox& mailbox = board.nonIsolatedFpga().mailbox();
   // The words must be in place before the measurement call, and the returned copy is what the
   // fetched record is compared with.
   const MeasurementRecord onBoard =
       giveBoardRecord(board.nonIsolatedFpga().isolatedMeasure(), kUnit);
   line("the board's live monitor of unit " + std::to_string(kUnit) +
        " holds its next record's data words (points " + points(onBoard) + ", ...)");

   calls::dravk_reserveResources_In reserve{};
   reserve.resources = kChannelZeroMask;
   // Without the channel nothing later is worth trying, so this is the one failure that returns at
   // once. Later failures are gathered in ok, which lets the sequence run on to the reset.
   if (!checks.expect(
           step<calls::dravk_reserveResources_Out>(
               loader, session, "dravk_reserveResources", calls::kCode_dravk_reserveResources,
               reserve, nullptr, "channel 0 for this session") == kSuccess,
           "channel 0 could not be reserved"))
   {
      return false;
   }

   MeasureUnitConfiguration configuration{};
   configuration.downsampleRate = kDownsampleRate;
   configuration.filterOrder = kFilterOrder;
   calls::tavik_configureMeasureUnit_In configure{};
   configure.mode = kUnit;
   // The call receives a user-space address and a size, not the host pointer, so the structure
   // must be filled in before it is placed. The mapping is kept until the call has returned.
   configure.configurationAddress = user.place(&configuration, sizeof configuration);
   configure.configurationSize = sizeof configuration;
   configure.flag = 0;  // one record per measurement, not continuous
   bool ok = checks.expect(
       step<calls::tavik_configureMeasureUnit_Out>(
           loader, session, "tavik_configureMeasureUnit", calls::kCode_tavik_configureMeasureUnit,
           configure, nullptr,
           "unit " + std::to_string(kUnit) + ", downsample rate " +
               std::to_string(kDownsampleRate) + ", filter order " + std::to_string(kFilterOrder) +
               ", one record per measurement") == kSuccess,
       "the measure unit could not be configured");
   user.unmap(configure.configurationAddress);

   const auto armed = call<calls::measureUnit_arm_Out>(
       loader, session, calls::kCode_measureUnit_arm, calls::measureUnit_arm_In{kChannel, 0});
   // Read from the board right after the call, so a success status without the bit set still
   // counts as a failure.
   const bool armedOnBoard = (mailbox.isolatedValue(kMainUnitStatus) & kUnitArmed) != 0;
   callLine("measureUnit_arm", armed.ioctl, armed.status(),
            std::string("the board's main unit ") + (armedOnBoard ? "armed" : "not armed"));
   // The check stands left of && so that it is evaluated, and counted, even when ok is already
   // false. The same order is kept in the checks below.
   ok = checks.expect(armed.status() == kSuccess && armedOnBoard,
                      "the main measure unit was not armed") &&
        ok;

   calls::tavik_getMeasurement_In get{};
   get.channel = kChannel;
   get.mode = kUnit;
   get.bufferAddress = user.map(sizeof(MeasurementRecord));
   get.bufferSize = sizeof(MeasurementRecord);
   const int32_t measured = step<calls::tavik_getMeasurement_Out>(
       loader, session, "tavik_getMeasurement", calls::kCode_tavik_getMeasurement, get, nullptr,
       "unit " + std::to_string(kUnit) + ", a 40-byte record");
   MeasurementRecord record{};
   // The record has to be copied out before the buffer is unmapped on the next line.
   user.read(get.bufferAddress, &record, sizeof record);
   user.unmap(get.bufferAddress);
   line("  points 1-6          " + points(record));
   line("  reference frequency " + hex(record.referenceFrequency));
   line("  meta word           " + hex(record.meta));
   // Six 4-byte points and two 8-byte words fill the 40 bytes, so a whole-record memcmp compares
   // field data with no padding in between.
   const bool same = std::memcmp(&record, &onBoard, sizeof record) == 0;
   line(same ? "the record holds the board's data words, byte for byte"
             : "the record differs from the board's data words");
   ok = checks.expect(measured == kSuccess && same, "the measurement record is not the board's") &&
        ok;

   // Reached even when configuring, arming or measuring failed, so a failed measurement does not
   // skip the disarm.
   const auto disarmed = call<calls::measureUnit_reset_Out>(
       loader, session, calls::kCode_measureUnit_reset, calls::measureUnit_reset_In{kChannel, 0});
   const bool stillArmed = (mailbox.isolatedValue(kMainUnitStatus) & kUnitArmed) != 0;
   callLine("measureUnit_reset", disarmed.ioctl, disarmed.status(),
            std::string("the board's main unit ") + (stillArmed ? "still armed" : "disarmed"));
   ok = checks.expect(disarmed.status() == kSuccess && !stillArmed,
                      "the main measure unit was not disarmed") &&
        ok;
   return ok;
}

}  // namespace host
