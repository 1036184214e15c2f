// Writes the seed corpus of the fuzzer: every call of both call interfaces once, with its
// exact block sizes, valid blocks and a zero input block; and a few sequences that go deeper (a
// register read by map name, resets down and up, a cooling session, a notifier).
//
//   qv_fuzz_seeds <directory>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include <qv5917_driver/qvbralcodegen/qv5917CallBlocks.h>
#include <qv5917_driver/qvbralcodegen/qv5917CallTable.h>

#include "input_format.h"

namespace
{

namespace calls = qv5917_driver::calls;
using qvfuzz::Writer;

constexpr uint16_t kNameOffset = 0x2000;

bool save(const std::string& directory, const std::string& name, const Writer& input)
{
   const std::string path = directory + "/" + name;
   FILE* file = std::fopen(path.c_str(), "wb");
   if (file == nullptr)
   {
      std::fprintf(stderr, "cannot write %s\n", path.c_str());
      return false;
   }
   std::fwrite(input.bytes.data(), 1, input.bytes.size(), file);
   std::fclose(file);
   return true;
}

// A table call on session slot 0 with exact sizes and valid blocks.
Writer& exactCall(Writer& w, uint8_t index, uint8_t slot = 0)
{
   return w.u8(qvfuzz::kTableCall)
       .u8(index)
       .u8(slot)
       .u8(qvfuzz::kSizeExact)
       .u8(qvfuzz::kSizeExact)
       .u8(qvfuzz::kPlaceValid)
       .u8(qvfuzz::kPlaceValid)
       .u8(qvfuzz::kPlaceValid)
       .u8(0);  // no pointer patch
}

uint8_t indexOf(uint32_t code, bool cooling = false)
{
   if (cooling)
   {
      for (uint32_t i = 0; i < calls::kCallCount_pxiCooling; ++i)
      {
         if (calls::kCalls_pxiCooling[i].code == code)
         {
            return static_cast<uint8_t>(calls::kCallCount_qv5917 + i);
         }
      }
   }
   for (uint32_t i = 0; i < calls::kCallCount_qv5917; ++i)
   {
      if (calls::kCalls_qv5917[i].code == code)
      {
         return static_cast<uint8_t>(i);
      }
   }
   return 0;
}

// A reset of slot 0's session to level, and a fresh session in slot 0 (the old one is stale).
Writer reset(Writer w, uint8_t level)
{
   return w.u8(qvfuzz::kReset).u8(0).u8(level).u8(qvfuzz::kPlaceNull).u8(qvfuzz::kOpen).u8(0).u8(0);
}

}  // namespace

int main(int argc, char** argv)
{
   if (argc != 2)
   {
      std::fprintf(stderr, "usage: %s <directory>\n", argv[0]);
      return 2;
   }
   const std::string directory = argv[1];
   bool ok = true;
   const uint32_t total = calls::kCallCount_qv5917 + calls::kCallCount_pxiCooling;
   for (uint32_t i = 0; i < total; ++i)
   {
      const bool cooling = i >= calls::kCallCount_qv5917;
      const calls::CallDescription& call =
          cooling ? calls::kCalls_pxiCooling[i - calls::kCallCount_qv5917]
                  : calls::kCalls_qv5917[i];
      Writer w;
      if (cooling)
      {
         w.u8(qvfuzz::kOpen).u8(1).u8(1);  // a cooling session in slot 1
      }
      exactCall(w, static_cast<uint8_t>(i), cooling ? 1 : 0).u8(0);  // empty payload
      ok &= save(directory, std::string("call-") + call.group + "_" + call.name, w);
   }

   // A register read by map name: the name written into the region, the call pointed at it.
   {
      const std::string name = "WEXEL_Ver23.3.0f121";
      calls::arm_read_In in{};
      in.nameSize = name.size();
      in.registerId = 0xC0000000u;
      Writer w;
      w.u8(qvfuzz::kWrite).u16(kNameOffset).raw(name.data(), static_cast<uint8_t>(name.size()));
      w.u8(qvfuzz::kTableCall)
          .u8(indexOf(calls::kCode_arm_read))
          .u8(0)
          .u8(qvfuzz::kSizeExact)
          .u8(qvfuzz::kSizeExact)
          .u8(qvfuzz::kPlaceValid)
          .u8(qvfuzz::kPlaceValid)
          .u8(qvfuzz::kPlaceValid)
          .u8(1)  // patch: nameAddress
          .u8(qvfuzz::kPlaceValid)
          .u16(kNameOffset)
          .raw(&in, sizeof in);
      ok &= save(directory, "sequence-arm_read_by_name", w);
   }
   ok &= save(directory, "sequence-reset_down_and_up", reset(reset(Writer(), 2), 15));
   {
      Writer w = reset(Writer(), 9);
      exactCall(w, indexOf(calls::kCode_qv5917_getSetupLevel)).u8(0);
      ok &= save(directory, "sequence-reset_to_9_then_calls", reset(w, 15));
   }
   {
      Writer w;
      w.u8(qvfuzz::kOpen).u8(2).u8(0).u8(qvfuzz::kReset).u8(2).u8(15).u8(qvfuzz::kPlaceNull);
      exactCall(w, indexOf(calls::kCode_qv5917_getSetupLevel)).u8(0);  // a stale session
      w.u8(qvfuzz::kClose).u8(2);
      ok &= save(directory, "sequence-stale_session", w);
   }
   {
      Writer w;
      w.u8(qvfuzz::kNotifier).u8(0).u8(1).u32(1).u32(7).u64(0x1234);
      w.u8(qvfuzz::kNotifier).u8(0).u8(0).u32(1).u32(0).u64(0);
      ok &= save(directory, "sequence-notifier", w);
   }
   {
      Writer w;
      w.u8(qvfuzz::kRawCall).u32(0x12345678u).u8(0).u16(16).u16(16);
      w.u8(qvfuzz::kPlaceValid).u8(qvfuzz::kPlaceValid).u8(qvfuzz::kPlaceValid).u8(0);
      ok &= save(directory, "sequence-unknown_code", w);
   }
   return ok ? 0 : 1;
}
