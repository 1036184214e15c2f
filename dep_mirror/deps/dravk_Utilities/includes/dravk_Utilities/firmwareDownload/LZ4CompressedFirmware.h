// Firmware images held in kernel memory, over a target type TTarget (the driver's download
// target enumeration):
//   FirmwareInterface      what a downloader sees: the bytes, their count and the target;
//   FirmwareBase           one kernel-heap buffer {target, capacity, size, data}, freed by the
//                          destructor; reserve() grows it, resize() zero-fills it to a size;
//   CustomFirmware         an image copied in from a caller's buffer (filled by its maker);
//   LZ4CompressedFirmware  an image decoded from one raw LZ4 block at construction;
//   StowlyFirmware         an LZ4CompressedFirmware over one embedded image: its target, its
//                          block and the two size objects are template arguments.
// Every operation that takes a status returns at once when the status already holds an error.
#pragma once

#include <stdint.h>

#include <lz4.h>

#include <dravk_Utilities/statusCodes.h>
#include <qvbral/quarks/status/status.h>
#include <qvoxm/heap.h>
#include <qvsdbg/qvsdbg.h>
#include <yelt/safeCast.h>

namespace dravk
{

template <typename TTarget>
class FirmwareInterface
{
public:
   virtual ~FirmwareInterface() {}
   virtual const uint8_t* data() const = 0;
   virtual uint64_t size() const = 0;
   virtual TTarget getTarget() const = 0;
};

template <typename TTarget>
class FirmwareBase : public FirmwareInterface<TTarget>
{
public:
   FirmwareBase() : _target(), _capacity(0), _size(0), _data(nullptr) {}
   ~FirmwareBase() override
   {
      _size = 0;
      nQVOXM100_free(_data);
   }

   const uint8_t* data() const override { return _data; }
   uint64_t size() const override { return _size; }
   TTarget getTarget() const override { return _target; }

   void setTarget(TTarget target) { _target = target; }
   uint64_t capacity() const { return _capacity; }
   uint8_t* buffer() { return _data; }

   // Makes the buffer exactly `capacity` bytes, keeping the valid bytes. When the allocation
   // fails: kStatusMemoryFull, and the old buffer, capacity and size stay.
   void reserve(uint64_t capacity, nQVBRALS100::tStatus& status)
   {
      QV_RETURN_IF_FATAL(status);
      uint8_t* grown = static_cast<uint8_t*>(nQVOXM100_malloc(static_cast<size_t>(capacity)));
      if (grown == nullptr)
      {
         QV_SET_STATUS(status, nQVBRALS100::kStatusMemoryFull);
         return;
      }
      if (_size != 0)
      {
         nQVOXM180_memCpy(grown, _data, static_cast<size_t>(_size));
      }
      nQVOXM100_free(_data);
      _data = grown;
      _capacity = capacity;
   }

   // Fills the buffer with zeros from its start to `size` and makes that the size (the caller
   // reserved at least `size` bytes).
   void resize(uint64_t size, nQVBRALS100::tStatus& status)
   {
      QV_RETURN_IF_FATAL(status);
      QVSDBG_ASSERT(size <= _capacity);
      nQVOXM240_memSet(_data, 0, static_cast<size_t>(size));
      _size = size;
   }

private:
   TTarget _target;
   uint64_t _capacity;
   uint64_t _size;
   uint8_t* _data;

   FirmwareBase(const FirmwareBase&) = delete;
   FirmwareBase& operator=(const FirmwareBase&) = delete;
};

template <typename TTarget>
class CustomFirmware : public FirmwareBase<TTarget>
{
};

template <typename TTarget>
class LZ4CompressedFirmware : public FirmwareBase<TTarget>
{
public:
   // Decodes `compressedSize` bytes of the block at `block` into a buffer of `originalSize`
   // bytes. A block that does not decode to exactly `originalSize` bytes sets
   // kStatusFirmwareDecodeMismatch (the image is then unusable; its maker deletes it).
   LZ4CompressedFirmware(TTarget target, const char* block, uint64_t compressedSize,
                         uint64_t originalSize, nQVBRALS100::tStatus& status)
   {
      this->setTarget(target);
      this->reserve(originalSize, status);
      this->resize(originalSize, status);
      QV_RETURN_IF_FATAL(status);
      const int decoded = LZ4_decompress_safe(
          block, reinterpret_cast<char*>(this->buffer()), yelt::assertCast<int>(compressedSize),
          yelt::assertCast<int>(originalSize));
      if (decoded != yelt::assertCast<int>(originalSize))
      {
         QV_SET_STATUS(status, kStatusFirmwareDecodeMismatch);
      }
   }
};

template <typename TTarget, TTarget kTarget, const char* kBlock, const uint64_t& kCompressedSize,
          const uint64_t& kOriginalSize, class TBase>
class StowlyFirmware : public TBase
{
public:
   explicit StowlyFirmware(nQVBRALS100::tStatus& status)
       : TBase(kTarget, kBlock, kCompressedSize, kOriginalSize, status)
   {
   }
};

}  // namespace dravk
