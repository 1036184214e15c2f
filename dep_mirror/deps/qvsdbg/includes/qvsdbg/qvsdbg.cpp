// Debug print, prefixed lines, indentation and assertion reports.

#include <qvsdbg/qvsdbg.h>

#include <qvsdbg/numeric_cast.h>
#include <qvoxm/atomic.h>
#include <qvoxm/thread.h>

// The array order is the printed order, and the closing null is what stops the loop in
// qvsdbg_vprintfLine. With the default widths the prefix takes 1 + 10 + 1 + 32 + 1 + 4 + 2 = 51
// characters before indentation. The 13-character component name is cut to its last 10,
// "917_driver".
const qvsdbg_PrefixWriter qvsdbg_defaultPrefixWriters[9] = {
    qvsdbg_writeOpenBracket,  qvsdbg_writeComponent, qvsdbg_writeBar,
    qvsdbg_writeFile,         qvsdbg_writeBar,       qvsdbg_writeLine,
    qvsdbg_writeCloseBracket, qvsdbg_writeIndent,    nullptr,
};

// The initialisers are positional, so their order must follow the fields of qvsdbg_Config.
qvsdbg_Config qvsdbg_config = {
    qvsdbg_halt,                  // haltHook
    qvsdbg_defaultPrefixWriters,  // prefixWriters
    4,                            // lineWidth
    32,                           // fileWidth
    10,                           // componentWidth
    4096,                         // printLevel
    qvsdbg_printToDebugger,       // outputHook
    qvsdbg_indentPop,             // indentPopHook
    qvsdbg_indentPush,            // indentPushHook
    qvsdbg_vsnPrintf,             // formatHook
};

// Static storage starts zeroed, so every slot begins free with depth 0 and no setup call is
// needed.
qvsdbg_IndentSlot qvsdbg_indentSlots[qvsdbg_kIndentSlotCount];

namespace
{

// Source name and line reported by a halt without a line record.
const char* const kHaltFile = "dep_mirror/deps/qvsdbg/includes/qvsdbg/qvsdbg";
constexpr int32_t kHaltLine = 341;

// Backs the noreturn promise of the halt paths: haltHook is a replaceable pointer that may return,
// and control must not run on past a failed check.
__attribute__((noreturn)) void spinForever()
{
   for (;;)
   {
      // The empty asm statement counts as a side effect, so the compiler may not treat the endless
      // loop as removable.
      __asm__ __volatile__("" ::: "memory");
   }
}

// Compare-and-swap of a slot's in-use flag; the flag must be 32-bit aligned.
bool swapFlag(volatile uint32_t* atomicVarPtr, uint32_t expected, uint32_t desired)
{
   // A failure here is reported through the prefixed print, which reads the slots but does not
   // come back to swapFlag, so the report cannot recurse through this check.
   QVSDBG_ASSERT((uintptr_t)0x00 == ((uintptr_t)atomicVarPtr & (uintptr_t)0x3));
   return nQVOXM100_atomicCompareExchange32(atomicVarPtr, expected, desired) == expected;
}

// Finds the slot the given thread already holds, or null when it has none. The flag is tested
// before the key because a key means something only while its slot is claimed.
qvsdbg_IndentSlot* findOwnSlot(uint64_t key)
{
   for (int i = 0; i < qvsdbg_kIndentSlotCount; ++i)
   {
      qvsdbg_IndentSlot* slot = &qvsdbg_indentSlots[i];
      // Other threads scan every slot: the owner's key is read and written atomically.
      if (nQVOXM100_atomicLoad32(&slot->inUse) == 1 &&
          __atomic_load_n(&slot->threadKey, __ATOMIC_RELAXED) == key)
      {
         return slot;
      }
   }
   return nullptr;
}

// The size must be at least 1, since size - 1 would wrap for 0. The last byte is set here so that
// termination does not depend on the replaceable format hook.
void formatInto(char* buffer, size_t size, const char* format, va_list args)
{
   qvsdbg_config.formatHook(buffer, size, format, args);
   buffer[size - 1] = '\0';
}

// Prints "[component|file|line] !!ASSERT!!" and the expression line of a failed check.
void reportAssertionHead(const char* component, const qvsdbg_LineInfo* lineInfo,
                         const char* assertionText)
{
   qvsdbg_printf("[%s|%s|%d] !!ASSERT!!\n", component, lineInfo->file, lineInfo->line);
   qvsdbg_printfLine(lineInfo, "%s", assertionText);
}

__attribute__((noreturn)) void haltAfterAssertion(const qvsdbg_LineInfo* lineInfo,
                                                  const char* assertionText)
{
   qvsdbg_config.haltHook(lineInfo, assertionText);
   spinForever();
}

}  // namespace

// ---- printing ----

void qvsdbg_vprintf(const char* format, va_list args)
{
   // Text beyond 255 characters is dropped; no prefix, indentation or tail is added on this path.
   char buffer[qvsdbg_kLineBufferSize];
   formatInto(buffer, sizeof(buffer), format, args);
   qvsdbg_config.outputHook(buffer);
}

void qvsdbg_printf(const char* format, ...)
{
   va_list args;
   va_start(args, format);
   qvsdbg_vprintf(format, args);
   va_end(args);
}

void qvsdbg_printfLevel(int32_t level, const char* format, ...)
{
   // The threshold itself is printed: with printLevel 4096, level 4095 is dropped and 4096 goes
   // out.
   if (level < qvsdbg_config.printLevel)
   {
      return;
   }
   va_list args;
   va_start(args, format);
   qvsdbg_vprintf(format, args);
   va_end(args);
}

void qvsdbg_vprintfLine(const qvsdbg_LineInfo* line, const char* format, va_list args)
{
   char buffer[qvsdbg_kLineBufferSize];
   const char* tail = line->tail != nullptr ? line->tail : "";
   const size_t tailLength = qvsdbg_strlen(tail);
   // Room kept for the tail; the tail always survives.
   size_t cut = sizeof(buffer) - 1;
   // With the tail "\n", cut is 254: the text keeps at most 254 characters, the newline can land
   // at index 254 and the NUL at 255. A tail of 255 characters or more gives cut 0 and takes the
   // whole buffer.
   if (tailLength > 0)
   {
      cut = tailLength < cut ? cut - tailLength : 0;
   }

   char* position = buffer;
   *position = '\0';
   const qvsdbg_PrefixWriter* writers = qvsdbg_config.prefixWriters;
   for (; writers != nullptr && *writers != nullptr; ++writers)
   {
      // Each writer returns the position of its NUL, so the next one overwrites that NUL and room
      // stays at least 1 even when the prefix fills the buffer.
      const size_t room = sizeof(buffer) - static_cast<size_t>(position - buffer);
      position = (*writers)(position, room, line);
   }

   const size_t room = sizeof(buffer) - static_cast<size_t>(position - buffer);
   // Room 1 holds only the NUL already written, so there is nothing to format.
   if (room > 1)
   {
      qvsdbg_config.formatHook(position, room, format, args);
   }
   buffer[sizeof(buffer) - 1] = '\0';
   // Shortens only text that reaches into the space kept for the tail; for shorter text this byte
   // lies behind the terminator and changes nothing. It must come before the length is taken
   // below.
   buffer[cut] = '\0';

   char* end = buffer + qvsdbg_strlen(buffer);
   qvsdbg_strlcpy(end, tail, sizeof(buffer) - static_cast<size_t>(end - buffer));
   qvsdbg_config.outputHook(buffer);
}

void qvsdbg_printfLine(const qvsdbg_LineInfo* line, const char* format, ...)
{
   va_list args;
   va_start(args, format);
   qvsdbg_vprintfLine(line, format, args);
   va_end(args);
}

void qvsdbg_printfLineLevel(int32_t level, const qvsdbg_LineInfo* line, const char* format, ...)
{
   if (level < qvsdbg_config.printLevel)
   {
      return;
   }
   va_list args;
   va_start(args, format);
   qvsdbg_vprintfLine(line, format, args);
   va_end(args);
}

// ---- default hooks ----

void qvsdbg_halt(const qvsdbg_LineInfo* line, const char* message)
{
   if (message == nullptr)
   {
      message = "halt";
   }
   if (line != nullptr)
   {
      nQVOXM250_halt(QVSDBG_COMPONENT_NAME, line->file, static_cast<uint64_t>(line->line), message);
   }
   else
   {
      nQVOXM250_halt(QVSDBG_COMPONENT_NAME, kHaltFile, kHaltLine, message);
   }
   spinForever();
}

void qvsdbg_printToDebugger(const char* text)
{
   nQVOXM100_printToDebugger(text);
}

int32_t qvsdbg_vsnPrintf(char* buffer, size_t size, const char* format, va_list args)
{
   return nQVOXM100_vsnPrintf(buffer, size, format, args);
}

// Nested pushes by one thread reuse its slot and only raise the depth; the first push claims a
// free one. Depth needs no atomic access because only the owning thread changes or reads it.
qvsdbg_IndentSlot* qvsdbg_indentPush(void)
{
   const uint64_t key = nQVOXM100_getThreadID();
   qvsdbg_IndentSlot* slot = findOwnSlot(key);
   if (slot != nullptr)
   {
      ++slot->depth;
      return slot;
   }
   for (int i = 0; i < qvsdbg_kIndentSlotCount; ++i)
   {
      slot = &qvsdbg_indentSlots[i];
      if (nQVOXM100_atomicLoad32(&slot->inUse) != 0)
      {
         continue;
      }
      // The load above only skips busy slots cheaply; this exchange decides ownership when two
      // threads see the same slot free.
      if (!swapFlag(&slot->inUse, 0, 1))
      {
         continue;  // another thread took it first
      }
      __atomic_store_n(&slot->threadKey, key, __ATOMIC_RELAXED);
      slot->depth = 1;
      return slot;
   }
   // With all slots taken the thread goes on without indentation. qvsdbg_indentPop accepts this
   // null, so push and pop can stay paired.
   return nullptr;
}

void qvsdbg_indentPop(qvsdbg_IndentSlot* slot)
{
   if (slot == nullptr)
   {
      return;
   }
   // Keeps the unsigned depth from wrapping on a surplus pop.
   if (slot->depth > 0)
   {
      --slot->depth;
   }
   if (slot->depth == 0)
   {
      // The key is cleared while the slot is still claimed. In the reverse order another thread
      // could claim the slot in between and have its new key wiped.
      __atomic_store_n(&slot->threadKey, uint64_t{0}, __ATOMIC_RELAXED);
      swapFlag(&slot->inUse, 1, 0);
   }
}

// ---- prefix writers ----

char* qvsdbg_writeField(char* position, size_t room, const char* text, int32_t width, char fill)
{
   if (room == 0)
   {
      return position;
   }
   const size_t length = qvsdbg_strlen(text);
   size_t fillCount = 0;
   // A long text loses its beginning, so a path keeps its file name; a short one is padded on the
   // left. With width 4 and fill '0', "42" becomes "0042" and "12345" becomes "2345". A width of 0
   // or less prints the text as it is.
   if (width > 0)
   {
      const size_t fieldWidth = static_cast<size_t>(width);
      if (length >= fieldWidth)
      {
         text += length - fieldWidth;
      }
      else
      {
         fillCount = fieldWidth - length;
      }
   }
   size_t left = room - 1;
   while (fillCount > 0 && left > 0)
   {
      *position++ = fill;
      --fillCount;
      --left;
   }
   *position = '\0';
   // The fill has already used part of the room; left + 1 is what remains, including the NUL.
   return qvsdbg_strlcpy(position, text, left + 1);
}

char* qvsdbg_writeOpenBracket(char* position, size_t room, const qvsdbg_LineInfo*)
{
   return qvsdbg_strlcpy(position, "[", room);
}

char* qvsdbg_writeComponent(char* position, size_t room, const qvsdbg_LineInfo*)
{
   return qvsdbg_writeField(position, room, QVSDBG_COMPONENT_NAME, qvsdbg_config.componentWidth,
                            ' ');
}

char* qvsdbg_writeBar(char* position, size_t room, const qvsdbg_LineInfo*)
{
   return qvsdbg_strlcpy(position, "|", room);
}

char* qvsdbg_writeFile(char* position, size_t room, const qvsdbg_LineInfo* line)
{
   return qvsdbg_writeField(position, room, line->file != nullptr ? line->file : "",
                            qvsdbg_config.fileWidth, ' ');
}

char* qvsdbg_writeLine(char* position, size_t room, const qvsdbg_LineInfo* line)
{
   // Decimal without sign, at most 7 digits; line 0 gives no digits.
   char digits[8];
   char* end = digits + sizeof(digits) - 1;
   char* first = end;
   *end = '\0';
   // Negation is done in 64 bits because the most negative 32-bit value has no positive 32-bit
   // counterpart.
   uint32_t value = line->line < 0 ? static_cast<uint32_t>(-static_cast<int64_t>(line->line))
                                   : static_cast<uint32_t>(line->line);
   while (value != 0 && first > digits)
   {
      *--first = static_cast<char>('0' + value % 10);
      value /= 10;
   }
   return qvsdbg_writeField(position, room, first, qvsdbg_config.lineWidth, '0');
}

char* qvsdbg_writeCloseBracket(char* position, size_t room, const qvsdbg_LineInfo*)
{
   return qvsdbg_strlcpy(position, "] ", room);
}

char* qvsdbg_writeIndent(char* position, size_t room, const qvsdbg_LineInfo*)
{
   if (room == 0)
   {
      return position;
   }
   // The depth comes straight from the slot table, so a replacement push hook shows up here only
   // if it fills that table. A thread without a slot gets no blanks.
   const qvsdbg_IndentSlot* slot = findOwnSlot(nQVOXM100_getThreadID());
   uint32_t depth = slot != nullptr ? slot->depth : 0;
   size_t left = room - 1;
   while (depth > 0 && left > 0)
   {
      *position++ = ' ';
      --depth;
      --left;
   }
   *position = '\0';
   return position;
}

// ---- string helpers ----

size_t qvsdbg_strlen(const char* text)
{
   size_t length = 0;
   while (text[length] != '\0')
   {
      ++length;
   }
   return length;
}

// Unlike the BSD function of similar name, this returns the end position rather than a length,
// which lets callers chain appends without rescanning.
char* qvsdbg_strlcpy(char* destination, const char* source, size_t room)
{
   if (room == 0)
   {
      return destination;
   }
   size_t i = 0;
   for (; i + 1 < room && source[i] != '\0'; ++i)
   {
      destination[i] = source[i];
   }
   destination[i] = '\0';
   return destination + i;
}

size_t qvsdbg_concat(char* destination, size_t room, size_t count, const char* const* strings)
{
   if (room == 0)
   {
      return 0;
   }
   char* position = destination;
   *position = '\0';
   for (size_t i = 0; i < count; ++i)
   {
      // Once the destination is full, room is 1 and later strings add nothing. With room 4, "ab"
      // and "cd" give "abc" and the result 4.
      position =
          qvsdbg_strlcpy(position, strings[i], room - static_cast<size_t>(position - destination));
   }
   return static_cast<size_t>(position - destination) + 1;
}

uint32_t qvsdbg_low32(uint64_t value)
{
   return static_cast<uint32_t>(value);
}

// ---- one variable per line ----

void qvsdbg_VarLine::printf(const char* format, ...)
{
   // The label and suffix are not added here; a caller that wants them passes them as format
   // arguments, as qvsdbg_castFailed does.
   const qvsdbg_LineInfo lineInfo = {file_, line_, tail_};
   va_list args;
   va_start(args, format);
   qvsdbg_vprintfLine(&lineInfo, format, args);
   va_end(args);
}

void qvsdbg_VarLineToBuffer::printf(const char* format, ...)
{
   if (buffer_ == nullptr || size_ == 0)
   {
      return;
   }
   va_list args;
   va_start(args, format);
   // Only the formatted text reaches the buffer, without prefix or tail, and each call starts
   // again at its beginning.
   qvsdbg_config.formatHook(buffer_, size_, format, args);
   va_end(args);
   buffer_[size_ - 1] = '\0';
}

// ---- assertions ----

void qvsdbg_assertFailed(const char* component, const char* file, int32_t line,
                         const char* assertionText)
{
   const qvsdbg_LineInfo lineInfo = {file, line, "\n"};
   reportAssertionHead(component, &lineInfo, assertionText);
   qvsdbg_printfLine(&lineInfo, "%s", " ");
   haltAfterAssertion(&lineInfo, assertionText);
}

void qvsdbg_assertFailedMessage(const char* component, const char* file, int32_t line,
                                const char* assertionText, const char* format, ...)
{
   const qvsdbg_LineInfo lineInfo = {file, line, "\n"};
   reportAssertionHead(component, &lineInfo, assertionText);
   va_list args;
   va_start(args, format);
   // Nothing is appended to the message, so the format has to bring its own line end.
   qvsdbg_vprintf(format, args);
   va_end(args);
   haltAfterAssertion(&lineInfo, assertionText);
}

// Both values print as unsigned 64-bit decimals. Narrowing 300 to uint8_t shows 44 and 300; a
// 64-bit -1 narrowed to uint32_t shows 4294967295 and 18446744073709551615.
void qvsdbg_castFailed(const char* file, int32_t line, uint64_t narrowed, uint64_t input)
{
   static const char* const kAssertionText = "ASSERT(static_cast<T2>(castValue),==,x)";
   const qvsdbg_LineInfo lineInfo = {file, line, "\n"};
   reportAssertionHead(QVSDBG_COMPONENT_NAME, &lineInfo, kAssertionText);
   qvsdbg_VarLine castLine(file, line, "\n", "static_cast<T2>(castValue): ", "");
   castLine.printf("%s%lu%s", castLine.label_, static_cast<unsigned long>(narrowed),
                   castLine.suffix_);
   qvsdbg_VarLine inputLine(file, line, "\n", "x: ", "");
   inputLine.printf("%s%lu%s", inputLine.label_, static_cast<unsigned long>(input),
                    inputLine.suffix_);
   qvsdbg_printfLine(&lineInfo, "%s", " ");
   haltAfterAssertion(&lineInfo, kAssertionText);
}
