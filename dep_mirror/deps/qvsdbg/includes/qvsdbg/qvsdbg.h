// Debug print and assertions: formatted text to the kernel debugger, prefixed debug lines,
// per-thread indentation, and assertion reports that end in the kernel layer's halt.
#pragma once

#include <stdarg.h>
#include <stddef.h>
#include <stdint.h>

#include <qvoxm/debug.h>

// Component name printed by every assertion and every prefixed line of this driver.
#define QVSDBG_COMPONENT_NAME "qv5917_driver"

// Line record of a prefixed print.
struct qvsdbg_LineInfo
{
   const char* file;  // source file name as the compiler spells it
   int32_t line;      // source line
   const char* tail;  // appended after the formatted text, normally "\n"
};

// One slot of the indentation table. A slot belongs to a thread while inUse is 1.
struct qvsdbg_IndentSlot
{
   uint64_t threadKey;       // kernel-layer thread ID of the owner
   uint32_t depth;           // indentation levels of the owner
   volatile uint32_t inUse;  // 32-bit aligned, claimed and released by compare-and-swap
};

enum
{
   qvsdbg_kIndentSlotCount = 16,
   qvsdbg_kLineBufferSize = 256,
};

// A prefix writer writes at most room - 1 characters and a NUL at position and returns
// the position of that NUL. With room 1 it writes only the NUL.
typedef char* (*qvsdbg_PrefixWriter)(char* position, size_t room, const qvsdbg_LineInfo* line);

typedef void (*qvsdbg_HaltHook)(const qvsdbg_LineInfo* line, const char* message);
typedef void (*qvsdbg_OutputHook)(const char* text);
typedef void (*qvsdbg_IndentPopHook)(qvsdbg_IndentSlot* slot);
typedef qvsdbg_IndentSlot* (*qvsdbg_IndentPushHook)(void);
typedef int32_t (*qvsdbg_FormatHook)(char* buffer, size_t size, const char* format, va_list args);

// Library configuration; every hook can be replaced by assigning its field.
struct qvsdbg_Config
{
   qvsdbg_HaltHook haltHook;
   const qvsdbg_PrefixWriter* prefixWriters;  // null-terminated
   int32_t lineWidth;
   int32_t fileWidth;
   int32_t componentWidth;
   int32_t printLevel;
   qvsdbg_OutputHook outputHook;
   qvsdbg_IndentPopHook indentPopHook;
   qvsdbg_IndentPushHook indentPushHook;
   qvsdbg_FormatHook formatHook;
};

extern qvsdbg_Config qvsdbg_config;
extern const qvsdbg_PrefixWriter qvsdbg_defaultPrefixWriters[9];
extern qvsdbg_IndentSlot qvsdbg_indentSlots[qvsdbg_kIndentSlotCount];

// ---- printing ----
void qvsdbg_printf(const char* format, ...) __attribute__((format(printf, 1, 2)));
void qvsdbg_vprintf(const char* format, va_list args);
void qvsdbg_printfLevel(int32_t level, const char* format, ...)
    __attribute__((format(printf, 2, 3)));
void qvsdbg_printfLine(const qvsdbg_LineInfo* line, const char* format, ...)
    __attribute__((format(printf, 2, 3)));
void qvsdbg_vprintfLine(const qvsdbg_LineInfo* line, const char* format, va_list args);
void qvsdbg_printfLineLevel(int32_t level, const qvsdbg_LineInfo* line, const char* format, ...)
    __attribute__((format(printf, 3, 4)));

// ---- default hooks ----
__attribute__((noreturn)) void qvsdbg_halt(const qvsdbg_LineInfo* line, const char* message);
void qvsdbg_printToDebugger(const char* text);
int32_t qvsdbg_vsnPrintf(char* buffer, size_t size, const char* format, va_list args);
qvsdbg_IndentSlot* qvsdbg_indentPush(void);
void qvsdbg_indentPop(qvsdbg_IndentSlot* slot);

// ---- prefix writers ----
char* qvsdbg_writeField(char* position, size_t room, const char* text, int32_t width, char fill);
char* qvsdbg_writeOpenBracket(char* position, size_t room, const qvsdbg_LineInfo* line);
char* qvsdbg_writeComponent(char* position, size_t room, const qvsdbg_LineInfo* line);
char* qvsdbg_writeBar(char* position, size_t room, const qvsdbg_LineInfo* line);
char* qvsdbg_writeFile(char* position, size_t room, const qvsdbg_LineInfo* line);
char* qvsdbg_writeLine(char* position, size_t room, const qvsdbg_LineInfo* line);
char* qvsdbg_writeCloseBracket(char* position, size_t room, const qvsdbg_LineInfo* line);
char* qvsdbg_writeIndent(char* position, size_t room, const qvsdbg_LineInfo* line);

// ---- string helpers ----
size_t qvsdbg_strlen(const char* text);
// Copies at most room - 1 characters and a NUL; returns the position of the NUL.
char* qvsdbg_strlcpy(char* destination, const char* source, size_t room);
// Concatenates count strings into destination (bounded by room); returns the length
// written including the NUL (0 when room is 0).
size_t qvsdbg_concat(char* destination, size_t room, size_t count, const char* const* strings);
uint32_t qvsdbg_low32(uint64_t value);

// ---- one variable per line ----
class qvsdbg_VarLine
{
public:
   qvsdbg_VarLine(const char* file, int32_t line, const char* tail, const char* label,
                  const char* suffix)
       : file_(file), line_(line), tail_(tail), label_(label), suffix_(suffix)
   {
   }
   virtual ~qvsdbg_VarLine() {}
   // Prints one prefixed line exactly as qvsdbg_printfLine does for file, line and tail.
   virtual void printf(const char* format, ...) __attribute__((format(printf, 2, 3)));

   const char* file_;
   int32_t line_;
   const char* tail_;
   const char* label_;
   const char* suffix_;
};

class qvsdbg_VarLineToBuffer
{
public:
   qvsdbg_VarLineToBuffer(const char* file, int32_t line, const char* tail, const char* label,
                          const char* suffix, char* buffer, size_t size)
       : file_(file),
         line_(line),
         tail_(tail),
         label_(label),
         suffix_(suffix),
         buffer_(buffer),
         size_(size)
   {
   }
   virtual ~qvsdbg_VarLineToBuffer() {}
   // Formats into the caller's buffer, bounded by its size; the last byte is always NUL.
   virtual void printf(const char* format, ...) __attribute__((format(printf, 2, 3)));

   const char* file_;
   int32_t line_;
   const char* tail_;
   const char* label_;
   const char* suffix_;
   char* buffer_;
   size_t size_;
};

// ---- assertions ----

// Reports a failed check and halts; never returns. With a null message format the third
// line is a prefixed line holding one blank, else the message is printed unprefixed.
__attribute__((noreturn)) void qvsdbg_assertFailed(const char* component, const char* file,
                                                   int32_t line, const char* assertionText);
__attribute__((noreturn)) void qvsdbg_assertFailedMessage(const char* component, const char* file,
                                                          int32_t line, const char* assertionText,
                                                          const char* format, ...)
    __attribute__((format(printf, 5, 6)));

// QVSDBG_ASSERT(expression): when the expression is false prints
//   "[qv5917_driver|<file>|<line>] !!ASSERT!!\n"
//   a prefixed line "ASSERT(<expression as written>)"
//   a prefixed line holding one blank
// and halts.
#define QVSDBG_ASSERT(expression)                                       \
   do                                                                   \
   {                                                                    \
      if (__builtin_expect(!(expression), 0))                           \
      {                                                                 \
         qvsdbg_assertFailed(QVSDBG_COMPONENT_NAME, __FILE__, __LINE__, \
                             "ASSERT(" #expression ")");                \
      }                                                                 \
   } while (0)

// QVSDBG_ASSERT_MSG(expression, format, ...): as QVSDBG_ASSERT, with the message (printed
// unprefixed) in place of the line with one blank.
#define QVSDBG_ASSERT_MSG(expression, ...)                                     \
   do                                                                          \
   {                                                                           \
      if (__builtin_expect(!(expression), 0))                                  \
      {                                                                        \
         qvsdbg_assertFailedMessage(QVSDBG_COMPONENT_NAME, __FILE__, __LINE__, \
                                    "ASSERT(" #expression ")", __VA_ARGS__);   \
      }                                                                        \
   } while (0)

// The same check with the assertion text given explicitly (for checks whose printed text
// differs from the expression evaluated).
#define QVSDBG_ASSERT_TEXT(expression, assertionText)                                   \
   do                                                                                   \
   {                                                                                    \
      if (__builtin_expect(!(expression), 0))                                           \
      {                                                                                 \
         qvsdbg_assertFailed(QVSDBG_COMPONENT_NAME, __FILE__, __LINE__, assertionText); \
      }                                                                                 \
   } while (0)
