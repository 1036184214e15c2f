// The list a transfer goes to.
#pragma once

#include <stdint.h>

namespace wexeltools
{

enum SGLType : uint32_t
{
   kSGLTypeFinite = 0,
   kSGLTypeContinuous = 1,
};

}  // namespace wexeltools
