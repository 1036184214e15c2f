// The harness's calls: blocks placed in the client's memory, table and raw calls, resets,
// notifier requests, and the input's buffers in the client's large user space.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <qv5917_driver/qvbralcodegen/qv5917CallBlocks.h>
#include <qvbral/protons/driver/callbacks.h>

#include "harness_board.h"

namespace qvfuzz
{
namespace
{

constexpr uint32_t kLevelCount = 20;  // targets 0..19: the valid ones and a few beyond
// Where the blocks of a call sit in the region when they are placed validly.
constexpr uint64_t kDescriptorOffset = 0x0000;
constexpr uint64_t kInputOffset = 0x0100;
constexpr uint64_t kParametersOffset = 0xF000;
// Most bytes written where a block runs off the end of the region.
constexpr uint64_t kPartialWriteLimit = 4096;
// What the output block holds before a call: a status word still holding it was not written.
// A call that finds no error answers the caller's own status, wherever its block puts it (not
// always in the last word: a block of 8-byte members ends in padding), so the fill is a byte
// whose word is none of the input's words; 0 when every byte's is (no check then).
uint8_t outputFillFor(const std::vector<uint8_t>& block)
{
   for (unsigned candidate = 0x5A; candidate != 0x5A + 256; ++candidate)
   {
      const uint8_t fill = static_cast<uint8_t>(candidate);
      if (fill == 0)
      {
         continue;
      }
      bool inInput = false;
      for (size_t at = 0; at + 4 <= block.size() && !inInput; at += 4)
      {
         inInput = block[at] == fill && block[at + 1] == fill && block[at + 2] == fill &&
                   block[at + 3] == fill;
      }
      if (!inInput)
      {
         return fill;
      }
   }
   return 0;
}

// How far below the top of the client's user space a buffer "near the top" is placed.
constexpr uint64_t kNearTheTop = 64ull << 20;

const calls::CallDescription& tableCall(uint32_t index)
{
   const uint32_t count = calls::kCallCount_qv5917 + calls::kCallCount_pxiCooling;
   index %= count;
   return index < calls::kCallCount_qv5917
              ? calls::kCalls_qv5917[index]
              : calls::kCalls_pxiCooling[index - calls::kCallCount_qv5917];
}

bool endsWith(const char* text, const char* tail)
{
   const size_t n = std::strlen(text);
   const size_t m = std::strlen(tail);
   return n >= m && std::strcmp(text + n - m, tail) == 0;
}

}  // namespace

const bool kTrace = std::getenv("QVFUZZ_TRACE") != nullptr;

// An address for a block of `size` bytes.
uint64_t Board::place(uint8_t place, uint64_t validOffset, uint64_t size) const
{
   const uint64_t address = placeWithin(place, validOffset, size);
   notePlacement(address);
   return address;
}

uint64_t Board::placeWithin(uint8_t place, uint64_t validOffset, uint64_t size) const
{
   const uint8_t kind = place % kPlaceCount;
   switch (kind)
   {
      case kPlaceValid:
         return region_ + (validOffset + size <= kRegionSize ? validOffset : 0);
      case kPlaceNull:
         return 0;
      case kPlaceUnmapped:
         return region_ + kRegionSize + 16;  // inside the guard page
      case kPlacePartlyMapped:
         return region_ + kRegionSize - (size > 1 ? size / 2 : 1);
      case kPlaceReadOnly:
         return readOnly_;
      default:
      {
         const Buffer& b = buffers_[(kind - kPlaceBuffer) % kBufferSlots];
         return b.address == 0 ? region_ : b.address + validOffset % (b.size + 1);
      }
   }
}

// Writes what the client can of the bytes (a block that runs off its mapping gets its start).
void Board::write(uint64_t address, const void* bytes, uint64_t size)
{
   qvsim::UserSpace& space = loader_->userSpace();
   if (size == 0 || address == 0 || space.write(address, bytes, size))
   {
      return;
   }
   const uint8_t* p = static_cast<const uint8_t*>(bytes);
   for (uint64_t i = 0; i < size && i < kPartialWriteLimit; ++i)
   {
      space.write(address + i, p + i, 1);
   }
}

uint32_t Board::size(Reader& in, uint8_t kind, uint32_t exact) const
{
   switch (kind % kSizeKindCount)
   {
      case kSizeExact:
         return exact;
      case kSizeLessOne:
         return exact > 0 ? exact - 1 : 0;
      case kSizeMoreOne:
         return exact + 1;
      case kSizeZero:
         return 0;
      case kSizeMoreEight:
         return exact + 8;
      case kSizeLessFour:
         return exact >= 4 ? exact - 4 : 0;
      case kSizePage:
         return static_cast<uint32_t>(kPage);
      default:
         return in.u16();
   }
}

int32_t Board::call(qvsim::SessionId session, uint32_t code, uint8_t descriptorPlace,
                    uint8_t inputPlace, uint8_t outputPlace, const std::vector<uint8_t>& input,
                    uint32_t inputSize, uint32_t outputSize)
{
   if (session == 0)
   {
      return 0;
   }
   const uint64_t inputAddress = place(inputPlace, kInputOffset, inputSize);
   const uint64_t outputAddress = place(outputPlace, kOutputOffset, outputSize);
   const uint64_t descriptor = place(descriptorPlace, kDescriptorOffset, 32);
   std::vector<uint8_t> block(inputSize, 0);
   std::copy_n(input.begin(), std::min<size_t>(input.size(), block.size()), block.begin());
   write(inputAddress, block.data(), block.size());
   // The output block is filled, so that the check after the call sees whether it was written.
   const uint8_t fillByte = outputFillFor(block);
   const bool outputPlaced = outputPlace % kPlaceCount == kPlaceValid && outputSize >= 4 &&
                             outputAddress == region_ + kOutputOffset && fillByte != 0;
   if (outputPlaced)
   {
      const std::vector<uint8_t> fill(outputSize, fillByte);
      write(outputAddress, fill.data(), fill.size());
   }
   uint8_t words[32] = {};
   std::memcpy(words + 0, &inputAddress, 8);
   std::memcpy(words + 8, &outputAddress, 8);
   std::memcpy(words + 16, &inputSize, 4);
   std::memcpy(words + 20, &outputSize, 4);
   std::memset(words + 24, 0xFF, 4);
   write(descriptor, words, sizeof words);
   const bool descriptorPlaced = descriptorPlace % kPlaceCount == kPlaceValid;
   const int32_t result = loader_->ioctl(session, code, descriptor);
   if (kTrace)
   {
      int32_t status = 0;
      loader_->userSpace().read(outputAddress + (outputSize >= 4 ? outputSize - 4 : 0), &status,
                                outputSize >= 4 ? 4 : 0);
      std::fprintf(stderr, "qvfuzz: session %u code 0x%08X in %u out %u: ioctl %d, last word %d\n",
                   session, code, inputSize, outputSize, result, status);
   }
   lastStatus_ = -1;
   if (result == 0 && outputPlaced)
   {
      loader_->userSpace().read(outputAddress + outputSize - 4, &lastStatus_, 4);
   }
   // The two notifier codes take their own argument (a creation block, a notifier type) and
   // answer no result word; every other code takes the call descriptor.
   const bool takesDescriptor = code != nQVBRAL000::kIoctlCreateIONotifier &&
                                code != nQVBRAL000::kIoctlDestroyIONotifier;
   if (descriptorPlaced && takesDescriptor)
   {
      checkAfterCall(code, result, descriptor, outputAddress, outputSize, outputPlaced,
                     fillByte);
   }
   return result;
}

void Board::tableCallOperation(Reader& in)
{
   const calls::CallDescription& description = tableCall(in.u8());
   const qvsim::SessionId session = sessionIn(in.u8());
   const uint8_t inputKind = in.u8();
   const uint8_t outputKind = in.u8();
   const uint8_t descriptorPlace = in.u8();
   const uint8_t inputPlace = in.u8();
   const uint8_t outputPlace = in.u8();
   const uint8_t patch = in.u8();
   std::vector<uint8_t> input(description.inSize, 0);
   if (patch != 0)
   {
      // Point every address member into the client's memory.
      for (uint32_t i = 0; i < description.inputCount; ++i)
      {
         const calls::CallMember& m = description.input[i];
         if (m.size == 8 && endsWith(m.name, "Address"))
         {
            const uint8_t where = in.u8();
            const uint16_t offset = in.u16();
            const uint64_t address = place(where, offset, 1);
            std::memcpy(input.data() + m.offset, &address, 8);
         }
      }
   }
   const std::vector<uint8_t> payload = in.raw();
   for (size_t i = 0; i < payload.size() && i < input.size(); ++i)
   {
      input[i] ^= payload[i];
   }
   const uint32_t inputSize = size(in, inputKind, description.inSize);
   const uint32_t outputSize = size(in, outputKind, description.outSize);
   input.resize(inputSize, 0);
   const bool reset = description.code == calls::kCode_dravk_reset;
   wroteRegistersDirectly_ |= writesRegistersDirectly(description.group);
   Deadline guard("a call", 120);
   const int32_t result = call(session, description.code, descriptorPlace, inputPlace,
                               outputPlace, input, inputSize, outputSize);
   if (reset)
   {
      levelChanged_ = true;
      checkWaitsAfterReset();
   }
   else if (description.code == calls::kCode_wexelTools_cancelWaitUntilBytesTransferred &&
            session != 0 && result == 0 && lastStatus_ == 0)
   {
      uint32_t channel = 0;
      std::memcpy(&channel, input.data(), std::min<size_t>(4, input.size()));
      checkWaitsAfterCancel(session, channel);
   }
}

void Board::rawCallOperation(Reader& in)
{
   const uint32_t code = in.u32();
   const qvsim::SessionId session = sessionIn(in.u8());
   const uint32_t inputSize = in.u16();
   const uint32_t outputSize = in.u16();
   const uint8_t descriptorPlace = in.u8();
   const uint8_t inputPlace = in.u8();
   const uint8_t outputPlace = in.u8();
   const std::vector<uint8_t> payload = in.raw();
   wroteRegistersDirectly_ = true;  // any code may write registers
   Deadline guard("a raw call", 120);
   call(session, code, descriptorPlace, inputPlace, outputPlace, payload, inputSize, outputSize);
   levelChanged_ = true;  // any code may be the reset
   checkWaitsAfterReset();
}

void Board::resetOperation(Reader& in)
{
   const qvsim::SessionId session = sessionIn(in.u8());
   calls::dravk_reset_In reset{};
   reset.targetLevel = in.u8() % kLevelCount;
   const uint8_t where = in.u8();
   reset.customParametersAddress = place(where, kParametersOffset, 96);
   if (where % kPlaceCount == kPlaceValid)
   {
      std::vector<uint8_t> parameters = in.raw();
      parameters.resize(96, 0);
      write(reset.customParametersAddress, parameters.data(), parameters.size());
   }
   std::vector<uint8_t> input(sizeof reset);
   std::memcpy(input.data(), &reset, sizeof reset);
   {
      Deadline guard("a reset", 120);
      call(session, calls::kCode_dravk_reset, kPlaceValid, kPlaceValid, kPlaceValid, input,
           sizeof reset, sizeof(calls::dravk_reset_Out));
   }
   levelChanged_ = true;
   checkWaitsAfterReset();
}

void Board::notifierOperation(Reader& in)
{
   const qvsim::SessionId session = sessionIn(in.u8());
   const bool create = (in.u8() & 1) != 0;
   const uint32_t type = in.u32();
   const uint32_t port = in.u32();
   const uint64_t value = in.u64();
   if (session == 0)
   {
      return;
   }
   if (create)
   {
      loader_->createNotifier(session, value, port, type);
   }
   else
   {
      loader_->destroyNotifier(session, type);
   }
}

// Maps one of the input's buffers; the slot's old buffer goes.
void Board::bufferOperation(Reader& in)
{
   Buffer& b = buffers_[in.u8() % kBufferSlots];
   const uint8_t shape = in.u8() % kShapeCount;
   const uint64_t bytes = (1 + in.u16() % kMaxBufferPages) * kPage;
   const bool high = (in.u8() & 1) != 0;
   qvsim::UserSpace& space = loader_->userSpace();
   for (uint64_t& m : b.mappings)
   {
      if (m != 0)
      {
         space.unmap(m);
         m = 0;
      }
   }
   if (high)
   {
      space.searchNearTheEnd(kNearTheTop);
   }
   using Access = qvsim::UserSpace::Access;
   const Access access = shape == kShapeReadOnly   ? Access::ReadOnly
                         : shape == kShapeNoAccess ? Access::None
                                                   : Access::ReadWrite;
   b.mappings[0] = space.map(bytes, access);
   b.address = b.mappings[0];
   b.size = bytes;
   if (shape == kShapePartlyMapped)
   {
      b.size = bytes + kPage;
   }
   else if (shape == kShapeSpanningHole)
   {
      // The next mapping follows the first one's guard page.
      b.mappings[1] = space.map(bytes);
      b.size = b.mappings[1] + bytes - b.address;
   }
}

// Changes one of the input's buffers after the calls that used it.
void Board::bufferChangeOperation(Reader& in)
{
   Buffer& b = buffers_[in.u8() % kBufferSlots];
   const uint8_t change = in.u8() % 4;
   if (b.address == 0)
   {
      return;
   }
   qvsim::UserSpace& space = loader_->userSpace();
   using Access = qvsim::UserSpace::Access;
   for (uint64_t& m : b.mappings)
   {
      if (m == 0)
      {
         continue;
      }
      switch (change)
      {
         case 0:
            space.protect(m, Access::ReadOnly);
            break;
         case 1:
            space.protect(m, Access::None);
            break;
         case 2:
            space.unmap(m);
            m = 0;  // the address stays the buffer's: the client uses it unmapped
            break;
         default:
            space.protect(m, Access::ReadWrite);
            break;
      }
   }
}

void Board::releaseBuffers()
{
   qvsim::UserSpace& space = loader_->userSpace();
   for (Buffer& b : buffers_)
   {
      for (uint64_t& m : b.mappings)
      {
         if (m != 0)
         {
            space.unmap(m);
            m = 0;
         }
      }
      b = Buffer{};
   }
}

}  // namespace qvfuzz
