// Seeds that reach the register maps by ID and the name lookups with versions: for every
// registered map, registers of each access kind and a few fields read, written, got, set,
// flushed and refreshed (plain and indexed forms), the register format and the whole-map flush;
// and names that ask for versions older, newer, equal and malformed. The register and field
// IDs come from the maps' description files (QV_REGMAP_ROOT: the directories
// dep_mirror/deps/*/regmaps).
#include "seeds_cover.h"

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

#include "seeds_calls.h"

namespace qvfuzz
{
namespace
{

namespace calls = qv5917_driver::calls;

constexpr uint16_t kNameOffset = 0x2000;
constexpr uint16_t kTypesOffset = 0x4000;
constexpr uint16_t kMasksOffset = 0x4800;

struct RegisterRow
{
   uint32_t id = 0;
   std::string access;
   std::string width;
};

// What the seeds need of one description file.
struct MapFile
{
   std::string version;
   std::vector<std::string> names;
   std::vector<RegisterRow> registers;
   std::vector<uint32_t> fields;
   std::vector<std::string> fieldKinds;  // each field's type and operations
};

std::string trim(const std::string& text)
{
   const size_t first = text.find_first_not_of(" \t");
   const size_t last = text.find_last_not_of(" \t\r");
   return first == std::string::npos ? std::string() : text.substr(first, last - first + 1);
}

std::vector<std::string> cells(const std::string& line)
{
   std::vector<std::string> out;
   std::stringstream in(line);
   std::string cell;
   while (std::getline(in, cell, '|'))
   {
      out.push_back(trim(cell));
   }
   return out;
}

// The map's version, its registered names, its registers' IDs and access kinds and its
// fields' IDs: the [map] keys, and the tables under [registers] and [fields] (a header row
// naming the columns, then one row each).
MapFile readMapFile(const std::filesystem::path& path)
{
   MapFile map;
   std::ifstream in(path);
   std::string line;
   std::string section;
   std::vector<std::string> header;
   while (std::getline(in, line))
   {
      const std::string text = trim(line);
      if (text.empty() || text[0] == '#')
      {
         continue;
      }
      if (text[0] == '[')
      {
         section = text;
         header.clear();
         continue;
      }
      if (section == "[map]")
      {
         const size_t equals = text.find('=');
         const std::string key = trim(text.substr(0, equals));
         const std::string value = equals == std::string::npos ? "" : trim(text.substr(equals + 1));
         if (key == "version")
         {
            map.version = value;
         }
         else if (key == "registered")
         {
            for (size_t open = value.find('"'); open != std::string::npos;
                 open = value.find('"', value.find('"', open + 1) + 1))
            {
               const size_t close = value.find('"', open + 1);
               map.names.push_back(value.substr(open + 1, close - open - 1));
            }
         }
         continue;
      }
      if (section != "[registers]" && section != "[fields]")
      {
         continue;
      }
      const std::vector<std::string> row = cells(text);
      if (header.empty())
      {
         header = row;
         continue;
      }
      std::map<std::string, std::string> named;
      for (size_t i = 0; i < header.size() && i < row.size(); ++i)
      {
         named[header[i]] = row[i];
      }
      char* end = nullptr;
      const uint32_t id = static_cast<uint32_t>(std::strtoul(named["id"].c_str(), &end, 16));
      if (named["id"].empty() || *end != '\0')
      {
         continue;
      }
      if (section == "[registers]")
      {
         map.registers.push_back({id, named["access"], named["width"]});
      }
      else
      {
         map.fields.push_back(id);
         map.fieldKinds.push_back(named["type"] + "/" + named["ops"]);
      }
   }
   return map;
}

std::vector<MapFile> mapFiles()
{
   std::vector<std::filesystem::path> paths;
   for (const auto& library : std::filesystem::directory_iterator(QV_REGMAP_ROOT))
   {
      const std::filesystem::path dir = library.path() / "regmaps";
      if (!std::filesystem::is_directory(dir))
      {
         continue;
      }
      for (const auto& file : std::filesystem::directory_iterator(dir))
      {
         if (file.path().extension() == ".regmap")
         {
            paths.push_back(file.path());
         }
      }
   }
   std::sort(paths.begin(), paths.end());
   std::vector<MapFile> out;
   for (const auto& path : paths)
   {
      out.push_back(readMapFile(path));
   }
   return out;
}

// The name written into the region; the calls point at it.
void writeName(Writer& w, const std::string& name)
{
   w.u8(kWrite).u16(kNameOffset).raw(name.data(), static_cast<uint8_t>(name.size()));
}

template <typename In>
In named(const std::string& name, uint32_t id)
{
   In in{};
   in.nameSize = name.size();
   if constexpr (requires { in.registerId; })
   {
      in.registerId = id;
   }
   return in;
}

const std::vector<std::pair<uint8_t, uint16_t>> kName = {{kPlaceValid, kNameOffset}};

// Every by-ID call of the group on one ID (the indexed forms at index 0, 1 or past the bound).
void everyCall(Writer& w, const std::string& name, uint32_t id, uint64_t value, uint64_t index)
{
   auto writeIn = named<calls::arm_write_In>(name, id);
   writeIn.value = static_cast<uint32_t>(value);
   auto setIn = named<calls::arm_set_In>(name, id);
   setIn.value = static_cast<uint32_t>(value);
   auto flushIn = named<calls::arm_flushRegister_In>(name, id);
   flushIn.force = index & 1;
   blockCall(w, calls::kCode_arm_read, 0, named<calls::arm_read_In>(name, id), kName);
   blockCall(w, calls::kCode_arm_write, 0, writeIn, kName);
   blockCall(w, calls::kCode_arm_get, 0, named<calls::arm_get_In>(name, id), kName);
   blockCall(w, calls::kCode_arm_set, 0, setIn, kName);
   blockCall(w, calls::kCode_arm_flushRegister, 0, flushIn, kName);
   blockCall(w, calls::kCode_arm_refreshRegister, 0, named<calls::arm_refreshRegister_In>(name, id),
             kName);
   auto readEx = named<calls::arm_readEx_In>(name, id);
   readEx.index = index;
   auto setEx = named<calls::arm_setEx_In>(name, id);
   setEx.index = index;
   setEx.value = value;
   auto writeEx = named<calls::arm_writeEx_In>(name, id);
   writeEx.index = index;
   writeEx.value = value;
   auto flushEx = named<calls::arm_flushRegisterEx_In>(name, id);
   flushEx.index = index;
   blockCall(w, calls::kCode_arm_readEx, 0, readEx, kName);
   blockCall(w, calls::kCode_arm_setEx, 0, setEx, kName);
   blockCall(w, calls::kCode_arm_writeEx, 0, writeEx, kName);
   blockCall(w, calls::kCode_arm_flushRegisterEx, 0, flushEx, kName);
}

void registerFormat(Writer& w, const std::string& name, uint32_t id)
{
   auto in = named<calls::arm_getRegisterFormat_In>(name, id);
   in.fieldCount = 64;
   blockCall(w, calls::kCode_arm_getRegisterFormat, 0, in,
             {{kPlaceValid, kNameOffset}, {kPlaceValid, kTypesOffset}, {kPlaceValid, kMasksOffset}});
}

bool armSeeds(const SaveSeed& save)
{
   bool ok = true;
   for (const MapFile& map : mapFiles())
   {
      // One register of each access kind, and fields spread over the table.
      std::vector<uint32_t> registers;
      std::map<std::string, int> kinds;
      for (const RegisterRow& r : map.registers)
      {
         if (kinds[r.access]++ < 2)
         {
            registers.push_back(r.id);
         }
      }
      std::vector<uint32_t> fields;
      for (size_t i = 0; i < map.fields.size() && fields.size() < 6; i += 1 + map.fields.size() / 6)
      {
         fields.push_back(map.fields[i]);
      }
      for (const std::string& registered : map.names)
      {
         // The calls ask for the version the map has.
         const std::string name = registered + "_Ver" + map.version;
         // Registers: all ones, then zero, so that a set changes the soft copy and dirties it.
         for (uint32_t part = 0; part * 4 < registers.size(); ++part)
         {
            Writer w;
            writeName(w, name);
            for (size_t i = part * 4; i < registers.size() && i < part * 4 + 4; ++i)
            {
               everyCall(w, name, registers[i], i % 2 == 0 ? ~0ull : 0, i % 3 == 2 ? 1u << 24 : i % 2);
               registerFormat(w, name, registers[i]);
            }
            ok &= save("arm-" + registered + "_registers_" + std::to_string(part), w);
         }
         Writer w;
         writeName(w, name);
         for (size_t i = 0; i < fields.size(); ++i)
         {
            everyCall(w, name, fields[i], i % 2 == 0 ? 1 : ~0ull, 0);
         }
         auto flush = named<calls::arm_flushRegMap_In>(name, 0);
         blockCall(w, calls::kCode_arm_flushRegMap, 0, flush, kName);
         flush.force = 1;
         blockCall(w, calls::kCode_arm_flushRegMap, 0, flush, kName);
         ok &= save("arm-" + registered + "_fields", w);
      }
   }
   return ok;
}

// Names that ask for a version: the map's own, older and newer ones in each part, each phase,
// both text forms, and malformed ones.
bool versionSeeds(const SaveSeed& save)
{
   const char* const dotted[] = {"4.6.0f106", "4.6.0f105", "4.6.0f107", "4.5.0f106", "4.7.0f0",
                                 "3.9.9f999", "5.0.0d0",   "4.6.0d106", "4.6.0a106", "4.6.0b106",
                                 "4.6.1f0",   "4.6",       "4.6.0",     "4.6.0x1",   "4..0f1",
                                 "99999999999.0.0f0",      "4.6.0f106junk",          ""};
   const char* const compact[] = {"200a13081315", "200a13081314", "200a13081316", "1ffa13081315",
                                  "201a00000000", "200d13081315", "200b13081315", "200f13081315",
                                  "200a1308131",  "zz0a13081315", "200a130813150", "200"};
   bool ok = true;
   for (int form = 0; form < 2; ++form)
   {
      const std::string name = form == 0 ? "QuelvarNisoFpgaRegMap" : "DO";
      Writer w;
      for (const char* version : form == 0 ? std::vector<const char*>(std::begin(dotted), std::end(dotted))
                                           : std::vector<const char*>(std::begin(compact), std::end(compact)))
      {
         const std::string asked = name + "_Ver" + version;
         writeName(w, asked);
         blockCall(w, calls::kCode_arm_flushRegMap, 0, named<calls::arm_flushRegMap_In>(asked, 0),
                   kName);
      }
      ok &= save(std::string("version-") + (form == 0 ? "dotted" : "compact"), w);
   }
   return ok;
}

// The device file's read, write and memory map from both interfaces, at every place.
bool deviceFileSeeds(const SaveSeed& save)
{
   Writer w;
   w.u8(kOpen).u8(1).u8(1);  // a cooling session in slot 1
   for (uint8_t slot = 0; slot < 2; ++slot)
   {
      for (uint8_t what = 0; what < 3; ++what)
      {
         for (uint8_t where : {kPlaceValid, kPlaceNull, kPlaceUnmapped, kPlaceReadOnly})
         {
            w.u8(kDeviceFile).u8(slot).u8(what).u8(where).u16(what == 2 ? 3 : 64);
         }
      }
   }
   return save("file-read_write_map", w);
}

// An add of a 16-page buffer to channel 0 from the device, and its start.
void stream(Writer& w, uint8_t slot, uint8_t buffer)
{
   w.u8(kBuffer).u8(buffer).u8(kShapeReadWrite).u16(15).u8(0);
   calls::wexelTools_addTransferFromDevice_In add{};
   add.dmaChannel = 0;
   add.transferKind = 1;  // ring
   add.byteCount = 16 * 4096;
   blockCall(w, calls::kCode_wexelTools_addTransferFromDevice, slot, add,
             {{static_cast<uint8_t>(kPlaceBuffer + buffer), 0}});
   calls::wexelTools_startDMA_In start{};
   blockCall(w, calls::kCode_wexelTools_startDMA, slot, start);
}

// The device removed while sessions are open: idle ones, one streaming, one waiting without
// end, one with a notifier; calls on the removed device, and a fresh session afterwards.
bool removalSeeds(const SaveSeed& save)
{
   bool ok = true;
   {
      Writer w;
      w.u8(kOpen).u8(1).u8(0).u8(kOpen).u8(2).u8(1);
      w.u8(kRemove).u8(0x7);
      w.u8(kOpen).u8(3).u8(0);
      blockCall(w, calls::kCode_qv5917_getSetupLevel, 3, calls::qv5917_getSetupLevel_In{});
      w.u8(kClose).u8(1);
      ok &= save("remove-sessions_open", w);
   }
   {
      Writer w;
      w.u8(kOpen).u8(1).u8(0);
      calls::dravk_reserveResources_In reserve{};
      reserve.resources = 1;
      blockCall(w, calls::kCode_dravk_reserveResources, 0, reserve);
      stream(w, 0, 0);
      w.u8(kWait).u8(0).u8(0).u8(0).u64(0).u32(0xFFFFFF00u);
      w.u8(kNotifier).u8(1).u8(1).u32(1).u32(7).u64(0x1234);
      w.u8(kRemove).u8(0x3);
      calls::wexelTools_stopDMA_In stop{};
      blockCall(w, calls::kCode_wexelTools_stopDMA, 0, stop);
      calls::wexelTools_clearTransfers_In clear{};
      blockCall(w, calls::kCode_wexelTools_clearTransfers, 0, clear);
      ok &= save("remove-stream_and_wait", w);
   }
   return ok;
}

// A ring of buffer `buffer` (16 pages) added to the channel in its direction, and started.
void ring(Writer& w, uint8_t slot, uint8_t channel, uint8_t buffer)
{
   w.u8(kBuffer).u8(buffer).u8(kShapeReadWrite).u16(15).u8(0);
   const uint8_t where = static_cast<uint8_t>(kPlaceBuffer + buffer);
   if (channel == 1)
   {
      calls::wexelTools_addTransferToDevice_In add{};
      add.dmaChannel = channel;
      add.transferKind = 1;
      add.byteCount = 16 * 4096;
      add.argument4 = 1;
      blockCall(w, calls::kCode_wexelTools_addTransferToDevice, slot, add, {{where, 0}});
   }
   else
   {
      calls::wexelTools_addTransferFromDevice_In add{};
      add.dmaChannel = channel;
      add.transferKind = 1;
      add.byteCount = 16 * 4096;
      blockCall(w, calls::kCode_wexelTools_addTransferFromDevice, slot, add, {{where, 0}});
   }
   calls::wexelTools_startDMA_In start{};
   start.dmaChannel = channel;
   blockCall(w, calls::kCode_wexelTools_startDMA, slot, start);
}

void reserve(Writer& w, uint8_t slot)
{
   calls::dravk_reserveResources_In in{};
   in.resources = 1;
   blockCall(w, calls::kCode_dravk_reserveResources, slot, in);
}

// Byte-count waits that sleep until the stream's progress interrupt wakes them: a ring stream on
// each channel and a wait for more bytes than the ring holds, with each time-out kind; and
// waits on the three channels at once, ended one by one (in the order the input gives) by
// their bytes, a cancel, or the reset.
bool progressWaitSeeds(const SaveSeed& save)
{
   bool ok = true;
   for (uint8_t channel = 0; channel < 3; ++channel)
   {
      for (uint8_t timeout : {0, 2})
      {
         Writer w;
         reserve(w, 0);
         ring(w, 0, channel, 0);
         w.u8(kWait).u8(0).u8(channel).u8(timeout).u64(0).u32(1u << 20);
         w.u8(kJoin);
         calls::wexelTools_getTransferCount_In count{};
         count.dmaChannel = channel;
         blockCall(w, calls::kCode_wexelTools_getTransferCount, 0, count);
         ok &= save("wait-progress_channel" + std::to_string(channel) + "_timeout" +
                        std::to_string(timeout),
                    w);
      }
   }
   const uint8_t orders[][3] = {{0, 1, 2}, {2, 1, 0}, {1, 0, 2}, {2, 0, 1}};
   for (uint32_t order = 0; order < 4; ++order)
   {
      Writer w;
      reserve(w, 0);
      for (uint8_t channel : orders[order])
      {
         w.u8(kWait).u8(0).u8(channel).u8(0).u64(0).u32(0xFFFFFF00u);
      }
      // Two of them cancelled in the order's turn, the last one ended by the reset.
      for (uint32_t i = 0; i < 2; ++i)
      {
         calls::wexelTools_cancelWaitUntilBytesTransferred_In cancel{};
         cancel.dmaChannel = orders[order][(i + order) % 3];
         blockCall(w, calls::kCode_wexelTools_cancelWaitUntilBytesTransferred, 0, cancel);
      }
      for (uint8_t channel : orders[order])
      {
         w.u8(kWait).u8(0).u8(channel).u8(2).u64(0).u32(1u << 16);
      }
      for (uint8_t channel : orders[order])
      {
         ring(w, 0, channel, channel);
      }
      w.u8(kOpen).u8(1).u8(0).u8(kReset).u8(1).u8(15).u8(kPlaceNull);
      ok &= save("wait-three_channels_" + std::to_string(order), w);
   }
   return ok;
}

}  // namespace

std::vector<RegisterMapSeeds> registerMapSeeds()
{
   std::vector<RegisterMapSeeds> out;
   for (const MapFile& map : mapFiles())
   {
      // One register of each access kind and width, one field of each type and operation set.
      RegisterMapSeeds seeds;
      std::map<std::string, int> kinds;
      for (const RegisterRow& r : map.registers)
      {
         if (kinds[r.access + "/" + r.width]++ == 0)
         {
            seeds.registers.push_back(r.id);
         }
      }
      for (size_t i = 0; i < map.fields.size(); ++i)
      {
         if (kinds[map.fieldKinds[i]]++ == 0)
         {
            seeds.fields.push_back(map.fields[i]);
         }
      }
      for (const std::string& registered : map.names)
      {
         seeds.name = registered + "_Ver" + map.version;
         out.push_back(seeds);
      }
   }
   return out;
}

void everyRegisterCall(Writer& w, const std::string& name, uint32_t id, uint64_t value,
                       uint64_t index)
{
   writeName(w, name);
   everyCall(w, name, id, value, index);
   registerFormat(w, name, id);
}

bool writeCoverSeeds(const SaveSeed& save)
{
   bool ok = armSeeds(save);
   ok &= progressWaitSeeds(save);
   ok &= versionSeeds(save);
   ok &= deviceFileSeeds(save);
   return removalSeeds(save) && ok;
}

}  // namespace qvfuzz
