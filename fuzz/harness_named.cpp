// Calls that name a register map, device window or storage map, with their offsets, counts
// and indexes at the edges of what they name; and resets that carry user FPGA images, valid
// and near-valid, a user subroutine package and errors to disable (of the input's bytes, or
// built by the harness: harness_isolated.cpp).
#include <cstring>

#include <qv5917_driver/qvbralcodegen/qv5917CallBlocks.h>

#include "harness_board.h"

namespace qvfuzz
{
namespace
{

// Target levels are drawn modulo this count, so customResetOperation asks for levels 0 to 19.
constexpr uint32_t kLevelCount = 20;
// Where a named call's name and a reset's blocks sit in the client's region.
constexpr uint64_t kNameOffset = 0x2000;
// These blocks must not overlap. Their counts come from single input bytes, so the largest is 255:
// 255 eight-byte words end well below 0x5000, and 255 four-byte IDs take 1020 bytes of the 2048
// before the addresses.
constexpr uint64_t kSubroutineDataOffset = 0x3000;
constexpr uint64_t kSubroutineIdsOffset = 0x5000;
constexpr uint64_t kSubroutineAddressesOffset = 0x5800;
constexpr uint64_t kErrorsOffset = 0x6000;
constexpr uint64_t kParametersOffset = 0xF000;
// Where a near-valid image differs from the valid one.
constexpr uint64_t kBodyByte = 0x100;

// The calls of the main interface that take a name.
const std::vector<const calls::CallDescription*>& namedCalls()
{
   // Built once, at the first use. The pointers lead into the static call table, so they stay
   // valid for later operations.
   static const std::vector<const calls::CallDescription*> named = []
   {
      std::vector<const calls::CallDescription*> out;
      for (uint32_t i = 0; i < calls::kCallCount_qv5917; ++i)
      {
         const calls::CallDescription& c = calls::kCalls_qv5917[i];
         for (uint32_t m = 0; m < c.inputCount; ++m)
         {
            if (std::strcmp(c.input[m].name, "nameAddress") == 0)
            {
               out.push_back(&c);
               // One match is enough; going on could list the same call twice and skew the choice
               // among calls.
               break;
            }
         }
      }
      return out;
   }();
   return named;
}

}  // namespace

// The choice is reduced here, so callers may pass a raw input byte. Only the default case reads
// more input, four bytes, so the choice also decides where the next value is decoded from.
uint64_t edgeValue(uint8_t choice, Reader& in, uint64_t size)
{
   switch (choice % kEdgeCount)
   {
      case kEdgeZero:
         return 0;
      case kEdgeOne:
         return 1;
      case kEdgeSizeLessOne:
         // A size of 0 wraps to all ones here, the same value as kEdgeAllOnes; callers that know
         // no bound pass 0 and accept that.
         return size - 1;
      case kEdgeSize:
         return size;
      case kEdgeSizeMoreOne:
         return size + 1;
      case kEdgeHalf:
         return size / 2;
      case kEdgeAllOnes:
         return ~0ull;
      case kEdgeTopBit:
         return 1ull << 63;
      default:
         return in.u32();
   }
}

namespace
{

uint64_t edge(Reader& in, uint64_t size)
{
   return edgeValue(in.u8(), in, size);
}

bool is(const calls::CallMember& m, const char* name)
{
   return std::strcmp(m.name, name) == 0;
}

void put(std::vector<uint8_t>& block, const calls::CallMember& m, uint64_t value)
{
   // Copies the value's low bytes on a little-endian host. A member narrower than eight bytes
   // truncates it: the top-bit edge, 1 << 63, becomes 0 in a four-byte member.
   std::memcpy(block.data() + m.offset, &value, m.size < 8 ? m.size : 8);
}

}  // namespace

// Picks a call, a name and a way to distort the name or its size, then fills each input member by
// its name in the call's description. Members are filled in description order, which matters for
// the element edges below.
void Board::namedCallOperation(Reader& in)
{
   const std::vector<const calls::CallDescription*>& named = namedCalls();
   const calls::CallDescription& c = *named[in.u8() % named.size()];
   const qvsim::SessionId session = sessionIn(in.u8());
   const bool window = std::strcmp(c.group, "deviceWindow") == 0;
   const bool storage = std::strcmp(c.group, "storageMap") == 0;
   const std::vector<std::string>& names = window    ? registrations_.windows
                                           : storage ? registrations_.storageMaps
                                                     : registrations_.maps;
   // One index past the list stands for an unknown name: with three names, 0 to 2 pick one and 3
   // gives "NoSuchName". The added one also keeps the modulus above zero when the list is empty.
   const uint8_t which = in.u8() % (names.size() + 1);
   const std::string name = which < names.size() ? names[which] : std::string("NoSuchName");
   const uint64_t windowSize =
       window && which < names.size() ? registrations_.windowSizes[which] : 0;
   uint64_t nameSize = name.size();
   std::string written = name;
   const uint8_t form = in.u8() % 6;
   const bool versioned = form == 5;
   switch (form)
   {
      case 5:
      {
         // The name asks for a version: "_Ver" and the input's text.
         const std::vector<uint8_t> version = in.raw();
         // Built from iterators, so a NUL among the input's bytes stays in the name and is counted
         // in its size.
         written = name + "_Ver" + std::string(version.begin(), version.end());
         nameSize = written.size();
         break;
      }
      case 1:
         // The text in memory stays whole; only the stated size cuts off its last character.
         nameSize = name.size() - 1;
         break;
      case 2:
         nameSize = name.size() + 1;
         // The extra character is really written, so the longer size covers a known wrong byte and
         // not whatever the region held before.
         written += 'x';
         break;
      case 3:
         nameSize = 0;
         break;
      case 4:
         // The low 32 bits are zero, so a size cut to 32 bits would pass for an empty name.
         nameSize = 1ull << 32;
         break;
      default:
         break;
   }
   // Must come before the loop: the storage map queries inside it read the name from this same
   // place.
   write(region_ + kNameOffset, written.data(), written.size());

   std::vector<uint8_t> block(c.inSize, 0);
   // Both element values stay 0 until a fieldId member of a known storage map has been handled, so
   // element members met earlier get edges around 0.
   uint64_t fieldId = 0;
   uint64_t elements = 0;
   uint64_t elementSize = 0;
   for (uint32_t i = 0; i < c.inputCount; ++i)
   {
      const calls::CallMember& m = c.input[i];
      if (is(m, "nameAddress"))
      {
         put(block, m, region_ + kNameOffset);
      }
      else if (is(m, "nameSize"))
      {
         put(block, m, nameSize);
      }
      else if (is(m, "status"))
      {
      }
      else if (m.size == 8 && std::strstr(m.name, "Address") != nullptr)
      {
         // Read in its own statement because the order in which a call's arguments are evaluated
         // is unspecified; two reads in one call could decode the same input differently.
         const uint8_t where = in.u8();
         put(block, m, place(where, in.u16(), 1));
      }
      else if (is(m, "fieldId"))
      {
         fieldId = in.u16();
         put(block, m, fieldId);
         if (storage && which < names.size())
         {
            // The field's element count and size, as the client would ask for them.
            calls::storageMap_getElementCount_In q{};
            const uint64_t address = region_ + kNameOffset;
            q.nameAddress = address;
            // The true size, not the distorted nameSize, so that the edges can follow the real
            // field even when the call under test states a wrong size.
            q.nameSize = versioned ? written.size() : name.size();
            q.fieldId = static_cast<uint32_t>(fieldId);
            const qvsim::IoctlOutcome count =
                loader_->call(session, calls::kCode_storageMap_getElementCount, &q, sizeof q,
                              sizeof(calls::storageMap_getElementCount_Out));
            const qvsim::IoctlOutcome size =
                loader_->call(session, calls::kCode_storageMap_getElementSize, &q, sizeof q,
                              sizeof(calls::storageMap_getElementSize_Out));
            std::memcpy(&elements, count.output.data(), 8);
            std::memcpy(&elementSize, size.output.data(), 8);
         }
      }
      else if (is(m, "offset") || is(m, "byteCount"))
      {
         // Offset and byte count draw their edges separately, so pairs such as an offset at the
         // window's size with a count of 1, just past the end, can arise.
         put(block, m, edge(in, windowSize));
      }
      else if (is(m, "firstElement") || is(m, "elementCount"))
      {
         put(block, m, edge(in, elements));
      }
      else if (is(m, "elementSize"))
      {
         put(block, m, edge(in, elementSize));
      }
      else
      {
         put(block, m, edge(in, 0));
      }
   }
   // Checked only after the members are decoded, so an empty session slot consumes the same input
   // bytes and later operations decode alike.
   if (session == 0)
   {
      return;
   }
   wroteRegistersDirectly_ |= writesRegistersDirectly(c.group);
   Deadline guard("a named call", 120);
   call(session, c.code, kPlaceValid, kPlaceValid, kPlaceValid, block, c.inSize, c.outSize);
}

// The address of an image of the form for the target (its size in *size); a near-valid form
// changes the valid image in place until restoreImages().
uint64_t Board::imageAddress(uint32_t target, uint8_t form, uint64_t* size)
{
   *size = imageSizes_[target];
   switch (form % kImageFormCount)
   {
      case kImageEmbedded:
         *size = 0;
         return 0;
      case kImageBadChecksum:
      case kImageBadMagic:
      {
         // The form is compared unreduced here, so it must already be below kImageFormCount, as
         // customResetOperation passes it.
         const uint64_t at = images_[target] + (form == kImageBadMagic ? 0 : kBodyByte);
         uint8_t byte = 0;
         loader_->userSpace().read(at, &byte, 1);
         // Flipping one bit is its own inverse: the same flip at the end of customResetOperation
         // gives the valid byte back.
         byte ^= 0x01;
         loader_->userSpace().write(at, &byte, 1);
         return images_[target];
      }
      case kImageOneShort:
         *size -= 1;
         return images_[target];
      case kImageOneLong:
         *size += 1;
         return images_[target];
      case kImageOtherTarget:
         *size = imageSizes_[1 - target];
         // Target must be 0 or 1. If the other target's form flipped a byte, this address leads to
         // that changed image too.
         return images_[1 - target];
      case kImageUnmapped:
         return region_ + kRegionSize + 16;
      default:
         return images_[target];
   }
}

void Board::customResetOperation(Reader& in)
{
   const qvsim::SessionId session = sessionIn(in.u8());
   const uint8_t target = in.u8() % kLevelCount;
   // A braced list is evaluated left to right, so the first byte surely goes to target 0.
   const uint8_t forms[2] = {static_cast<uint8_t>(in.u8() % kImageFormCount),
                             static_cast<uint8_t>(in.u8() % kImageFormCount)};
   const uint8_t flags = in.u8();
   // Words 0 to 3 hold the two images' addresses and sizes, 4 to 8 the subroutine package, 9 and
   // 10 the error list, 11 a switch. Words whose flags are clear stay zero.
   uint64_t p[12] = {};
   p[0] = imageAddress(0, forms[0], &p[1]);
   p[2] = imageAddress(1, forms[1], &p[3]);
   if ((flags & 1) != 0)
   {
      wroteRegistersDirectly_ = true;  // a sequencer program may write any register
      p[4] = region_ + kSubroutineDataOffset;
      p[5] = in.u8();
      p[6] = region_ + kSubroutineIdsOffset;
      p[7] = region_ + kSubroutineAddressesOffset;
      p[8] = in.u8();
   }
   if ((flags & 2) != 0)
   {
      p[9] = region_ + kErrorsOffset;
      p[10] = in.u8();
   }
   // Comes after flag 1 and overwrites its words 4 to 8: with flags 9 the built package wins,
   // though flag 1's two count bytes are still consumed. Flag 16 replaces flag 2's list likewise.
   if ((flags & 8) != 0)
   {
      const uint8_t form = in.u8();
      packageParameters(in, form, p + 4);
   }
   if ((flags & 16) != 0)
   {
      errorListParameters(in.u8(), p + 9);
   }
   p[11] = (flags & 4) != 0 ? 1 : 0;
   if (session != 0)
   {
      write(region_ + kParametersOffset, p, sizeof p);
      calls::dravk_reset_In reset{};
      reset.targetLevel = target;
      reset.customParametersAddress = region_ + kParametersOffset;
      std::vector<uint8_t> input(sizeof reset);
      std::memcpy(input.data(), &reset, sizeof reset);
      Deadline guard("a reset with user images", 120);
      call(session, calls::kCode_dravk_reset, kPlaceValid, kPlaceValid, kPlaceValid, input,
           sizeof reset, sizeof(calls::dravk_reset_Out));
      levelChanged_ = true;
      customReset_ = true;
   }
   // The near-valid images and the package become valid again.
   restorePackage();
   // Runs even without a session, since imageAddress has already changed the images by then. A
   // skipped restore would leave later resets with a bad image where they expect a valid one.
   for (uint32_t t = 0; t < 2; ++t)
   {
      if (forms[t] == kImageBadChecksum || forms[t] == kImageBadMagic)
      {
         const uint64_t at = images_[t] + (forms[t] == kImageBadMagic ? 0 : kBodyByte);
         uint8_t byte = 0;
         loader_->userSpace().read(at, &byte, 1);
         byte ^= 0x01;
         loader_->userSpace().write(at, &byte, 1);
      }
   }
   if (session != 0)
   {
      checkWaitsAfterReset();
   }
}

}  // namespace qvfuzz
