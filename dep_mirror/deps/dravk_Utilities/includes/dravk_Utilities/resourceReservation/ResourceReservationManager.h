// The device-wide reservation of resources (the board's channels), as a bitmask: the union
// of what every session holds. Reserve and release are atomic across sessions.
#pragma once

#include <stdint.h>

#include <qvbral/quarks/synchronization/synchronization.h>

namespace dravk
{

class ResourceReservationManager
{
public:
   // alreadyReservedCode: a requested bit is held by a session. notReservedCode: a returned
   // bit is not held. invalidResourceCode: a requested bit is outside validMask.
   // kStatusMemoryFull when the mutex cannot be created.
   ResourceReservationManager(int32_t alreadyReservedCode, int32_t notReservedCode,
                              uint64_t validMask, int32_t invalidResourceCode,
                              nQVBRALS100::tStatus& status);
   // Every bit valid; the invalid-resource code is -1.
   ResourceReservationManager(int32_t alreadyReservedCode, int32_t notReservedCode,
                              nQVBRALS100::tStatus& status);
   virtual ~ResourceReservationManager();

   // Adds mask to the reserved mask, or refuses (invalid bit, or a bit already held) and
   // changes nothing.
   virtual void reserve(uint64_t mask, nQVBRALS100::tStatus& status);
   // Removes mask from the reserved mask when every bit of it is held; otherwise refuses with
   // the not-reserved code and removes nothing.
   virtual void release(uint64_t mask, nQVBRALS100::tStatus& status);

   uint64_t getReservedMask();
   uint64_t getValidMask() const { return _validMask; }
   int32_t getAlreadyReservedCode() const { return _alreadyReservedCode; }
   int32_t getNotReservedCode() const { return _notReservedCode; }
   int32_t getInvalidResourceCode() const { return _invalidResourceCode; }

private:
   int32_t _alreadyReservedCode;
   int32_t _notReservedCode;
   int32_t _invalidResourceCode;
   uint64_t _validMask;
   nQVBRAL000::tMutex _mutex;
   uint64_t _reservedMask;

   ResourceReservationManager(const ResourceReservationManager&) = delete;
   ResourceReservationManager& operator=(const ResourceReservationManager&) = delete;
};

}  // namespace dravk
