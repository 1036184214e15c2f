/*
 * Translates error IDs to mux inputs by searching a sorted table, and inputs to error IDs by plain
 * indexing.
 */
#include <tavik_shared/ErrorMuxInputMap.h>

#include <tavik_shared/SortedTable.h>
#include <tavik_shared/statusCodes.h>

namespace tavik_shared
{

namespace
{

uint16_t errorIdOf(const ErrorMuxInputEntry& entry)
{
   return entry.errorId;
}

}  // namespace

const ErrorMuxInputEntry* ErrorMuxInputMap::find(uint16_t errorId) const
{
   return findSorted(_description.byErrorId, _description.entryCount, errorId, errorIdOf);
}

bool ErrorMuxInputMap::contains(uint16_t errorId, nQVBRALS100::tStatus& status) const
{
   QV_RETURN_VALUE_IF_FATAL(status, false);
   return find(errorId) != nullptr;
}

uint8_t ErrorMuxInputMap::errorToInput(uint16_t errorId, nQVBRALS100::tStatus& status) const
{
   const ErrorMuxInputEntry* const entry = find(errorId);
   if (entry == nullptr)
   {
      // The 0 returned with this error is also a valid input number, so callers must look at the
      // status to tell a miss from input 0.
      QV_SET_STATUS(status, kStatusIdNotInTable);
      return 0;
   }
   return entry->input;
}

uint16_t ErrorMuxInputMap::inputToError(uint8_t input, nQVBRALS100::tStatus& status) const
{
   // Inputs are dense from 0, so the entry count bounds the index: with 12 entries 11 is accepted
   // and 12 is a miss.
   if (input >= _description.entryCount)
   {
      QV_SET_STATUS(status, kStatusIdNotInTable);
      return 0;
   }
   return _description.errorIdOfInput[input];
}

}  // namespace tavik_shared
