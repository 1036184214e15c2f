// A registration: what a name-keyed dispatcher keeps about one registered object - its
// version, its oldest compatible version, whether it supports versioning at all, and the
// recursive mutex that callers hold around every use of the object. That mutex is the
// registration's own, or a lock of the object's owner that the registration borrows, so that
// every use by name is serialised with the owner's other users of the object (an accessor
// that drives the same hardware, for instance).
//
// RegistrationWrapper<T> adds the object (not owned: whoever registers it keeps it alive
// until it is removed). The version texts come from RegistrationTraits<T>: by default the
// object's getVersion() and getOldestCompatibleVersion() when T has them, else "" (an
// interface without versions; its registrations do not support versioning).
#pragma once

#include <stdint.h>

#include <qvRegiTools/Version.h>
#include <qvbral/quarks/status/status.h>
#include <qvbral/quarks/synchronization/synchronization.h>

namespace qvregitools
{

class Registration
{
public:
   // Parses both texts (a null or empty text gives the null version; a malformed one sets
   // its code) and creates the mutex (kStatusMemoryFull when that fails). The registration supports
   // versioning exactly when versionText is not empty. Check the status before use.
   Registration(const char* versionText, const char* oldestCompatibleVersionText,
                nQVBRALS100::tStatus& status);
   // The same with a borrowed mutex (created by its owner, who keeps it alive and destroys
   // it after the registration is gone); no mutex of its own is created.
   Registration(const char* versionText, const char* oldestCompatibleVersionText,
                nQVBRAL000::tMutex& sharedMutex, nQVBRALS100::tStatus& status);
   virtual ~Registration();

   virtual bool getSupportsVersioning() const { return _supportsVersioning; }
   virtual Version getVersion() const { return _version; }
   virtual Version getOldestCompatibleVersion() const { return _oldestCompatibleVersion; }
   // Judges a requested version (the null version: none requested):
   //   none requested:   success without versioning, kStatusVersionRequired with it
   //   some requested:   kStatusVersioningNotSupported without versioning; with it
   //                     kStatusVersionTooOld below the oldest compatible version, warning
   //                     kStatusVersionNewer above the version, else success
   virtual void checkVersion(Version requested, nQVBRALS100::tStatus& status) const;
   // True, with version set to the registered version, when text is the very text the
   // registration was made with (so it needs no parsing); false, version unchanged, otherwise
   // and always for a registration without versioning.
   bool isRegisteredVersionText(const char* text, Version& version) const;
   // The version text as registered; "" without versioning or when it was too long to keep.
   const char* getRegisteredVersionText() const { return _versionText; }

   nQVBRAL000::tMutex& getMutex() { return *_mutexInUse; }

private:
   Registration(const Registration&) = delete;
   Registration& operator=(const Registration&) = delete;

   nQVBRALS100::tStatus _status;
   bool _supportsVersioning;
   Version _version;
   Version _oldestCompatibleVersion;
   nQVBRAL000::tMutex _mutex;
   nQVBRAL000::tMutex* _mutexInUse;  // &_mutex, or the borrowed one
   // The version text as registered; empty without versioning or when it does not fit.
   char _versionText[Version::kTextSize];

   void keepVersionText(const char* versionText);
};

// Version texts of a registered interface. An interface whose versions are named differently
// gets its own RegistrationTraits.
template <typename T>
struct RegistrationTraits
{
   static const char* getVersion(const T& object)
   {
      if constexpr (requires { object.getVersion(); })
      {
         return object.getVersion();
      }
      else
      {
         return "";
      }
   }
   static const char* getOldestCompatibleVersion(const T& object)
   {
      if constexpr (requires { object.getOldestCompatibleVersion(); })
      {
         return object.getOldestCompatibleVersion();
      }
      else
      {
         return "";
      }
   }
};

template <typename T>
class RegistrationWrapper : public Registration
{
public:
   typedef T ObjectType;

   RegistrationWrapper(T& object, nQVBRALS100::tStatus& status)
       : Registration(RegistrationTraits<T>::getVersion(object),
                      RegistrationTraits<T>::getOldestCompatibleVersion(object), status),
         _object(&object)
   {
   }
   RegistrationWrapper(T& object, nQVBRAL000::tMutex& sharedMutex, nQVBRALS100::tStatus& status)
       : Registration(RegistrationTraits<T>::getVersion(object),
                      RegistrationTraits<T>::getOldestCompatibleVersion(object), sharedMutex,
                      status),
         _object(&object)
   {
   }
   ~RegistrationWrapper() override {}

   T* getObject() const { return _object; }

private:
   T* _object;
};

}  // namespace qvregitools
