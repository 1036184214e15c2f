// Register-access dispatcher: lookups by user-mode name, the index check, narrowing, the
// registration lock, the register-format export and the listing calls, on a fake map.

#include <pelmok/ARMDispatcher.h>

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <qvsim/faults.h>
#include <qvsim/usermem.h>

#include "fake_register_map.h"
#include "qvtest.h"

namespace
{

using nQVBRAL000::tEventDescriptor;
using nQVBRALS100::tStatus;
using qvtest::FakeRegisterMap;

// Drives a dispatcher that holds two fake register maps through its user-mode calls. A name lies
// in simulated user memory; the dispatcher resolves it to a registration, takes that
// registration's mutex and forwards the call to the map, and the fake logs the operation, the
// index and whether the mutex was held. The tests compare this log, the fake's register values and
// the status code. The log grows across calls, so tests that judge single cases clear it first.
constexpr uint32_t kReg = 0x80000010;
// Registered without a field list; the narrowing test fills it with full 64-bit values.
constexpr uint32_t kWide = 0x80000020;
// Added to neither map, so a call with this ID passes the lookup and is refused afterwards.
constexpr uint32_t kUnknown = 0x80000099;

class ARMDispatcherTest : public qvtest::KernelHeapTest
{
protected:
   void SetUp() override
   {
      qvtest::KernelHeapTest::SetUp();
      dispatcher_.emplace();
      // Three fields: bit 0, bits 1 to 8 and bits 16 to 31. Types and masks run in parallel, and
      // the format test expects them back in this order.
      triggers_.addRegister(kReg, {arm::fieldType_bool, arm::fieldType_u8, arm::fieldType_u16},
                            {0x1, 0x1FE, 0xFFFF0000});
      triggers_.addRegister(kWide);
      tStatus status;
      dispatcher_->add("Triggers", triggers_, status);
      dispatcher_->add("DO", plain_, status);
      ASSERT_EQ(status.getCode(), 0);
      // The registration mutex of "Triggers", watched by the fake while it works.
      pelmok::ARMDispatcher::RegisterMap* map = nullptr;
      // The lookup hands out the mutex without taking it, so the watch below starts on a free one.
      dispatcher_->getRegistration("Triggers_Ver4.6.0f106", &map, status, &triggersMutex_);
      ASSERT_EQ(status.getCode(), 0);
      triggers_.watchMutex(triggersMutex_);
      name_ = place("Triggers_Ver4.6.0f106");
   }

   void TearDown() override
   {
      dispatcher_.reset();
      qvtest::KernelHeapTest::TearDown();
   }

   struct Name
   {
      uint64_t address;
      uint64_t length;
   };

   // Places the bytes without a terminator, so only the length ends the name:
   // "Triggers_Ver4.6.0f106" is passed with length 21.
   Name place(const std::string& text)
   {
      return {space_.place(text.data(), text.size()), text.size()};
   }

   // Every logged call ran under the registration mutex, which is free again.
   void expectLockedCallsAndFreeMutex()
   {
      // An empty log makes this loop check nothing; after a refused call only the two mutex checks
      // below count.
      for (const auto& call : triggers_.calls())
      {
         EXPECT_TRUE(call.mutexHeld) << call.op;
      }
      // The mutex is recursive, so the count must be zero as well: each acquire had its release.
      EXPECT_EQ(triggersMutex_->mutexOwner, nullptr);
      EXPECT_EQ(triggersMutex_->count, 0);
   }

   qvsim::UserSpace space_;
   // Declared after space_, so the scope ends before the space it points to is destroyed.
   qvsim::UserSpace::Scope scope_{&space_};
   // Current version, then the oldest compatible one. A map with versions is found only by a name
   // that carries a _Ver suffix inside this range.
   FakeRegisterMap triggers_{"4.6.0f106", "4.0.0f1"};
   // Has no versions: it is found as plain "DO", and a suffix on its name is an error.
   FakeRegisterMap plain_;
   // Built in SetUp and destroyed in TearDown, inside the leak check.
   std::optional<pelmok::ARMDispatcher> dispatcher_;
   // Belongs to the registration inside dispatcher_, so it must not be used after TearDown has
   // reset the dispatcher.
   nQVBRAL000::tMutex* triggersMutex_ = nullptr;
   Name name_{};
   const tEventDescriptor call_;
};

TEST_F(ARMDispatcherTest, IndexIsCheckedBeforeTheMapIsReached)
{
   struct ExCall
   {
      // The operation as the fake logs it; a trailing "!" marks a call whose flag was true, as for
      // flush here but not for write.
      const char* op;
      std::function<void(uint64_t index, tStatus&)> run;
   };
   const ExCall calls[] = {
       {"get", [&](uint64_t i, tStatus& s)
        { dispatcher_->getEx(call_, name_.address, name_.length, kReg, i, s); }},
       {"set", [&](uint64_t i, tStatus& s)
        { dispatcher_->setEx(call_, name_.address, name_.length, kReg, i, 5, s); }},
       {"read", [&](uint64_t i, tStatus& s)
        { dispatcher_->readEx(call_, name_.address, name_.length, kReg, i, s); }},
       {"write", [&](uint64_t i, tStatus& s)
        { dispatcher_->writeEx(call_, name_.address, name_.length, kReg, i, 6, false, s); }},
       {"flush!", [&](uint64_t i, tStatus& s)
        { dispatcher_->flushRegisterEx(call_, name_.address, name_.length, kReg, i, true, s); }},
       {"refresh", [&](uint64_t i, tStatus& s)
        { dispatcher_->refreshRegisterEx(call_, name_.address, name_.length, kReg, i, s); }},
   };
   // The largest index accepted is 0x00FFFFFF. The last two cases catch a check made after
   // narrowing: 1ull << 63 cut to 32 bits would be 0, and 0x01000001 cut to 24 bits would be 1.
   const struct
   {
      uint64_t index;
      int64_t code;
   } indexes[] = {
       {0, 0}, {0x00FFFFFF, 0}, {0x01000000, -52002}, {1ull << 63, -52002}, {0x01000001, -52002}};
   for (const ExCall& c : calls)
   {
      for (const auto& idx : indexes)
      {
         triggers_.clearCalls();
         // Soft value 7 and hardware value 9 differ from the 5 and 6 that set and write pass, so a
         // write that slipped through shows up. Types and masks are carried over from the old
         // register.
         triggers_.reg(kReg) = FakeRegisterMap::Register{7, 9, false, triggers_.reg(kReg).types,
                                                         triggers_.reg(kReg).masks};
         tStatus status;
         c.run(idx.index, status);
         EXPECT_EQ(status.getCode(), idx.code) << c.op << " " << idx.index;
         if (idx.code == 0)
         {
            // Must stop the test on failure, because the next lines read the first entry.
            ASSERT_EQ(triggers_.calls().size(), 1u) << c.op;
            EXPECT_EQ(triggers_.calls()[0].op, c.op);
            EXPECT_EQ(triggers_.calls()[0].index, uint32_t(idx.index));
         }
         else
         {
            EXPECT_TRUE(triggers_.calls().empty()) << c.op;
            EXPECT_EQ(triggers_.reg(kReg).soft, 7u) << c.op;
            EXPECT_EQ(triggers_.reg(kReg).hardware, 9u) << c.op;
         }
         // Runs for refused indexes too, so an early exit that kept the mutex would be noticed.
         expectLockedCallsAndFreeMutex();
      }
   }
}

// One status runs through the whole sequence. An error would stay in it, so the single code check
// after the last call covers them all.
TEST_F(ARMDispatcherTest, PlainCallsPassIndexZeroAndWidenValues)
{
   tStatus status;
   dispatcher_->set(call_, name_.address, name_.length, kReg, 0xFFFFFFFFu, status);
   // The upper half must be zero: sign extension would have given all 64 bits set.
   EXPECT_EQ(triggers_.reg(kReg).soft, 0xFFFFFFFFull);
   // set changes the soft value only and marks it dirty; the flush below carries it to the
   // hardware.
   EXPECT_TRUE(triggers_.reg(kReg).dirty);
   dispatcher_->flushRegister(call_, name_.address, name_.length, kReg, false, status);
   EXPECT_EQ(triggers_.reg(kReg).hardware, 0xFFFFFFFFull);
   dispatcher_->write(call_, name_.address, name_.length, kReg, 0x80000001u, true, status);
   EXPECT_EQ(triggers_.reg(kReg).hardware, 0x80000001ull);
   // Changes the hardware behind the soft value's back. The refresh must copy 42 over before get,
   // which reads the soft value, can return it.
   triggers_.reg(kReg).hardware = 42;
   dispatcher_->refreshRegister(call_, name_.address, name_.length, kReg, status);
   EXPECT_EQ(dispatcher_->get(call_, name_.address, name_.length, kReg, status), 42u);
   // No refresh this time: read goes to the hardware itself and sees 43 at once.
   triggers_.reg(kReg).hardware = 43;
   EXPECT_EQ(dispatcher_->read(call_, name_.address, name_.length, kReg, status), 43u);
   dispatcher_->flushRegMap(call_, name_.address, name_.length, true, status);
   EXPECT_EQ(status.getCode(), 0);

   std::vector<std::string> ops;
   for (const auto& c : triggers_.calls())
   {
      ops.push_back(c.op);
      EXPECT_EQ(c.index, 0u) << c.op;
   }
   EXPECT_EQ(ops, (std::vector<std::string>{"set", "flush", "write!", "refresh", "get", "read",
                                            "flushRegMap!"}));
   expectLockedCallsAndFreeMutex();
}

// A value above 32 bits yields 0 and -52003 instead of its low half. For 0x100000000 the low half
// is 0 anyway, so only the code tells the caller; for all bits set, plain truncation would have
// returned 0xFFFFFFFF.
TEST_F(ARMDispatcherTest, ThirtyTwoBitResultsAreNarrowedSafely)
{
   const struct
   {
      uint64_t value;
      int64_t code;
      uint32_t narrowed;
   } cases[] = {{0xFFFFFFFFull, 0, 0xFFFFFFFFu},
                {0x100000000ull, -52003, 0},
                {0xFFFFFFFFFFFFFFFFull, -52003, 0}};
   for (const auto& c : cases)
   {
      // get reads the soft value and read the hardware, so both need the test value.
      triggers_.reg(kWide).soft = c.value;
      triggers_.reg(kWide).hardware = c.value;
      // One status per call, since an error left by the first would keep the later ones from
      // running.
      tStatus s1, s2, s3, s4;
      EXPECT_EQ(dispatcher_->get(call_, name_.address, name_.length, kWide, s1), c.narrowed);
      EXPECT_EQ(s1.getCode(), c.code);
      EXPECT_EQ(dispatcher_->read(call_, name_.address, name_.length, kWide, s2), c.narrowed);
      EXPECT_EQ(s2.getCode(), c.code);
      EXPECT_EQ(dispatcher_->getEx(call_, name_.address, name_.length, kWide, 0, s3), c.value);
      EXPECT_EQ(dispatcher_->readEx(call_, name_.address, name_.length, kWide, 0, s4), c.value);
      // The OR is zero only if both codes are zero: the 64-bit forms return the wide values
      // without an error.
      EXPECT_EQ(s3.getCode() | s4.getCode(), 0);
   }
   // A map error stays as it is: an unknown ID gives -52005 and 0.
   tStatus status;
   EXPECT_EQ(dispatcher_->get(call_, name_.address, name_.length, kUnknown, status), 0u);
   EXPECT_EQ(status.getCode(), -52005);
   expectLockedCallsAndFreeMutex();
}

TEST_F(ARMDispatcherTest, LookupFailuresLeaveTheMapUntouched)
{
   // The oldest compatible version 4.0.0f1 is still accepted, while 3.9.0f1 is below the range.
   // Letter case counts, a map with versions needs the suffix and one without refuses it.
   const struct
   {
      const char* name;
      int64_t code;
      bool reached;
   } cases[] = {
       {"Triggers_Ver4.6.0f106", 0, true},
       {"Triggers_Ver4.6.0f107", 240000, true},  // newer: warning, the call goes on
       {"Triggers_Ver4.0.0f1", 0, true},
       {"Triggers_Ver3.9.0f1", -240000, false},
       {"Triggers", -240023, false},
       {"triggers_Ver4.6.0f106", -240024, false},
       {"Triggers_Ver4.6", -240008, false},
       {"DO", -52005, false},  // the other map refuses the ID
       {"DO_Ver1.0.0d1", -240022, false},
       {"Nothing", -240024, false},
   };
   for (const auto& c : cases)
   {
      triggers_.clearCalls();
      // The call writes 2 over this 1, so the soft value alone tells whether the map was reached.
      triggers_.reg(kReg).soft = 1;
      const Name name = place(c.name);
      tStatus status;
      dispatcher_->set(call_, name.address, name.length, kReg, 2, status);
      EXPECT_EQ(status.getCode(), c.code) << c.name;
      EXPECT_EQ(triggers_.reg(kReg).soft, c.reached ? 2u : 1u) << c.name;
      EXPECT_EQ(triggers_.calls().empty(), !c.reached) << c.name;
   }
   // A fatal status coming in: nothing at all.
   triggers_.clearCalls();
   tStatus failed;
   QV_SET_STATUS(failed, -1074117880);
   // Name, register and index are all valid here, so only the incoming status can stop the call.
   EXPECT_EQ(dispatcher_->getEx(call_, name_.address, name_.length, kReg, 0, failed), 0u);
   EXPECT_EQ(failed.getCode(), -1074117880);
   EXPECT_TRUE(triggers_.calls().empty());
   expectLockedCallsAndFreeMutex();
}

// The count goes in as the capacity and comes back as the number of fields. Types are exported as
// one byte each and masks as 64-bit words, and a capacity that is too small writes neither array.
TEST_F(ARMDispatcherTest, RegisterFormatStaysWithinTheCallersCapacity)
{
   // 70 fields: more than any capacity.
   std::vector<arm::FieldType> manyTypes(70, arm::fieldType_bool);
   std::vector<uint64_t> manyMasks(70, 1);
   // Exactly 64 fields, the most that can be exported; the next register carries all 70.
   triggers_.addRegister(0x80000030,
                         std::vector<arm::FieldType>(manyTypes.begin(), manyTypes.begin() + 64),
                         std::vector<uint64_t>(manyMasks.begin(), manyMasks.begin() + 64));
   triggers_.addRegister(0x80000031, manyTypes, manyMasks);

   // A whole page for each array, so entries written past the limit land in mapped memory and show
   // against the fill.
   const uint64_t types = space_.map(4096);
   const uint64_t masks = space_.map(4096);
   const struct
   {
      uint32_t id;
      uint32_t capacity;
      int64_t code;
      uint32_t countOut;
      // Entries expected in both arrays; those after them must keep the fill.
      uint32_t copied;
   } cases[] = {
       {kReg, 0, 0, 3, 3},  // 0 stands for 64
       {kReg, 3, 0, 3, 3},
       {kReg, 200, 0, 3, 3},     // above 64 counts as 64
       {kReg, 2, -52019, 3, 0},  // too small: the count needed, nothing written
       {kReg, 1, -52019, 3, 0},
       {0x80000030, 0, 0, 64, 64},
       {0x80000030, 64, 0, 64, 64},
       {0x80000030, 63, -52019, 64, 0},
       {0x80000031, 0, -52019, 64, 0},  // more than 64 fields: the map itself refuses
       {kUnknown, 5, -52002, 0, 0},
   };
   for (const auto& c : cases)
   {
      std::vector<uint8_t> fill(4096, 0xEE);
      space_.write(types, fill.data(), fill.size());
      space_.write(masks, fill.data(), fill.size());
      // Set anew for each case, because the call overwrites it.
      uint32_t count = c.capacity;
      tStatus status;
      dispatcher_->getRegisterFormat(call_, name_.address, name_.length, c.id, count, types, masks,
                                     status);
      EXPECT_EQ(status.getCode(), c.code) << std::hex << c.id << " " << std::dec << c.capacity;
      EXPECT_EQ(count, c.countOut) << c.capacity;

      std::vector<uint8_t> typeBytes(4096);
      std::vector<uint64_t> maskWords(512);
      space_.read(types, typeBytes.data(), typeBytes.size());
      space_.read(masks, maskWords.data(), 4096);
      // 80 goes beyond both the limit of 64 and the 70 fields, so a copy of the whole list would
      // be caught.
      for (uint32_t i = 0; i < 80; ++i)
      {
         if (i < c.copied)
         {
            // The three types of kReg are exported as 0, 1 and 2; the long register has only bool
            // fields, exported as 0.
            EXPECT_EQ(typeBytes[i], c.id == kReg ? uint8_t(i) : uint8_t(0)) << i;
            EXPECT_EQ(maskWords[i],
                      c.id == kReg ? (std::vector<uint64_t>{0x1, 0x1FE, 0xFFFF0000}[i]) : 1u);
         }
         else
         {
            EXPECT_EQ(typeBytes[i], 0xEE) << "type byte " << i << " written";
            EXPECT_EQ(maskWords[i], 0xEEEEEEEEEEEEEEEEull) << "mask " << i << " written";
         }
      }
   }

   // A lookup failure leaves the count as it came in.
   const Name old = place("Triggers_Ver1.0.0f1");
   uint32_t count = 17;
   tStatus status;
   dispatcher_->getRegisterFormat(call_, old.address, old.length, kReg, count, types, masks,
                                  status);
   EXPECT_EQ(status.getCode(), -240000);
   EXPECT_EQ(count, 17u);

   // Unreachable user arrays: the copy's code, the mutex released.
   const uint64_t gone = space_.map(4096);
   space_.unmap(gone);
   count = 0;
   tStatus copyStatus;
   // Only the type array is unreachable; the mask array is still mapped.
   dispatcher_->getRegisterFormat(call_, name_.address, name_.length, kReg, count, gone, masks,
                                  copyStatus);
   EXPECT_EQ(copyStatus.getCode(), -52008);
   expectLockedCallsAndFreeMutex();
}

TEST_F(ARMDispatcherTest, FieldTypeAboveTheExportRangeAsserts)
{
   triggers_.addRegister(0x80000040, {static_cast<arm::FieldType>(5)}, {0x3});
   const uint64_t types = space_.map(4096);
   const uint64_t masks = space_.map(4096);
   uint32_t count = 0;
   tStatus status;
   qvsim::debug::HaltRecord halt;
   // The assertion stops the call midway, so haltsOnce runs it and records the message for the
   // comparison below.
   EXPECT_TRUE(qvtest::haltsOnce(
       [&]
       {
          dispatcher_->getRegisterFormat(call_, name_.address, name_.length, 0x80000040, count,
                                         types, masks, status);
       },
       nullptr, &halt));
   EXPECT_EQ(halt.message, "ASSERT(fieldTypeArray[i] <= arm::fieldType_uQ)");
   // The halt left the call while it held the registration mutex.
   triggersMutex_->release();
}

TEST_F(ARMDispatcherTest, ListingCalls)
{
   // Destroyed when the test ends, before TearDown drops its registration; no call uses it in
   // between.
   FakeRegisterMap third;
   tStatus status;
   dispatcher_->add("QuelvarNisoFpgaRegMap", third, status);
   EXPECT_EQ(dispatcher_->getNumberOfRegistrations(call_, status), 3u);
   const std::string list = "Triggers\tDO\tQuelvarNisoFpgaRegMap";
   // The size counts a terminator: 8 + 1 + 2 + 1 + 21 = 33 characters give 34.
   EXPECT_EQ(dispatcher_->getSizeOfRegistrationList(call_, status), list.size() + 1);

   const uint64_t buffer = space_.map(4096);
   std::vector<uint8_t> fill(4096, 0xEE);
   space_.write(buffer, fill.data(), fill.size());
   dispatcher_->getRegistrationNames(call_, buffer, status);
   EXPECT_EQ(status.getCode(), 0);
   std::vector<char> names(4096);
   space_.read(buffer, names.data(), names.size());
   // Exactly 192 bytes: three zero-padded slots.
   EXPECT_EQ(std::string(names.data(), 9), std::string("Triggers\0", 9));
   EXPECT_EQ(std::string(names.data() + 64, 64), std::string("DO") + std::string(62, '\0'));
   EXPECT_EQ(std::string(names.data() + 128, 21), "QuelvarNisoFpgaRegMap");
   EXPECT_EQ(names[191], '\0');
   EXPECT_EQ(uint8_t(names[192]), 0xEE);

   // Filled again, so that bytes left by the name slots cannot pass for the list.
   space_.write(buffer, fill.data(), fill.size());
   dispatcher_->getRegistrationList(call_, buffer, status);
   EXPECT_EQ(status.getCode(), 0);
   space_.read(buffer, names.data(), names.size());
   EXPECT_EQ(std::string(names.data(), list.size()), list);
   EXPECT_EQ(uint8_t(names[list.size()]), 0xEE);  // no terminator

   // A fatal status: zero counts, nothing copied.
   tStatus failed;
   QV_SET_STATUS(failed, -52010);
   EXPECT_EQ(dispatcher_->getNumberOfRegistrations(call_, failed), 0u);
   EXPECT_EQ(dispatcher_->getSizeOfRegistrationList(call_, failed), 0u);
   // Address 0 must not matter: the status still holds its first code after both calls.
   dispatcher_->getRegistrationNames(call_, 0, failed);
   dispatcher_->getRegistrationList(call_, 0, failed);
   EXPECT_EQ(failed.getCode(), -52010);
}

TEST_F(ARMDispatcherTest, ListingAnEmptyDispatcher)
{
   pelmok::ARMDispatcher empty;
   tStatus status;
   EXPECT_EQ(empty.getNumberOfRegistrations(call_, status), 0u);
   // The one byte is the terminator of an empty list.
   EXPECT_EQ(empty.getSizeOfRegistrationList(call_, status), 1u);
   const uint64_t buffer = space_.map(4096);
   empty.getRegistrationList(call_, buffer, status);
   EXPECT_EQ(status.getCode(), 0);
   EXPECT_EQ(space_.get<uint8_t>(buffer), 0u);
   // Unlike the list, the slot export fails when nothing is registered, with the code that a null
   // name gives elsewhere.
   empty.getRegistrationNames(call_, buffer, status);
   EXPECT_EQ(status.getCode(), -240031);
}

TEST_F(ARMDispatcherTest, OutOfMemoryForTheNameSlots)
{
   const uint64_t buffer = space_.map(4096);
   // Stays in force until clearAll, so every call in this test runs without memory.
   qvsim::faults::failAlways("malloc");
   tStatus status;
   dispatcher_->getRegistrationNames(call_, buffer, status);
   EXPECT_EQ(status.getCode(), -52000);
   // A name too long for the lookup's stack copy needs a block: without memory nothing runs.
   const Name longName = place("Triggers_Ver4.6.0f106" + std::string(200, ' '));
   tStatus lookup;
   EXPECT_EQ(dispatcher_->get(call_, longName.address, longName.length, kReg, lookup), 0u);
   EXPECT_EQ(lookup.getCode(), -52000);
   EXPECT_TRUE(triggers_.calls().empty());
   // A short name is looked up from the stack: the call needs no memory.
   tStatus shortName;
   dispatcher_->get(call_, name_.address, name_.length, kReg, shortName);
   EXPECT_EQ(shortName.getCode(), 0);
   // The log was empty before, so this one entry is the short-name call.
   EXPECT_EQ(triggers_.calls().size(), 1u);
   qvsim::faults::clearAll();
}

}  // namespace
