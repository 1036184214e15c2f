// Trace stream, console destination and function tracer.
#include <qvbral/quarks/trace/trace.h>

#include <stdarg.h>

#include <qvbral/protons/cppRuntime/cppRuntime.h>
#include <qvbral/quarks/time/time.h>
#include <qvoxm/thread.h>
#include <qvsdbg/qvsdbg.h>

namespace
{

const char kDigits[] = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ";
constexpr size_t kNumberBufferSize = 80;

// Writes value into buffer (kNumberBufferSize bytes) in the stream's integer form.
void formatUnsigned(char* buffer, uint64_t value, uint32_t base, bool negative)
{
   QVSDBG_ASSERT(base >= 2 && base <= 36);
   char digits[66];
   size_t n = 0;
   do
   {
      digits[n++] = kDigits[value % base];
      value /= base;
   } while (value != 0);

   char* p = buffer;
   if (negative)
   {
      *p++ = '-';
   }
   if (base == 16)
   {
      *p++ = '0';
      *p++ = 'x';
   }
   else if (base != 10)
   {
      if (base >= 10)
      {
         *p++ = static_cast<char>('0' + base / 10);
      }
      *p++ = static_cast<char>('0' + base % 10);
      *p++ = '#';
   }
   while (n != 0)
   {
      *p++ = digits[--n];
   }
   *p = '\0';
}

void formatHexDigits(char* p, uint64_t value, int count)
{
   for (int i = count - 1; i >= 0; --i)
   {
      p[i] = kDigits[value & 0xf];
      value >>= 4;
   }
   p[count] = '\0';
}

// The part of a path after its last slash or backslash, unless that is its first character.
const char* baseName(const char* file)
{
   const char* result = file;
   if (*file == '\0')
   {
      return file;
   }
   for (const char* p = file + 1; *p != '\0'; ++p)
   {
      if (*p == '/' || *p == '\\')
      {
         result = p + 1;
      }
   }
   return result;
}

// Built at load by this unit's static constructor.
constinit nQVBRAL000::tStaticObject<nQVBRAL000::tConsoleTraceDestination> gConsoleTraceDestination;
constinit nQVBRAL000::tStaticObject<nQVBRAL000::tTrace> gGlobalTrace;

}  // namespace

extern "C" void nQVBRAL200_traceStaticConstructor(void)
{
   nQVBRAL000::tConsoleTraceDestination* console = gConsoleTraceDestination.construct();
   gGlobalTrace.construct(console);
}

namespace nQVBRAL000
{

// ---------------------------------------------------------------- console destination

void tConsoleTraceDestination::print(const char* text)
{
   qvsdbg_printf("%s", text);
}

void tConsoleTraceDestination::printCount(const char* text, uint32_t count)
{
   // "%.<count>s"
   char format[16];
   char number[kNumberBufferSize];
   formatUnsigned(number, count, 10, false);
   char* p = format;
   *p++ = '%';
   *p++ = '.';
   for (const char* q = number; *q != '\0'; ++q)
   {
      *p++ = *q;
   }
   *p++ = 's';
   *p = '\0';
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
   qvsdbg_printf(format, text);
#pragma GCC diagnostic pop
}

void tConsoleTraceDestination::flush() {}

void tConsoleTraceDestination::getOption(char* buffer, size_t size, size_t* length)
{
   static const char kOption[] = " --destination bral";
   if (buffer != NULL && size != 0)
   {
      size_t i = 0;
      for (; i + 1 < size && kOption[i] != '\0'; ++i)
      {
         buffer[i] = kOption[i];
      }
      buffer[i] = '\0';
   }
   if (length != NULL)
   {
      *length = sizeof(kOption) - 1;
   }
}

bool tConsoleTraceDestination::open()
{
   return true;
}

void tConsoleTraceDestination::close() {}

const char* tConsoleTraceDestination::getName()
{
   return "qvsdbg_printf";
}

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
   if (!writing())
   {
      return;
   }
   const bool bounded = _boundHeader;
   const uint64_t limit = bounded ? (_width == 0 ? 0 : _width - 1) : UINT64_MAX;
   uint64_t counter = 0;
   bool anyField = false;
   char text[kNumberBufferSize];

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
      const uint32_t parts[3] = {(version >> 24) & 0xff, (version >> 20) & 0xf,
                                 (version >> 16) & 0xf};
      for (int i = 0; i < 3; ++i)
      {
         formatUnsigned(p, parts[i], 10, false);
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

   if (_width != 0)
   {
      const char fill = anyField ? '-' : ' ';
      for (; counter < _width - 1; ++counter)
      {
         put(fill);
      }
   }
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
   text[sizeof(text) - 1] = '\0';
   putText(text);
   return *this;
}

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
      const uint64_t magnitude =
          negative ? static_cast<uint64_t>(-(value + 1)) + 1u : static_cast<uint64_t>(value);
      formatUnsigned(text, magnitude, base, negative);
      putText(text);
   }
   return *this;
}

tTrace& tTrace::writeChars(const char* text, size_t count)
{
   if (writing() && text != NULL)
   {
      putText(text, count);
   }
   return *this;
}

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

tTrace& tTrace::hexDump(const void* data, size_t length, size_t groupSize)
{
   if (!writing() || data == NULL || length == 0)
   {
      return *this;
   }
   QVSDBG_ASSERT(groupSize != 0);
   if (groupSize > 16)
   {
      groupSize = 16;
   }
   if (groupSize > length)
   {
      groupSize = length;
   }
   const uint8_t* bytes = static_cast<const uint8_t*>(data);
   const size_t groups = 16 / groupSize;
   const size_t rowBytes = groups * groupSize;
   char text[20];
   for (size_t row = 0; row < length; row += rowBytes)
   {
      formatHexDigits(text, static_cast<uint32_t>(reinterpret_cast<uintptr_t>(bytes + row)), 8);
      putText(text);
      putText(": ");
      for (size_t g = 0; g < groups; ++g)
      {
         const size_t start = row + g * groupSize;
         const size_t left = start < length ? length - start : 0;
         if (groupSize == 4 && left >= 4)
         {
            uint32_t word;
            __builtin_memcpy(&word, bytes + start, 4);
            formatHexDigits(text, word, 8);
            putText(text);
         }
         else if (groupSize == 2 && left >= 2)
         {
            uint16_t word;
            __builtin_memcpy(&word, bytes + start, 2);
            formatHexDigits(text, word, 4);
            putText(text);
         }
         else
         {
            for (size_t b = 0; b < groupSize; ++b)
            {
               if (b < left)
               {
                  formatHexDigits(text, bytes[start + b], 2);
                  putText(text);
               }
               else
               {
                  putText("XX");
               }
            }
         }
         put(' ');
      }
      putText(": ");
      for (size_t b = row; b < row + rowBytes && b < length; ++b)
      {
         const uint8_t c = bytes[b];
         put((c >= 0x20 && c <= 0x7e) ? static_cast<char>(c) : '.');
      }
      put('\n');
   }
   return *this;
}

tTrace& tTrace::printf(const char* format, ...)
{
   if (!writing())
   {
      return *this;
   }
   char text[kMaxTraceLine];
   va_list args;
   va_start(args, format);
   const int32_t result = qvsdbg_config.formatHook(text, sizeof(text), format, args);
   va_end(args);
   if (result < 0 || static_cast<size_t>(result) >= sizeof(text))
   {
      text[sizeof(text) - 1] = '\0';
      putText("!!Formatted string exceeds kMaxTraceLine characters!!");
   }
   putText(text);
   return *this;
}

// ---------------------------------------------------------------- function tracer

tFunctionTracer::tFunctionTracer(tTrace& trace, const char* prefix, uint32_t version,
                                 uint32_t number, const char* file, uint32_t line,
                                 const char* functionName, const void* object,
                                 const nQVBRALS100_tStatus* status)
    : _prefix(prefix),
      _version(version),
      _number(number),
      _file(file),
      _line(line),
      _functionName(functionName),
      _status(status),
      _trace(trace)
{
   _trace.writeLineHeader(_prefix, _version, _number, _file, _line, tTrace::kHeaderEnter);
   if (_functionName != NULL)
   {
      _trace << _functionName << "; ";
   }
   if (object != NULL)
   {
      _trace << "this=";
      _trace.writeUnsigned(reinterpret_cast<uintptr_t>(object), 16);
      _trace << "; ";
   }
   if (_status != NULL)
   {
      _trace << "tStatus code=";
      _trace.writeSigned(_status->code, 10);
      _trace << " ";
   }
   _trace << "{";
   _trace.endLine();
   ++_trace._depth;
}

tFunctionTracer::~tFunctionTracer()
{
   if (_trace._depth > 0)
   {
      --_trace._depth;
   }
   _trace.writeLineHeader(_prefix, _version, _number, _file, _line, tTrace::kHeaderLeave);
   _trace << "} ";
   if (_status != NULL)
   {
      _trace << "tStatus code=";
      _trace.writeSigned(_status->code, 10);
      _trace << "; ";
   }
   if (_functionName != NULL)
   {
      _trace << _functionName;
   }
   _trace.endLine();
}

}  // namespace nQVBRAL000
