/*
 * Takes an FPGA image in through register writes and decides whether it configures its FPGA. A
 * start bit in controlWritten latches the port and byte count and opens the load; data then fills
 * the buffer until received_ meets expected_, and append calls finish, which closes the load and
 * judges the image. Between those points loading_ is the gate: with it off, data only counts a
 * drop. Buffers move between loaders through a mutex-guarded pool, while the loader's own members
 * have no lock.
 */
#include <board/fpga_loader.h>

#include <algorithm>
#include <bit>
#include <cstring>
#include <mutex>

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

// Image buffers outlive their loaders: a process brings up many boards one after another, and
// a buffer that an earlier load wrote costs no page faults when the next load takes it.
class SpareBuffers
{
public:
   static SpareBuffers& instance()
   {
      // Never destroyed, so a loader with static storage can still hand its buffer back during
      // exit.
      static auto* spares = new SpareBuffers();  // lives until the process ends
      return *spares;
   }

   // The smallest spare of at least `size` bytes, or a new buffer of exactly `size` bytes.
   std::unique_ptr<uint8_t[]> take(uint64_t size, uint64_t* capacity)
   {
      {
         std::lock_guard<std::mutex> guard(mutex_);
         auto best = spares_.end();
         for (auto it = spares_.begin(); it != spares_.end(); ++it)
         {
            // Best fit keeps large buffers for large images: with spares of 2192012 and 6692572
            // bytes, a request for 2192012 takes the first.
            if (it->capacity >= size && (best == spares_.end() || it->capacity < best->capacity))
            {
               best = it;
            }
         }
         if (best != spares_.end())
         {
            std::unique_ptr<uint8_t[]> bytes = std::move(best->bytes);
            *capacity = best->capacity;
            spares_.erase(best);
            return bytes;
         }
      }
      *capacity = size;
      return std::unique_ptr<uint8_t[]>(new uint8_t[size]);
   }

   void give(std::unique_ptr<uint8_t[]> bytes, uint64_t capacity)
   {
      std::lock_guard<std::mutex> guard(mutex_);
      // With four spares held already, the buffer is freed with the parameter; a null one, from a
      // loader that holds no buffer, is ignored.
      if (bytes && spares_.size() < kKept)
      {
         spares_.push_back(Spare{std::move(bytes), capacity});
      }
   }

private:
   // Both images of two boards.
   static constexpr size_t kKept = 4;
   struct Spare
   {
      std::unique_ptr<uint8_t[]> bytes;
      uint64_t capacity;
   };
   std::mutex mutex_;
   std::vector<Spare> spares_;
};

}  // namespace

FpgaLoader::FpgaLoader(RegisterFile& bridge) : bridge_(bridge) {}

FpgaLoader::~FpgaLoader()
{
   releaseBuffer();
}

void FpgaLoader::releaseBuffer()
{
   SpareBuffers::instance().give(std::move(image_), capacity_);
   image_.reset();
   capacity_ = 0;
}

void FpgaLoader::onConfigured(std::function<void(unsigned port, bool configured)> callback)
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
   if (configured_)
   {
      // Sent before the count is checked, so a start with count 0 or above 16 MiB still takes the
      // FPGA's image away.
      configured_(port_, false);
   }
   loading_ = expected_ != 0 && expected_ <= kMaximumImageSize;
   if (!loading_)
   {
      return;
   }
   if (capacity_ < expected_)
   {
      releaseBuffer();
      image_ = SpareBuffers::instance().take(expected_, &capacity_);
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
   if (width == 8)
   {
      ++wordWrites_;
      // Strictly more than 8: a word that fills the image exactly must go through append, which
      // calls finish. With 12 bytes expected, the first word is stored here; the second has 4
      // bytes taken by append and counts as one drop.
      if (expected_ - received_ > 8)
      {
         // The common case: a whole word that does not end the image.
         storeLittleEndian(image_.get() + received_, value);
         received_ += 8;
         return;
      }
   }
   else
   {
      ++byteWrites_;
   }
   uint8_t bytes[8];
   for (unsigned i = 0; i < width; ++i)
   {
      bytes[i] = static_cast<uint8_t>(value >> (8 * i));
   }
   append(bytes, width);
}

void FpgaLoader::storeLittleEndian(uint8_t* at, uint64_t value)
{
   if constexpr (std::endian::native != std::endian::little)
   {
      value = __builtin_bswap64(value);
   }
   // memcpy, because earlier byte writes can leave the address unaligned.
   std::memcpy(at, &value, sizeof value);
}

void FpgaLoader::append(const uint8_t* bytes, unsigned count)
{
   const uint64_t room = expected_ - received_;
   const unsigned taken = static_cast<unsigned>(std::min<uint64_t>(count, room));
   std::memcpy(image_.get() + received_, bytes, taken);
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
   // A port other than 2 or 3 fails here even with acceptAnyImage_ set, so the isolated defaults
   // chosen above have no effect for it.
   lastValid_ = (nonIsolated || isolated) &&
                (acceptAnyImage_ || fpga_image::isValid(image_.get(), received_, target, size));
   if (!lastValid_)
   {
      return;
   }
   if (configured_)
   {
      // Runs before the loaded bit is set, so whoever sees that bit can rely on the callback
      // having run.
      configured_(port_, true);
   }
   const bool noDone = noDoneBit_ && (noDonePort_ == kAnyPort || noDonePort_ == port_);
   bridge_.at(kStatus).setBits(kLoadedBit, !noDone);
}

void FpgaLoader::reset()
{
   // The callback and the bridge's registers are left alone. droppedWrites_ is cleared here and
   // not by a new load.
   loading_ = false;
   noReadyBit_ = false;
   noDoneBit_ = false;
   noDonePort_ = kAnyPort;
   acceptAnyImage_ = false;
   lastValid_ = false;
   port_ = 0;
   expected_ = 0;
   received_ = 0;
   loadsStarted_ = 0;
   wordWrites_ = 0;
   byteWrites_ = 0;
   droppedWrites_ = 0;
   releaseBuffer();
}

}  // namespace qvsim::board
