#include <board/fpga_loader.h>

#include <algorithm>
#include <cstring>

#include <board/fpga_image.h>

namespace qvsim::board
{

namespace
{

constexpr uint64_t kControl = 0x440;
constexpr uint64_t kStatus = 0x448;
constexpr uint64_t kByteCount = 0x458;
constexpr uint64_t kActivePort = 0x510;
constexpr uint64_t kStartBit = 0x1;

}  // namespace

FpgaLoader::FpgaLoader(RegisterFile& bridge) : bridge_(bridge) {}

void FpgaLoader::onConfigured(std::function<void(unsigned port)> callback)
{
   configured_ = std::move(callback);
}

void FpgaLoader::controlWritten(const WriteEvent& event)
{
   if ((event.data & kStartBit) == 0)
   {
      return;
   }
   ++loadsStarted_;
   Register& status = bridge_.at(kStatus);
   status.setBits(kLoadedBit | kReadyForDataBit, false);
   port_ = static_cast<unsigned>((bridge_.value(kActivePort) >> kPortShift) & kPortMask);
   expected_ = bridge_.value(kByteCount);
   received_ = 0;
   wordWrites_ = 0;
   byteWrites_ = 0;
   lastValid_ = false;
   loading_ = expected_ != 0 && expected_ <= kMaximumImageSize;
   if (!loading_)
   {
      return;
   }
   if (image_.size() < expected_)
   {
      image_.resize(expected_);
   }
   status.setBits(kReadyForDataBit, !noReadyBit_);
}

void FpgaLoader::data(unsigned width, uint64_t value)
{
   if (!loading_ || (width != 8 && width != 1))
   {
      ++droppedWrites_;
      return;
   }
   uint8_t bytes[8];
   for (unsigned i = 0; i < width; ++i)
   {
      bytes[i] = static_cast<uint8_t>(value >> (8 * i));
   }
   if (width == 8)
   {
      ++wordWrites_;
   }
   else
   {
      ++byteWrites_;
   }
   append(bytes, width);
}

void FpgaLoader::append(const uint8_t* bytes, unsigned count)
{
   const uint64_t room = expected_ - received_;
   const unsigned taken = static_cast<unsigned>(std::min<uint64_t>(count, room));
   std::memcpy(image_.data() + received_, bytes, taken);
   received_ += taken;
   if (taken < count)
   {
      ++droppedWrites_;
   }
   if (received_ == expected_)
   {
      finish();
   }
}

void FpgaLoader::finish()
{
   loading_ = false;
   const bool nonIsolated = port_ == 2;
   const bool isolated = port_ == 3;
   const uint32_t target = nonIsolated ? fpga_image::kNonIsolatedTarget : fpga_image::kIsolatedTarget;
   const uint64_t size =
       nonIsolated ? fpga_image::kNonIsolatedImageSize : fpga_image::kIsolatedImageSize;
   lastValid_ = (nonIsolated || isolated) &&
                (acceptAnyImage_ || fpga_image::isValid(image_.data(), received_, target, size));
   if (!lastValid_)
   {
      return;
   }
   if (configured_)
   {
      configured_(port_);
   }
   bridge_.at(kStatus).setBits(kLoadedBit, !noDoneBit_);
}

void FpgaLoader::reset()
{
   loading_ = false;
   noReadyBit_ = false;
   noDoneBit_ = false;
   acceptAnyImage_ = false;
   lastValid_ = false;
   port_ = 0;
   expected_ = 0;
   received_ = 0;
   loadsStarted_ = 0;
   wordWrites_ = 0;
   byteWrites_ = 0;
   droppedWrites_ = 0;
   std::vector<uint8_t>().swap(image_);
}

}  // namespace qvsim::board
