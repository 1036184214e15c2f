// Recording stand-ins for the two access paths of the register maps.
//
// FakeMemoryWindow: a memory-space window of a given mapped size with byte storage. Every
// access is logged; an access whose last byte lies at or beyond the mapped size is logged in
// outOfBounds as well (the platform window would take the assertion path there) and still
// performed. Hooks let a test play the device behind the window.
//
// FakeFrontEnd: a 32-bit register space behind a front-end accessor, with failure injection
// per offset (the access is logged and sets the code instead of completing).
#pragma once

#include <cstdint>
#include <cstdio>
#include <functional>
#include <map>
#include <ostream>
#include <string>
#include <vector>

#include <drevantSharedSource/frontEndAccessors/FrontEndAccessorInterface.h>
#include <drevantSharedSource/frontEndAccessors/MemorySpaceAccessorInterface.h>

namespace regmaps_test
{

struct Access
{
   char kind;  // 'R' or 'W'
   uint8_t width;
   uint32_t offset;
   uint64_t value;

   bool operator==(const Access& other) const
   {
      return kind == other.kind && width == other.width && offset == other.offset &&
             value == other.value;
   }
};

inline Access R(uint8_t width, uint32_t offset, uint64_t value)
{
   return Access{'R', width, offset, value};
}
inline Access W(uint8_t width, uint32_t offset, uint64_t value)
{
   return Access{'W', width, offset, value};
}

inline std::ostream& operator<<(std::ostream& os, const Access& a)
{
   char text[64];
   snprintf(text, sizeof(text), "%c%u@0x%X=0x%llX", a.kind, a.width, a.offset,
            static_cast<unsigned long long>(a.value));
   return os << text;
}

// The accesses of one kind ('R' or 'W') in a log, in order.
inline std::vector<Access> accessesOfKind(const std::vector<Access>& log, char kind)
{
   std::vector<Access> out;
   for (const Access& a : log)
   {
      if (a.kind == kind)
      {
         out.push_back(a);
      }
   }
   return out;
}

class FakeMemoryWindow : public drevantsharedsource::MemorySpaceAccessorInterface
{
public:
   explicit FakeMemoryWindow(uint32_t mappedSize) : mappedSize(mappedSize) {}

   // Storage without logging.
   void poke(uint32_t offset, uint8_t width, uint64_t value)
   {
      for (uint32_t i = 0; i < width / 8u; ++i)
      {
         bytes[offset + i] = static_cast<uint8_t>(value >> (8 * i));
      }
   }
   uint64_t peek(uint32_t offset, uint8_t width) const
   {
      uint64_t value = 0;
      for (uint32_t i = 0; i < width / 8u; ++i)
      {
         auto it = bytes.find(offset + i);
         value |= static_cast<uint64_t>(it == bytes.end() ? 0 : it->second) << (8 * i);
      }
      return value;
   }
   std::vector<Access> writes() const { return accessesOfKind(log, 'W'); }
   std::vector<Access> reads() const { return accessesOfKind(log, 'R'); }
   void clearLog() { log.clear(); }

   uint8_t read8(uint32_t offset) override { return static_cast<uint8_t>(doRead(offset, 8)); }
   uint16_t read16(uint32_t offset) override { return static_cast<uint16_t>(doRead(offset, 16)); }
   uint32_t read32(uint32_t offset) override { return static_cast<uint32_t>(doRead(offset, 32)); }
   uint64_t read64(uint32_t offset) override { return doRead(offset, 64); }
   void write8(uint32_t offset, uint8_t value) override { doWrite(offset, 8, value); }
   void write16(uint32_t offset, uint16_t value) override { doWrite(offset, 16, value); }
   void write32(uint32_t offset, uint32_t value) override { doWrite(offset, 32, value); }
   void write64(uint32_t offset, uint64_t value) override { doWrite(offset, 64, value); }

   uint32_t mappedSize;
   std::map<uint32_t, uint8_t> bytes;
   std::vector<Access> log;
   std::vector<Access> outOfBounds;
   // Called before a read is served (may poke the value the read returns).
   std::function<void(uint32_t offset, uint8_t width)> onRead;
   // Called after a write is stored.
   std::function<void(uint32_t offset, uint8_t width, uint64_t value)> onWrite;

private:
   void check(const Access& a)
   {
      if (static_cast<uint64_t>(a.offset) + a.width / 8u - 1u >= mappedSize)
      {
         outOfBounds.push_back(a);
      }
   }
   uint64_t doRead(uint32_t offset, uint8_t width)
   {
      if (onRead)
      {
         onRead(offset, width);
      }
      const uint64_t value = peek(offset, width);
      log.push_back(R(width, offset, value));
      check(log.back());
      return value;
   }
   void doWrite(uint32_t offset, uint8_t width, uint64_t value)
   {
      log.push_back(W(width, offset, value));
      check(log.back());
      poke(offset, width, value);
      if (onWrite)
      {
         onWrite(offset, width, value);
      }
   }
};

class FakeFrontEnd : public drevantsharedsource::FrontEndAccessorInterface
{
public:
   void write32(uint32_t offset, uint32_t value, nQVBRALS100::tStatus& status) override
   {
      if (status.isFatal())
      {
         return;
      }
      log.push_back(W(32, offset, value));
      auto failure = failWrite.find(offset);
      if (failure != failWrite.end())
      {
         status.setCode(failure->second, "qv5917_driver", "FakeFrontEnd", 1);
         return;
      }
      registers[offset] = value;
   }
   uint32_t read32(uint32_t offset, nQVBRALS100::tStatus& status) override
   {
      if (status.isFatal())
      {
         return 0xFFFFFFFFu;
      }
      auto failure = failRead.find(offset);
      if (failure != failRead.end())
      {
         log.push_back(R(32, offset, 0xFFFFFFFFu));
         status.setCode(failure->second, "qv5917_driver", "FakeFrontEnd", 2);
         return 0xFFFFFFFFu;
      }
      const uint32_t value = registers[offset];
      log.push_back(R(32, offset, value));
      return value;
   }
   std::vector<Access> writes() const { return accessesOfKind(log, 'W'); }
   std::vector<Access> reads() const { return accessesOfKind(log, 'R'); }
   void clearLog() { log.clear(); }

   std::map<uint32_t, uint32_t> registers;
   std::map<uint32_t, int64_t> failRead;
   std::map<uint32_t, int64_t> failWrite;
   std::vector<Access> log;
};

}  // namespace regmaps_test
