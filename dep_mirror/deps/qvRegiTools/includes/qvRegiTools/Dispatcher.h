// Name-keyed dispatchers: registries of objects of one interface type under text names.
//
// Entries {name copy, wrapper} are kept in insertion order; they are neither sorted nor
// keyed, and one name may be registered more than once: lookups and removals find the
// first entry of a name (byte-wise, case-sensitive comparison).
//
// A looked-up name may carry a version suffix: the text after the first "_Ver" is the
// requested version (Version's text forms; "" asks for no version) and the text before it
// the registration name. The lookup judges the requested version with the registration's
// checkVersion and hands out the object together with the registration's recursive mutex.
// The texts most lookups carry (a name alone, or with the very version text it was registered
// with) are answered from a hashed index of the list (NameIndex.h), which changes no answer.
// The lookups never take that mutex: the caller holds it around each use of the object
// (Dispatcher's withRegistration does so for the entry points of the board's dispatchers).
//
// A dispatcher has no lock. Its list may change only while no lookup can run (entries are
// added and removed while the board is set up or torn down); concurrent lookups only read.
//
//   DispatcherBase<W>        the list of {name, W*}; wrappers owned by the dispatcher
//   WrapperDispatcher<T>     adds objects of T (building their wrappers) and deletes
//                            wrappers on removal and destruction
//   Dispatcher<T>            adds the lookup by a name held in a caller's user buffer, and
//                            for derived dispatchers the lookup-and-run of one operation
//
// Every operation that takes a status returns at once, changing nothing, when the status
// already holds an error - except the status form of remove of WrapperDispatcher, which
// removes whatever the status holds, and getRegistrationList, which empties the string first.
#pragma once

#include <stddef.h>
#include <stdint.h>
#include <string.h>

#include <qvRegiTools/DispatcherArgument.h>
#include <qvRegiTools/NameIndex.h>
#include <qvRegiTools/Registration.h>
#include <qvRegiTools/Version.h>
#include <qvRegiTools/statusCodes.h>
#include <qvbral/protons/driver/tEventDescriptor.h>
#include <qvbral/protons/memory/memory.h>
#include <qvbral/protons/memory/tUserBuffer.h>
#include <qvbral/quarks/status/status.h>
#include <qvbral/quarks/synchronization/synchronization.h>
#include <qvhtl/BasicString.h>
#include <qvhtl/Pair.h>
#include <qvhtl/Vector.h>
#include <qvoxm/heap.h>
#include <qvsdbg/qvsdbg.h>

namespace qvregitools
{

namespace internal
{

inline uint64_t nameLength(const char* name)
{
   return strlen(name);
}

}  // namespace internal

// ---------------------------------------------------------------------------------------
// DispatcherBase
// ---------------------------------------------------------------------------------------

template <typename W>
class DispatcherBase
{
public:
   typedef W WrapperType;
   typedef qvhtl::BasicString<char> NameType;
   typedef qvhtl::Pair_sct_pod<NameType, W*, nQVBRALS100::tStatus> Entry;
   typedef qvhtl::Vector_sct<Entry> EntryList;

   DispatcherBase() {}
   // Frees the name copies and the list; wrappers still registered are not deleted here.
   virtual ~DispatcherBase() {}

   // Appends {copy of name, &registration} behind every existing entry (kStatusNullPointer for a
   // null name, kStatusMemoryFull when the copy or the list cannot grow; the list is then
   // unchanged). On success the dispatcher owns the wrapper.
   virtual void add(const char* name, W& registration, nQVBRALS100::tStatus& status)
   {
      QV_RETURN_IF_FATAL(status);
      if (name == nullptr)
      {
         QV_SET_STATUS(status, kStatusNullPointer);
         return;
      }
      NameType nameCopy(name, status);
      reserveNameIndex(_index, _entries, name, registration, status);
      const uint64_t position = _entries.size();
      _entries.insert_(position, 1, status);
      if (status.isFatal())
      {
         rebuildNameIndex(_index, _entries);  // a reservation that moved the table emptied it
         return;
      }
      _entries[position].first.swap(nameCopy);
      _entries[position].second = &registration;
      rebuildNameIndex(_index, _entries);
   }

   // Removes the first entry of the name and deletes its wrapper: kStatusNullPointer for a null
   // name, kStatusNotRegistered when the name is not registered.
   virtual void remove(const char* name, nQVBRALS100::tStatus& status)
   {
      QV_RETURN_IF_FATAL(status);
      if (name == nullptr)
      {
         QV_SET_STATUS(status, kStatusNullPointer);
         return;
      }
      W* const registration = DispatcherBase::remove(name);
      if (registration == nullptr)
      {
         QV_SET_STATUS(status, kStatusNotRegistered);
         return;
      }
      delete registration;
   }

   // Removes the first entry of the name and hands its wrapper back (null, and nothing
   // removed, for a null or unregistered name). The later entries keep their order.
   virtual W* remove(const char* name)
   {
      if (name == nullptr)
      {
         return nullptr;
      }
      typename EntryList::iterator entry = findEntry(name);
      if (entry == _entries.end())
      {
         return nullptr;
      }
      W* const registration = entry->second;
      _entries.erase(entry);
      rebuildNameIndex(_index, _entries);
      return registration;
   }

   // Lookup of a name with an optional version suffix. On success (or the warning
   // kStatusVersionNewer) writes the wrapper and, when mutex is not null, the wrapper's mutex; on
   // failure writes neither. Codes: kStatusNullPointer null name, kStatusNotRegistered not
   // registered, the version-text codes, and those of checkVersion.
   virtual void getRegistration(const char* name, W** registration, nQVBRALS100::tStatus& status,
                                nQVBRAL000::tMutex** mutex)
   {
      QV_RETURN_IF_FATAL(status);
      if (name == nullptr)
      {
         QV_SET_STATUS(status, kStatusNullPointer);
         return;
      }
      // The name is read in place: the registration name is its text before the marker.
      const uint64_t fullLength = internal::nameLength(name);
      W* const indexed = static_cast<W*>(_index.find(name, fullLength));
      if (indexed != nullptr)
      {
         QVSDBG_ASSERT(registration != nullptr);
         *registration = indexed;
         if (mutex != nullptr)
         {
            *mutex = &indexed->getMutex();
         }
         return;
      }
      const int64_t marker = internal::findVersionMarker(name, fullLength);
      const uint64_t registrationLength = marker >= 0 ? static_cast<uint64_t>(marker) : fullLength;
      const typename EntryList::iterator entry = findEntry(name, registrationLength);
      Version requested;
      if (marker >= 0)
      {
         // The text the registration was made with stands for its version; any other text is
         // parsed (and a malformed one fails before an unknown name does).
         const char* const versionText = name + marker + 4;
         if (entry == _entries.end() ||
             !entry->second->isRegisteredVersionText(versionText, requested))
         {
            requested = Version(versionText, status);
            QV_RETURN_IF_FATAL(status);
         }
      }
      if (entry == _entries.end())
      {
         QV_SET_STATUS(status, kStatusNotRegistered);
         return;
      }
      entry->second->checkVersion(requested, status);
      QV_RETURN_IF_FATAL(status);
      QVSDBG_ASSERT(registration != nullptr);
      *registration = entry->second;
      if (mutex != nullptr)
      {
         *mutex = &entry->second->getMutex();
      }
   }

   virtual uint64_t getNumberOfRegistrations() const { return _entries.size(); }

   // Writes entry i into the 64-byte slot at buffer + 64 * i: its characters up to and
   // including the terminator, at most 64 bytes (a name of 64 characters or more fills the
   // slot without a terminator). Bytes after the terminator are not written. The caller
   // supplies 64 bytes per registration; a null buffer gives kStatusNullPointer.
   virtual void getRegistrationNames(char* buffer, nQVBRALS100::tStatus& status) const
   {
      QV_RETURN_IF_FATAL(status);
      if (buffer == nullptr)
      {
         QV_SET_STATUS(status, kStatusNullPointer);
         return;
      }
      for (uint64_t i = 0; i < _entries.size(); ++i)
      {
         char* const slot = buffer + kNameSlotSize * i;
         const NameType& name = _entries[i].first;
         for (uint64_t k = 0; k < kNameSlotSize; ++k)
         {
            const char c = k < name.length() ? name.begin()[k] : '\0';
            slot[k] = c;
            if (c == '\0')
            {
               break;
            }
         }
      }
   }

   // Bytes of the tab-separated list of all names, terminator included.
   virtual uint64_t getSizeOfRegistrationList() const
   {
      uint64_t size = 1;
      for (uint64_t i = 0; i < _entries.size(); ++i)
      {
         if (size != 1)
         {
            size += 1;
         }
         size += _entries[i].first.length();
      }
      return size;
   }

   // Replaces the string's contents with the names in list order, separated by tabs.
   virtual void getRegistrationList(NameType& list, nQVBRALS100::tStatus& status) const
   {
      list.erase(0, NameType::npos);
      QV_RETURN_IF_FATAL(status);
      const char separator[2] = {kListSeparator, '\0'};
      for (uint64_t i = 0; i < _entries.size() && status.isNotFatal(); ++i)
      {
         if (list.length() != 0)
         {
            list.append(separator, status);
         }
         const NameType& name = _entries[i].first;
         list.append(name.begin(), name.begin() + name.length(), status);
      }
   }

protected:
   // The first entry whose name equals the given text, or the end of the list.
   [[nodiscard]] typename EntryList::iterator findEntry(const char* name)
   {
      return findEntry(name, internal::nameLength(name));
   }

   [[nodiscard]] typename EntryList::iterator findEntry(const char* name, uint64_t length)
   {
      for (typename EntryList::iterator entry = _entries.begin(); entry != _entries.end(); ++entry)
      {
         // A name of another length is passed over without reading its characters.
         if (entry->first.equals(name, length))
         {
            return entry;
         }
      }
      return _entries.end();
   }

   EntryList _entries;
   // The exact texts of the common lookups; rebuilt whenever _entries changes.
   NameIndex _index;

private:
   DispatcherBase(const DispatcherBase&) = delete;
   DispatcherBase& operator=(const DispatcherBase&) = delete;
};

// ---------------------------------------------------------------------------------------
// WrapperDispatcher
// ---------------------------------------------------------------------------------------

template <typename T>
class WrapperDispatcher : public DispatcherBase<RegistrationWrapper<T>>
{
   typedef DispatcherBase<RegistrationWrapper<T>> Base;

public:
   typedef T ObjectType;
   typedef RegistrationWrapper<T> WrapperType;

   WrapperDispatcher() {}

   // Deletes every wrapper still registered (never the objects); the base frees the rest.
   ~WrapperDispatcher() override
   {
      this->_index.clear();
      while (this->_entries.size() != 0)
      {
         WrapperType* const registration = this->_entries[0].second;
         this->_entries.erase(this->_entries.begin());
         delete registration;
      }
   }

   using Base::add;
   using Base::getRegistration;
   using Base::remove;

   // Removes the first entry of the name and deletes its wrapper, whatever the status already
   // holds: kStatusNullPointer for a null name, kStatusNotRegistered when it is not registered.
   void remove(const char* name, nQVBRALS100::tStatus& status) override
   {
      if (name == nullptr)
      {
         QV_SET_STATUS(status, kStatusNullPointer);
         return;
      }
      WrapperType* const registration = Base::remove(name);
      if (registration == nullptr)
      {
         QV_SET_STATUS(status, kStatusNotRegistered);
         return;
      }
      delete registration;
   }

   // As the status form with a status of its own, whose result is dropped; a null or
   // unregistered name does nothing. The wrapper is deleted, so nothing is handed back.
   WrapperType* remove(const char* name) override
   {
      nQVBRALS100::tStatus local;
      remove(name, local);
      return nullptr;
   }

   // Builds a wrapper for the object (its versions read once, now) and appends it under the name.
   // On failure (kStatusMemoryFull, kStatusNullPointer or a version-text code) the wrapper is
   // deleted and the list is unchanged. The object stays owned by the caller, who keeps it alive
   // until it is removed.
   virtual void add(const char* name, T& object, nQVBRALS100::tStatus& status)
   {
      QV_RETURN_IF_FATAL(status);
      adopt(name, new (status, false) WrapperType(object, status), status);
   }

   // The same with a borrowed registration mutex: every use of the object by name holds
   // sharedMutex, a lock of the object's owner (kept alive by it until the name is removed).
   void add(const char* name, T& object, nQVBRAL000::tMutex& sharedMutex,
            nQVBRALS100::tStatus& status)
   {
      QV_RETURN_IF_FATAL(status);
      adopt(name, new (status, false) WrapperType(object, sharedMutex, status), status);
   }

   // The wrapper form, then the wrapper's object (null when no wrapper was found); object is
   // always written once the lookup has run.
   virtual void getRegistration(const char* name, T** object, nQVBRALS100::tStatus& status,
                                nQVBRAL000::tMutex** mutex)
   {
      QV_RETURN_IF_FATAL(status);
      QVSDBG_ASSERT(object != nullptr);
      WrapperType* registration = nullptr;
      Base::getRegistration(name, &registration, status, mutex);
      *object = registration != nullptr ? registration->getObject() : nullptr;
   }

private:
   // Appends a newly built wrapper under the name; on failure (kStatusMemoryFull,
   // kStatusNullPointer or a version-text code) the wrapper is deleted and the list is unchanged.
   void adopt(const char* name, WrapperType* registration, nQVBRALS100::tStatus& status)
   {
      if (registration == nullptr)
      {
         return;
      }
      if (status.isNotFatal())
      {
         Base::add(name, *registration, status);
      }
      if (status.isFatal())
      {
         delete registration;
      }
   }
};

// ---------------------------------------------------------------------------------------
// Dispatcher
// ---------------------------------------------------------------------------------------

template <typename T, template <typename> class WD = WrapperDispatcher>
class Dispatcher : public WD<T>
{
   typedef WD<T> Base;

public:
   Dispatcher() {}
   ~Dispatcher() override {}

   using Base::getRegistration;

   // Lookup by a name of nameLength bytes at offset 0 of the caller's buffer at userBuffer (a zero
   // byte among them ends the name early), then as the object form. A length above
   // kMaxUserNameLength gives kStatusInvalidParameter before anything is allocated or copied; a
   // failed allocation gives kStatusMemoryFull and a failed copy its translated code - in these
   // three cases object is left untouched.
   virtual void getRegistration(const nQVBRAL000::tEventDescriptor& call, uint64_t userBuffer,
                                uint64_t nameLength, T** object, nQVBRALS100::tStatus& status,
                                nQVBRAL000::tMutex** mutex)
   {
      (void)call;
      QV_RETURN_IF_FATAL(status);
      if (nameLength > kMaxUserNameLength)
      {
         QV_SET_STATUS(status, nQVBRALS100::kStatusInvalidParameter);
         return;
      }
      // A name that fits is copied onto the stack (a lookup then allocates nothing); a longer
      // one into a kernel-heap block of its size.
      const size_t bufferSize = static_cast<size_t>(nameLength) + 1;
      char inPlace[kInPlaceNameSize];
      char* const name = bufferSize <= kInPlaceNameSize
                             ? inPlace
                             : static_cast<char*>(nQVBRAL200_allocateMemory(bufferSize, status));
      if (name == nullptr)
      {
         return;
      }
      // The copy fills the name's bytes and the terminator follows; on a failed copy the name
      // is not used.
      const nQVBRAL000::tUserBuffer source(userBuffer, nameLength);
      source.read(0, name, nameLength, status);
      if (status.isNotFatal())
      {
         name[nameLength] = '\0';
         // No key of the index holds a zero byte, so a hit is the whole name.
         typedef typename Base::WrapperType Wrapper;
         Wrapper* const indexed = static_cast<Wrapper*>(this->_index.find(name, nameLength));
         if (indexed == nullptr)
         {
            Base::getRegistration(name, object, status, mutex);
         }
         else
         {
            *object = indexed->getObject();
            if (mutex != nullptr)
            {
               *mutex = &indexed->getMutex();
            }
         }
      }
      if (name != inPlace)
      {
         nQVOXM100_free(name);
      }
   }

   using Base::getNumberOfRegistrations;
   using Base::getRegistrationNames;

private:
   // Names up to this size (terminator included) are looked up from a stack copy.
   static constexpr size_t kInPlaceNameSize = 128;

public:
   // ---- the registrations themselves, for calls from user mode (no name) ----
   // 0 when the status already holds an error.
   uint64_t getNumberOfRegistrations(const nQVBRAL000::tEventDescriptor& call,
                                     nQVBRALS100::tStatus& status)
   {
      (void)call;
      QV_RETURN_VALUE_IF_FATAL(status, 0);
      return this->getNumberOfRegistrations();
   }

   // Copies 64 bytes per registration (names padded with zeros, cut at 64 bytes) to the caller's
   // buffer; with no registration nothing is copied and the status gets kStatusNullPointer.
   void getRegistrationNames(const nQVBRAL000::tEventDescriptor& call, uint64_t bufferAddress,
                             nQVBRALS100::tStatus& status)
   {
      (void)call;
      QV_RETURN_IF_FATAL(status);
      const uint64_t size = this->getNumberOfRegistrations() * kNameSlotSize;
      // Zero-filled; without registrations it has no storage, which the export refuses.
      qvhtl::Vector<char> names(size, status);
      this->getRegistrationNames(names.begin(), status);
      const nQVBRAL000::tUserBuffer destination(bufferAddress, size);
      destination.write(0, names.begin(), size, status);
   }

protected:
   // Whether withRegistration holds the registration's mutex around the operation.
   enum class Locking
   {
      kHoldRegistrationMutex,
      kNone
   };

   // The object of the name in the caller's buffer; null when the status already holds an
   // error or the lookup fails (the status then set). With a mutex pointer, also the
   // registration's mutex (null until a lookup succeeds; a lookup that finds none fails).
   [[nodiscard]] T* lookUpByUserName(const nQVBRAL000::tEventDescriptor& call, uint64_t nameAddress,
                                     uint64_t nameLength, nQVBRAL000::tMutex** mutex,
                                     nQVBRALS100::tStatus& status)
   {
      if (mutex != nullptr)
      {
         *mutex = nullptr;
      }
      QV_RETURN_VALUE_IF_FATAL(status, nullptr);
      T* object = nullptr;
      getRegistration(call, nameAddress, nameLength, &object, status, mutex);
      if (status.isFatal() || object == nullptr || (mutex != nullptr && *mutex == nullptr))
      {
         return nullptr;
      }
      return object;
   }

   // Looks the object of the name in the caller's buffer up and runs operation(object), with
   // kHoldRegistrationMutex while holding the registration's mutex; does nothing more when
   // the status already holds an error or the lookup fails.
   template <typename Operation>
   void withRegistration(const nQVBRAL000::tEventDescriptor& call, uint64_t nameAddress,
                         uint64_t nameLength, Locking locking, nQVBRALS100::tStatus& status,
                         Operation&& operation)
   {
      nQVBRAL000::tMutex* mutex = nullptr;
      T* const object =
          lookUpByUserName(call, nameAddress, nameLength,
                           locking == Locking::kHoldRegistrationMutex ? &mutex : nullptr, status);
      if (object == nullptr)
      {
         return;
      }
      if (mutex == nullptr)
      {
         operation(*object);
         return;
      }
      nQVBRAL000::tMutexGuard lock(*mutex);
      operation(*object);
   }

   // The by-name entry point of one member function of T, written once for every dispatcher:
   // looks the object of the name in the caller's buffer up and calls
   // (object.*kMember)(arguments...) under kLocking. An argument with a resolve(status) member
   // (an index checked against a limit, for instance) is resolved after the lookup, so a lookup
   // error comes first. The member's own status is one of the arguments. callByName is for
   // members without a result; valueByName returns the member's result, or fallback when the
   // status already holds an error or the lookup fails.
   template <auto kMember, Locking kLocking, typename... Arguments>
   void callByName(const nQVBRAL000::tEventDescriptor& call, uint64_t nameAddress,
                   uint64_t nameLength, nQVBRALS100::tStatus& status, Arguments&&... arguments)
   {
      withRegistration(call, nameAddress, nameLength, kLocking, status,
                       [&](T& object)
                       { (object.*kMember)(internal::resolveArgument(arguments, status)...); });
   }

   template <auto kMember, Locking kLocking, typename Result, typename... Arguments>
   [[nodiscard]] Result valueByName(const nQVBRAL000::tEventDescriptor& call, uint64_t nameAddress,
                                    uint64_t nameLength, Result fallback,
                                    nQVBRALS100::tStatus& status, Arguments&&... arguments)
   {
      Result result = fallback;
      withRegistration(
          call, nameAddress, nameLength, kLocking, status,
          [&](T& object)
          { result = (object.*kMember)(internal::resolveArgument(arguments, status)...); });
      return result;
   }
};

}  // namespace qvregitools
