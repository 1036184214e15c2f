// The route database of the routing resources: one record per route that a calculation or a
// reset-route calculation produced, kept in insertion order until the route is destroyed.
//
// Route IDs are never 0 and unique among the records: 1, 2, 3 and so on until the counter
// wraps; from then on each new ID is the first value after the previous one that no record uses
// (0 is skipped).
#pragma once

#include <stdint.h>

#include <qvbral/quarks/status/status.h>
#include <qvhtl/Vector.h>

#include <qvark/topography/Route.h>

namespace qvark
{

struct RouteInDB
{
   PathSegment* segments;  // source side first; owned (kernel heap)
   uint32_t numSegments;
   PathSegment* floatingSegments;  // owned (kernel heap)
   uint32_t numFloatingSegments;
   Terminal* source;
   uint32_t id;
   uint32_t cost;
   uint64_t owner;
   uint32_t state;
   uint8_t inverted;

   // The last terminal of the route: the source itself when it has no segments.
   Terminal* end() const { return numSegments == 0 ? source : segments[numSegments - 1].terminal; }
};

class RouteDatabase
{
public:
   RouteDatabase() : nextId(1), wrapped(false) {}
   // Frees every record still held (the routing resources unprogram and unreserve them first).
   ~RouteDatabase();

   // Copies the route into a new record with the next ID and returns the ID; 0 and no record
   // when the status is or becomes fatal (kStatusMemoryFull).
   uint32_t add(const Route& route, nQVBRALS100::tStatus& status);
   // Removes the record (the others keep their order) and frees it; an unknown ID does nothing.
   void remove(uint32_t routeId);
   // The record with the ID, or null.
   RouteInDB* find(uint32_t routeId) const;

   uint64_t size() const { return records.size(); }
   RouteInDB& at(uint64_t index) const { return *records[index]; }

protected:
   // The next ID the counter offers (0 once it wrapped).
   uint32_t nextId;

private:
   uint32_t takeId();
   bool inUse(uint32_t routeId) const;
   static void freeRecord(RouteInDB* record);

   qvhtl::Vector<RouteInDB*> records;
   bool wrapped;

   RouteDatabase(const RouteDatabase&) = delete;
   RouteDatabase& operator=(const RouteDatabase&) = delete;
};

}  // namespace qvark
