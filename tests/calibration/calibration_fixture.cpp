/*
 * Computes, from the bytes of the flash image, the register values that a calibration load must
 * leave on the board. Each field is read at its offset within a map, converted to a register word
 * and appended to a list with its target and a label for failure messages. Most values come from
 * the map the caller names, but a few come from the low-current and open-loop maps, whichever map
 * is asked for. The image must have been stored by start() first, because the readers index it
 * without a bounds check.
 */
#include "calibration_fixture.h"

namespace calibration_test
{

namespace
{

// Calibration-map field offsets.
enum Field : uint32_t
{
   // Fields are arrays packed without gaps: 16 bytes per fixed-point element and 2 per limit. Four
   // elements from 0x34 end at 0x74, where the next field begins.
   kChargeBalance = 0x34,
   kHsDcGain = 0x74,
   kHsDcOffset = 0xA4,
   kHsDcHigh = 0xD4,
   kHsDcLow = 0xDA,
   kHsAcGain = 0xE0,
   kHsAcOffset = 0x110,
   kHsAcHigh = 0x140,
   kHsAcLow = 0x146,
   kHsVgndGain = 0x14C,
   kHsVgndOffset = 0x17C,
   kHsVgndHigh = 0x1AC,
   kHsVgndLow = 0x1B2,
   // Current fields have eight elements, one per current range, so a gain array takes 0x80 bytes
   // and a limit array 0x10. The voltage fields have three.
   kHsCurrentGain = 0x1B8,
   kHsCurrentOffset = 0x238,
   kHsCurrentHigh = 0x2B8,
   kHsCurrentLow = 0x2C8,
   kLosGain = 0x2D8,
   kLosOffset = 0x308,
   kLosHigh = 0x338,
   kLosLow = 0x33E,
   kHisGain = 0x344,
   kHisOffset = 0x374,
   kHisHigh = 0x3A4,
   kHisLow = 0x3AA,
   kCurrentGain = 0x3B0,
   kCurrentOffset = 0x430,
   kCurrentHigh = 0x4B0,
   kCurrentLow = 0x4C0,
   kVgndGain = 0x4D0,
   kVgndOffset = 0x4E0,
   kVgndHigh = 0x4F0,
   kVgndLow = 0x4F2,
   kAuxGain = 0x4F4,
   kAuxOffset = 0x504,
   kAuxHigh = 0x514,
   kAuxLow = 0x516,
   // The AC gains of these paths lie far from their other fields but follow the same packing.
   kLosAcGain = 0xDDC,
   kHisAcGain = 0xE0C,
   kCurrentAcGain = 0xE3C,
   kVgndAcGain = 0xEBC,
   kAuxAcGain = 0xECC,
   kCmrrGain = 0xEDC,
};
// The low-current map's PrecisionAdcVgndOffset; the open-loop map's two calibrated zeros.
constexpr uint32_t kLowCurrentVgndOffset = 0x6C;
// These offsets count from the open-loop map, not from the calibration map, so they stay out of
// the enum.
constexpr uint32_t kMainZero = 0x15E24;
constexpr uint32_t kVgndZero = 0x15E34;

// A map of exactly this version is expected to give a cmrr word of 0 instead of its field.
constexpr uint32_t kLowestVersion = 0x1000009;
constexpr uint32_t kOpenLoopZerosVersion = 0x1000003;
// Full-scale volts of voltage ranges 1 to 3, indexed by range minus 1.
constexpr uint32_t kVolts[] = {1, 10, 40};

}  // namespace

std::vector<Expected> CalibrationLoadTest::expectedLoad(uint32_t map) const
{
   std::vector<Expected> out;
   // Adds a word of the desired-state bank. The range is stored for the lookup in held() and also
   // put in the label, as in "los gain r2".
   auto state = [&](uint16_t word, unsigned range, uint32_t v, const char* what)
   { out.push_back({false, word, range, v, what + std::string(" r") + std::to_string(range)}); };
   auto channel = [&](uint16_t word, uint32_t v, const char* what)
   { out.push_back({true, word, 0, v, what}); };

   // The four modulators use consecutive words, 0x120 to 0x123, and consecutive elements of one
   // field.
   for (uint32_t modulator = 0; modulator < 4; ++modulator)
   {
      channel(0x120 + modulator, m(value(map, kChargeBalance, modulator)), "charge balance");
   }
   state(0x58, 0, a(value(map, kAuxGain)), "aux gain");
   state(0x64, 0, a(value(map, kAuxAcGain)), "aux ac gain");
   state(0x59, 0, b(value(map, kAuxOffset)), "aux offset");
   // These limits keep 15 bits, so 0x8001 becomes 1. The limits of the high-speed paths below keep
   // all 16.
   state(0x5A, 0, limit(map, kAuxHigh) & 0x7FFF, "aux high");
   state(0x5B, 0, limit(map, kAuxLow) & 0x7FFF, "aux low");
   channel(0x160, version(map) == kLowestVersion ? 0 : c(value(map, kCmrrGain)), "cmrr");
   for (unsigned r = 1; r <= 3; ++r)
   {
      // Ranges start at 1 because 0 means not range-indexed, while flash elements start at 0.
      const uint32_t i = r - 1;
      state(0x19, r, d(value(map, kHsDcGain, i)), "hs dc gain");
      state(0x1A, r, e(value(map, kHsDcOffset, i)), "hs dc offset");
      state(0x1B, r, limit(map, kHsDcHigh, i), "hs dc high");
      state(0x1C, r, limit(map, kHsDcLow, i), "hs dc low");
      state(0x1D, r, d(value(map, kHsAcGain, i)), "hs ac gain");
      state(0x1E, r, e(value(map, kHsAcOffset, i)), "hs ac offset");
      state(0x1F, r, limit(map, kHsAcHigh, i), "hs ac high");
      state(0x20, r, limit(map, kHsAcLow, i), "hs ac low");
      // Divided by the range's full-scale voltage, truncated toward zero.
      state(0x60, r, d(value(map, kHsVgndGain, i) / kVolts[i]), "hs vgnd gain / V");
      // The division comes before the conversion, and the order shows in small negative values: -5
      // / 10 truncates to 0 and gives word 0, while converting -5 undivided gives 0xFFFFFFFF.
      state(0x61, r, e(value(map, kHsVgndOffset, i) / kVolts[i]), "hs vgnd offset / V");
      state(0x62, r, limit(map, kHsVgndHigh, i), "hs vgnd high");
      state(0x63, r, limit(map, kHsVgndLow, i), "hs vgnd low");
      state(0x50, r, a(value(map, kLosGain, i)), "los gain");
      state(0x5E, r, a(value(map, kLosAcGain, i)), "los ac gain");
      state(0x51, r, b(value(map, kLosOffset, i)), "los offset");
      state(0x52, r, limit(map, kLosHigh, i) & 0x7FFF, "los high");
      state(0x53, r, limit(map, kLosLow, i) & 0x7FFF, "los low");
      state(0x54, r, a(value(map, kHisGain, i)), "his gain");
      state(0x5F, r, a(value(map, kHisAcGain, i)), "his ac gain");
      state(0x55, r, b(value(map, kHisOffset, i)), "his offset");
      state(0x56, r, limit(map, kHisHigh, i) & 0x7FFF, "his high");
      state(0x57, r, limit(map, kHisLow, i) & 0x7FFF, "his low");
   }
   // The high-speed virtual-ground path, under voltage range 1, not divided.
   state(0x21, 1, d(value(map, kHsVgndGain)), "hs vgnd path gain");
   // Reads the same flash element as word 0x61 of range 1. The divisor there is 1, so both words
   // hold the same value.
   state(0x22, 1, e(value(map, kHsVgndOffset)), "hs vgnd path offset");
   state(0x23, 1, limit(map, kHsVgndHigh), "hs vgnd path high");
   state(0x24, 1, limit(map, kHsVgndLow), "hs vgnd path low");
   for (unsigned r = 1; r <= 8; ++r)
   {
      const uint32_t i = r - 1;
      state(0x2A, r, d(value(map, kHsCurrentGain, i)), "hs current gain");
      state(0x2B, r, e(value(map, kHsCurrentOffset, i)), "hs current offset");
      state(0x2C, r, limit(map, kHsCurrentHigh, i), "hs current high");
      state(0x2D, r, limit(map, kHsCurrentLow, i), "hs current low");
      state(0x26, r, a(value(map, kCurrentGain, i)), "current gain");
      state(0x5D, r, a(value(map, kCurrentAcGain, i)), "current ac gain");
      state(0x27, r, b(value(map, kCurrentOffset, i)), "current offset");
      state(0x28, r, limit(map, kCurrentHigh, i) & 0x7FFF, "current high");
      state(0x29, r, limit(map, kCurrentLow, i) & 0x7FFF, "current low");
      // The offset differs by range: ranges 1 and 2 take the single value of the low-current map,
      // and ranges 3 to 8 share the single value of the calibration map.
      state(0x16, r,
            b(r <= 2 ? value(kLowCurrentMap, kLowCurrentVgndOffset) : value(map, kVgndOffset)),
            "vgnd offset");
   }
   state(0x15, 0, a(value(map, kVgndGain)), "vgnd gain");
   state(0x5C, 0, a(value(map, kVgndAcGain)), "vgnd ac gain");
   state(0x17, 0, limit(map, kVgndHigh) & 0x7FFF, "vgnd high");
   state(0x18, 0, limit(map, kVgndLow) & 0x7FFF, "vgnd low");
   // An open-loop map older than this version counts as having both zeros at 0; a map of exactly
   // this version is already read.
   const bool zeros = version(kOpenLoopMap) < kOpenLoopZerosVersion;
   const __int128 mainZero = zeros ? 0 : value(kOpenLoopMap, kMainZero);
   const __int128 vgndZero = zeros ? 0 : value(kOpenLoopMap, kVgndZero);
   channel(0x270, c(mainZero), "main zero");
   channel(0x271, c(vgndZero), "vgnd zero");
   // The sum is formed at full precision and converted once. With a main zero of 2^39 and a vgnd
   // zero of 9 * 2^39, the sum is 2^40 and the word is 1, whereas converting the two parts
   // separately would give 0 + 0.
   channel(0x276, c(mainZero + vgndZero / 9), "main + vgnd / 9");
   return out;
}

}  // namespace calibration_test
