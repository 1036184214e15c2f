// The steps the isolated side's seeds are written with (seeds_isolated.cpp): a kIsolatedCall
// with each member's bytes, a board knob, a session opened, a table call with its address
// members pointed into the region, a channel reserved, a storage-map field set and the map
// flushed by name, a subroutine run, a custom reset with built forms.
#pragma once

#include <cstring>
#include <initializer_list>
#include <string>
#include <vector>

#include <qv5917_driver/qvbralcodegen/qv5917CallBlocks.h>
#include <qv5917_driver/qvbralcodegen/qv5917CallTable.h>

#include "input_format.h"
#include "isolated_calls.h"

namespace qvfuzz::seeds
{

namespace calls = qv5917_driver::calls;

// Where the seeds' blocks sit in the client's region.
constexpr uint16_t kNameOffset = 0x2000;
constexpr uint16_t kDataOffset = 0x2100;
constexpr uint16_t kIdsOffset = 0x4000;
constexpr uint16_t kAddressesOffset = 0x4800;
constexpr uint16_t kRecordOffset = 0x5000;
// Error IDs each block's map holds.
constexpr uint16_t kBoardError = 662;
constexpr uint16_t kIsoBoardError = 520;
constexpr uint16_t kChannelError = 770;

// One input member's bytes in a kIsolatedCall.
struct Arg
{
   std::vector<uint8_t> bytes;
};

inline Arg known(uint8_t index)
{
   return {{static_cast<uint8_t>(kEdgeCount + index)}};
}
inline Arg edge(uint8_t kind)
{
   return {{kind}};
}
inline Arg given(uint32_t value)
{
   Writer w;
   w.u8(kEdgeGiven).u32(value);
   return {w.bytes};
}
inline Arg at(uint8_t where, uint16_t offset)
{
   Writer w;
   w.u8(where).u16(offset);
   return {w.bytes};
}

inline uint8_t isolatedIndex(const char* group, const char* name)
{
   const auto& list = isolatedCalls();
   for (size_t i = 0; i < list.size(); ++i)
   {
      if (std::strcmp(list[i]->group, group) == 0 && std::strcmp(list[i]->name, name) == 0)
      {
         return static_cast<uint8_t>(i);
      }
   }
   return 0;
}

inline Writer& iso(Writer& w, const char* group, const char* name, uint8_t slot,
                   std::initializer_list<Arg> args = {}, bool ownThread = false)
{
   w.u8(kIsolatedCall).u8(isolatedIndex(group, name)).u8(slot).u8(ownThread ? 1 : 0);
   for (const Arg& a : args)
   {
      w.bytes.insert(w.bytes.end(), a.bytes.begin(), a.bytes.end());
   }
   return w;
}

inline Writer& knob(Writer& w, uint8_t which, uint16_t argument = 0)
{
   return w.u8(kBoardKnob).u8(which).u16(argument);
}

inline Writer& open(Writer& w, uint8_t slot)
{
   return w.u8(kOpen).u8(slot).u8(0);
}

inline uint8_t tableIndex(uint32_t code)
{
   for (uint32_t i = 0; i < calls::kCallCount_qv5917; ++i)
   {
      if (calls::kCalls_qv5917[i].code == code)
      {
         return static_cast<uint8_t>(i);
      }
   }
   return 0;
}

// A table call with exact sizes and valid blocks; every address member patched to the
// region's offsets, in member order.
template <typename In>
inline Writer& table(Writer& w, uint32_t code, uint8_t slot, const In& in,
                     std::initializer_list<uint16_t> offsets = {})
{
   w.u8(kTableCall).u8(tableIndex(code)).u8(slot);
   w.u8(kSizeExact).u8(kSizeExact).u8(kPlaceValid).u8(kPlaceValid).u8(kPlaceValid);
   w.u8(offsets.size() == 0 ? 0 : 1);
   for (const uint16_t offset : offsets)
   {
      w.u8(kPlaceValid).u16(offset);
   }
   return w.raw(&in, sizeof in);
}

// Channel 0 reserved for the slot's session.
inline Writer& reserve(Writer& w, uint8_t slot)
{
   calls::dravk_reserveResources_In in{};
   in.resources = 1;
   return table(w, calls::kCode_dravk_reserveResources, slot, in);
}

// The storage map's name written into the region.
inline Writer& mapName(Writer& w, const std::string& name)
{
   return w.u8(kWrite).u16(kNameOffset).raw(name.data(), static_cast<uint8_t>(name.size()));
}

// Field bytes set in the map's soft copy (the name already written).
inline Writer& setField(Writer& w, const std::string& name, uint32_t field,
                        const std::vector<uint8_t>& bytes)
{
   w.u8(kWrite).u16(kDataOffset).raw(bytes.data(), static_cast<uint8_t>(bytes.size()));
   calls::storageMap_setRaw_In in{};
   in.nameSize = name.size();
   in.fieldId = field;
   in.firstElement = 0;
   in.elementCount = 1;
   in.elementSize = bytes.size();
   return table(w, calls::kCode_storageMap_setRaw, 0, in, {kNameOffset, kDataOffset});
}

inline Writer& flushMap(Writer& w, const std::string& name)
{
   calls::storageMap_flush_In in{};
   in.nameSize = name.size();
   return table(w, calls::kCode_storageMap_flush, 0, in, {kNameOffset});
}

inline Writer& reload(Writer& w, uint8_t slot, uint8_t mask = 0)
{
   return iso(w, "tavik", "loadCalibrationToFirmwareFromStorageMapSoftcopy", slot, {known(mask)});
}

inline Writer& execute(Writer& w, uint8_t slot, Arg id, Arg timeout, bool ownThread = false)
{
   return iso(w, "brenic", "executeSubroutine", slot, {known(0), id, timeout}, ownThread);
}

inline Writer& customReset(Writer& w, uint8_t flags, std::initializer_list<uint8_t> forms)
{
   w.u8(kCustomReset).u8(0).u8(15).u8(kImageEmbedded).u8(kImageEmbedded).u8(flags);
   for (const uint8_t form : forms)
   {
      w.u8(form);
   }
   return open(w, 0);
}

}  // namespace qvfuzz::seeds
