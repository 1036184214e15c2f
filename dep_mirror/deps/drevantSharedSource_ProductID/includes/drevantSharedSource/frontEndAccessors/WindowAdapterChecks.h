// The range assertion of the window adapters: the memory window above an adapter keeps every
// range inside the adapter's size, so a range outside is a fault of the caller and halts.
#pragma once

#include <qvsdbg/qvsdbg.h>

// Takes the assertion path with the given assertion text and the adapters' message when
// `inside` is false.
#define QV_WINDOW_ADAPTER_ASSERT(inside, assertionText)                                       \
   do                                                                                         \
   {                                                                                          \
      if (__builtin_expect(!(inside), 0))                                                     \
      {                                                                                       \
         qvsdbg_assertFailedMessage(QVSDBG_COMPONENT_NAME, __FILE__, __LINE__, assertionText, \
                                    "%s",                                                     \
                                    " You are not permitted to access data outside this "     \
                                    "window! devicewindow::MemoryAccessor should've caught "  \
                                    "this");                                                  \
      }                                                                                       \
   } while (0)
