// The setup level of the board: how far set-up got, from 0 (nothing set up) to 15 (fully
// set up). Levels 1 to 14 are the levels of the board's set-up tasks, one task per level.
#pragma once

#include <stdint.h>

#include <qvsdbg/qvsdbg.h>

namespace qv5917_shared
{

class SetupLevel
{
public:
   enum type : int32_t
   {
      kNothingSetUp = 0,
      kDispatchers = 1,
      kCapabilities = 2,
      kTimingChipObjects = 3,
      kNisoFpgaDownload = 4,
      kNisoObjects = 5,
      kPowerMonitors = 6,
      kIsoFpgaDownload = 7,
      kSubroutinePackage = 8,
      kIsoObjects = 9,
      kDmaObjects = 10,
      kCalibration = 11,
      kRoutingObjects = 12,
      kLocalRam = 13,
      kBoardStartUp = 14,
      kFullySetUp = 15,
   };

   // Number of levels.
   static constexpr uint32_t count() { return 16; }
   // The highest level; set-up never marks it as a requested stop.
   static constexpr type highest() { return kFullySetUp; }

   SetupLevel() : _value(kNothingSetUp) {}
   // A value of count() or more is a programming error.
   explicit SetupLevel(uint32_t value) : _value(fromValue(value)) {}

   type get() const { return _value; }
   operator type() const { return _value; }

   // Converts a plain value; asserts that it names a level.
   static type fromValue(uint32_t value)
   {
      QVSDBG_ASSERT_MSG(value < count(), " Failed - invalid SetupLevel value encountered!");
      return static_cast<type>(value);
   }

private:
   type _value;
};

}  // namespace qv5917_shared
