/*
 * Answers look-ups in both directions by searching two constant tables, each sorted by its own
 * key. The private finders return null on a miss; the has-methods turn that into a bool, and the
 * translations require a hit.
 */
#include <tavik_shared/ErrorMap.h>

#include <qvsdbg/qvsdbg.h>

#include <tavik_shared/SortedTable.h>

namespace tavik_shared
{

namespace
{

// Key reader for findSorted; it must return the field by which the table passed along with it is
// sorted.
uint16_t privateIdOf(const ErrorMapEntry& entry)
{
   return entry.privateId;
}

int32_t publicCodeOf(const ErrorMapEntry& entry)
{
   return entry.publicCode;
}

}  // namespace

const ErrorMapEntry* ErrorMap::findPrivate(uint16_t privateId) const
{
   return findSorted(_description.byPrivateId, _description.privateIdCount, privateId, privateIdOf);
}

const ErrorMapEntry* ErrorMap::findPublic(int32_t publicCode) const
{
   return findSorted(_description.byPublicCode, _description.publicCodeCount, publicCode,
                     publicCodeOf);
}

bool ErrorMap::hasPublic(int32_t publicCode) const
{
   return findPublic(publicCode) != nullptr;
}

bool ErrorMap::hasPrivate(uint16_t privateId) const
{
   return findPrivate(privateId) != nullptr;
}

int32_t ErrorMap::privateToPublic(uint16_t privateId) const
{
   const ErrorMapEntry* const entry = findPrivate(privateId);
   QVSDBG_ASSERT_TEXT(entry != nullptr, "ASSERT(iter != privateToPublicErrorMap.end())");
   return entry->publicCode;
}

// Not a full inverse of privateToPublic: if IDs 5 and 9 share a code and 5 comes first, 9
// translates to the code but the code translates back to 5.
uint16_t ErrorMap::publicToPrivate(int32_t publicCode) const
{
   const ErrorMapEntry* const entry = findPublic(publicCode);
   QVSDBG_ASSERT_TEXT(entry != nullptr, "ASSERT(iter != publicToPrivateErrorMap.end())");
   return entry->privateId;
}

}  // namespace tavik_shared
