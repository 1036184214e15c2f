// Capability records and cooling tiers.

#include <tavik_caps_manager/Caps.h>

namespace tavik_caps
{

// Builds, copies and queries the power limits per cooling tier, and sets the defaults of a
// capability record. getCoolingTierCaps fills a local map and passes it with its status to this
// constructor, so errors from both the build and the copy end up in the result. Copies are made in
// a temporary map and then swapped in, and both limit getters share findTier.
CoolingTierCaps::CoolingTierCaps(const nQVBRALS100::tStatus& initialStatus, const TierMap& source)
{
   status.merge(initialStatus);
   TierMap copy(source, status);
   tiers.swap(copy);
}

CoolingTierCaps::CoolingTierCaps(const CoolingTierCaps& other)
{
   status.merge(other.status);
   // Unlike assignment, construction has no old map to keep, so even a partial copy is swapped in
   // below.
   nQVBRALS100::tLocalStatus copyStatus(status);
   TierMap copy(other.tiers, copyStatus);
   tiers.swap(copy);
}

CoolingTierCaps& CoolingTierCaps::operator=(const CoolingTierCaps& other)
{
   if (this == &other)
   {
      return *this;
   }
   {
      // A separate status lets the test below judge this copy alone, whatever errors the object
      // recorded earlier.
      nQVBRALS100::tLocalStatus copyStatus(status);
      TierMap copy(other.tiers, copyStatus);
      if (copyStatus.isSuccess())
      {
         tiers.swap(copy);
      }
      // copy now holds the old nodes (or the partial copy); its destructor frees them.
   }
   return *this;
}

CoolingTierCaps::~CoolingTierCaps() {}

// Relies on the map's ascending order: the last tier passed before a greater one wins. With tiers
// 10, 20 and 30, a request for 25 gives the limits of 20, and a request for 5 gives null. The
// pointer refers into the map.
const PowerAllocationLimitInMircroWatts* CoolingTierCaps::findTier(uint32_t tier) const
{
   const PowerAllocationLimitInMircroWatts* found = nullptr;
   for (TierMap::const_iterator it = tiers.begin(); it != tiers.end(); ++it)
   {
      if (it->first > tier)
      {
         break;
      }
      found = &it->second;
   }
   return found;
}

uint32_t CoolingTierCaps::getFirstLimit(uint32_t tier) const
{
   const PowerAllocationLimitInMircroWatts* limits = findTier(tier);
   return limits != nullptr ? limits->firstLimit : 0;
}

uint32_t CoolingTierCaps::getSecondLimit(uint32_t tier) const
{
   const PowerAllocationLimitInMircroWatts* limits = findTier(tier);
   return limits != nullptr ? limits->secondLimit : 0;
}

CoolingTierCaps getCoolingTierCaps(const CoolingTierEntry* entries, uint32_t entryCount)
{
   nQVBRALS100::tStatus status;
   CoolingTierCaps::TierMap tiers;
   for (uint32_t i = 0; i < entryCount && status.isNotFatal(); ++i)
   {
      // A tier already present keeps its first entry.
      tiers.insert_helper(entries[i].tier, entries[i].limits, status);
   }
   return CoolingTierCaps(status, tiers);
}

Caps::Caps()
    : modelName(""),
      pciSubsystemID(0),
      channelCount(0),
      auxiliaryChannelCount(0),
      measureUnitCount(0),
      rangeFlags{0, 0, 0},
      alarmCount(0),
      hasAccessorySupport(0),
      coolingTierCaps(),
      featureName(""),
      sequencerCount(0),
      calibrationFlags(0),
      requestedCoolingMode(0),
      coolingCapability(0),
      supportsMeasureUnit(0),
      supportsSequencer(0),
      triggerLineCount(0),
      powerAllocationFlags(0),
      supportsRouting(0),
      digipotCount(0),
      supportsChargeBalance(0)
{
}

}  // namespace tavik_caps
