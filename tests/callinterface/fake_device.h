// A device for the generated call interfaces: it has every operation they call (declared from
// the generated operation list) and records, for each call, the operation's name, its
// integer arguments in order (an in/out argument as the value it found behind its pointer),
// the event descriptor and the status code it was handed. Every operation returns
// resultValue (truncated; true when non-zero), writes inOutValue (truncated) through every
// in/out pointer and, when statusToSet is not 0, sets that code into the status.
#pragma once

#include <cstdint>
#include <string>
#include <type_traits>
#include <vector>

#include <qv5917_driver/qvbralcodegen/qv5917DeviceOperations.h>
#include <qvbral/protons/driver/tDeviceCore.h>
#include <qvbral/protons/driver/tEventDescriptor.h>
#include <qvbral/quarks/status/status.h>

namespace callinterface
{

using nQVBRAL000::tEventDescriptor;
using nQVBRALS100::tStatus;

struct OperationRecord
{
   std::string operation;
   std::vector<uint64_t> arguments;
   const tEventDescriptor* eventDescriptor = nullptr;
   int64_t statusOnEntry = 0;
};

class FakeDevice : public nQVBRAL000::tDeviceCore
{
public:
   explicit FakeDevice(tStatus& status) : nQVBRAL000::tDeviceCore(status) {}

   void completeInitialization(const tEventDescriptor&, tStatus&) override {}
   void reservedOperation() override {}

   std::vector<OperationRecord> records;
   uint64_t resultValue = 0xFFFFFFFFFFFFFFFFull;
   uint64_t inOutValue = 0x5A5A5A5A5A5A5A5Aull;
   int64_t statusToSet = 0;

   template <class R>
   class Recorder
   {
   public:
      Recorder(FakeDevice* device, const char* name) : device_(device) { record_.operation = name; }

      template <class... A>
      R operator()(A&&... arguments)
      {
         (take(arguments), ...);
         if (device_->statusToSet != 0)
         {
            QV_SET_STATUS(*status_, device_->statusToSet);
         }
         device_->records.push_back(record_);
         if constexpr (std::is_same_v<R, void>)
         {
            return;
         }
         else if constexpr (std::is_same_v<R, bool>)
         {
            return device_->resultValue != 0;
         }
         else
         {
            return static_cast<R>(device_->resultValue);
         }
      }

   private:
      void take(const tEventDescriptor& eventDescriptor)
      {
         record_.eventDescriptor = &eventDescriptor;
      }
      void take(tStatus& status)
      {
         record_.statusOnEntry = status.getCode();
         status_ = &status;
      }
      template <class T>
      std::enable_if_t<std::is_integral_v<T>> take(T value)
      {
         record_.arguments.push_back(static_cast<uint64_t>(value));
      }
      template <class T>
      std::enable_if_t<std::is_integral_v<T>> take(T* inOut)
      {
         record_.arguments.push_back(static_cast<uint64_t>(*inOut));
         *inOut = static_cast<T>(device_->inOutValue);
      }

      FakeDevice* device_;
      OperationRecord record_;
      tStatus* status_ = nullptr;
   };

#define CALLINTERFACE_FAKE_OPERATION(returnType, name, parameters, arguments) \
   returnType name parameters                                                 \
   {                                                                          \
      return Recorder<returnType>(this, #name) arguments;                     \
   }
   QV5917_DEVICE_OPERATIONS(CALLINTERFACE_FAKE_OPERATION)
#undef CALLINTERFACE_FAKE_OPERATION

   // The device template's reset.
   void reset(const tEventDescriptor& eventDescriptor, unsigned int level, void* customParameters,
              tStatus& status)
   {
      Recorder<void>(this, "reset")(
          eventDescriptor, level,
          static_cast<uint64_t>(reinterpret_cast<uintptr_t>(customParameters)), status);
   }
};

}  // namespace callinterface
