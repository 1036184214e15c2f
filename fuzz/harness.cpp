#include "harness.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include <board/board.h>
#include <qv5917_driver/qvbralcodegen/qv5917CallBlocks.h>
#include <qv5917_driver/qvbralcodegen/qv5917CallTable.h>
#include <qvsim/clock.h>
#include <qvsim/driver_entry.h>
#include <qvsim/heap.h>
#include <qvsim/kal.h>
#include <qvsim/loader.h>
#include <qvsim/registry.h>
#include <qvsim/usermem.h>

#include "input_format.h"

namespace qvfuzz
{
namespace
{

namespace calls = qv5917_driver::calls;

constexpr uint32_t kFullySetUp = 15;
constexpr uint32_t kLevelCount = 20;  // targets 0..19: the valid ones and a few beyond
constexpr uint64_t kPage = 4096;
// Where the blocks of a call sit in the region when they are placed validly.
constexpr uint64_t kDescriptorOffset = 0x0000;
constexpr uint64_t kInputOffset = 0x0100;
constexpr uint64_t kOutputOffset = 0x8000;
constexpr uint64_t kParametersOffset = 0xF000;
// Most bytes written where a block runs off the end of the region.
constexpr uint64_t kPartialWriteLimit = 4096;

// QVFUZZ_TRACE=1 in the environment prints every call and its result (to replay a finding).
const bool kTrace = std::getenv("QVFUZZ_TRACE") != nullptr;

[[noreturn]] void finding(const std::string& what)
{
   std::fprintf(stderr, "==qvfuzz== finding: %s\n", what.c_str());
   std::fflush(stderr);
   std::abort();
}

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

class Board
{
public:
   Board() { bringUp(); }

   void run(Reader& in);
   void restore();
   void checkForLeaks();
   void tearDown();

private:
   void bringUp();
   uint64_t place(uint8_t place, uint64_t validOffset, uint64_t size) const;
   void write(uint64_t address, const void* bytes, uint64_t size);
   uint32_t size(Reader& in, uint8_t kind, uint32_t exact) const;
   qvsim::SessionId sessionIn(uint8_t slot) const { return sessions_[slot % kSessionSlots]; }
   void open(uint8_t slot, uint8_t interface);
   void close(uint8_t slot);
   int32_t call(qvsim::SessionId session, uint32_t code, uint8_t descriptorPlace,
                uint8_t inputPlace, uint8_t outputPlace, const std::vector<uint8_t>& input,
                uint32_t inputSize, uint32_t outputSize);
   void tableCallOperation(Reader& in);
   void rawCallOperation(Reader& in);
   void resetOperation(Reader& in);
   void notifierOperation(Reader& in);
   uint32_t level(qvsim::SessionId session);

   std::unique_ptr<qvsim::VirtualClockScope> clock_;
   std::shared_ptr<qvsim::board::Board> board_;
   std::unique_ptr<qvsim::PciFunction> function_;
   std::unique_ptr<qvsim::Loader> loader_;
   qvsim::DeviceId device_ = 0;
   std::vector<std::string> interfaces_;
   uint64_t region_ = 0;
   uint64_t readOnly_ = 0;
   qvsim::SessionId sessions_[kSessionSlots] = {};
   bool levelChanged_ = false;
   uint64_t heapAfterBringUp_ = 0;
};

void Board::bringUp()
{
   clock_ = std::make_unique<qvsim::VirtualClockScope>();
   board_ = std::make_shared<qvsim::board::Board>();
   // Nothing reads the board's access logs here: recording every access would cost an input
   // most of its time.
   board_->setLogging(false);
   board_->flash().setLogging(false);
   function_ = qvsim::board::makeBoardFunction(board_);
   loader_ = std::make_unique<qvsim::Loader>();
   if (loader_->load(qvsim::realDriver()) != 0 || loader_->addDevice(*function_, &device_) != 0)
   {
      finding("the board did not come up");
   }
   interfaces_.clear();
   for (const qvsim::RegisteredInterface& i :
        qvsim::registeredInterfaces(loader_->deviceHandle(device_)))
   {
      interfaces_.push_back(i.name);
   }
   qvsim::UserSpace& space = loader_->userSpace();
   region_ = space.map(kRegionSize);
   readOnly_ = space.map(kPage, qvsim::UserSpace::Access::ReadOnly);
   heapAfterBringUp_ = qvsim::heap::liveCount();
}

void Board::tearDown()
{
   loader_.reset();
   function_.reset();
   board_.reset();
   clock_.reset();
   for (qvsim::SessionId& s : sessions_)
   {
      s = 0;
   }
   if (qvsim::heap::liveCount() != 0)
   {
      finding(std::to_string(qvsim::heap::liveCount()) +
              " kernel-heap blocks left after remove and unload");
   }
   if (!qvsim::liveKernelObjects().allZero())
   {
      finding("kernel objects left after remove and unload: " +
              qvsim::liveKernelObjects().describe());
   }
}

// An address for a block of `size` bytes.
uint64_t Board::place(uint8_t place, uint64_t validOffset, uint64_t size) const
{
   switch (place % kPlaceCount)
   {
      case kPlaceValid:
         return region_ + (validOffset + size <= kRegionSize ? validOffset : 0);
      case kPlaceNull:
         return 0;
      case kPlaceUnmapped:
         return region_ + kRegionSize + 16;  // inside the guard page
      case kPlacePartlyMapped:
         return region_ + kRegionSize - (size > 1 ? size / 2 : 1);
      default:
         return readOnly_;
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

void Board::open(uint8_t slot, uint8_t interface)
{
   close(slot);
   qvsim::SessionId session = 0;
   const std::string name =
       interfaces_.empty() ? std::string() : interfaces_[interface % interfaces_.size()];
   if (loader_->open(device_, &session, name) == 0)
   {
      sessions_[slot % kSessionSlots] = session;
   }
}

void Board::close(uint8_t slot)
{
   qvsim::SessionId& session = sessions_[slot % kSessionSlots];
   if (session != 0)
   {
      loader_->close(session);
      session = 0;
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
   uint8_t words[32] = {};
   std::memcpy(words + 0, &inputAddress, 8);
   std::memcpy(words + 8, &outputAddress, 8);
   std::memcpy(words + 16, &inputSize, 4);
   std::memcpy(words + 20, &outputSize, 4);
   std::memset(words + 24, 0xFF, 4);
   write(descriptor, words, sizeof words);
   const int32_t result = loader_->ioctl(session, code, descriptor);
   if (kTrace)
   {
      int32_t status = 0;
      loader_->userSpace().read(outputAddress + (outputSize >= 4 ? outputSize - 4 : 0), &status,
                                outputSize >= 4 ? 4 : 0);
      std::fprintf(stderr, "qvfuzz: session %u code 0x%08X in %u out %u: ioctl %d, last word %d\n",
                   session, code, inputSize, outputSize, result, status);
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
   call(session, description.code, descriptorPlace, inputPlace, outputPlace, input, inputSize,
        outputSize);
   if (description.code == calls::kCode_dravk_reset)
   {
      levelChanged_ = true;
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
   call(session, code, descriptorPlace, inputPlace, outputPlace, payload, inputSize, outputSize);
   levelChanged_ = true;  // any code may be the reset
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
   call(session, calls::kCode_dravk_reset, kPlaceValid, kPlaceValid, kPlaceValid, input,
        sizeof reset, sizeof(calls::dravk_reset_Out));
   levelChanged_ = true;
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

void Board::run(Reader& in)
{
   static const std::vector<uint8_t> kZeros(kRegionSize, 0);
   loader_->userSpace().write(region_, kZeros.data(), kZeros.size());
   open(0, 0);
   for (uint32_t operation = 0; operation < kMaxOperations && !in.exhausted(); ++operation)
   {
      switch (in.u8() % kKindCount)
      {
         case kTableCall:
            tableCallOperation(in);
            break;
         case kRawCall:
            rawCallOperation(in);
            break;
         case kReset:
            resetOperation(in);
            break;
         case kOpen:
         {
            const uint8_t slot = in.u8();
            open(slot, in.u8());
            break;
         }
         case kClose:
            close(in.u8());
            break;
         case kWrite:
         {
            const uint16_t offset = in.u16();
            const std::vector<uint8_t> bytes = in.raw();
            write(region_ + offset, bytes.data(), bytes.size());
            break;
         }
         default:
            notifierOperation(in);
            break;
      }
      if (in.cutShort())
      {
         break;
      }
   }
   for (uint8_t slot = 0; slot < kSessionSlots; ++slot)
   {
      close(slot);
   }
}

uint32_t Board::level(qvsim::SessionId session)
{
   const calls::qv5917_getSetupLevel_In in{};
   const qvsim::IoctlOutcome out =
       loader_->call(session, calls::kCode_qv5917_getSetupLevel, &in, sizeof in,
                     sizeof(calls::qv5917_getSetupLevel_Out));
   calls::qv5917_getSetupLevel_Out level{};
   std::memcpy(&level, out.output.data(), sizeof level);
   return out.status == 0 && level.status == 0 ? level.setupLevel : 0xFFFFFFFFu;
}

// Brings the board back to level 15 after an input that may have reset it.
void Board::restore()
{
   if (!levelChanged_)
   {
      return;
   }
   levelChanged_ = false;
   qvsim::SessionId session = 0;
   if (loader_->open(device_, &session) != 0)
   {
      finding("no session could be opened after the input");
   }
   if (level(session) != kFullySetUp)
   {
      calls::dravk_reset_In reset{};
      reset.targetLevel = kFullySetUp;
      const qvsim::IoctlOutcome out = loader_->call(session, calls::kCode_dravk_reset, &reset,
                                                    sizeof reset, sizeof(calls::dravk_reset_Out));
      loader_->close(session);
      if (loader_->open(device_, &session) != 0 || out.status != 0 || level(session) != kFullySetUp)
      {
         finding("a reset to 15 did not bring the board back");
      }
   }
   loader_->close(session);
}

void Board::checkForLeaks()
{
   if (qvsim::heap::liveCount() != heapAfterBringUp_)
   {
      tearDown();
      bringUp();
   }
}

Board* gBoard = nullptr;

}  // namespace

void runInput(const uint8_t* data, size_t size)
{
   if (gBoard == nullptr)
   {
      gBoard = new Board;
   }
   Reader in(data, size);
   gBoard->run(in);
   gBoard->restore();
   gBoard->checkForLeaks();
}

void shutDown()
{
   if (gBoard != nullptr)
   {
      gBoard->tearDown();
      delete gBoard;
      gBoard = nullptr;
   }
}

}  // namespace qvfuzz
