// Translation between private hardware error IDs and the public status codes user mode
// receives.
//
// The map is one engine over constant tables that the error-table generator emits
// (tools/errortablegen): the pairs sorted by private ID, and one pair per public code sorted
// by code. Several private IDs may share a public code; the code then maps back to the first
// of them in the table's order. A generated map derives from this class and adds only its
// constructor. Nothing is allocated and nothing changes after construction, so look-ups need
// no lock.
#pragma once

#include <stdint.h>

namespace tavik_shared
{

struct ErrorMapEntry
{
   uint16_t privateId;
   int32_t publicCode;
};

struct ErrorMapDescription
{
   const ErrorMapEntry* byPrivateId;   // ascending private ID, one entry per ID
   const ErrorMapEntry* byPublicCode;  // ascending public code, one entry per code
   uint16_t privateIdCount;
   uint16_t publicCodeCount;
};

class ErrorMap
{
public:
   virtual ~ErrorMap() {}

   virtual bool hasPublic(int32_t publicCode) const;
   virtual bool hasPrivate(uint16_t privateId) const;
   // The code of a private ID; the ID must be present (test hasPrivate first): a missing ID
   // is an assertion failure.
   virtual int32_t privateToPublic(uint16_t privateId) const;
   // The first private ID of a public code; the code must be present (test hasPublic first).
   virtual uint16_t publicToPrivate(int32_t publicCode) const;

   uint16_t getPrivateIdCount() const { return _description.privateIdCount; }
   uint16_t getPublicCodeCount() const { return _description.publicCodeCount; }

protected:
   explicit ErrorMap(const ErrorMapDescription& description) : _description(description) {}

private:
   const ErrorMapEntry* findPrivate(uint16_t privateId) const;
   const ErrorMapEntry* findPublic(int32_t publicCode) const;

   const ErrorMapDescription& _description;

   ErrorMap(const ErrorMap&) = delete;
   ErrorMap& operator=(const ErrorMap&) = delete;
};

}  // namespace tavik_shared
