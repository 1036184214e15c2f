// What a memory window reads and writes through: a device space of getSizeInBytes() bytes,
// accessed by runs of bytes, with transaction brackets around a series of accesses (the
// accessors of this board do nothing in them). Implementations may refuse some offsets or
// sizes (the FPGA adapters take only aligned words, kStatusInvalidParameter).
//
// MemoryAccessor implements it over plain memory (a byte vector), so that a window can run
// without a device; the board does not use it.
#pragma once

#include <stdint.h>

#include <qvbral/quarks/status/status.h>
#include <qvhtl/Vector.h>

namespace devicewindow
{

class MemoryAccessorInterface
{
public:
   virtual ~MemoryAccessorInterface() {}

   virtual void beginReadTransaction(nQVBRALS100::tStatus& status) = 0;
   virtual void beginWriteTransaction(nQVBRALS100::tStatus& status) = 0;
   virtual void endReadTransaction(nQVBRALS100::tStatus& status) = 0;
   virtual void endWriteTransaction(nQVBRALS100::tStatus& status) = 0;
   // Copies device bytes [offset, offset + size) into destination.
   virtual void read(uint64_t offsetInBytes, uint64_t sizeInBytes, void* destination,
                     nQVBRALS100::tStatus& status) = 0;
   // Copies source to device bytes [offset, offset + size).
   virtual void write(const void* source, uint64_t offsetInBytes, uint64_t sizeInBytes,
                      nQVBRALS100::tStatus& status) = 0;
   virtual uint64_t getSizeInBytes() = 0;
};

// An accessor whose transaction brackets do nothing (every accessor of this board).
class UnbracketedMemoryAccessor : public MemoryAccessorInterface
{
public:
   void beginReadTransaction(nQVBRALS100::tStatus&) override {}
   void beginWriteTransaction(nQVBRALS100::tStatus&) override {}
   void endReadTransaction(nQVBRALS100::tStatus&) override {}
   void endWriteTransaction(nQVBRALS100::tStatus&) override {}
};

class MemoryAccessor : public UnbracketedMemoryAccessor
{
public:
   // sizeInBytes bytes of 0xFF, or a copy of source; kStatusMemoryFull when they cannot be allocated.
   MemoryAccessor(uint64_t sizeInBytes, nQVBRALS100::tStatus& status);
   MemoryAccessor(const void* source, uint64_t sizeInBytes, nQVBRALS100::tStatus& status);
   ~MemoryAccessor() override {}

   // Both assert that the range lies inside the vector.
   void read(uint64_t offsetInBytes, uint64_t sizeInBytes, void* destination,
             nQVBRALS100::tStatus& status) override;
   void write(const void* source, uint64_t offsetInBytes, uint64_t sizeInBytes,
              nQVBRALS100::tStatus& status) override;
   uint64_t getSizeInBytes() override { return dataVector.size(); }

   qvhtl::Vector<uint8_t> dataVector;
};

// Brackets a series of accessor reads (writes): begins the transaction when the status holds
// no error and is active when it still holds none; an active sentry ends the transaction
// when it goes away, with a fresh status merged into the caller's.
class ReadTransactionSentry
{
public:
   ReadTransactionSentry(MemoryAccessorInterface& accessor, nQVBRALS100::tStatus& status);
   ~ReadTransactionSentry();

private:
   MemoryAccessorInterface& _accessor;
   nQVBRALS100::tStatus& _status;
   bool _active;
};

class WriteTransactionSentry
{
public:
   WriteTransactionSentry(MemoryAccessorInterface& accessor, nQVBRALS100::tStatus& status);
   ~WriteTransactionSentry();

private:
   MemoryAccessorInterface& _accessor;
   nQVBRALS100::tStatus& _status;
   bool _active;
};

}  // namespace devicewindow
