// Out-of-line routines of the status record: setting and merging codes, dump and create.

#include <qvbral/quarks/status/status.h>

#include <qvbral/protons/memory/memory.h>

// Keeps one status code per record under a fixed precedence, together with the place that set it
// when the record is in its larger debug form. Both merging and the translation of kernel-layer
// results go through nQVBRALS100_tStatus_setCode, so the precedence is decided in one place. The
// structSize field tells the two forms apart and has to be set before a record reaches these
// routines. Nothing here takes a lock.
extern "C"
{
   const uint32_t nQVBRALS100_tStatus_kReleaseSize1 = 16;
   const uint32_t nQVBRALS100_tStatus_kDebugSize1 = 216;
}

namespace
{

constexpr size_t kComponentSize = 10;
constexpr size_t kFileSize = 101;
// Two kept ends, two dots and the NUL fill the file field exactly: 49 + 2 + 49 + 1 = 101.
constexpr size_t kFileKeptEnd = 49;
constexpr size_t kStackWords = 10;

size_t textLength(const char* text)
{
   size_t length = 0;
   while (text[length] != '\0')
   {
      ++length;
   }
   return length;
}

// Copies up to size characters and fills the rest of the field with NULs.
void copyField(char* field, const char* text, size_t size)
{
   size_t i = 0;
   for (; i < size && text[i] != '\0'; ++i)
   {
      field[i] = text[i];
   }
   for (; i < size; ++i)
   {
      field[i] = '\0';
   }
}

void storeLocation(nQVBRALS100_tStatusDebug* debugPtr, const char* componentName,
                   const char* fileName, uint64_t lineNumber)
{
   copyField(debugPtr->component, componentName, kComponentSize);
   debugPtr->component[kComponentSize - 1] = '\0';

   const size_t fileLength = textLength(fileName);
   // A 120-character path keeps characters 0-48 and 71-119, so both the root and the file name
   // survive. The dots land at 49 and 50, the tail at 51-99 and the NUL at 100.
   if (fileLength > kFileSize - 1)
   {
      // First 49 characters, "..", last 49 characters.
      copyField(debugPtr->file, fileName, kFileKeptEnd);
      debugPtr->file[kFileKeptEnd] = '.';
      debugPtr->file[kFileKeptEnd + 1] = '.';
      copyField(debugPtr->file + kFileKeptEnd + 2, fileName + fileLength - kFileKeptEnd,
                kFileKeptEnd);
      debugPtr->file[kFileSize - 1] = '\0';
   }
   else
   {
      copyField(debugPtr->file, fileName, kFileSize);
      debugPtr->file[kFileSize - 1] = '\0';
   }
   debugPtr->line = lineNumber;
   // A zero word ends the trace, so this empties it without touching the other words.
   debugPtr->stack[0] = 0;
}

// The casts to the debug record depend on this test, because a plain record has no location fields
// to read or write.
bool isDebugForm(const nQVBRALS100_tStatus* statusPtr)
{
   return statusPtr->structSize == nQVBRALS100_tStatus_kDebugSize1;
}

// Bounded write at the end of what the dump wrote so far.
int32_t dumpWrite(char* buffer, size_t size, int32_t written, const char* format, ...)
    __attribute__((format(printf, 4, 5)));

int32_t dumpWrite(char* buffer, size_t size, int32_t written, const char* format, ...)
{
   va_list args;
   va_start(args, format);
   const int32_t count =
       nQVOXM100_vsnPrintf(buffer + written, size - static_cast<size_t>(written), format, args);
   va_end(args);
   return count;
}

}  // namespace

extern "C"
{
   // Returns true only when the code was stored. Zero gives way to any nonzero code, a positive
   // code only to a negative one, and a negative code stays. Setting 5, 7, -3, -9 in turn on a
   // zero record stores 5, ignores 7, stores -3 and ignores -9. The location changes only along
   // with the code, so it names the call that set the current one.
   bool nQVBRALS100_tStatus_setCode(nQVBRALS100_tStatus* statusPtr, int64_t code,
                                    const char* componentName, const char* fileName,
                                    uint64_t lineNumber)
   {
      QVSDBG_ASSERT(statusPtr != 0);
      QVSDBG_ASSERT(componentName != 0);
      QVSDBG_ASSERT(fileName != 0);

      bool store = false;
      if (statusPtr->code == 0)
      {
         store = code != 0;
      }
      else if (statusPtr->code > 0)
      {
         store = code < 0;
      }
      if (!store)
      {
         return false;
      }
      statusPtr->code = code;
      if (isDebugForm(statusPtr))
      {
         storeLocation(reinterpret_cast<nQVBRALS100_tStatusDebug*>(statusPtr), componentName,
                       fileName, lineNumber);
      }
      return true;
   }

   void nQVBRALS100_tStatus_merge(nQVBRALS100_tStatus* statusPtr,
                                  const nQVBRALS100_tStatus* statusToAssignPtr)
   {
      QVSDBG_ASSERT(statusPtr != 0);
      QVSDBG_ASSERT(statusToAssignPtr != 0);

      const char* componentName = "";
      const char* fileName = "";
      uint64_t lineNumber = 0;
      const nQVBRALS100_tStatusDebug* sourceDebug = nullptr;
      if (isDebugForm(statusToAssignPtr))
      {
         sourceDebug = reinterpret_cast<const nQVBRALS100_tStatusDebug*>(statusToAssignPtr);
         componentName = sourceDebug->component;
         fileName = sourceDebug->file;
         lineNumber = sourceDebug->line;
      }
      const bool stored = nQVBRALS100_tStatus_setCode(statusPtr, statusToAssignPtr->code,
                                                      componentName, fileName, lineNumber);
      // Runs after setCode, which empties the target's trace when it stores. A rejected code
      // leaves the target's own trace alone.
      if (stored && sourceDebug != nullptr && isDebugForm(statusPtr))
      {
         nQVBRALS100_tStatusDebug* debugPtr =
             reinterpret_cast<nQVBRALS100_tStatusDebug*>(statusPtr);
         for (size_t i = 0; i < kStackWords; ++i)
         {
            debugPtr->stack[i] = sourceDebug->stack[i];
            // The terminating zero is copied before the loop stops; a full trace of ten words has
            // none.
            if (sourceDebug->stack[i] == 0)
            {
               break;
            }
         }
      }
   }

   // Returns the number of characters written, or -1 when a write fails or the text does not fit;
   // the buffer may then hold a partial dump. A zero code prints only the code line, even in the
   // debug form.
   int32_t nQVBRALS100_tStatus_dump(const nQVBRALS100_tStatus* statusPtr, char* buffer, size_t size)
   {
      QVSDBG_ASSERT(statusPtr != 0);

      int32_t written = dumpWrite(buffer, size, 0, "\ntStatus contents:\n\tcode = %ld\n",
                                  static_cast<long>(statusPtr->code));
      if (isDebugForm(statusPtr) && statusPtr->code != 0)
      {
         const nQVBRALS100_tStatusDebug* debugPtr =
             reinterpret_cast<const nQVBRALS100_tStatusDebug*>(statusPtr);
         if (written < 1 || static_cast<size_t>(written) >= size)
         {
            return -1;
         }
         written += dumpWrite(
             buffer, size, written,
             "\tcomponent name = %s\n\tfile name: %s\n\tline number = %lu\n\tstack "
             "trace:\n",
             debugPtr->component, debugPtr->file, static_cast<unsigned long>(debugPtr->line));
         for (size_t i = 0; i < kStackWords; ++i)
         {
            // Checked before each further write, because size - written is unsigned and would wrap
            // to a huge limit once written passed size.
            if (written < 1 || static_cast<size_t>(written) >= size)
            {
               return -1;
            }
            written += dumpWrite(buffer, size, written, "\t\t0x%016lx\n",
                                 static_cast<unsigned long>(debugPtr->stack[i]));
            if (debugPtr->stack[i] == 0)
            {
               break;
            }
         }
      }
      if (written < 0 || static_cast<size_t>(written) >= size)
      {
         return -1;
      }
      return written;
   }

   // Leaves the code as it is. Null and plain records are ignored.
   void nQVBRALS100_tStatus_clearLocation(nQVBRALS100_tStatus* statusPtr)
   {
      if (statusPtr == nullptr || !isDebugForm(statusPtr))
      {
         return;
      }
      nQVBRALS100_tStatusDebug* debugPtr = reinterpret_cast<nQVBRALS100_tStatusDebug*>(statusPtr);
      debugPtr->component[0] = '\0';
      debugPtr->file[0] = '\0';
      debugPtr->line = 0;
      debugPtr->stack[0] = 0;
   }

   nQVBRALS100_tStatus* nQVBRALS100_tStatus_create(void)
   {
      // Only serves the allocation call. Its code is dropped, so the caller learns of a failure
      // from the null result alone.
      nQVBRALS100_tStatus localStatus;
      nQVBRALS100_tStatus_initialize(&localStatus);
      nQVBRALS100_tStatus* statusPtr = static_cast<nQVBRALS100_tStatus*>(
          nQVBRAL200_allocateMemory(sizeof(nQVBRALS100_tStatus), &localStatus));
      if (statusPtr != nullptr)
      {
         nQVBRALS100_tStatus_initialize(statusPtr);
      }
      return statusPtr;
   }

}  // extern "C"

// The usual precedence applies: a result that translates to 0 changes nothing, and an earlier
// negative code is kept.
void nQVBRAL200_setTranslatedOXMStatus(int32_t oxmCode, nQVBRALS100_tStatus* statusPtr,
                                       const char* fileName, uint64_t lineNumber)
{
   nQVBRALS100_tStatus_setCode(statusPtr, nQVBRAL200_translateOXMCode(oxmCode),
                               QVSDBG_COMPONENT_NAME, fileName, lineNumber);
}
