/* Kernel abstraction layer: kernel debugger output, bounded formatting and halt. */
#ifndef QVOXM_DEBUG_H
#define QVOXM_DEBUG_H

#include <stdarg.h>
#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C"
{
#endif

   /* Writes a NUL-terminated text to the kernel debugger output. */
   void nQVOXM100_printToDebugger(const char* text);

   /* Bounded formatting. Writes at most size - 1 characters and a NUL (nothing when size is 0)
      and returns the length the complete text would have, without its NUL. */
   int32_t nQVOXM100_vsnPrintf(char* buffer, size_t size, const char* format, va_list args);

   /* Stops the system with a reason. Never returns. */
   __attribute__((noreturn)) void nQVOXM250_halt(const char* component, const char* file,
                                                 uint64_t line, const char* message);

#ifdef __cplusplus
}
#endif

#endif
