// Trace stream: its lines, locking and value formatting.
#include <qvbral/quarks/trace/trace.h>
#include <qvbral/quarks/trace/traceFormat.h>

#include <stdarg.h>

#include <qvbral/protons/cppRuntime/cppRuntime.h>
#include <qvbral/quarks/time/time.h>
#include <qvoxm/thread.h>
#include <qvsdbg/qvsdbg.h>

using namespace nQVBRAL000::trace_detail;

namespace
{

// Built at load by this unit's static constructor.
constinit nQVBRAL000::tStaticObject<nQVBRAL000::tConsoleTraceDestination> gConsoleTraceDestination;
constinit nQVBRAL000::tStaticObject<nQVBRAL000::tTrace> gGlobalTrace;

}  // namespace

extern "C" void nQVBRAL200_traceStaticConstructor(void)
{
   nQVBRAL000::tConsoleTraceDestination* console = gConsoleTraceDestination.construct();
   // The console destination has to exist first, since the global trace keeps the pointer to it.
   // getGlobalTrace asserts that this construction has already happened.
   gGlobalTrace.construct(console);
}

namespace nQVBRAL000
{

// ---------------------------------------------------------------- stream

tTrace::tTrace(tTraceDestination* destination)
    : _destination(destination),
      _enabled(true),
      _showPrefix(true),
      _showVersion(false),
      _showNumber(true),
      _showFile(true),
      _showFullPath(false),
      _showTimerCount(false),
      _showLine(false),
      _showThreadID(false),
      _useMutex(false),
      _indentNesting(true),
      _boundHeader(true),
      _lineSuppressed(false),
      _width(50),
      _depth(0),
      _mutex(NULL),
      _writePosition(_lineBuffer)
{
   _lineBuffer[0] = '\0';
}

tTrace::~tTrace()
{
   if (_useMutex)
   {
      disableMutex();
   }
}

tTrace& tTrace::getGlobalTrace()
{
   tTrace* trace = gGlobalTrace.get();
   QVSDBG_ASSERT(trace != NULL);
   return *trace;
}

// _useMutex is set only once the mutex exists, so lockLine never acquires a null one. When
// creation fails, the stream carries on without locking. A second call changes nothing.
void tTrace::enableMutex()
{
   if (_useMutex)
   {
      return;
   }
   nQVBRALS100::tStatus localStatus;
   _mutex = nQVOXM150_createMutex();
   if (_mutex == NULL)
   {
      QV_SET_STATUS(localStatus, nQVBRALS100::kStatusMemoryFull);
      return;
   }
   _useMutex = true;
}

void tTrace::disableMutex()
{
   if (!_useMutex)
   {
      return;
   }
   _useMutex = false;
   nQVOXM150_destroyMutex(_mutex);
   _mutex = NULL;
}

// Taken by writeLineHeader and given back by endLine, so the lock spans a whole trace line with
// all the output operators in between, not just a single write.
void tTrace::lockLine()
{
   if (_useMutex)
   {
      nQVOXM150_acquireMutex(_mutex);
   }
}

void tTrace::unlockLine()
{
   if (_useMutex)
   {
      nQVOXM150_releaseMutex(_mutex);
   }
}

// Terminates the buffered text, prints it and rewinds the buffer. Without a destination the text
// is dropped, but the rewind still makes room for the next characters.
void tTrace::flushLine()
{
   *_writePosition = '\0';
   if (_destination != NULL)
   {
      _destination->print(_lineBuffer);
   }
   _writePosition = _lineBuffer;
}

void tTrace::put(char c)
{
   *_writePosition++ = c;
   // The last byte of the buffer stays reserved for the terminator that flushLine writes. A line
   // longer than the buffer therefore reaches the destination in several pieces.
   if (c == '\n' || static_cast<size_t>(_writePosition - _lineBuffer) == kLineBufferSize - 1)
   {
      flushLine();
   }
}

void tTrace::putText(const char* text)
{
   for (; *text != '\0'; ++text)
   {
      put(*text);
   }
}

void tTrace::putText(const char* text, size_t count)
{
   for (size_t i = 0; i < count; ++i)
   {
      put(text[i]);
   }
}

// The notice still goes to the old destination, because _destination changes only after endLine
// has flushed it. The new destination is opened before the old one is closed; if opening fails,
// the old one stays in use. The previous destination is returned in either case, and passing the
// current one neither opens nor closes anything.
tTraceDestination* tTrace::setDestination(tTraceDestination* destination)
{
   QVSDBG_ASSERT(destination != NULL);
   tTraceDestination* previous = _destination;
   lockLine();
   if (writing())
   {
      putText("Switching trace destination to ");
      putText(destination->getName());
   }
   endLine();
   if (destination != previous && destination->open())
   {
      _destination = destination;
      if (previous != NULL)
      {
         previous->close();
      }
   }
   return previous;
}

void tTrace::writeLineHeader(const char* prefix, uint32_t version, uint32_t number,
                             const char* file, uint32_t line, uint32_t kind)
{
   (void)kind;
   lockLine();
   // The line lock stays held on this path too. endLine releases it whether or not anything was
   // written, so each header needs exactly one endLine after it.
   if (!writing())
   {
      return;
   }
   const bool bounded = _boundHeader;
   // One column of the width is left for the closing bracket: a width of 50 allows 49 characters,
   // including the opening bracket and the separators.
   const uint64_t limit = bounded ? (_width == 0 ? 0 : _width - 1) : UINT64_MAX;
   uint64_t counter = 0;
   bool anyField = false;
   char text[kNumberBufferSize];

   // The shared counter makes the limit apply to the header as a whole, so a field can be cut in
   // the middle. Prefix "ab", number 7 and file "x.cpp" give "[ab--7--x.cpp", which is 13
   // characters.
   auto field = [&](const char* value)
   {
      writeBounded(anyField ? "--" : "[", limit, counter);
      writeBounded(value, limit, counter);
      anyField = true;
   };

   if (_showPrefix && prefix != NULL)
   {
      field(prefix);
   }
   if (_showVersion)
   {
      // major.minor.update, phase letter, build
      static const char kPhaseLetters[] = "dabf";
      char* p = text;
      // For example, 0x01234005 splits into 1, 2 and 3, phase index 1 and build 5, and prints as
      // "1.2.3a5".
      const uint32_t parts[3] = {(version >> 24) & 0xff, (version >> 20) & 0xf,
                                 (version >> 16) & 0xf};
      for (int i = 0; i < 3; ++i)
      {
         formatUnsigned(p, parts[i], 10, false);
         // Moves to the terminator, so that the dot or phase letter overwrites it and the text
         // continues.
         while (*p != '\0')
         {
            ++p;
         }
         if (i < 2)
         {
            *p++ = '.';
         }
      }
      *p++ = kPhaseLetters[(version >> 14) & 0x3];
      formatUnsigned(p, version & 0x3fff, 10, false);
      field(text);
   }
   if (_showNumber)
   {
      formatUnsigned(text, number, 10, false);
      field(text);
   }
   if (_showFile && file != NULL)
   {
      field(_showFullPath ? file : baseName(file));
   }
   if (_showThreadID)
   {
      formatUnsigned(text, nQVOXM100_getThreadID(), 16, false);
      field(text);
   }
   if (_showTimerCount)
   {
      formatUnsigned(text, nQVBRAL200_getTimerCount(), 10, false);
      field(text);
   }
   if (_showLine)
   {
      formatUnsigned(text, line, 10, false);
      field(text);
   }

   // Pads up to the closing bracket: 13 characters at width 50 get 36 dashes. An unbounded header
   // already past that column gets no padding.
   if (_width != 0)
   {
      const char fill = anyField ? '-' : ' ';
      for (; counter < _width - 1; ++counter)
      {
         put(fill);
      }
   }
   // A bounded header of width 0 has written no opening bracket, so it gets no closing one either.
   if (!(bounded && _width == 0))
   {
      putText(anyField ? "] " : "  ");
   }
   if (_indentNesting)
   {
      for (int64_t i = 0; i < _depth; ++i)
      {
         putText("  ");
      }
   }
}

// The newline makes put flush the buffer. Suppression lasts for one line and is cleared while the
// lock is still held, before another thread can start its line.
void tTrace::endLine()
{
   if (writing())
   {
      put('\n');
   }
   _lineSuppressed = false;
   unlockLine();
}

tTrace& tTrace::operator<<(const char* text)
{
   if (writing() && text != NULL)
   {
      putText(text);
   }
   return *this;
}

tTrace& tTrace::operator<<(char c)
{
   if (writing())
   {
      put(c);
   }
   return *this;
}

tTrace& tTrace::operator<<(signed char c)
{
   return *this << static_cast<char>(c);
}

tTrace& tTrace::operator<<(unsigned char c)
{
   return *this << static_cast<char>(c);
}

tTrace& tTrace::operator<<(const void* address)
{
   return writeUnsigned(reinterpret_cast<uintptr_t>(address), 16);
}

tTrace& tTrace::operator<<(bool value)
{
   return *this << (value ? "true(1)" : "false(0)");
}

// A null pointer is written as an empty string, L"", because the count stays 0 and writeWideChars
// never reads the text.
tTrace& tTrace::operator<<(const wchar_t* text)
{
   size_t count = 0;
   if (text != NULL)
   {
      while (text[count] != 0)
      {
         ++count;
      }
   }
   return writeWideChars(text, count);
}

tTrace& tTrace::writeWideChars(const wchar_t* text, size_t count)
{
   if (!writing())
   {
      return *this;
   }
   putText("L\"");
   for (size_t i = 0; i < count; ++i)
   {
      // Only the low byte survives: 0x20AC is written as the byte 0xAC.
      put(static_cast<char>(static_cast<uint32_t>(text[i]) & 0xff));
   }
   put('"');
   return *this;
}

tTrace& tTrace::operator<<(const nQVBRALS100_tStatus& status)
{
   if (!writing())
   {
      return *this;
   }
   char text[256];
   text[0] = '\0';
   nQVBRALS100_tStatus_dump(&status, text, sizeof(text));
   // Keeps the text terminated even if the dump fills the whole buffer.
   text[sizeof(text) - 1] = '\0';
   putText(text);
   return *this;
}

// The object's print runs even when the line is not being written; what it sends through the
// operators here is then dropped by their own checks.
tTrace& tTrace::operator<<(const tTraceable& object)
{
   object.print(*this);
   return *this;
}

tTrace& tTrace::writeUnsigned(uint64_t value, uint32_t base)
{
   if (writing())
   {
      char text[kNumberBufferSize];
      formatUnsigned(text, value, base, false);
      putText(text);
   }
   return *this;
}

tTrace& tTrace::writeSigned(int64_t value, uint32_t base)
{
   if (writing())
   {
      char text[kNumberBufferSize];
      const bool negative = value < 0;
      // Adding 1 before negating keeps the smallest value in range: INT64_MIN becomes
      // 9223372036854775807, and the unsigned 1 brings it to 9223372036854775808. For -5 the steps
      // are 4, then 5.
      const uint64_t magnitude =
          negative ? static_cast<uint64_t>(-(value + 1)) + 1u : static_cast<uint64_t>(value);
      formatUnsigned(text, magnitude, base, negative);
      putText(text);
   }
   return *this;
}

// The count alone sets the length, so the text needs no terminator.
tTrace& tTrace::writeChars(const char* text, size_t count)
{
   if (writing() && text != NULL)
   {
      putText(text, count);
   }
   return *this;
}

// The caller's counter advances with each character written, which lets successive calls share one
// limit.
tTrace& tTrace::writeBounded(const char* text, uint64_t limit, uint64_t& counter)
{
   if (writing() && text != NULL)
   {
      for (; *text != '\0' && counter < limit; ++text, ++counter)
      {
         put(*text);
      }
   }
   return *this;
}

}  // namespace nQVBRAL000
