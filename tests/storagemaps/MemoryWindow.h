// A device window over two byte arrays (the soft copy and the device), recording every call
// (with the calling thread), with one injectable failure. The storage maps run over it without
// a flash behind them. Given a lock, it holds it around each of its operations (write: set and
// flush as one), as the board's windows do, and answers it through getLock; onCall runs under
// it at the start of every call, beforeLock at the start of every get, set, flush and refresh
// before the lock is taken.
#pragma once

#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include <deviceWindow/DeviceWindow.h>
#include <qvbral/quarks/status/status.h>

namespace storagemaps_test
{

using nQVBRALS100::tStatus;

constexpr int64_t kWindowRange = -240029;

class MemoryWindow : public devicewindow::DeviceWindow
{
public:
   struct Call
   {
      char kind;  // 'g'et, 's'et, 'f'lush, 'r'efresh
      uint64_t offset;
      uint64_t size;
      bool force;
      std::thread::id thread = std::this_thread::get_id();
      bool operator==(const Call& other) const
      {
         return kind == other.kind && offset == other.offset && size == other.size &&
                force == other.force;
      }
   };

   explicit MemoryWindow(uint64_t size, uint8_t fill = 0xFF)
       : soft(size, fill), device(size, fill)
   {
   }

   void get(uint64_t offset, uint64_t size, void* buffer, tStatus& status) override
   {
      enter('g');
      Hold hold(lock);
      if (admit('g', offset, size, buffer, false, status))
      {
         std::memcpy(buffer, soft.data() + offset, size);
      }
   }
   void set(const void* buffer, uint64_t offset, uint64_t size, tStatus& status) override
   {
      enter('s');
      Hold hold(lock);
      if (admit('s', offset, size, buffer, false, status))
      {
         std::memcpy(soft.data() + offset, buffer, size);
      }
   }
   void flush(uint64_t offset, uint64_t size, bool force, tStatus& status) override
   {
      enter('f');
      Hold hold(lock);
      if (admit('f', offset, size, this, force, status))
      {
         std::memcpy(device.data() + offset, soft.data() + offset, size);
      }
   }
   void read(uint64_t offset, uint64_t size, void* buffer, tStatus& status) override
   {
      refresh(offset, size, status);
      get(offset, size, buffer, status);
   }
   void write(const void* buffer, uint64_t offset, uint64_t size, bool force,
              tStatus& status) override
   {
      Hold hold(lock);
      set(buffer, offset, size, status);
      flush(offset, size, force, status);
   }
   void refresh(uint64_t offset, uint64_t size, tStatus& status) override
   {
      enter('r');
      Hold hold(lock);
      if (admit('r', offset, size, this, false, status))
      {
         std::memcpy(soft.data() + offset, device.data() + offset, size);
      }
   }
   uint64_t getSizeInBytes() override { return soft.size(); }
   void checkRange(uint64_t offset, uint64_t size, tStatus& status) override
   {
      if (status.isNotFatal() && (offset > soft.size() || size > soft.size() - offset))
      {
         QV_SET_STATUS(status, kWindowRange);
      }
   }
   nQVBRAL000::tMutex* getLock() override { return lock; }

   // Bytes of the soft copy as a value of type T.
   template <typename T>
   T at(uint64_t offset) const
   {
      T value;
      std::memcpy(&value, soft.data() + offset, sizeof value);
      return value;
   }

   uint32_t calls(char kind) const
   {
      uint32_t n = 0;
      for (const Call& c : log)
      {
         n += c.kind == kind ? 1 : 0;
      }
      return n;
   }

   std::vector<uint8_t> soft;
   std::vector<uint8_t> device;
   std::vector<Call> log;
   // The call of this kind after `failAfter` more successful ones of that kind fails with
   // failWith (0: none).
   char failKind = 0;
   int failAfter = 0;
   int64_t failWith = 0;
   nQVBRAL000::tMutex* lock = nullptr;
   std::function<void(char kind)> onCall;
   std::function<void(char kind)> beforeLock;

private:
   void enter(char kind)
   {
      if (beforeLock)
      {
         beforeLock(kind);
      }
   }

   struct Hold
   {
      explicit Hold(nQVBRAL000::tMutex* m) : mutex(m)
      {
         if (mutex != nullptr)
         {
            mutex->acquire();
         }
      }
      ~Hold()
      {
         if (mutex != nullptr)
         {
            mutex->release();
         }
      }
      nQVBRAL000::tMutex* mutex;
   };

   bool admit(char kind, uint64_t offset, uint64_t size, const void* buffer, bool force,
              tStatus& status)
   {
      if (status.isFatal())
      {
         return false;
      }
      if (onCall)
      {
         onCall(kind);
      }
      log.push_back({kind, offset, size, force});
      if (buffer == nullptr)
      {
         QV_SET_STATUS(status, -240031);
      }
      else if (offset > soft.size() || size > soft.size() - offset)
      {
         QV_SET_STATUS(status, kWindowRange);
      }
      else if (failWith != 0 && kind == failKind && failAfter-- == 0)
      {
         QV_SET_STATUS(status, failWith);
      }
      return status.isNotFatal();
   }
};

// A lock of the window's own for a test's scope (the window holds it around each operation).
struct WindowLock
{
   explicit WindowLock(MemoryWindow& w) : window(w)
   {
      tStatus status;
      mutex.create(status);
      window.lock = &mutex;
   }
   ~WindowLock()
   {
      window.lock = nullptr;
      mutex.destroy();
   }
   WindowLock(const WindowLock&) = delete;
   WindowLock& operator=(const WindowLock&) = delete;

   MemoryWindow& window;
   nQVBRAL000::tMutex mutex{};
};

}  // namespace storagemaps_test
