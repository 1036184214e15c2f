// One byte of a memory window's soft copy: its state and value (two bytes).
//   invalid       the window holds no device value (never read, or its last write failed);
//                 the value is 0xFF
//   modified      set by a caller, not yet written
//   synchronized  equal to what was last read from or written to the device
// setValue of the value a valid byte already holds changes nothing (a synchronized byte stays
// synchronized); any other setValue makes the byte modified.
#pragma once

#include <stdint.h>

#include <qvsdbg/qvsdbg.h>

namespace devicewindow
{

class SoftCopyByte
{
public:
   struct states
   {
      enum : uint8_t
      {
         invalid = 0,
         modified = 1,
         synchronized = 2,
      };
   };

   SoftCopyByte() : state(states::invalid), value(0xFF) {}

   bool isValid() const { return state != states::invalid; }
   bool isModified() const
   {
      QVSDBG_ASSERT(state != states::invalid);
      return state == states::modified;
   }
   uint8_t getValue() const
   {
      QVSDBG_ASSERT(state != states::invalid);
      return value;
   }
   void setValue(uint8_t v)
   {
      if (state != states::invalid && value == v)
      {
         return;
      }
      state = states::modified;
      value = v;
   }
   void markSynchronized()
   {
      QVSDBG_ASSERT(state != states::invalid);
      state = states::synchronized;
   }
   void invalidate()
   {
      state = states::invalid;
      value = 0xFF;
   }
   uint8_t getState() const { return state; }

private:
   uint8_t state;
   uint8_t value;
};

}  // namespace devicewindow
