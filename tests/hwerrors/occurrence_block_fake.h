// One FPGA error block behind a front-end accessor, for the occurrence drivers and the
// occurrence error controller: the test map (OccurrenceBlockTestMap.regmap) over a recording
// fake that plays the block.
//
// The block: every input carries one error ID and starts enabled and clear. An injected error
// latches its input when the input is enabled; the error manager, while enabled, keeps the ID
// of the first error latched since it was enabled. A persistent error latches again at once
// after every clear. Writes:
//   mux configuration (0x260)   bits 16-23 select the input; action 1 enables and 2 disables
//                               it; bit 10 clears every latch
//   board configuration (0x94)  bit 0 enables the manager; bit 4 disables it and forgets the
//                               first error
//   channel configuration (0x200) bit 0 enables; bit 1 disables and forgets
// Reads: 0x260 the selected input ({ID, latched at bit 14}); 0x264 the first error (or a
// forced value). Failures can be injected per offset; every access is logged.
#pragma once

#include <cstdint>
#include <map>
#include <vector>

#include <drevantSharedSource/frontEndAccessors/FrontEndAccessorInterface.h>
#include <hwerrorsTest/OccurrenceBlockTestMap.h>
#include <regmaps/RegisterFakes.h>
#include <tavik_shared/OccurrenceErrorManager.h>
#include <tavik_shared/OccurrenceMux.h>

namespace hwerrors_test
{

using regmaps_test::Access;

constexpr uint32_t kBoardConfigOffset = 0x94;
constexpr uint32_t kChannelConfigOffset = 0x200;
constexpr uint32_t kMuxOffset = 0x260;
constexpr uint32_t kOccurrenceOffset = 0x264;

typedef tOccurrenceBlockTestMap tMap;

// The block's drivers over the test map.
typedef tavik_shared::OccurrenceMux<
    tMap::tOccurrenceMuxConfigRegType, tMap::tOccurrenceMuxStatusRegType,
    nOccurrenceBlockTestMap::OccurrenceMuxActionType, nOccurrenceBlockTestMap::kDisable,
    nOccurrenceBlockTestMap::kEnable>
    tMux;
typedef tavik_shared::OccurrenceErrorManager<
    tMap::tBoardConfigReg, tMap::tOccurrenceRegType,
    &tMap::tBoardConfigReg::writeEnableBoardErrorManagerStb,
    &tMap::tBoardConfigReg::writeDisableBoardErrorManagerLatchStb>
    tBoardManager;
typedef tavik_shared::OccurrenceErrorManager<
    tMap::tChannelConfigReg, tMap::tOccurrenceRegType,
    &tMap::tChannelConfigReg::writeEnableChannelErrorManagerStb,
    &tMap::tChannelConfigReg::writeDisableChannelErrorManagerStb>
    tChannelManager;

class OccurrenceBlockFake : public drevantsharedsource::FrontEndAccessorInterface
{
public:
   struct Input
   {
      uint16_t id = 0;
      bool enabled = true;
      bool latched = false;
      bool persistent = false;
   };

   // One input per ID, input n carrying ids[n].
   explicit OccurrenceBlockFake(const std::vector<uint16_t>& ids)
   {
      for (uint16_t id : ids)
      {
         Input input;
         input.id = id;
         inputs.push_back(input);
      }
   }

   // The error of an input occurs (once, or for good).
   void inject(uint8_t input, bool persistent = false)
   {
      inputs.at(input).persistent = persistent;
      occur(inputs.at(input));
   }

   void write32(uint32_t offset, uint32_t value, nQVBRALS100::tStatus& status) override
   {
      if (status.isFatal())
      {
         return;
      }
      log.push_back(regmaps_test::W(32, offset, value));
      if (failWrite.count(offset) != 0)
      {
         status.setCode(failWrite[offset], "qv5917_driver", "OccurrenceBlockFake", 1);
         return;
      }
      if (offset == kMuxOffset)
      {
         muxWrite(value);
      }
      else if (offset == kBoardConfigOffset)
      {
         managerWrite((value & 0x1) != 0, (value & 0x10) != 0);
      }
      else if (offset == kChannelConfigOffset)
      {
         managerWrite((value & 0x1) != 0, (value & 0x2) != 0);
      }
   }

   uint32_t read32(uint32_t offset, nQVBRALS100::tStatus& status) override
   {
      if (status.isFatal())
      {
         return 0xFFFFFFFFu;
      }
      if (failRead.count(offset) != 0)
      {
         log.push_back(regmaps_test::R(32, offset, 0xFFFFFFFFu));
         status.setCode(failRead[offset], "qv5917_driver", "OccurrenceBlockFake", 2);
         return 0xFFFFFFFFu;
      }
      uint32_t value = 0;
      if (offset == kMuxOffset && selected < inputs.size())
      {
         const Input& input = inputs[selected];
         value = input.id | (input.latched ? 0x4000u : 0u);
      }
      else if (offset == kOccurrenceOffset)
      {
         value = forcedOccurrence != 0 ? forcedOccurrence : firstError;
      }
      log.push_back(regmaps_test::R(32, offset, value));
      return value;
   }

   std::vector<Access> accessesAt(uint32_t offset, char kind) const
   {
      std::vector<Access> out;
      for (const Access& a : log)
      {
         if (a.offset == offset && a.kind == kind)
         {
            out.push_back(a);
         }
      }
      return out;
   }

   std::vector<Input> inputs;
   uint32_t selected = 0;
   bool managerEnabled = false;
   uint16_t firstError = 0;
   // When not 0, the occurrence register reads this value.
   uint32_t forcedOccurrence = 0;
   std::map<uint32_t, int64_t> failRead;
   std::map<uint32_t, int64_t> failWrite;
   std::vector<Access> log;

private:
   void occur(Input& input)
   {
      if (!input.enabled)
      {
         return;
      }
      input.latched = true;
      if (managerEnabled && firstError == 0)
      {
         firstError = input.id;
      }
   }

   void muxWrite(uint32_t value)
   {
      selected = (value >> 16) & 0xFF;
      const uint32_t action = value >> 28;
      if (selected < inputs.size() && (action == 1 || action == 2))
      {
         inputs[selected].enabled = action == 1;
      }
      if (value & 0x400)
      {
         for (Input& input : inputs)
         {
            input.latched = false;
         }
         relatchPersistent();
      }
   }

   void managerWrite(bool enable, bool disable)
   {
      if (disable)
      {
         managerEnabled = false;
         firstError = 0;
      }
      if (enable)
      {
         managerEnabled = true;
         relatchPersistent();
      }
   }

   void relatchPersistent()
   {
      for (Input& input : inputs)
      {
         if (input.persistent)
         {
            occur(input);
         }
      }
   }
};

}  // namespace hwerrors_test
