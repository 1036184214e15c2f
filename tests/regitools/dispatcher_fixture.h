// What the tests of the name-keyed dispatchers share: objects with and without versions, their
// dispatchers, and the plain lookup by name with its expected code.
#pragma once

#include <qvRegiTools/Dispatcher.h>

#include <gtest/gtest.h>

#include <string>

#include "qvtest.h"

namespace regitools_test
{

using nQVBRALS100::tStatus;

// An interface with versions (like register maps and storage maps).
struct Versioned
{
   std::string version;
   std::string oldest;
   int id = 0;
   const char* getVersion() const { return version.c_str(); }
   const char* getOldestCompatibleVersion() const { return oldest.c_str(); }
};

// An interface without versions (like device windows).
struct Plain
{
   int id = 0;
};

using VersionedDispatcher = qvregitools::Dispatcher<Versioned>;
using PlainDispatcher = qvregitools::Dispatcher<Plain>;

nQVBRAL000::tMutex* const kUntouchedMutex = reinterpret_cast<nQVBRAL000::tMutex*>(0x1);

class DispatcherTest : public qvtest::KernelHeapTest
{
};

template <typename D>
std::string listOf(const D& dispatcher)
{
   qvhtl::BasicString<char> list;
   tStatus status;
   dispatcher.getRegistrationList(list, status);
   EXPECT_EQ(status.getCode(), 0);
   return std::string(list.begin() == nullptr ? "" : list.begin(), list.length());
}

template <typename T, typename D>
T* lookUp(D& dispatcher, const char* name, int64_t expectedCode,
          nQVBRAL000::tMutex** mutex = nullptr)
{
   tStatus status;
   T* object = reinterpret_cast<T*>(0x2);
   dispatcher.getRegistration(name, &object, status, mutex);
   EXPECT_EQ(status.getCode(), expectedCode) << (name != nullptr ? name : "(null)");
   return object;
}

}  // namespace regitools_test
