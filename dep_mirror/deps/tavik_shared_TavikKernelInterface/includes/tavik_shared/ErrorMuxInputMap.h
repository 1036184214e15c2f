// The error-to-mux-input map of one error block, as one engine over constant tables that the
// error-table generator emits (tools/errortablegen): the entries sorted by error ID, and the
// error ID of every input, indexed by input. The inputs of a map are exactly 0 to n-1 for n
// entries (the generator checks it), so the input count is the entry count. A generated map
// derives from this class and adds only its constructor; it never changes afterwards, so
// look-ups need no lock.
#pragma once

#include <stdint.h>

#include <qvbral/quarks/status/status.h>

#include <tavik_shared/ErrorMuxInputMapInterface.h>

namespace tavik_shared
{

struct ErrorMuxInputEntry
{
   uint16_t errorId;
   uint8_t input;
};

struct ErrorMuxInputDescription
{
   const ErrorMuxInputEntry* byErrorId;  // ascending error ID
   const uint16_t* errorIdOfInput;       // [input], inputs 0 to entryCount - 1
   uint16_t entryCount;
};

class ErrorMuxInputMap : public ErrorMuxInputMapInterface
{
public:
   ~ErrorMuxInputMap() override {}

   bool contains(uint16_t errorId, nQVBRALS100::tStatus& status) const override;
   // Misses set the code even when the status already holds an error (which then stays).
   uint8_t errorToInput(uint16_t errorId, nQVBRALS100::tStatus& status) const override;
   uint16_t inputToError(uint8_t input, nQVBRALS100::tStatus& status) const override;
   uint64_t getNumberOfInputs() const override { return _description.entryCount; }

protected:
   explicit ErrorMuxInputMap(const ErrorMuxInputDescription& description)
       : _description(description)
   {
   }

private:
   const ErrorMuxInputEntry* find(uint16_t errorId) const;

   const ErrorMuxInputDescription& _description;

   ErrorMuxInputMap(const ErrorMuxInputMap&) = delete;
   ErrorMuxInputMap& operator=(const ErrorMuxInputMap&) = delete;
};

}  // namespace tavik_shared
