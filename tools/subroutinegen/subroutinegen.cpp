// Makes the driver's default subroutine package: the command words of 272 subroutines in
// local-RAM order, compressed as one raw LZ4 block, and a C++ unit that places the package's
// identifier and start-address tables (addresses first, then identifiers) and the embedded
// slot of the command words in read-only data:
//   qv5917_defaultSubroutineData                 "LZ4" padded to 8 bytes, u64 decoded size,
//                                                16 zero bytes, the LZ4 block padded to 8 bytes
//   qv5917_defaultSubroutineData_compressedSize  u64, the size of the block (right after it)
// The block goes to its own file, which the unit includes with .incbin.
//
//   qv_subroutinegen [--small] --block out.lz4 --source out.cpp
//
// The unit checks at compile time that the driver's header (DefaultSubroutinePackage.h) names
// the same subroutine count and size; with --small it makes the fuzz build's small package
// (QV_SMALL_SUBROUTINE_PACKAGE), 40 subroutines in 452 words with 40 calls, whose facts are
// those below but for the counts and the last start (0x1C0).
//
// The package is synthetic and deterministic (a fixed-seed generator): the same build makes the
// same bytes. Its facts, checked before anything is written:
//   - 272 subroutines with unique identifiers; the first two are (0xE45035F1, 0) and
//     (0x6BF2E8EE, 1); start addresses ascend from 0 to 0x18D9; 6,366 command words;
//   - the driver's own subroutines at their addresses: the trampoline 0x3EF9F06F at 0x14F, the
//     sequence-engine stop 0xB8AE1123 at 0xE6, the start-up program 0x0FAD602E at 0x106, the
//     shutdown program 0xBED5BF2B at 0xFF, the programs of interrupt sources 0 and 1,
//     0xBF901527 at 0x1B2 and 0x486DE645 at 0x1B7;
//   - every subroutine ends with the end-of-subroutine word 0x1D8FFF0300000000 and holds no
//     other; only opcodes 0, 1, 2, 3, 6, 7, 9 and 11 occur;
//   - 649 call words, each targeting the start of a subroutine that makes no call;
//   - the trampoline posts register reads of 0x1580 and 0x1581 (the target address and the
//     source), then calls the address read first, then ends;
//   - each of the driver's other five subroutines begins with an event post (opcode 1 to
//     register address 0xFFFF) carrying its own identifier, by which the board's sequencer
//     knows what the program does.
#include <embedded_block.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <iostream>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace
{

// The package's size: the default package, and the small one of the fuzz build (--small), in
// which the driver's own subroutines keep their addresses and contents and the filler
// subroutines, their calls and the package's end come sooner.
struct Shape
{
   uint32_t subroutineCount;
   uint32_t commandCount;
   uint32_t lastStart;
   uint32_t callCount;
};
constexpr Shape kDefaultShape = {272, 6366, 0x18D9, 649};
constexpr Shape kSmallShape = {40, 0x1C4, 0x1C0, 40};

constexpr uint64_t kEndSubroutine = 0x1D8FFF0300000000ULL;
constexpr uint64_t kCallSubroutine = 0x1D0DFF0200000000ULL;
constexpr uint64_t kPostRegRead = 0x0800000000000000ULL;
constexpr uint64_t kPostEvent = 0x0400000000000000ULL;
// Opcode 7 with function 4 in bits 32-35: call the address that the frame's first register
// read returned.
constexpr uint64_t kCallReadAddress = 0x1C00000400000000ULL;
constexpr uint32_t kEventAddress = 0xFFFF;

constexpr uint32_t kTrampolineId = 0x3EF9F06F;
constexpr uint32_t kTrampolineStart = 0x14F;

struct Fixed
{
   uint32_t address;
   uint32_t id;
   uint32_t minimumLength;
   bool postsEvent;
};

// The subroutines whose place the driver relies on.
const Fixed kFixed[] = {
    {0x000, 0xE45035F1, 1, false}, {0x001, 0x6BF2E8EE, 1, false},
    {0x0E6, 0xB8AE1123, 2, true},  {0x0FF, 0xBED5BF2B, 2, true},
    {0x106, 0x0FAD602E, 2, true},  {kTrampolineStart, kTrampolineId, 4, false},
    {0x1B2, 0xBF901527, 2, true},  {0x1B7, 0x486DE645, 2, true},
};

// The opcodes a body word may carry besides calls, ends and the trampoline's words.
struct FillerKind
{
   uint64_t defaultWord;
   bool hasRegAddress;
};
const FillerKind kFillers[] = {
    {0x0000000000000000ULL, false},  // opcode 0
    {0x0400000000000000ULL, true},   // opcode 1: register write or event post
    {0x0C00000000000000ULL, true},   // opcode 3
    {0x1800000000000000ULL, true},   // opcode 6: wait
    {0x2400000100000000ULL, false},  // opcode 9, function 1
    {0x2400F00600000000ULL, false},  // opcode 9, F006
    {0x2C0BF00600000000ULL, false},  // opcode 11
};

// splitmix64: a small fixed-seed generator.
struct Random
{
   uint64_t state = 0x5917u;
   uint64_t next()
   {
      uint64_t z = (state += 0x9E3779B97F4A7C15ULL);
      z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
      z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
      return z ^ (z >> 31);
   }
   uint32_t below(uint32_t n) { return static_cast<uint32_t>(next() % n); }
};

struct Package
{
   std::vector<uint64_t> words;
   std::vector<uint32_t> ids;
   std::vector<uint32_t> addresses;
};

uint64_t filler(Random& random)
{
   const FillerKind& kind = kFillers[random.below(sizeof(kFillers) / sizeof(kFillers[0]))];
   uint64_t word = kind.defaultWord | random.below(1u << 16);
   if (kind.hasRegAddress)
   {
      word |= static_cast<uint64_t>(random.below(0x800)) << 32;
   }
   return word;
}

Package makePackage(const Shape& shape)
{
   Random random;
   std::map<uint32_t, const Fixed*> fixedAt;
   std::set<uint32_t> reserved;
   for (const Fixed& f : kFixed)
   {
      fixedAt[f.address] = &f;
      for (uint32_t a = f.address; a < f.address + f.minimumLength; ++a)
      {
         reserved.insert(a);
      }
   }
   reserved.insert(shape.lastStart);
   std::vector<uint32_t> pool;
   for (uint32_t a = 2; a < shape.lastStart; ++a)
   {
      if (reserved.count(a) == 0)
      {
         pool.push_back(a);
      }
   }
   std::vector<uint32_t> starts;
   for (const Fixed& f : kFixed)
   {
      starts.push_back(f.address);
   }
   starts.push_back(shape.lastStart);
   while (starts.size() < shape.subroutineCount)
   {
      const uint32_t pick = random.below(static_cast<uint32_t>(pool.size()));
      starts.push_back(pool[pick]);
      pool.erase(pool.begin() + pick);
   }
   std::sort(starts.begin(), starts.end());

   Package package;
   package.addresses = starts;
   std::set<uint32_t> usedIds;
   for (const Fixed& f : kFixed)
   {
      usedIds.insert(f.id);
   }
   for (uint32_t start : starts)
   {
      uint32_t id;
      if (fixedAt.count(start) != 0)
      {
         id = fixedAt[start]->id;
      }
      else
      {
         do
         {
            id = static_cast<uint32_t>(random.next());
         } while (usedIds.count(id) != 0);
         usedIds.insert(id);
      }
      package.ids.push_back(id);
   }

   // Bodies: filler, then the end word; the driver's subroutines and the leaves make no call.
   package.words.assign(shape.commandCount, 0);
   std::vector<uint32_t> leaves;
   std::vector<uint32_t> callers;
   for (uint32_t i = 0; i < shape.subroutineCount; ++i)
   {
      const uint32_t start = starts[i];
      const uint32_t end = (i + 1 < shape.subroutineCount) ? starts[i + 1] : shape.commandCount;
      for (uint32_t a = start; a + 1 < end; ++a)
      {
         package.words[a] = filler(random);
      }
      package.words[end - 1] = kEndSubroutine;
      if (fixedAt.count(start) != 0)
      {
         continue;
      }
      if (i % 2 == 0 && end - start >= 2)
      {
         callers.push_back(i);
      }
      else
      {
         leaves.push_back(i);
      }
   }
   for (const Fixed& f : kFixed)
   {
      if (f.postsEvent)
      {
         package.words[f.address] = kPostEvent | (static_cast<uint64_t>(kEventAddress) << 32) | f.id;
      }
   }
   const uint32_t t = kTrampolineStart;
   package.words[t + 0] = kPostRegRead | (0x1580ULL << 32);
   package.words[t + 1] = kPostRegRead | (0x1581ULL << 32);
   package.words[t + 2] = kCallReadAddress;

   // The calls, one slot at a time over the callers, each to a leaf.
   std::vector<uint32_t> nextSlot(shape.subroutineCount);
   for (uint32_t i : callers)
   {
      nextSlot[i] = starts[i];
   }
   uint32_t placed = 0;
   while (placed < shape.callCount)
   {
      bool progressed = false;
      for (uint32_t i : callers)
      {
         const uint32_t end = (i + 1 < shape.subroutineCount) ? starts[i + 1] : shape.commandCount;
         if (placed == shape.callCount || nextSlot[i] + 1 >= end)
         {
            continue;
         }
         const uint32_t target = starts[leaves[random.below(static_cast<uint32_t>(leaves.size()))]];
         package.words[nextSlot[i]] = kCallSubroutine | target;
         nextSlot[i] += 1 + random.below(3);
         ++placed;
         progressed = true;
      }
      if (!progressed)
      {
         break;
      }
   }
   return package;
}

bool check(const Shape& shape, const Package& p, std::string& fault)
{
   const std::set<uint32_t> starts(p.addresses.begin(), p.addresses.end());
   const std::set<uint32_t> ids(p.ids.begin(), p.ids.end());
   const std::set<uint32_t> allowed = {0, 1, 2, 3, 6, 7, 9, 11};
   if (p.ids.size() != shape.subroutineCount || ids.size() != shape.subroutineCount ||
       p.addresses.size() != shape.subroutineCount || p.words.size() != shape.commandCount)
   {
      fault = "counts";
      return false;
   }
   if (p.ids[0] != 0xE45035F1 || p.addresses[0] != 0 || p.ids[1] != 0x6BF2E8EE ||
       p.addresses[1] != 1 || p.addresses.back() != shape.lastStart)
   {
      fault = "first pairs or last start";
      return false;
   }
   for (const Fixed& f : kFixed)
   {
      const auto at = std::find(p.ids.begin(), p.ids.end(), f.id) - p.ids.begin();
      if (p.addresses[static_cast<size_t>(at)] != f.address)
      {
         fault = "a driver subroutine's start";
         return false;
      }
   }
   uint32_t calls = 0;
   for (uint32_t i = 0; i < shape.subroutineCount; ++i)
   {
      const uint32_t end = (i + 1 < shape.subroutineCount) ? p.addresses[i + 1] : shape.commandCount;
      if (end <= p.addresses[i] || p.words[end - 1] != kEndSubroutine)
      {
         fault = "a subroutine without its end word";
         return false;
      }
      for (uint32_t a = p.addresses[i]; a < end; ++a)
      {
         const uint64_t w = p.words[a];
         if (allowed.count(static_cast<uint32_t>(w >> 58)) == 0 ||
             (w == kEndSubroutine && a + 1 != end))
         {
            fault = "an opcode or end word out of place at " + std::to_string(a);
            return false;
         }
         if ((w & 0xFFFFFFFF00000000ULL) == kCallSubroutine)
         {
            ++calls;
            if (starts.count(static_cast<uint32_t>(w)) == 0)
            {
               fault = "a call to no start address";
               return false;
            }
         }
      }
   }
   if (calls != shape.callCount)
   {
      fault = "call count " + std::to_string(calls);
      return false;
   }
   return true;
}

std::string hexList(const std::vector<uint32_t>& values)
{
   std::string text;
   char buffer[16];
   for (size_t i = 0; i < values.size(); ++i)
   {
      std::snprintf(buffer, sizeof(buffer), "0x%08X,", values[i]);
      text += (i % 8 == 0) ? "\n       " : " ";
      text += buffer;
   }
   return text;
}

std::string unit(const Shape& shape, const Package& p, const std::string& blockPath, uint64_t blockSize)
{
   std::string text;
   text += "// Generated by tools/subroutinegen. Do not edit.\n";
   text += "// The default subroutine package: its two tables and its embedded command words.\n";
   text += "#include <stdint.h>\n\n";
   text += "#include <qv5917_driver/setupTeardownTask/DefaultSubroutinePackage.h>\n\n";
   text += "static_assert(qv5917_driver::kDefaultSubroutineCount == " +
           std::to_string(shape.subroutineCount) +
           " && qv5917_driver::kDefaultSubroutineDataSize == " +
           std::to_string(p.words.size() * 8) +
           ", \"the driver's header names the package that was generated\");\n\n";
   text += "extern \"C\" const uint32_t qv5917_defaultSubroutineTables[2][" +
           std::to_string(shape.subroutineCount) + "];\n";
   text += "// Start addresses, then identifiers.\n";
   text += "extern \"C\" const uint32_t qv5917_defaultSubroutineTables[2][" +
           std::to_string(shape.subroutineCount) + "] = {\n    {" + hexList(p.addresses) +
           "\n    },\n    {" + hexList(p.ids) + "\n    }};\n\n";
   text += "asm(R\"(\n";
   text += "   .section .rodata.qv5917_defaultSubroutineData,\"a\",@progbits\n";
   text += "   .balign 32\n";
   text += "   .globl qv5917_defaultSubroutineData\n";
   text += "   .type qv5917_defaultSubroutineData, @object\n";
   text += "qv5917_defaultSubroutineData:\n";
   text += "   .ascii \"LZ4\\0\\0\\0\\0\\0\"\n";
   text += "   .quad " + std::to_string(p.words.size() * 8) + "\n";
   text += "   .zero 16\n";
   text += "   .incbin \"" + blockPath + "\"\n";
   text += "   .balign 8, 0\n";
   text += "   .size qv5917_defaultSubroutineData, .-qv5917_defaultSubroutineData\n";
   text += "   .globl qv5917_defaultSubroutineData_compressedSize\n";
   text += "   .type qv5917_defaultSubroutineData_compressedSize, @object\n";
   text += "qv5917_defaultSubroutineData_compressedSize:\n";
   text += "   .quad " + std::to_string(blockSize) + "\n";
   text += "   .size qv5917_defaultSubroutineData_compressedSize, 8\n";
   text += "   .previous\n";
   text += ")\");\n";
   return text;
}

}  // namespace

int main(int argc, char** argv)
{
   std::string block;
   std::string source;
   Shape shape = kDefaultShape;
   bool usage = false;
   for (int i = 1; i < argc; ++i)
   {
      const std::string key = argv[i];
      if (key == "--small")
      {
         shape = kSmallShape;
      }
      else if ((key == "--block" || key == "--source") && i + 1 < argc)
      {
         (key == "--block" ? block : source) = argv[++i];
      }
      else
      {
         usage = true;
      }
   }
   if (usage || block.empty() || source.empty())
   {
      std::cerr << "usage: qv_subroutinegen [--small] --block <file.lz4> --source <file.cpp>\n";
      return 2;
   }
   const Package package = makePackage(shape);
   std::string fault;
   if (!check(shape, package, fault))
   {
      std::cerr << "qv_subroutinegen: the package breaks a fact: " << fault << "\n";
      return 1;
   }
   std::vector<uint8_t> bytes(package.words.size() * 8);
   for (size_t i = 0; i < package.words.size(); ++i)
   {
      for (int b = 0; b < 8; ++b)
      {
         bytes[i * 8 + static_cast<size_t>(b)] = static_cast<uint8_t>(package.words[i] >> (8 * b));
      }
   }
   const std::vector<char> compressed = qvtools::compressChecked(bytes.data(), bytes.size());
   if (compressed.empty())
   {
      std::cerr << "qv_subroutinegen: the block does not decode to the package\n";
      return 1;
   }
   const std::string text = unit(shape, package, block, compressed.size());
   if (!qvtools::writeOutputs("qv_subroutinegen", block, compressed, source, text))
   {
      return 1;
   }
   return 0;
}
