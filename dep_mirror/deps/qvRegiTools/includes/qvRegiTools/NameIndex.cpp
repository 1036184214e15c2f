// The exact-text index of a dispatcher's lookups: reservation, clearing and adding keys.

#include <qvRegiTools/NameIndex.h>

#include <qvsdbg/qvsdbg.h>

namespace qvregitools
{

void NameIndex::reserve(uint64_t keys, uint64_t textBytes, nQVBRALS100::tStatus& status)
{
   QV_RETURN_IF_FATAL(status);
   // The text grows by at least half its capacity, so that a run of adds allocates rarely.
   if (textBytes > _text.capacity())
   {
      const uint64_t grown = _text.capacity() + _text.capacity() / 2;
      _text.reserve(textBytes > grown ? textBytes : grown, status);
      QV_RETURN_IF_FATAL(status);
   }
   if (keys <= _keyCapacity)
   {
      return;
   }
   uint64_t slots = 8;
   while (slots < 2 * keys)
   {
      slots *= 2;
   }
   _slots.reserve(slots, status);
   QV_RETURN_IF_FATAL(status);
   _slots.resize(slots, status);  // within the capacity: cannot fail
   _mask = slots - 1;
   _keyCapacity = slots / 2;
   clear();
}

void NameIndex::clear()
{
   for (uint64_t i = 0; i < _slots.size(); ++i)
   {
      _slots[i] = Slot{};
   }
   _text.erase(_text.begin(), _text.end());
   _keys = 0;
}

void NameIndex::add(const char* name, uint64_t nameLength, const char* suffix,
                    uint64_t suffixLength, const char* version, uint64_t versionLength,
                    void* value)
{
   const uint64_t length = nameLength + suffixLength + versionLength;
   QVSDBG_ASSERT(value != nullptr);
   QVSDBG_ASSERT(_keys < _keyCapacity);
   QVSDBG_ASSERT(_text.size() + length <= _text.capacity());
   // The key goes behind the others (within the capacity: no allocation), then into the table.
   const uint64_t offset = _text.size();
   nQVBRALS100::tStatus status;
   _text.insert(_text.end(), name, name + nameLength, status);
   _text.insert(_text.end(), suffix, suffix + suffixLength, status);
   _text.insert(_text.end(), version, version + versionLength, status);
   QVSDBG_ASSERT(status.isNotFatal());
   const char* const key = _text.begin() + offset;
   const Words words = wordsOf(key, length);
   for (uint64_t i = hashOf(words, length) & _mask;; i = (i + 1) & _mask)
   {
      Slot& slot = _slots[i];
      if (slot.value == nullptr)
      {
         slot = Slot{words, offset, length, value};
         ++_keys;
         return;
      }
      if (slot.words.head == words.head && slot.words.tail == words.tail &&
          slot.length == length && sameMiddle(_text.begin() + slot.offset, key, length))
      {
         _text.erase(_text.begin() + offset, _text.end());  // the first value stays
         return;
      }
   }
}

}  // namespace qvregitools
