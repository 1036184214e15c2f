/*
 * Stores routes as heap records that outlive the caller's arrays, and looks them up by a linear
 * scan over the IDs. Adding copies both segment arrays, appends the record and only then draws an
 * ID. The vector holds pointers, so a found record stays at its address until it is removed. There
 * is no locking here; the routing resources call in under their mutex.
 */
#include <qvark/routing-resources/RouteDatabase.h>

#include <string.h>

#include <qvbral/protons/memory/memory.h>

namespace qvark
{

namespace
{

// A copy of count segments on the kernel heap (null for none, or when the status is fatal).
PathSegment* copySegments(const PathSegment* from, uint32_t count, nQVBRALS100::tStatus& status)
{
   if (count == 0 || status.isFatal())
   {
      return nullptr;
   }
   PathSegment* const to = new (status, true) PathSegment[count];
   if (to != nullptr)
   {
      // The copy is shallow: edge and terminal pointers still refer to the topography's objects,
      // which freeing a record leaves alone.
      memcpy(to, from, static_cast<uint64_t>(count) * sizeof(PathSegment));
   }
   return to;
}

}  // namespace

RouteDatabase::~RouteDatabase()
{
   for (uint64_t i = 0; i < records.size(); ++i)
   {
      freeRecord(records[i]);
   }
   records.clear();
}

void RouteDatabase::freeRecord(RouteInDB* record)
{
   delete[] record->segments;
   delete[] record->floatingSegments;
   delete record;
}

uint32_t RouteDatabase::add(const Route& route, nQVBRALS100::tStatus& status)
{
   QV_RETURN_VALUE_IF_FATAL(status, 0);
   RouteInDB* const record = new (status, true) RouteInDB();
   if (record == nullptr)
   {
      return 0;
   }
   record->segments = copySegments(route.segments, route.numSegments, status);
   record->numSegments = route.numSegments;
   record->floatingSegments =
       copySegments(route.floatingSegments, route.numFloatingSegments, status);
   record->numFloatingSegments = route.numFloatingSegments;
   record->source = route.start;
   record->cost = route.cost;
   record->owner = route.owner;
   record->state = route.state;
   record->inverted = route.inverted;
   records.append(record, status);
   // One check covers the failed copies and the failed append; the record is taken off the list
   // only if it got there.
   if (status.isFatal())
   {
      if (records.size() != 0 && records.back() == record)
      {
         records.pop_back();
      }
      freeRecord(record);
      return 0;
   }
   // Drawn last, so a failed add uses up no ID.
   record->id = takeId();
   return record->id;
}

bool RouteDatabase::inUse(uint32_t routeId) const
{
   return find(routeId) != nullptr;
}

uint32_t RouteDatabase::takeId()
{
   uint32_t candidate = nextId;
   if (candidate == 0)
   {
      wrapped = true;
      candidate = 1;
   }
   // After the wrap every candidate is checked against the records; 0 is never handed out.
   while (wrapped && inUse(candidate))
   {
      ++candidate;
      if (candidate == 0)
      {
         candidate = 1;
      }
   }
   // After 0xFFFFFFFF this becomes 0, which marks the wrap on the next call. If 1 and 2 are then
   // still in use, that call returns 3.
   nextId = candidate + 1;
   return candidate;
}

void RouteDatabase::remove(uint32_t routeId)
{
   for (uint64_t i = 0; i < records.size(); ++i)
   {
      if (records[i]->id == routeId)
      {
         // Fetched before the erase, which moves the next record into this slot.
         RouteInDB* const record = records[i];
         records.erase(records.begin() + i);
         freeRecord(record);
         return;
      }
   }
}

RouteInDB* RouteDatabase::find(uint32_t routeId) const
{
   if (routeId == 0)
   {
      return nullptr;
   }
   for (uint64_t i = 0; i < records.size(); ++i)
   {
      if (records[i]->id == routeId)
      {
         return records[i];
      }
   }
   return nullptr;
}

}  // namespace qvark
