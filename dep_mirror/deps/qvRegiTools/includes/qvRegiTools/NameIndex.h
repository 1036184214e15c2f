// The exact texts that most lookups of a dispatcher carry, hashed, each with the registration it
// answers: for the first entry of every name, the name alone (a registration without versioning)
// or the name, "_Ver" and the very version text the registration was made with (one with
// versioning), whenever the full lookup of that text is known to hand that registration out
// with no status at all. A text that is not in the index takes the full lookup, so the index
// changes no answer; it only spares the common lookup the split at the version marker, the
// search of the list and the version check.
//
// The dispatcher rebuilds its index whenever its list changes (rebuildNameIndex). Storage is
// reserved before an entry is added, so that a failed reservation fails the add and a rebuild
// never allocates; a removal only shrinks what the index holds.
#pragma once

#include <stddef.h>
#include <stdint.h>
#include <string.h>

#include <qvRegiTools/Version.h>
#include <qvRegiTools/statusCodes.h>
#include <qvbral/quarks/status/status.h>
#include <qvhtl/Vector.h>

namespace qvregitools
{

namespace internal
{

// Position of the first occurrence of the version marker in text, or -1.
inline int64_t findVersionMarker(const char* text, uint64_t length)
{
   const uint64_t markerLength = 4;
   if (length < markerLength)
   {
      return -1;
   }
   // Only the positions of the marker's first character are compared whole.
   const char* const last = text + (length - markerLength);
   for (const char* p = text; p <= last; ++p)
   {
      p = static_cast<const char*>(memchr(p, kVersionSuffixMarker[0],
                                          static_cast<size_t>(last - p) + 1));
      if (p == nullptr)
      {
         return -1;
      }
      if (memcmp(p, kVersionSuffixMarker, markerLength) == 0)
      {
         return p - text;
      }
   }
   return -1;
}

}  // namespace internal

class NameIndex
{
public:
   NameIndex() {}

   // Room for a rebuild of `keys` keys of `textBytes` bytes in all (kStatusMemoryFull when it
   // cannot grow; the index is then unchanged). A reservation that moves the table empties it.
   void reserve(uint64_t keys, uint64_t textBytes, nQVBRALS100::tStatus& status);
   // Forgets every key; the storage stays.
   void clear();
   // Adds the key name + suffix + version (suffix and version may be empty) answering value,
   // within the reserved room. A key already present keeps its first value.
   void add(const char* name, uint64_t nameLength, const char* suffix, uint64_t suffixLength,
            const char* version, uint64_t versionLength, void* value);
   // The value of the key equal to the length bytes of text, or null.
   [[nodiscard]] void* find(const char* text, uint64_t length) const
   {
      if (_keys == 0)
      {
         return nullptr;
      }
      const Words words = wordsOf(text, length);
      const uint64_t hash = hashOf(words, length);
      for (uint64_t i = hash & _mask;; i = (i + 1) & _mask)
      {
         const Slot& slot = _slots[i];
         if (slot.value == nullptr)
         {
            return nullptr;
         }
         if (slot.words.head == words.head && slot.words.tail == words.tail &&
             slot.length == length && sameMiddle(_text.begin() + slot.offset, text, length))
         {
            return slot.value;
         }
      }
   }

private:
   // The first and the last eight bytes of a text (of a shorter one, its bytes in the first).
   struct Words
   {
      uint64_t head;
      uint64_t tail;
   };

   struct Slot
   {
      Words words;
      uint64_t offset;  // of the key in _text
      uint64_t length;
      void* value;  // null: free
   };

   static Words wordsOf(const char* text, uint64_t length)
   {
      Words words{0, 0};
      if (length >= 8)
      {
         memcpy(&words.head, text, 8);
         memcpy(&words.tail, text + length - 8, 8);
         return words;
      }
      for (uint64_t i = 0; i < length; ++i)
      {
         words.head |= static_cast<uint64_t>(static_cast<uint8_t>(text[i])) << (8 * i);
      }
      return words;
   }

   static uint64_t hashOf(Words words, uint64_t length)
   {
      uint64_t hash = (words.head ^ (length * 0x9E3779B97F4A7C15ull)) * 0xFF51AFD7ED558CCDull;
      hash ^= words.tail * 0xC4CEB9FE1A85EC53ull;
      return hash ^ (hash >> 29);
   }

   // Whether two texts of this length whose first and last eight bytes are equal are equal:
   // the bytes between those are compared eight at a time.
   static bool sameMiddle(const char* a, const char* b, uint64_t length)
   {
      for (uint64_t offset = 8; offset + 8 < length; offset += 8)
      {
         uint64_t wordA = 0;
         uint64_t wordB = 0;
         memcpy(&wordA, a + offset, 8);
         memcpy(&wordB, b + offset, 8);
         if (wordA != wordB)
         {
            return false;
         }
      }
      return true;
   }

   qvhtl::Vector<Slot> _slots;  // a power of two of them, at least twice the keys
   qvhtl::Vector<char> _text;   // the keys one after the other
   uint64_t _mask = 0;
   uint64_t _keys = 0;
   uint64_t _keyCapacity = 0;

   NameIndex(const NameIndex&) = delete;
   NameIndex& operator=(const NameIndex&) = delete;
};

// Rebuilds index over a dispatcher's entries (records {name, wrapper*} in list order) within the
// room reserved for them: the first entry of every name whose full lookup by its exact text
// (see above) answers that wrapper with no status. A name holding the version marker is left
// out (a lookup splits it there).
template <typename EntryList>
void rebuildNameIndex(NameIndex& index, const EntryList& entries)
{
   index.clear();
   for (uint64_t i = 0; i < entries.size(); ++i)
   {
      const char* const name = entries[i].first.begin();
      const uint64_t length = entries[i].first.length();
      if (name == nullptr || internal::findVersionMarker(name, length) >= 0)
      {
         continue;
      }
      bool earlier = false;
      for (uint64_t k = 0; k < i && !earlier; ++k)
      {
         earlier = entries[k].first.equals(name, length);
      }
      if (earlier)
      {
         continue;  // a lookup finds the first entry of the name
      }
      auto* const registration = entries[i].second;
      const char* const version = registration->getRegisteredVersionText();
      const bool versioned = registration->getSupportsVersioning();
      if (versioned && version[0] == '\0')
      {
         continue;  // its text was not kept: always parsed
      }
      nQVBRALS100::tStatus check;
      registration->checkVersion(versioned ? registration->getVersion() : Version(), check);
      if (check.getCode() != 0)
      {
         continue;
      }
      index.add(name, length, kVersionSuffixMarker, versioned ? 4 : 0, version,
                versioned ? strlen(version) : 0, registration);
   }
}

// The room rebuildNameIndex needs for these entries and one more {name, registration}.
template <typename EntryList, typename W>
void reserveNameIndex(NameIndex& index, const EntryList& entries, const char* name,
                      const W& registration, nQVBRALS100::tStatus& status)
{
   const uint64_t suffix = 4;
   uint64_t bytes = strlen(name) + suffix + strlen(registration.getRegisteredVersionText());
   for (uint64_t i = 0; i < entries.size(); ++i)
   {
      bytes += entries[i].first.length() + suffix +
               strlen(entries[i].second->getRegisteredVersionText());
   }
   index.reserve(entries.size() + 1, bytes, status);
}

}  // namespace qvregitools
