// The platform's trace stream: a global, line-buffered text stream with inserters, a
// configurable line header, an exchangeable destination, and a scoped function tracer.
//
// A line is started with writeLineHeader and finished with endLine. Finished lines (and
// chunks of lines longer than 253 characters) go to the destination's print. With the
// mutex enabled, writeLineHeader takes it and endLine releases it, so such a line is
// written whole; the inserters take no lock. Nothing is allocated while tracing.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include <qvbral/quarks/status/status.h>
#include <qvoxm/sync.h>

// Static constructor of the trace unit: builds the console destination and the global
// stream and registers their destructors.
extern "C" void nQVBRAL200_traceStaticConstructor(void);

namespace nQVBRAL000
{

// Longest formatted text that printf appends in one go.
constexpr size_t kMaxTraceLine = 256;

class tTrace;

// Where finished lines go.
class tTraceDestination
{
public:
   virtual ~tTraceDestination() {}
   virtual void print(const char* text) = 0;
   // Prints exactly count characters of text.
   virtual void printCount(const char* text, uint32_t count) = 0;
   virtual void flush() = 0;
   // Writes the destination's option text into buffer (bounded by size, NUL-terminated)
   // and reports the option's full length.
   virtual void getOption(char* buffer, size_t size, size_t* length) = 0;
   virtual bool open() = 0;
   virtual void close() = 0;
   virtual const char* getName() = 0;
};

// Prints through qvsdbg_printf.
class tConsoleTraceDestination : public tTraceDestination
{
public:
   void print(const char* text) override;
   void printCount(const char* text, uint32_t count) override;
   void flush() override;
   void getOption(char* buffer, size_t size, size_t* length) override;
   bool open() override;
   void close() override;
   const char* getName() override;
};

// An object that can write itself to a trace.
class tTraceable
{
public:
   virtual ~tTraceable() {}
   virtual void print(tTrace& trace) const = 0;
};

class tTrace
{
public:
   // Kinds of line header.
   enum
   {
      kHeaderPlain = 0,
      kHeaderEnter = 1,
      kHeaderLeave = 2,
   };

   // Usable lines: 253 characters and a NUL.
   static constexpr size_t kLineBufferSize = 254;

   explicit tTrace(tTraceDestination* destination);
   virtual ~tTrace();

   tTrace(const tTrace&) = delete;
   tTrace& operator=(const tTrace&) = delete;

   // The global stream, built at load by nQVBRAL200_traceStaticConstructor (a slot of the
   // static-constructor table) and torn down at unload.
   static tTrace& getGlobalTrace();

   // ---- switches ----
   bool isEnabled() const { return _enabled; }
   void enable() { _enabled = true; }
   void disable() { _enabled = false; }
   bool isShowPrefix() const { return _showPrefix; }
   void enableShowPrefix() { _showPrefix = true; }
   void disableShowPrefix() { _showPrefix = false; }
   bool isShowVersion() const { return _showVersion; }
   void enableShowVersion() { _showVersion = true; }
   void disableShowVersion() { _showVersion = false; }
   bool isShowNumber() const { return _showNumber; }
   void enableShowNumber() { _showNumber = true; }
   void disableShowNumber() { _showNumber = false; }
   bool isShowFile() const { return _showFile; }
   void enableShowFile() { _showFile = true; }
   void disableShowFile() { _showFile = false; }
   bool isShowFullPath() const { return _showFullPath; }
   void enableShowFullPath() { _showFullPath = true; }
   void disableShowFullPath() { _showFullPath = false; }
   bool isShowTimerCount() const { return _showTimerCount; }
   void enableShowTimerCount() { _showTimerCount = true; }
   void disableShowTimerCount() { _showTimerCount = false; }
   bool isShowLine() const { return _showLine; }
   void enableShowLine() { _showLine = true; }
   void disableShowLine() { _showLine = false; }
   bool isShowThreadID() const { return _showThreadID; }
   void enableShowThreadID() { _showThreadID = true; }
   void disableShowThreadID() { _showThreadID = false; }
   bool isMutexEnabled() const { return _useMutex; }
   // Creates the trace mutex; when that fails the stream stays without locking.
   void enableMutex();
   void disableMutex();
   bool isIndentNesting() const { return _indentNesting; }
   void enableIndentNesting() { _indentNesting = true; }
   void disableIndentNesting() { _indentNesting = false; }
   bool isBoundHeader() const { return _boundHeader; }
   void enableBoundHeader() { _boundHeader = true; }
   void disableBoundHeader() { _boundHeader = false; }
   bool isLineSuppressed() const { return _lineSuppressed; }
   void enableLineSuppressed() { _lineSuppressed = true; }
   void disableLineSuppressed() { _lineSuppressed = false; }

   uint64_t getWidth() const { return _width; }
   void setWidth(uint64_t width) { _width = width; }
   int64_t getDepth() const { return _depth; }
   tTraceDestination* getDestination() const { return _destination; }

   // Announces the switch on the current destination, then makes the new one current if it
   // differs and opens; returns the previous destination either way.
   tTraceDestination* setDestination(tTraceDestination* destination);

   // ---- lines ----
   void writeLineHeader(const char* prefix, uint32_t version, uint32_t number, const char* file,
                        uint32_t line, uint32_t kind);
   void endLine();

   // ---- inserters ----
   tTrace& operator<<(const char* text);
   tTrace& operator<<(char c);
   tTrace& operator<<(signed char c);
   tTrace& operator<<(unsigned char c);
   tTrace& operator<<(uint16_t value) { return writeUnsigned(value, 10); }
   tTrace& operator<<(int16_t value) { return writeSigned(value, 10); }
   tTrace& operator<<(uint32_t value) { return writeUnsigned(value, 10); }
   tTrace& operator<<(int32_t value) { return writeSigned(value, 10); }
   tTrace& operator<<(uint64_t value) { return writeUnsigned(value, 10); }
   tTrace& operator<<(int64_t value) { return writeSigned(value, 10); }
   tTrace& operator<<(const void* address);
   tTrace& operator<<(bool value);
   tTrace& operator<<(const wchar_t* text);
   tTrace& operator<<(const nQVBRALS100_tStatus& status);
   tTrace& operator<<(const tTraceable& object);

   // Integers in a base (2 to 36): base 16 as "0x" and upper-case digits, base 10 plain,
   // any other base as "<base>#<digits>"; negative values with a leading "-".
   tTrace& writeUnsigned(uint64_t value, uint32_t base);
   tTrace& writeSigned(int64_t value, uint32_t base);
   // Wide text of count characters, as L"..." with each character's low 8 bits.
   tTrace& writeWideChars(const wchar_t* text, size_t count);
   // Exactly count characters of text.
   tTrace& writeChars(const char* text, size_t count);
   // Appends text while counter is below limit, advancing counter.
   tTrace& writeBounded(const char* text, uint64_t limit, uint64_t& counter);
   // Rows of 16 bytes: address, groups of groupSize bytes, characters.
   tTrace& hexDump(const void* data, size_t length, size_t groupSize);
   tTrace& printf(const char* format, ...) __attribute__((format(printf, 2, 3)));

private:
   friend class tFunctionTracer;

   bool writing() const { return _enabled && !_lineSuppressed; }
   void put(char c);
   void putText(const char* text);
   void putText(const char* text, size_t count);
   void flushLine();
   void lockLine();
   void unlockLine();

   tTraceDestination* _destination;
   bool _enabled;
   bool _showPrefix;
   bool _showVersion;
   bool _showNumber;
   bool _showFile;
   bool _showFullPath;
   bool _showTimerCount;
   bool _showLine;
   bool _showThreadID;
   bool _useMutex;
   bool _indentNesting;
   bool _boundHeader;
   bool _lineSuppressed;
   uint64_t _width;
   int64_t _depth;
   nQVOXM_tMutex _mutex;
   char _lineBuffer[kLineBufferSize];
   char* _writePosition;
};

// Brackets a scope with an opening line ("{") and a closing line ("}"); nested tracers
// are indented by two blanks per level.
class tFunctionTracer
{
public:
   tFunctionTracer(tTrace& trace, const char* prefix, uint32_t version, uint32_t number,
                   const char* file, uint32_t line, const char* functionName, const void* object,
                   const nQVBRALS100_tStatus* status);
   ~tFunctionTracer();

   tFunctionTracer(const tFunctionTracer&) = delete;
   tFunctionTracer& operator=(const tFunctionTracer&) = delete;

private:
   const char* _prefix;
   uint32_t _version;
   uint32_t _number;
   const char* _file;
   uint32_t _line;
   const char* _functionName;
   const nQVBRALS100_tStatus* _status;
   tTrace& _trace;
};

}  // namespace nQVBRAL000
