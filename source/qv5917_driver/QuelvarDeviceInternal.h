// What the files of the board device's operations share. Included only by the device's own
// source files.
#pragma once

#include <qv5917_shared/SetupLevel.h>

#include <qv5917_driver/DeviceForwards.h>
#include <qv5917_driver/KernelSession.h>
#include <qv5917_driver/QuelvarDevice.h>
#include <qv5917_driver/QuelvarHelper.h>

namespace qv5917_driver
{
namespace deviceoperations
{

typedef qv5917_shared::SetupLevel Level;
typedef halvanesharedsource::KernelSession KernelSession;
// What the operations hand on to the helper and the DMA dispatcher.
typedef DeviceForwards<QuelvarHelper, KernelSession> Forwards;

}  // namespace deviceoperations
}  // namespace qv5917_driver
