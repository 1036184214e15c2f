// The capability record of one board model of the product family, and its cooling tiers.
#pragma once

#include <stdint.h>

#include <qvbral/quarks/status/status.h>
#include <qvhtl/Map.h>

namespace tavik_caps
{

// PCI subsystem IDs of this board's two models, in the order of the driver's PCI ID table.
constexpr uint32_t kQV5917SubsystemID = 0x7A91;
constexpr uint32_t kQV5917_500kHzSubsystemID = 0x7A92;

// Two power limits of a cooling tier, in microwatts.
struct PowerAllocationLimitInMircroWatts
{
   uint32_t firstLimit;
   uint32_t secondLimit;
};

// One entry of a model's tier list.
struct CoolingTierEntry
{
   uint32_t tier;
   PowerAllocationLimitInMircroWatts limits;
};

// The power limits per cooling tier: an ordered map, and the status record that collects the
// allocation errors made while the map is built or copied (such a map stays partial).
class CoolingTierCaps
{
public:
   typedef qvhtl::Map<uint32_t, PowerAllocationLimitInMircroWatts> TierMap;

   // Empty: status {16, 0} and no tier.
   CoolingTierCaps() {}
   // From a status and a map, copied entry by entry (kStatusMemoryFull into the own status).
   CoolingTierCaps(const nQVBRALS100::tStatus& status, const TierMap& tiers);
   // Node by node; an allocation failure leaves kStatusMemoryFull in the copy's own status.
   CoolingTierCaps(const CoolingTierCaps& other);
   // Copies into a temporary and exchanges the maps only when that copy is complete; the
   // copy's status is merged into this one's, so a failed copy keeps the old map.
   CoolingTierCaps& operator=(const CoolingTierCaps& other);
   // Frees every node.
   ~CoolingTierCaps();

   // The first or second limit of the greatest tier not above tier; 0 when there is none.
   uint32_t getFirstLimit(uint32_t tier) const;
   uint32_t getSecondLimit(uint32_t tier) const;

   const nQVBRALS100::tStatus& getStatus() const { return status; }
   const TierMap& getTiers() const { return tiers; }

private:
   [[nodiscard]] const PowerAllocationLimitInMircroWatts* findTier(uint32_t tier) const;

   nQVBRALS100::tStatus status;
   TierMap tiers;
};

// Builds the tier caps from a tier list; of several entries for one tier the first is kept.
// An allocation failure records kStatusMemoryFull in the result's status and ends the walk.
CoolingTierCaps getCoolingTierCaps(const CoolingTierEntry* entries, uint32_t entryCount);

// One capability record. Fields this driver does not read are family capability values that
// other models use; they are kept with the values of the table.
struct Caps
{
   const char* modelName;            // the modelName board property
   uint32_t pciSubsystemID;          // the lookup key
   uint64_t channelCount;            // not read
   uint32_t auxiliaryChannelCount;   // not read
   uint64_t measureUnitCount;        // not read
   uint8_t rangeFlags[3];            // not read
   uint32_t alarmCount;              // not read
   uint8_t hasAccessorySupport;      // not read
   CoolingTierCaps coolingTierCaps;  // not read on this board (empty)
   const char* featureName;          // not read
   uint32_t sequencerCount;          // not read
   uint32_t calibrationFlags;        // not read
   uint32_t requestedCoolingMode;    // the cooling-mode setting's requested mode
   uint32_t coolingCapability;       // not read; set together with requestedCoolingMode
   uint8_t supportsMeasureUnit;      // not read
   uint8_t supportsSequencer;        // not read
   uint32_t triggerLineCount;        // not read
   uint32_t powerAllocationFlags;    // not read
   uint8_t supportsRouting;          // not read
   uint32_t digipotCount;            // not read
   uint8_t supportsChargeBalance;    // not read

   // Every field zero, the model name and feature name empty texts, no tier.
   Caps();
   Caps(const Caps& other) = default;
   Caps& operator=(const Caps& other) = default;
   ~Caps() = default;
};

}  // namespace tavik_caps
