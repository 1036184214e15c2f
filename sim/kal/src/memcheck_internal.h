// Stand-in kernel layer: valgrind's memcheck client requests, no-ops where its header is absent.
// Under memcheck (scripts/test-memcheck.sh) the stand-in tells it what a kernel would know: a
// kept heap block handed out again holds nothing the new owner wrote, and a copy to user memory
// must hand out only bytes the kernel side wrote.
#pragma once

#include <cstdint>

#if __has_include(<valgrind/memcheck.h>)
#include <valgrind/memcheck.h>
// The address of the first byte of the range never written, 0 when all were (or not under
// memcheck). Memcheck also reports the range as an error, with where its bytes came from.
#define QVSIM_FIRST_UNDEFINED(address, size) \
   static_cast<uintptr_t>(VALGRIND_CHECK_MEM_IS_DEFINED(address, size))
#define QVSIM_MARK_UNWRITTEN(address, size) VALGRIND_MAKE_MEM_UNDEFINED(address, size)
#define QVSIM_MARK_NO_ACCESS(address, size) VALGRIND_MAKE_MEM_NOACCESS(address, size)
#else
#define QVSIM_FIRST_UNDEFINED(address, size) static_cast<uintptr_t>(0)
#define QVSIM_MARK_UNWRITTEN(address, size) ((void)0)
#define QVSIM_MARK_NO_ACCESS(address, size) ((void)0)
#endif
