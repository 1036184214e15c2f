// The entry points of the device-window and storage-map dispatchers: look-up by the name in
// user memory, and data through a kernel copy.

#include <atomic>
#include <chrono>
#include <cstring>
#include <functional>
#include <future>
#include <thread>
#include <string>
#include <vector>

#include <qvsim/faults.h>
#include <qvsim/heap.h>
#include <qvsim/usermem.h>

#include <deviceWindow/DeviceWindowDispatcher.h>
#include <storageMapGenerator/StorageMapCommon.h>
#include <storageMapGenerator/StorageMapDispatcher.h>

#include "bringup_fixture.h"

namespace bringup
{
namespace
{

// Calls the window and storage-map dispatchers the way a user-mode caller would, with a name given
// as address and length and data at user addresses, and checks the status code and the bytes on
// both sides. The tests register a FakeWindow or a FakeMap under a name first, since each later
// call finds its target through that name. FakeWindow keeps the soft copy and the device apart, so
// a test can tell a value that was only set from one that was flushed. FakeMap lays the real
// StorageMapCommon over such a window. Calls need a current user-space scope on their thread,
// which the fixture opens for the main thread and the flush test opens again in its own threads.
constexpr int64_t kNotRegistered = -240024;
constexpr int64_t kNullPointer = -240031;
constexpr int64_t kElementRange = -240015;
constexpr int64_t kSizeMismatch = -240025;

// A window over two byte arrays: the soft copy and the device.
class FakeWindow : public devicewindow::DeviceWindow
{
public:
   // Both arrays get the same size and start at zero, so a bound tested against soft holds for
   // device too.
   explicit FakeWindow(uint64_t size) : soft(size, 0), device(size, 0) {}

   void get(uint64_t offset, uint64_t size, void* buffer, tStatus& status) override
   {
      if (check(offset, size, buffer, status))
      {
         std::memcpy(buffer, soft.data() + offset, size);
      }
   }
   void set(const void* buffer, uint64_t offset, uint64_t size, tStatus& status) override
   {
      if (check(offset, size, buffer, status))
      {
         std::memcpy(soft.data() + offset, buffer, size);
      }
   }
   // The hook runs after the checks and before the copy, so a test that blocks in it holds the
   // flush at a moment when the device still has its old bytes. A refused flush neither calls the
   // hook nor changes lastForce.
   void flush(uint64_t offset, uint64_t size, bool force, tStatus& status) override
   {
      // There is no caller buffer here, so this stands in as a pointer that cannot be null and
      // only the status, range and failWith tests count.
      if (check(offset, size, this, status))
      {
         if (onFlush)
         {
            onFlush();
         }
         std::memcpy(device.data() + offset, soft.data() + offset, size);
         lastForce = force;
      }
   }
   void read(uint64_t offset, uint64_t size, void* buffer, tStatus& status) override
   {
      // Refreshing first makes the device bytes replace the soft ones, and this is the whole
      // difference from get. If the refresh fails, the fatal status makes get return without
      // copying.
      refresh(offset, size, status);
      get(offset, size, buffer, status);
   }
   void write(const void* buffer, uint64_t offset, uint64_t size, bool force,
              tStatus& status) override
   {
      set(buffer, offset, size, status);
      // A failed set leaves the status fatal, so this flush stops in check and the device stays as
      // it was.
      flush(offset, size, force, status);
   }
   void refresh(uint64_t offset, uint64_t size, tStatus& status) override
   {
      if (check(offset, size, this, status))
      {
         std::memcpy(soft.data() + offset, device.data() + offset, size);
      }
   }
   uint64_t getSizeInBytes() override { return soft.size(); }
   void checkRange(uint64_t offset, uint64_t size, tStatus& status) override
   {
      // The offset is compared first so that the subtraction cannot wrap. With a size of 0x40,
      // offset 0 and size 0x41 fail because 0x41 > 0x40, while offset 0x40 with size 0 passes.
      if (status.isNotFatal() && (offset > soft.size() || size > soft.size() - offset))
      {
         QV_SET_STATUS(status, -240029);
      }
   }
   // The fake has no mutex and does not serialise its callers, so the exclusion that the flush
   // test looks for has to come from above the window.
   nQVBRAL000::tMutex* getLock() override { return nullptr; }

   std::vector<uint8_t> soft;
   std::vector<uint8_t> device;
   bool lastForce = false;
   // A value other than 0 is raised by check, but only for a request that has a buffer and lies in
   // range; those two errors keep their own codes.
   int64_t failWith = 0;
   std::function<void()> onFlush;

private:
   // The order decides which code a caller sees: an earlier error is kept, then a null buffer,
   // then the range, then failWith. The result is read back from the status, so a code that is not
   // fatal would still let the copy run.
   bool check(uint64_t offset, uint64_t size, const void* buffer, tStatus& status)
   {
      if (status.isFatal())
      {
         return false;
      }
      if (buffer == nullptr)
      {
         QV_SET_STATUS(status, kNullPointer);
      }
      else if (offset > soft.size() || size > soft.size() - offset)
      {
         QV_SET_STATUS(status, -240029);
      }
      else if (failWith != 0)
      {
         QV_SET_STATUS(status, failWith);
      }
      return status.isNotFatal();
   }
};

class DispatcherTest : public qvtest::KernelHeapTest
{
protected:
   void SetUp() override
   {
      qvtest::KernelHeapTest::SetUp();
      scope_ = std::make_unique<qvsim::UserSpace::Scope>(&user_);
   }
   void TearDown() override
   {
      // Ends the scope before the base fixture is torn down, the reverse of SetUp. Left to the
      // destructor, it would still be current during the base TearDown.
      scope_.reset();
      qvtest::KernelHeapTest::TearDown();
   }
   // Only the characters are placed, without a terminating zero, so the length handed to a call
   // must be exact: 11 for "flashWindow".
   uint64_t place(const std::string& text) { return user_.place(text.data(), text.size()); }
   uint64_t placeBytes(const std::vector<uint8_t>& bytes)
   {
      return user_.place(bytes.data(), bytes.size());
   }
   std::vector<uint8_t> userBytes(uint64_t address, size_t size)
   {
      std::vector<uint8_t> bytes(size);
      user_.read(address, bytes.data(), size);
      return bytes;
   }

   qvsim::UserSpace user_;
   // Declared after user_, whose address it holds, so it is destroyed first even if TearDown did
   // not reset it.
   std::unique_ptr<qvsim::UserSpace::Scope> scope_;
   nQVBRAL000::tEventDescriptor call_;
};

TEST_F(DispatcherTest, WindowCallsMoveBytesBetweenUserMemoryAndTheWindow)
{
   devicewindow::DeviceWindowDispatcher dispatcher;
   FakeWindow window(0x100);
   // One status runs through the whole test. An error in any call would stay in it, so the success
   // checks further down cover the calls before them.
   tStatus status;
   dispatcher.add("flashWindow", window, status);
   ASSERT_TRUE(status.isSuccess());
   const uint64_t name = place("flashWindow");
   const uint64_t length = 11;

   EXPECT_EQ(dispatcher.getSizeInBytes(call_, name, length, status), 0x100u);
   const uint64_t source = placeBytes({1, 2, 3, 4});
   dispatcher.set(call_, name, length, source, 0x10, 4, status);
   // Four bytes from 0x10 end at 0x13, which receives the last source byte, 4. The device still
   // reads 0 there because set touches the soft copy alone.
   EXPECT_EQ(window.soft[0x13], 4);
   EXPECT_EQ(window.device[0x13], 0);
   dispatcher.flush(call_, name, length, 0x10, 4, true, status);
   EXPECT_EQ(window.device[0x13], 4);
   EXPECT_TRUE(window.lastForce);
   // Two bytes from 0x20 put the second one, 2, at 0x21 on the device without a separate flush.
   // Passing false also shows that force is handed on, as lastForce was true from the flush
   // before.
   dispatcher.write(call_, name, length, source, 0x20, 2, false, status);
   EXPECT_EQ(window.device[0x21], 2);
   EXPECT_FALSE(window.lastForce);
   const uint64_t destination = user_.map(8);
   // Changes the device behind the soft copy's back: get still delivers the old 0, and read
   // delivers 9 because it refreshes first.
   window.device[0x30] = 9;
   dispatcher.get(call_, name, length, 0x30, 1, destination, status);
   EXPECT_EQ(userBytes(destination, 1), std::vector<uint8_t>{0});
   dispatcher.read(call_, name, length, 0x30, 1, destination, status);
   EXPECT_EQ(userBytes(destination, 1), std::vector<uint8_t>{9});
   // A soft value that was never flushed is lost on refresh: 7 becomes the device's 9 again.
   window.soft[0x30] = 7;
   dispatcher.refresh(call_, name, length, 0x30, 1, status);
   EXPECT_EQ(window.soft[0x30], 9);
   EXPECT_TRUE(status.isSuccess());

   uint64_t count = dispatcher.getNumberOfRegistrations(call_, status);
   EXPECT_EQ(count, 1u);
   const uint64_t names = user_.map(64);
   dispatcher.getRegistrationNames(call_, names, status);
   // The name fills bytes 0 to 10, so 'w' is its last letter and byte 11 must be the terminator.
   EXPECT_EQ(user_.get<char>(names + 10), 'w');
   EXPECT_EQ(user_.get<char>(names + 11), '\0');
   EXPECT_TRUE(status.isSuccess());
   dispatcher.remove("flashWindow", status);
}

TEST_F(DispatcherTest, WindowCallFailuresCopyNothingBack)
{
   devicewindow::DeviceWindowDispatcher dispatcher;
   FakeWindow window(0x40);
   tStatus added;
   dispatcher.add("flashWindow", window, added);
   const uint64_t name = place("flashWindow");
   // The window holds zeros, so a copy back on a failed call would show as a change from 0xAA.
   const uint64_t destination = placeBytes({0xAA, 0xAA});
   struct Case
   {
      const char* what;
      uint64_t length;
      uint64_t size;
      int64_t windowFailure;
      int64_t expected;
   };
   // With length 10 the name reads "flashWindo", and a prefix is no match. Size 0 ends in the code
   // for a null buffer, not in success. The last row asks for 0x41 bytes of a window of 0x40.
   const Case cases[] = {
       {"name one byte short", 10, 2, 0, kNotRegistered},
       {"zero bytes", 11, 0, 0, kNullPointer},
       {"window error", 11, 2, -240029, -240029},
       {"past the window", 11, 0x41, 0, -240029},
   };
   for (const Case& c : cases)
   {
      window.failWith = c.windowFailure;
      tStatus status;
      dispatcher.get(call_, name, c.length, 0, c.size, destination, status);
      EXPECT_EQ(status.getCode(), c.expected) << c.what;
      tStatus readStatus;
      dispatcher.read(call_, name, c.length, 0, c.size, destination, readStatus);
      EXPECT_EQ(readStatus.getCode(), c.expected) << c.what;
      EXPECT_EQ(userBytes(destination, 2), (std::vector<uint8_t>{0xAA, 0xAA})) << c.what;
   }
   window.failWith = 0;
   tStatus status;
   // A failed look-up returns size 0, which callers can tell from a real size only by the status.
   EXPECT_EQ(dispatcher.getSizeInBytes(call_, name, 10, status), 0u);
   EXPECT_EQ(status.getCode(), kNotRegistered);
}

// A map over its own window: the checksum (ID 0) and one field, ID 4, of three elements of 4
// bytes; flushes and refreshes are counted.
const storagemap::FieldInfo kFakeFields[] = {
    {"checksum", 0, 0, 1, 4, storagemap::kUInt32, 4, false},
    {"values", 4, 4, 3, 4, storagemap::kUInt32, 4, false},
};

class FakeMap : public storagemap::StorageMapCommon
{
public:
   // The base receives the addresses of checksum_ and window_ before these members are
   // constructed. That is allowed as long as the base constructor only keeps the pointers and does
   // not use the objects.
   FakeMap()
       : storagemap::StorageMapCommon("1.0.0d4", "1.0.0d3", 0, 0, 16, &checksum_, &kFakeFields[0],
                                      &window_),
         window_(16)
   {
   }
   const storagemap::FieldInfo* getFieldInfo(uint32_t fieldId, tStatus& status) override
   {
      QV_RETURN_VALUE_IF_FATAL(status, nullptr);
      if (fieldId == 0 || fieldId == 4)
      {
         // The two IDs map to table indexes by division: 0 / 4 = 0 for the checksum and 4 / 4 = 1
         // for the values. Another ID would index wrongly, so it is turned away with -240035.
         return &kFakeFields[fieldId / 4];
      }
      QV_SET_STATUS(status, -240035);
      return nullptr;
   }
   void flush(bool force, tStatus& status) override
   {
      if (status.isNotFatal())
      {
         // Only a flush that arrives without an error is recorded; the base is called in both
         // cases and sees the status unchanged.
         flushes.push_back(force);
      }
      storagemap::StorageMapCommon::flush(force, status);
   }
   void refresh(tStatus& status) override
   {
      refreshes += status.isNotFatal() ? 1 : 0;
      storagemap::StorageMapCommon::refresh(status);
   }

   // Reads the soft copy directly, past the map and its locking. The first 4 bytes are the
   // checksum, so element 2 starts at 4 + 8 = 12 and ends with the 16-byte window; i must stay
   // below 3.
   uint32_t value(size_t i) const
   {
      uint32_t v;
      std::memcpy(&v, window_.soft.data() + 4 + 4 * i, 4);
      return v;
   }
   // Writes the soft copy without the map knowing, so the stored checksum is not brought up to
   // date.
   void setValue(size_t i, uint32_t v) { std::memcpy(window_.soft.data() + 4 + 4 * i, &v, 4); }
   FakeWindow& window() { return window_; }

   std::vector<bool> flushes;
   int refreshes = 0;

private:
   storagemap::CRC32Checksum checksum_;
   FakeWindow window_;
};

TEST_F(DispatcherTest, StorageMapCallsReachTheMapByName)
{
   storagemap::StorageMapDispatcher dispatcher;
   FakeMap map;
   tStatus status;
   dispatcher.add("Manufacturing", map, status);
   ASSERT_TRUE(status.isSuccess());
   // The map supports versioning, so a name asks for a version.
   const uint64_t name = place("Manufacturing_Ver1.0.0d4");
   const uint64_t length = 24;

   EXPECT_EQ(dispatcher.getElementCount(call_, name, length, 4, status), 3u);
   EXPECT_EQ(dispatcher.getElementSize(call_, name, length, 4, status), 4u);
   const uint32_t values[2] = {0x11223344, 0x55667788};
   const uint64_t source = user_.place(values, sizeof(values));
   // First index 1 and count 2 fill elements 1 and 2, which are window bytes 8 to 15, and leave
   // element 0 alone.
   dispatcher.setRaw(call_, name, length, 4, 1, 2, source, 4, status);
   EXPECT_EQ(map.value(1), 0x11223344u);
   EXPECT_EQ(map.value(2), 0x55667788u);
   const uint64_t destination = user_.map(12);
   dispatcher.getRaw(call_, name, length, 4, 0, 3, destination, 4, status);
   EXPECT_EQ(user_.get<uint32_t>(destination + 8), 0x55667788u);
   dispatcher.flush(call_, name, length, true, status);
   dispatcher.refresh(call_, name, length, status);
   // The flush has stored a checksum for the new values, so it must come before this call.
   EXPECT_TRUE(dispatcher.isChecksumValid(call_, name, length, status));
   EXPECT_TRUE(status.isSuccess());
   EXPECT_EQ(map.flushes, std::vector<bool>{true});
   // One refresh in total also shows that the checksum test did not refresh the map itself.
   EXPECT_EQ(map.refreshes, 1);
   dispatcher.remove("Manufacturing", status);
}

TEST_F(DispatcherTest, StorageMapCallFailures)
{
   storagemap::StorageMapDispatcher dispatcher;
   FakeMap map;
   // A marker in the element that the rows starting at 0 address, so a write by a refused setRaw
   // would show at the end.
   map.setValue(0, 0xCAFE);
   tStatus added;
   dispatcher.add("Posc", map, added);
   const uint64_t name = place("Posc_Ver1.0.0d4");
   const uint64_t unknown = place("Cable");
   const uint64_t destination = placeBytes({0xAA, 0xAA, 0xAA, 0xAA});
   struct Case
   {
      const char* what;
      uint64_t nameAddress;
      uint64_t length;
      uint64_t first;
      uint64_t count;
      uint64_t elementSize;
      int64_t expected;
   };
   // For the overflow row, (2^63 - 1) * 4 does not fit in 64 bits. The last row asks for elements
   // 2 and 3 of a field that ends at element 2.
   const Case cases[] = {
       // Checked before the look-up: even an unknown name gives the range code.
       {"element size 0", unknown, 5, 0, 1, 0, kElementRange},
       {"byte count overflows", unknown, 5, 0, UINT64_MAX / 2, 4, kElementRange},
       {"unknown name", unknown, 5, 0, 1, 4, kNotRegistered},
       {"count 0 reaches the map without data", name, 15, 0, 0, 4, kNullPointer},
       {"element size not the field's", name, 15, 0, 1, 8, kSizeMismatch},
       {"past the field", name, 15, 2, 2, 4, kElementRange},
   };
   for (const Case& c : cases)
   {
      tStatus status;
      dispatcher.getRaw(call_, c.nameAddress, c.length, 4, c.first, c.count, destination,
                        c.elementSize, status);
      EXPECT_EQ(status.getCode(), c.expected) << c.what;
      EXPECT_EQ(user_.get<uint32_t>(destination), 0xAAAAAAAAu) << c.what;
      tStatus setStatus;
      // The same user buffer now serves as the source, and its 0xAA bytes differ from the marker
      // in the map.
      dispatcher.setRaw(call_, c.nameAddress, c.length, 4, c.first, c.count, destination,
                        c.elementSize, setStatus);
      EXPECT_EQ(setStatus.getCode(), c.expected) << c.what;
   }
   EXPECT_EQ(map.value(0), 0xCAFEu);
   tStatus status;
   // A failed look-up gives all ones here, unlike the window's size call, which gives 0.
   EXPECT_EQ(dispatcher.getElementCount(call_, unknown, 5, 4, status), 0xFFFFFFFFu);
   EXPECT_EQ(status.getCode(), kNotRegistered);
   tStatus noVersion;
   // Length 4 cuts the name to "Posc". The missing version has its own code, distinct from that of
   // an unknown name.
   EXPECT_FALSE(dispatcher.isChecksumValid(call_, name, 4, noVersion));
   EXPECT_EQ(noVersion.getCode(), -240023);
}

// A raw request is held against the field before any buffer of its size exists: an
// oversized one gets the map's own code and allocates nothing of the caller's size (the heap
// would refuse most of these sizes, which would read -52000).
TEST_F(DispatcherTest, OversizedRawRequestsGetTheMapsCodeBeforeAnyBuffer)
{
   storagemap::StorageMapDispatcher dispatcher;
   FakeMap map;
   tStatus added;
   dispatcher.add("Posc", map, added);
   const uint64_t name = place("Posc_Ver1.0.0d4");
   const uint64_t data = user_.map(16);
   // Resets the counters just before the call and reads them just after, so the result is the
   // number of mallocs for one getRaw, including those for the look-up.
   auto mallocsOf = [&](uint64_t first, uint64_t count, uint64_t elementSize, uint32_t field,
                        int64_t* code)
   {
      qvsim::heap::resetCounters();
      tStatus status;
      dispatcher.getRaw(call_, name, 15, field, first, count, data, elementSize, status);
      *code = status.getCode();
      return qvsim::heap::mallocCalls();
   };
   int64_t code = 0;
   // The whole field, 3 elements of 4 bytes, is the reference: its count includes the one data
   // buffer.
   const uint64_t valid = mallocsOf(0, 3, 4, 4, &code);
   ASSERT_EQ(code, 0);
   struct Case
   {
      const char* what;
      uint64_t first;
      uint64_t count;
      uint64_t elementSize;
      uint32_t field;
      int64_t expected;
   };
   // These sizes do not overflow, for instance 2^40 * 4 = 2^42, so they pass the check before the
   // look-up and are judged against the field.
   const Case cases[] = {
       {"count of a terabyte", 0, 1ull << 40, 4, 4, kElementRange},
       {"count past the field", 1, 3, 4, 4, kElementRange},
       {"first index past the field", 1ull << 60, 1, 4, 4, kElementRange},
       {"element size of a gigabyte", 0, 1, 1ull << 30, 4, kSizeMismatch},
       {"unknown field, huge count", 0, 1ull << 40, 4, 8, -240035},
   };
   for (const Case& c : cases)
   {
      // One malloc fewer than the valid call means that the look-up ran as usual and the data
      // buffer was never requested.
      EXPECT_EQ(mallocsOf(c.first, c.count, c.elementSize, c.field, &code), valid - 1) << c.what;
      EXPECT_EQ(code, c.expected) << c.what;
   }
   // The buffer's own allocation failing: -52000, the map unchanged.
   qvsim::heap::resetCounters();
   tStatus lookupOnly;
   // This call needs the look-up but no data buffer, so its malloc count tells which malloc in
   // setRaw is the buffer: the next one.
   dispatcher.getElementCount(call_, name, 15, 4, lookupOnly);
   const uint64_t lookupMallocs = qvsim::heap::mallocCalls();
   const uint32_t values[3] = {1, 2, 3};
   const uint64_t source = user_.place(values, sizeof values);
   {
      qvsim::faults::ScopedFault fault("malloc", lookupMallocs + 1);
      tStatus status;
      dispatcher.setRaw(call_, name, 15, 4, 0, 3, source, 4, status);
      EXPECT_EQ(status.getCode(), kMemoryFull);
   }
   EXPECT_EQ(map.value(0), 0u);
}

// A flush stores the checksum and writes the map while holding the registration's mutex: a
// raw write from another session waits until the flush has written.
TEST_F(DispatcherTest, RawWriteWaitsForAFlushInProgress)
{
   storagemap::StorageMapDispatcher dispatcher;
   FakeMap map;
   tStatus added;
   dispatcher.add("Manufacturing", map, added);
   const uint64_t name = place("Manufacturing_Ver1.0.0d4");
   const uint32_t value = 0x12345678;
   const uint64_t source = user_.place(&value, sizeof value);

   std::promise<void> inFlush;
   std::promise<void> release;
   std::shared_future<void> released = release.get_future().share();
   map.window().onFlush = [&]
   {
      // A promise can be set only once, so the hook is good for a single flush; a second one would
      // throw here.
      inFlush.set_value();
      released.wait();
   };
   std::thread flusher(
       [&]
       {
          qvsim::UserSpace::Scope scope(&user_);
          tStatus status;
          dispatcher.flush(call_, name, 24, false, status);
          EXPECT_TRUE(status.isSuccess());
       });
   // The writer may start only once the flush is inside the window. Otherwise it could take the
   // mutex first and finish before the flush.
   inFlush.get_future().wait();
   std::atomic<bool> written{false};
   std::thread writer(
       [&]
       {
          qvsim::UserSpace::Scope scope(&user_);
          tStatus status;
          dispatcher.setRaw(call_, name, 24, 4, 0, 1, source, 4, status);
          EXPECT_TRUE(status.isSuccess());
          written = true;
       });
   // Gives the writer time to reach the mutex. A writer that is slower than this also leaves
   // written false, so the delay cannot make a correct run fail.
   std::this_thread::sleep_for(std::chrono::milliseconds(50));
   EXPECT_FALSE(written.load()) << "the raw write ran inside the flush";
   EXPECT_EQ(map.value(0), 0u);
   // Must come before the joins: the flusher waits for it and the writer waits for the flusher.
   release.set_value();
   flusher.join();
   writer.join();
   // The hook refers to promises and futures of this function, which are destroyed before the map,
   // so it is removed while they still exist.
   map.window().onFlush = nullptr;
   EXPECT_TRUE(written.load());
   EXPECT_EQ(map.value(0), value);
   // The flushed device copy carries a checksum that matches the content it was taken from.
   uint32_t stored;
   // The device holds the checksum in bytes 0 to 3 and the three values in the 12 bytes after it.
   // The late write reached only the soft copy, so both parts date from the flush. A write between
   // checksum and copy would have put 0x12345678 under a checksum computed for zeros.
   std::memcpy(&stored, map.window().device.data(), 4);
   storagemap::CRC32Checksum crc;
   tStatus status;
   EXPECT_EQ(stored, crc.compute(map.window().device.data() + 4, 12, status));
}

}  // namespace
}  // namespace bringup
