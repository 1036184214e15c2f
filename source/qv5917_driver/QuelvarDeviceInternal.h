// What the files of the board device's operations share. Included only by the device's own
// source files.
#pragma once

#include <qv5917_shared/SetupLevel.h>

#include <qv5917_driver/KernelSession.h>
#include <qv5917_driver/QuelvarDevice.h>
#include <qv5917_driver/QuelvarServices.h>

namespace qv5917_driver
{
namespace deviceoperations
{

typedef qv5917_shared::SetupLevel Level;
typedef halvanesharedsource::KernelSession KernelSession;

}  // namespace deviceoperations
}  // namespace qv5917_driver
