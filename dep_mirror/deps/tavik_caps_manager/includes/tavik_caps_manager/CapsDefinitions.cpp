// The capability table.

#include <tavik_caps_manager/CapsDefinitions.h>

#include <qvbral/protons/cppRuntime/cppRuntime.h>

namespace tavik_caps
{

namespace
{

constexpr uint32_t kRequestedCoolingMode = 0x01000020;
constexpr uint32_t kCoolingCapability = 0x20;

// One row of this board: the two rows differ only in model name and subsystem ID.
Caps makeQV5917Row(const char* modelName, uint32_t subsystemID)
{
   Caps caps;
   caps.modelName = modelName;
   caps.pciSubsystemID = subsystemID;
   caps.channelCount = 1;
   caps.auxiliaryChannelCount = 0;
   caps.measureUnitCount = 1;
   caps.rangeFlags[0] = 0;
   caps.rangeFlags[1] = 0;
   caps.rangeFlags[2] = 0;
   caps.alarmCount = 0;
   caps.hasAccessorySupport = 0;
   // No cooling tiers: the default, an empty map with a clean status.
   caps.featureName = "";
   caps.sequencerCount = 1;
   caps.calibrationFlags = 0;
   caps.requestedCoolingMode = kRequestedCoolingMode;
   caps.coolingCapability = kCoolingCapability;
   caps.supportsMeasureUnit = 1;
   caps.supportsSequencer = 1;
   caps.triggerLineCount = 1;
   caps.powerAllocationFlags = 0;
   caps.supportsRouting = 1;
   caps.digipotCount = 0;
   caps.supportsChargeBalance = 0;
   return caps;
}

constinit nQVBRAL000::tStaticObject<CapsDefinitions> gCapsDefinitions;

}  // namespace

CapsDefinitions::CapsDefinitions()
{
   const Caps rows[] = {
       makeQV5917Row("QV PXIe-5917", kQV5917SubsystemID),
       makeQV5917Row("QV PXIe-5917 (500kHz)", kQV5917_500kHzSubsystemID),
   };
   caps.reserve(sizeof(rows) / sizeof(rows[0]), status);
   for (const Caps& row : rows)
   {
      caps.append(row, status);
   }
}

CapsDefinitions::~CapsDefinitions() {}

const CapsDefinitions* CapsDefinitions::get()
{
   return gCapsDefinitions.get();
}

}  // namespace tavik_caps

extern "C" void tavik_caps_staticConstructor(void)
{
   const tavik_caps::CapsDefinitions* definitions = tavik_caps::gCapsDefinitions.construct();
   // A table that could not be built (no memory for its records) fails the load.
   if (definitions != nullptr && definitions->getStatus().isFatal())
   {
      nQVBRAL200_reportStaticConstructionFailure();
   }
}
