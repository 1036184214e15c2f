// A device property registered with the kernel layer. Property lists are null-terminated
// arrays of property pointers; null stands for an empty list.
#pragma once

#include <stdint.h>

#include <qvoxm/driver.h>

namespace nQVBRAL000
{

// Type codes, and what registration hands to the kernel layer for each:
//   50, 51    the address of the value word, 4 bytes
//   85        the text the value word points to, its length + 1 (1 for null or "")
//   100, 101  the address of the value word, 8 bytes
//   187       the pointer held in valueExtra, the value word taken as a signed 32-bit size
enum tPropertyType
{
   kPropertyTypeInt32 = 50,
   kPropertyTypeUInt32 = 51,
   kPropertyTypeText = 85,
   kPropertyTypeInt64 = 100,
   kPropertyTypeUInt64 = 101,
   kPropertyTypeSizedBuffer = 187,
};

// Registration scopes.
enum tPropertyScope
{
   kPropertyScopeDevice = 0,     // the device's own properties, under the kernel device handle
   kPropertyScopePCI = 1,        // the PCI properties, under the kernel device handle
   kPropertyScopeInterface = 2,  // an interface's properties, under the interface's handle
};

struct tProperty
{
   const char* name;
   uint64_t type;                  // tPropertyType
   nQVOXM_tPropertyHandle handle;  // kernel registration handle, null while not registered
   uint64_t value;                 // value word (for type 85: the text pointer; for 187: the size)
   uint64_t valueExtra;            // type 187 only: the buffer pointer
};

}  // namespace nQVBRAL000
