// The status record passed by reference as the last argument of nearly every operation.
//
// Two faces over one layout: the plain record nQVBRALS100_tStatus with free functions, and
// the class nQVBRALS100::tStatus whose members do the same. The record is created in the
// release form (structSize 16: size and code). A debug form (structSize 216) also carries
// the component, file, line and stack words of the site that set the code; every routine
// checks structSize before it touches those fields.
//
// Precedence of setCode: the first error wins, an error replaces a warning, the first
// warning is kept against later warnings, success never overwrites anything.
//
// Convention: a callee whose incoming record is fatal (code < 0) returns at once with its
// neutral result. Failures are set with QV_SET_STATUS(status, code), which adds the
// component "qv5917_driver", __FILE__ and __LINE__.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include <qvbral/quarks/status/statusCodes.h>
#include <qvsdbg/qvsdbg.h>

// Release form.
struct nQVBRALS100_tStatus
{
   uint64_t structSize;
   int64_t code;
};

// Debug form (only ever received from code built for it).
struct nQVBRALS100_tStatusDebug
{
   uint64_t structSize;
   int64_t code;
   char component[10];
   char file[101];
   uint64_t line;
   uint64_t stack[10];
};

static_assert(sizeof(nQVBRALS100_tStatus) == 16, "release-form status record is 16 bytes");
static_assert(sizeof(nQVBRALS100_tStatusDebug) == 216, "debug-form status record is 216 bytes");

extern "C"
{
   extern const uint32_t nQVBRALS100_tStatus_kReleaseSize1;  // 16
   extern const uint32_t nQVBRALS100_tStatus_kDebugSize1;    // 216

   // Sets the code by the precedence rule; in a debug-form record also the location.
   // Returns true when the code was stored.
   bool nQVBRALS100_tStatus_setCode(nQVBRALS100_tStatus* statusPtr, int64_t code,
                                    const char* componentName, const char* fileName,
                                    uint64_t lineNumber);

   // Sets the source's code and location into the record by the same rule, and its stack words
   // when both are debug-form and the code was stored.
   void nQVBRALS100_tStatus_merge(nQVBRALS100_tStatus* statusPtr,
                                  const nQVBRALS100_tStatus* statusToAssignPtr);

   // Writes the record as text into buffer (bounded by size). Returns the count written, or -1
   // when the text did not fit.
   int32_t nQVBRALS100_tStatus_dump(const nQVBRALS100_tStatus* statusPtr, char* buffer,
                                    size_t size);

   // Empties component and file and zeroes line and the first stack word of a debug-form record
   // (used by clear; kept out of line so release-form callers never see the debug layout).
   void nQVBRALS100_tStatus_clearLocation(nQVBRALS100_tStatus* statusPtr);

   // Allocates a release-form record {16, 0} on the kernel heap (release it with
   // nQVOXM100_free); null when the heap is exhausted.
   nQVBRALS100_tStatus* nQVBRALS100_tStatus_create(void);

}  // extern "C"

inline void nQVBRALS100_tStatus_initialize(nQVBRALS100_tStatus* statusPtr)
{
   QVSDBG_ASSERT(statusPtr != 0);
   statusPtr->structSize = nQVBRALS100_tStatus_kReleaseSize1;
   statusPtr->code = 0;
}

inline nQVBRALS100_tStatus* nQVBRALS100_tStatus_clear(nQVBRALS100_tStatus* statusPtr)
{
   QVSDBG_ASSERT(statusPtr != 0);
   statusPtr->code = 0;
   if (statusPtr->structSize == nQVBRALS100_tStatus_kDebugSize1)
   {
      nQVBRALS100_tStatus_clearLocation(statusPtr);
   }
   return statusPtr;
}

inline int64_t nQVBRALS100_tStatus_getCode(const nQVBRALS100_tStatus* statusPtr)
{
   QVSDBG_ASSERT(statusPtr != 0);
   return statusPtr->code;
}

inline bool nQVBRALS100_tStatus_isNotFatal(const nQVBRALS100_tStatus* statusPtr)
{
   QVSDBG_ASSERT(statusPtr != 0);
   return statusPtr->code >= 0;
}

// Kernel-layer code -> platform code. Codes without an entry become kStatusKernelFailure.
inline int64_t nQVBRAL200_translateOXMCode(int32_t oxmCode)
{
   switch (oxmCode)
   {
      case nQVBRALS100::kOXMStatusSuccess:
         return nQVBRALS100::kStatusSuccess;
      case nQVBRALS100::kOXMStatusMemoryFull:
         return nQVBRALS100::kStatusMemoryFull;
      case nQVBRALS100::kOXMStatusPageListFailed:
         return nQVBRALS100::kStatusPageListFailed;
      case nQVBRALS100::kOXMStatusNotSupported:
         return nQVBRALS100::kStatusNotSupported;
      case nQVBRALS100::kOXMStatusUnexpectedValue:
         return nQVBRALS100::kStatusUnexpectedValue;
      case nQVBRALS100::kOXMStatusInvalidParameter:
         return nQVBRALS100::kStatusInvalidParameter;
      case nQVBRALS100::kOXMStatusBadAddress:
         return nQVBRALS100::kStatusOutOfWindow;
      case nQVBRALS100::kOXMStatusTimeoutIn:
         return nQVBRALS100::kStatusTimeout;
      case nQVBRALS100::kOXMStatusKernelFailure:
         return nQVBRALS100::kStatusKernelFailure;
      case nQVBRALS100::kOXMStatusSetupLevelReached:
         return nQVBRALS100::kStatusSetupLevelReached;
      case nQVBRALS100::kOXMStatusGeneric:
         return nQVBRALS100::kStatusGeneric;
      case nQVBRALS100::kOXMStatusZeroOffset:
         return nQVBRALS100::kStatusZeroCapabilityOffset;
      case nQVBRALS100::kOXMStatusBufferTooSmall:
         return nQVBRALS100::kStatusBufferTooSmall;
      case nQVBRALS100::kOXMStatusNoResources:
         return nQVBRALS100::kStatusNoRoutingResources;
      case nQVBRALS100::kOXMStatusCode51405:
         return nQVBRALS100::kStatusCode52023;
      case nQVBRALS100::kOXMStatusCode51401:
         return nQVBRALS100::kStatusCode52024;
      case nQVBRALS100::kOXMStatusCode51106:
         return nQVBRALS100::kStatusCode52031;
      default:
         return nQVBRALS100::kStatusKernelFailure;
   }
}

// Platform code -> kernel-layer code, applied to the final status of every callback that
// returns to the kernel layer. Codes without an entry (warnings included) become
// kOXMStatusUnknown. The two tables are not inverse for time-outs: kOXMStatusTimeoutIn comes in
// as kStatusTimeout, which leaves as kOXMStatusTimeoutOut.
inline int32_t nQVBRAL200_translateStatusToOXM(int64_t code)
{
   switch (code)
   {
      case nQVBRALS100::kStatusSuccess:
         return nQVBRALS100::kOXMStatusSuccess;
      case nQVBRALS100::kStatusMemoryFull:
         return nQVBRALS100::kOXMStatusMemoryFull;
      case nQVBRALS100::kStatusPageListFailed:
         return nQVBRALS100::kOXMStatusPageListFailed;
      case nQVBRALS100::kStatusNotSupported:
         return nQVBRALS100::kOXMStatusNotSupported;
      case nQVBRALS100::kStatusUnexpectedValue:
         return nQVBRALS100::kOXMStatusUnexpectedValue;
      case nQVBRALS100::kStatusInvalidParameter:
         return nQVBRALS100::kOXMStatusInvalidParameter;
      case nQVBRALS100::kStatusOutOfWindow:
         return nQVBRALS100::kOXMStatusBadAddress;
      case nQVBRALS100::kStatusTimeout:
         return nQVBRALS100::kOXMStatusTimeoutOut;
      case nQVBRALS100::kStatusKernelFailure:
         return nQVBRALS100::kOXMStatusKernelFailure;
      case nQVBRALS100::kStatusSetupLevelReached:
         return nQVBRALS100::kOXMStatusSetupLevelReached;
      case nQVBRALS100::kStatusGeneric:
         return nQVBRALS100::kOXMStatusGeneric;
      case nQVBRALS100::kStatusZeroCapabilityOffset:
         return nQVBRALS100::kOXMStatusZeroOffset;
      case nQVBRALS100::kStatusBufferTooSmall:
         return nQVBRALS100::kOXMStatusBufferTooSmall;
      case nQVBRALS100::kStatusNoRoutingResources:
         return nQVBRALS100::kOXMStatusNoResources;
      case nQVBRALS100::kStatusCode52023:
         return nQVBRALS100::kOXMStatusCode51405;
      case nQVBRALS100::kStatusCode52024:
         return nQVBRALS100::kOXMStatusCode51401;
      case nQVBRALS100::kStatusCode52031:
         return nQVBRALS100::kOXMStatusCode51106;
      default:
         return nQVBRALS100::kOXMStatusUnknown;
   }
}

// Stores the translation of a kernel-layer code into the record (out of line).
void nQVBRAL200_setTranslatedOXMStatus(int32_t oxmCode, nQVBRALS100_tStatus* statusPtr,
                                       const char* fileName, uint64_t lineNumber);

// Translates a kernel-layer code and sets it (component "qv5917_driver", the caller's file
// and line) through setCode: a translated 0 changes nothing, an earlier error is kept.
inline void nQVBRAL200_translateOXMStatus(int32_t oxmCode, nQVBRALS100_tStatus* statusPtr,
                                          const char* fileName, uint64_t lineNumber)
{
   // Success stores nothing, so it costs no call; a failure is translated out of line.
   if (oxmCode != nQVBRALS100::kOXMStatusSuccess)
   {
      nQVBRAL200_setTranslatedOXMStatus(oxmCode, statusPtr, fileName, lineNumber);
   }
}

namespace nQVBRALS100
{

class tStatus : public nQVBRALS100_tStatus
{
public:
   static constexpr int64_t kBufferTooSmall = kStatusBufferTooSmall;

   tStatus() { nQVBRALS100_tStatus_initialize(this); }

   bool setCode(int64_t code, const char* componentName, const char* fileName, uint64_t lineNumber)
   {
      return nQVBRALS100_tStatus_setCode(this, code, componentName, fileName, lineNumber);
   }
   void merge(const nQVBRALS100_tStatus& statusToAssign)
   {
      nQVBRALS100_tStatus_merge(this, &statusToAssign);
   }
   void initialize() { nQVBRALS100_tStatus_initialize(this); }
   tStatus& clear()
   {
      nQVBRALS100_tStatus_clear(this);
      return *this;
   }
   [[nodiscard]] int64_t getCode() const { return nQVBRALS100_tStatus_getCode(this); }
   [[nodiscard]] bool isSuccess() const { return getCode() == 0; }
   [[nodiscard]] bool isFatal() const { return getCode() < 0; }
   [[nodiscard]] bool isNotFatal() const { return nQVBRALS100_tStatus_isNotFatal(this); }
   int32_t dump(char* buffer, size_t size) const
   {
      return nQVBRALS100_tStatus_dump(this, buffer, size);
   }
};

static_assert(sizeof(tStatus) == 16, "tStatus has the release-form layout");

}  // namespace nQVBRALS100

// Sets code in a tStatus with this driver's component, the file and the line of the site.
// Evaluates to true when the code was stored.
#define QV_SET_STATUS(status, code) \
   ((status).setCode((code), QVSDBG_COMPONENT_NAME, __FILE__, __LINE__))

// Translates a kernel-layer code into the platform code and sets it into a tStatus with
// this driver's component, the file and the line of the site.
#define QV_SET_OXM_STATUS(status, oxmCode) \
   nQVBRAL200_translateOXMStatus((oxmCode), &(status), __FILE__, __LINE__)

// ------------------------------------------------------------------ status toolkit
//
// Early returns on a fatal record. Use these instead of writing the test by hand:
//
//    QV_RETURN_IF_FATAL(status);                 // in a function returning void
//    QV_RETURN_VALUE_IF_FATAL(status, NULL);     // in a function returning a value
#define QV_RETURN_IF_FATAL(status) \
   do                              \
   {                               \
      if ((status).isFatal())      \
      {                            \
         return;                   \
      }                            \
   } while (0)

#define QV_RETURN_VALUE_IF_FATAL(status, value) \
   do                                           \
   {                                            \
      if ((status).isFatal())                   \
      {                                         \
         return (value);                        \
      }                                         \
   } while (0)

namespace nQVBRALS100
{

// A fresh status of its own that merges into the caller's record when it goes out of scope
// (or earlier, through mergeNow). For work that must run whatever the caller's record holds,
// cleanup and teardown above all, and whose failure still reaches the caller by the usual
// precedence: the caller's first error is kept.
//
//    nQVBRALS100::tLocalStatus local(status);
//    first.undo(local);
//    second.undo(local);    // runs even when first failed; local keeps the first error
//    // merged into status here
class tLocalStatus : public tStatus
{
public:
   explicit tLocalStatus(tStatus& outer) : _outer(&outer) {}
   ~tLocalStatus() { mergeNow(); }

   // Merges now and detaches: the destructor merges nothing more.
   void mergeNow()
   {
      if (_outer != 0)
      {
         _outer->merge(*this);
         _outer = 0;
      }
   }

   tLocalStatus(const tLocalStatus&) = delete;
   tLocalStatus& operator=(const tLocalStatus&) = delete;

private:
   tStatus* _outer;
};

}  // namespace nQVBRALS100
