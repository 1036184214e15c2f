// Registration: versions, version check and the per-registration mutex.

#include <qvRegiTools/Registration.h>

#include <string.h>

#include <qvRegiTools/statusCodes.h>

namespace qvregitools
{

Registration::Registration(const char* versionText, const char* oldestCompatibleVersionText,
                           nQVBRALS100::tStatus& status)
    : _status(),
      _supportsVersioning(versionText != nullptr && versionText[0] != '\0'),
      _version(versionText, status),
      _oldestCompatibleVersion(oldestCompatibleVersionText, status),
      _mutexInUse(&_mutex)
{
   keepVersionText(versionText);
   _mutex.create(status);
}

// The shared mutex is held by address only, so it must outlive this registration; the destructor
// destroys just the object's own _mutex.
Registration::Registration(const char* versionText, const char* oldestCompatibleVersionText,
                           nQVBRAL000::tMutex& sharedMutex, nQVBRALS100::tStatus& status)
    : _status(),
      _supportsVersioning(versionText != nullptr && versionText[0] != '\0'),
      _version(versionText, status),
      _oldestCompatibleVersion(oldestCompatibleVersionText, status),
      _mutex(),  // cleared and never created: destroying it does nothing
      _mutexInUse(&sharedMutex)
{
   keepVersionText(versionText);
}

void Registration::keepVersionText(const char* versionText)
{
   _versionText[0] = '\0';
   if (!_supportsVersioning)
   {
      return;
   }
   // The terminator must fit too, so the longest text kept has kTextSize - 1 characters.
   for (uint32_t i = 0; i < Version::kTextSize; ++i)
   {
      _versionText[i] = versionText[i];
      if (versionText[i] == '\0')
      {
         return;
      }
   }
   // The array is now full without a terminator, and strcmp in isRegisteredVersionText would run
   // past its end.
   _versionText[0] = '\0';  // too long to keep: always parsed
}

bool Registration::isRegisteredVersionText(const char* text, Version& version) const
{
   // An empty kept text means unversioned or too long; without this test an empty request would
   // compare equal and be handed _version.
   if (_versionText[0] == '\0')
   {
      return false;
   }
   if (strcmp(_versionText, text) != 0)
   {
      return false;
   }
   // Written only on a match, so after false the caller's version is unchanged.
   version = _version;
   return true;
}

Registration::~Registration()
{
   _mutex.destroy();
}

void Registration::checkVersion(Version requested, nQVBRALS100::tStatus& status) const
{
   QV_RETURN_IF_FATAL(status);
   // A null version stands for a request without one, which only a registration without versioning
   // accepts; rebuildNameIndex passes Version() for those.
   if (requested.isNull())
   {
      if (_supportsVersioning)
      {
         QV_SET_STATUS(status, kStatusVersionRequired);
      }
      return;
   }
   if (!_supportsVersioning)
   {
      QV_SET_STATUS(status, kStatusVersioningNotSupported);
      return;
   }
   // Both ends of the range are accepted: with oldest compatible 2 and own version 5, requests 2
   // to 5 pass, 1 is too old and 6 is newer.
   if (requested < _oldestCompatibleVersion)
   {
      QV_SET_STATUS(status, kStatusVersionTooOld);
      return;
   }
   if (requested > _version)
   {
      QV_SET_STATUS(status, kStatusVersionNewer);
   }
}

}  // namespace qvregitools
