// Trace stream: the console destination, hex dumps, printf and the function tracer.
#include <qvbral/quarks/trace/trace.h>
#include <qvbral/quarks/trace/traceFormat.h>

#include <stdarg.h>

#include <qvbral/protons/cppRuntime/cppRuntime.h>
#include <qvbral/quarks/time/time.h>
#include <qvoxm/thread.h>
#include <qvsdbg/qvsdbg.h>

using namespace nQVBRAL000::trace_detail;

namespace nQVBRAL000
{

// ---------------------------------------------------------------- console destination

void tConsoleTraceDestination::print(const char* text)
{
   qvsdbg_printf("%s", text);
}

// Passes the count as a precision in a format built on the spot: 253 gives "%.253s". The precision
// bounds the read, so text needs no terminator after count characters. The longest uint32_t has
// ten digits, making 14 characters with the NUL, which fits format.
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

// Truncation shows only through length, which is the full 19 whatever size is: a size of 5 stores
// " --d" and still reports 19. Either pointer may be null, so a caller can ask for the length
// alone.
void tConsoleTraceDestination::getOption(char* buffer, size_t size, size_t* length)
{
   static const char kOption[] = " --destination bral";
   if (buffer != NULL && size != 0)
   {
      size_t i = 0;
      // Stopping at size - 1 keeps a byte for the terminator written after the loop.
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

tTrace& tTrace::hexDump(const void* data, size_t length, size_t groupSize)
{
   if (!writing() || data == NULL || length == 0)
   {
      return *this;
   }
   // Zero would divide by zero in the group count below.
   QVSDBG_ASSERT(groupSize != 0);
   if (groupSize > 16)
   {
      groupSize = 16;
   }
   // Short data shrinks the group to its own length: 3 bytes with groupSize 8 become groups of 3,
   // five to a row.
   if (groupSize > length)
   {
      groupSize = length;
   }
   const uint8_t* bytes = static_cast<const uint8_t*>(data);
   const size_t groups = 16 / groupSize;
   // Rows hold whole groups only, so a groupSize of 5 gives three groups and 15 bytes per row, not
   // 16.
   const size_t rowBytes = groups * groupSize;
   char text[20];
   for (size_t row = 0; row < length; row += rowBytes)
   {
      // Eight digits show only the low 32 bits of the address.
      formatHexDigits(text, static_cast<uint32_t>(reinterpret_cast<uintptr_t>(bytes + row)), 8);
      putText(text);
      putText(": ");
      for (size_t g = 0; g < groups; ++g)
      {
         const size_t start = row + g * groupSize;
         // The test keeps the unsigned subtraction from wrapping once a group starts past the end
         // of the data.
         const size_t left = start < length ? length - start : 0;
         // A complete group of 4 or 2 prints as one number in the machine's byte order: bytes 01
         // 02 03 04 show as 04030201 on a little-endian machine. The memcpy allows unaligned data.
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
                  // Fills absent bytes so the character column stays aligned: 6 bytes in groups of
                  // 4 end their second group with "XXXX".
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
   // A result of 255 still leaves room for the NUL; from 256 on, the notice goes out ahead of the
   // text.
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
   // The destructor uses the prefix, file, function name and status pointers again, so their
   // targets must outlive the tracer.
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
   // Raised only after the opening line is finished, and lowered by the destructor before its
   // header, so both brackets are written at the same depth.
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
      // Reads the status afresh, so this line shows the code at scope exit, which may differ from
      // the opening line's.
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
