// A small register map behind the register-map contract, for tests of code that reaches
// maps by ID (the register-access dispatcher). Header only.
//
// Registers are added by ID with their format; each has a soft copy, a hardware value and a
// dirty flag. Unknown IDs give -52005 (value 0); the format query gives -52002 / count 0 for
// an unknown ID and -52019 (count unchanged) when the count passed in is too small. Every
// operation that reaches a register is logged with the index it received, and with whether
// the watched mutex (if any) was held by the calling thread at that moment.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include <arm/DynamicAccessInterfaceBase.h>
#include <qvbral/quarks/synchronization/synchronization.h>
#include <qvoxm/thread.h>

namespace qvtest
{

// Models registers as a soft copy in front of a hardware value: get and set work on the soft copy,
// read and refresh load it from the hardware value, write and flush carry it the other way. An
// operation given a fatal status returns at once, without a log entry or a change to its outputs.
// Operations on one register log themselves before the lookup, so a call with an unknown ID still
// shows up in the log. The index is only logged; all indices of an ID share one register.
class FakeRegisterMap : public arm::DynamicAccessInterfaceBase
{
public:
   // types and masks run in parallel, one entry per field. The format query takes its length from
   // types, so masks needs at least as many entries.
   struct Register
   {
      uint64_t soft = 0;
      uint64_t hardware = 0;
      bool dirty = false;
      std::vector<arm::FieldType> types;
      std::vector<uint64_t> masks;
   };

   // A forced operation has "!" appended to op, as in "flush!". Operations on the whole map carry
   // ID 0 and index 0.
   struct Call
   {
      std::string op;
      uint32_t id;
      uint32_t index;
      bool mutexHeld;
   };

   FakeRegisterMap(std::string version = "", std::string oldest = "")
       : version_(std::move(version)), oldest_(std::move(oldest))
   {
   }

   // Adding an ID a second time replaces its format but keeps its values and dirty flag. The
   // returned reference stays valid while further registers are added, since std::map does not
   // move its elements.
   Register& addRegister(uint32_t id, std::vector<arm::FieldType> types = {},
                         std::vector<uint64_t> masks = {})
   {
      Register& r = registers_[id];
      r.types = std::move(types);
      r.masks = std::move(masks);
      return r;
   }
   // Throws std::out_of_range for an ID that was never added, whereas the operations below report
   // it through the status.
   Register& reg(uint32_t id) { return registers_.at(id); }

   // Calls of operations made while the status was not fatal.
   const std::vector<Call>& calls() const { return calls_; }
   void clearCalls() { calls_.clear(); }
   void watchMutex(const nQVBRAL000::tMutex* mutex) { watched_ = mutex; }

   void get(uint32_t id, uint64_t& value, nQVBRALS100::tStatus& status, uint32_t index) override
   {
      if (status.isFatal())
      {
         return;
      }
      log("get", id, index);
      Register* r = find(id, status);
      value = r != nullptr ? r->soft : 0;
   }
   void set(uint32_t id, uint64_t value, nQVBRALS100::tStatus& status, uint32_t index) override
   {
      if (status.isFatal())
      {
         return;
      }
      log("set", id, index);
      if (Register* r = find(id, status))
      {
         // Once set, the flag stays: with soft and hardware both 5, setting 7 and then 5 again
         // leaves the register dirty.
         r->dirty = r->dirty || r->soft != value;
         r->soft = value;
      }
   }
   void read(uint32_t id, uint64_t& value, nQVBRALS100::tStatus& status, uint32_t index) override
   {
      if (status.isFatal())
      {
         return;
      }
      log("read", id, index);
      Register* r = find(id, status);
      if (r != nullptr)
      {
         // A value that was set but not flushed is lost here.
         r->soft = r->hardware;
         r->dirty = false;
      }
      value = r != nullptr ? r->soft : 0;
   }
   void write(uint32_t id, uint64_t value, bool force, nQVBRALS100::tStatus& status,
              uint32_t index) override
   {
      if (status.isFatal())
      {
         return;
      }
      log(force ? "write!" : "write", id, index);
      if (Register* r = find(id, status))
      {
         // The hardware value changes with or without force; force shows only in the logged name.
         r->soft = value;
         r->hardware = value;
         r->dirty = false;
      }
   }
   void flush(uint32_t id, bool force, nQVBRALS100::tStatus& status, uint32_t index) override
   {
      if (status.isFatal())
      {
         return;
      }
      log(force ? "flush!" : "flush", id, index);
      if (Register* r = find(id, status))
      {
         // With soft 5, hardware changed to 9 by the test and the register clean, a plain flush
         // leaves 9 and a forced one stores 5.
         if (r->dirty || force)
         {
            r->hardware = r->soft;
         }
         r->dirty = false;
      }
   }
   void refresh(uint32_t id, nQVBRALS100::tStatus& status, uint32_t index) override
   {
      if (status.isFatal())
      {
         return;
      }
      log("refresh", id, index);
      if (Register* r = find(id, status))
      {
         r->soft = r->hardware;
         r->dirty = false;
      }
   }
   void getRegisterFormat(uint32_t id, uint32_t& count, arm::FieldType* types, uint64_t* masks,
                          nQVBRALS100::tStatus& status) const override
   {
      if (status.isFatal())
      {
         return;
      }
      // The query is const in the contract but has to append to the log, so the map object itself
      // must not be declared const.
      const_cast<FakeRegisterMap*>(this)->log("format", id, 0);
      auto it = registers_.find(id);
      if (it == registers_.end())
      {
         QV_SET_STATUS(status, nQVBRALS100::kStatusNotSupported);
         count = 0;
         return;
      }
      const Register& r = it->second;
      // count is the capacity of both arrays on entry and the number of fields on success. With 3
      // fields and a count of 2, neither array is touched.
      if (count < r.types.size())
      {
         QV_SET_STATUS(status, nQVBRALS100::kStatusBufferTooSmall);
         return;
      }
      for (size_t i = 0; i < r.types.size(); ++i)
      {
         types[i] = r.types[i];
         masks[i] = r.masks[i];
      }
      count = static_cast<uint32_t>(r.types.size());
   }
   void flushRegMap(bool force, nQVBRALS100::tStatus& status) override
   {
      if (status.isFatal())
      {
         return;
      }
      log(force ? "flushRegMap!" : "flushRegMap", 0, 0);
      for (auto& entry : registers_)
      {
         if (entry.second.dirty || force)
         {
            entry.second.hardware = entry.second.soft;
         }
         entry.second.dirty = false;
      }
   }
   void refreshRegMap(nQVBRALS100::tStatus& status) override
   {
      if (status.isFatal())
      {
         return;
      }
      // Only logged: soft copies and dirty flags stay as they are.
      log("refreshRegMap", 0, 0);
   }
   void markDirtyRegMap() override {}
   const char* getVersion() const override { return version_.c_str(); }
   const char* getOldestCompatibleVersion() const override { return oldest_.c_str(); }

private:
   Register* find(uint32_t id, nQVBRALS100::tStatus& status)
   {
      auto it = registers_.find(id);
      if (it == registers_.end())
      {
         QV_SET_STATUS(status, nQVBRALS100::kStatusInvalidParameter);
         return nullptr;
      }
      return &it->second;
   }
   void log(const char* op, uint32_t id, uint32_t index)
   {
      // Compares the owner with the calling thread, so a mutex held by another thread is logged as
      // not held.
      const bool held = watched_ != nullptr && watched_->mutexOwner == nQVOXM100_getThreadHandle();
      calls_.push_back({op, id, index, held});
   }

   std::string version_;
   std::string oldest_;
   std::map<uint32_t, Register> registers_;
   std::vector<Call> calls_;
   // Not owned; it must outlive the operations logged while it is watched. When null, entries say
   // not held.
   const nQVBRAL000::tMutex* watched_ = nullptr;
};

}  // namespace qvtest
