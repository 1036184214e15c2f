// What the files of the board device's operations share: the types and the gate levels of
// the operations. Included only by the device's own source files.
#pragma once

#include <qv5917_shared/SetupLevel.h>

#include <qv5917_driver/KernelSession.h>
#include <qv5917_driver/QuelvarDevice.h>
#include <qv5917_driver/QuelvarHelper.h>

namespace qv5917_driver
{
namespace deviceoperations
{

typedef qv5917_shared::SetupLevel Level;
typedef halvanesharedsource::KernelSession KernelSession;

const Level::type kLevelReset = Level::kNothingSetUp;
const Level::type kLevelRegistrations = Level::kDispatchers;
const Level::type kLevelSubroutines = Level::kSubroutinePackage;
const Level::type kLevelHardwareErrors = Level::kIsoObjects;
const Level::type kLevelDMA = Level::kDmaObjects;
const Level::type kLevelRouting = Level::kRoutingObjects;
const Level::type kLevelBoard = Level::kFullySetUp;

}  // namespace deviceoperations
}  // namespace qv5917_driver
