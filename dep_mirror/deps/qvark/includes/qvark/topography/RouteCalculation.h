// A route calculation as the routing resources run it under their mutex: the two searches (seeds
// without and with the inversion constraint) in a scratch heap, the merge of their routes, the
// routes stored in the route database and one possibility reported per stored route.
//
// Database is the resources' route database:
//   uint32_t add(const Route& route, nQVBRALS100::tStatus& status)  copies the route into a new
//       record and returns its ID; 0 and no record when the status is or becomes fatal
//   void remove(uint32_t routeId)                                   removes a calculated record
#pragma once

#include <stddef.h>
#include <stdint.h>

#include <qvbral/quarks/status/status.h>

#include <qvark/RouteCalculationSeedBase.h>
#include <qvark/topography/GrowOnlyHeap.h>
#include <qvark/topography/Route.h>
#include <qvark/topography/Topography.h>

namespace qvark
{

// Grows a caller-owned buffer: (old pointer, new size, user data) gives the new block or null;
// a new size of 0 frees the old block. The old contents are not carried over.
using ReallocationFn = void* (*)(void* oldPointer, size_t newSize, void* userData);

struct AllocHelper
{
   ReallocationFn reallocate;
   void* userData;
};

// Position of the first seed, in the caller's order, that starts at the route's source and that
// the filter accepts; -1 when none.
inline int32_t seedIndexOf(const Route& route, const RouteCalculationSeedBase* seeds,
                           uint32_t numSeeds, SeedFilter filter)
{
   for (uint32_t i = 0; i < numSeeds; ++i)
   {
      if (seeds[i].terminalId == route.start->def->id && filter(seeds[i]))
      {
         return static_cast<int32_t>(i);
      }
   }
   return -1;
}

// Stores each route in the database and fills one possibility per route from first on.
template <typename Database>
void populatePossibilities(Database& database, Route* const* routes, uint32_t count,
                           const RouteCalculationSeedBase* seeds, uint32_t numSeeds,
                           SeedFilter filter, RoutePossibilityBase* first,
                           nQVBRALS100::tStatus& status)
{
   for (uint32_t i = 0; i < count; ++i)
   {
      const Route& route = *routes[i];
      RoutePossibilityBase& possibility = first[i];
      possibility.routeId = database.add(route, status);
      possibility.destinationTerminalId = route.end()->def->id;
      possibility.cost = route.cost;
      possibility.seedIndex = seedIndexOf(route, seeds, numSeeds, filter);
      possibility.inverted = route.inverted;
      possibility.padding[0] = possibility.padding[1] = possibility.padding[2] = 0;
   }
}

namespace detail
{

// Moves the last remaining route into the first hole, repeatedly; returns the routes left.
inline uint32_t closeGaps(Route** routes, uint32_t count)
{
   uint32_t size = count;
   for (uint32_t i = 0; i < size; ++i)
   {
      while (routes[i] == nullptr && size > i)
      {
         --size;
         routes[i] = routes[size];
         routes[size] = nullptr;
      }
   }
   while (size > 0 && routes[size - 1] == nullptr)
   {
      --size;
   }
   return size;
}

// Of two routes to the same destination with the same polarity, keeps the one of R1 unless the
// one of R2 is strictly cheaper.
inline void mergeSearches(Topography& topography, Route** r1, uint32_t n1, Route** r2,
                          uint32_t n2)
{
   for (uint32_t a = 0; a < n1; ++a)
   {
      for (uint32_t b = 0; b < n2; ++b)
      {
         if (r2[b] == nullptr || r2[b]->end() != r1[a]->end() ||
             r2[b]->inverted != r1[a]->inverted)
         {
            continue;
         }
         if (r2[b]->cost < r1[a]->cost)
         {
            topography.destroyRoute(r1[a]);
            r1[a] = nullptr;
         }
         else
         {
            topography.destroyRoute(r2[b]);
            r2[b] = nullptr;
         }
         break;
      }
   }
}

}  // namespace detail

// Steps of the resources' calculateRoute after the enabled check and under their mutex. The
// counts are bounded (kMaxRouteCalculationSeeds, kMaxRouteCalculationDestinations: kStatusInvalidParameter
// beyond) and every size derived from them is computed in 64 bits. possibilities (capacity
// records) is grown through alloc when too small; count receives the possibilities written.
// Returns true exactly when nothing was found because no destination could be reached.
template <typename Database>
bool calculateRoutePossibilities(Topography& topography, Database& database,
                                 const AllocHelper& alloc, uint64_t owner,
                                 const RouteCalculationSeedBase* seeds, uint32_t numSeeds,
                                 const uint32_t* destinations, uint32_t numDestinations,
                                 uint32_t flags, RoutePossibilityBase*& possibilities,
                                 uint32_t& capacity, uint32_t& count,
                                 nQVBRALS100::tStatus& status)
{
   count = 0;
   if (numSeeds > kMaxRouteCalculationSeeds || numDestinations > kMaxRouteCalculationDestinations ||
       (numSeeds != 0 && seeds == nullptr) || (numDestinations != 0 && destinations == nullptr))
   {
      QV_SET_STATUS(status, nQVBRALS100::kStatusInvalidParameter);
      return false;
   }
   for (uint32_t i = 0; i < numSeeds && status.isNotFatal(); ++i)
   {
      if (topography.getTerminalForID(seeds[i].terminalId) == topography.terminalsEnd())
      {
         QV_SET_STATUS(status, nQVBRALS100::kStatusInvalidParameter);
      }
   }
   for (uint32_t i = 0; i < numDestinations && status.isNotFatal(); ++i)
   {
      if (topography.getTerminalForID(destinations[i]) == topography.terminalsEnd())
      {
         QV_SET_STATUS(status, nQVBRALS100::kStatusInvalidParameter);
      }
   }
   QV_RETURN_VALUE_IF_FATAL(status, false);

   GrowOnlyHeap heap(kRouteCalculationHeapBlockSize, kScratchHeapAlignment);
   ScratchHeapScope scope(topography, heap);
   Route** r1 = nullptr;
   Route** r2 = nullptr;
   uint32_t n1 = 0;
   uint32_t n2 = 0;
   const uint32_t c1 =
       topography.calculateRoute(owner, seeds, numSeeds, seedDoesNotHaveInversionConstraint,
                                 destinations, numDestinations, flags, r1, n1, status);
   uint32_t c2 = kRoutesFound;
   if (status.isNotFatal())
   {
      c2 = topography.calculateRoute(owner, seeds, numSeeds, seedHasInversionConstraint,
                                     destinations, numDestinations, flags, r2, n2, status);
   }
   const uint64_t needed = static_cast<uint64_t>(n1) + n2;
   if (status.isNotFatal() && capacity < needed)
   {
      void* const grown =
          alloc.reallocate(possibilities, needed * sizeof(RoutePossibilityBase), alloc.userData);
      if (grown == nullptr)
      {
         QV_SET_STATUS(status, nQVBRALS100::kStatusMemoryFull);
      }
      else
      {
         possibilities = static_cast<RoutePossibilityBase*>(grown);
         capacity = static_cast<uint32_t>(needed);
      }
   }
   bool result = false;
   if (status.isNotFatal())
   {
      for (uint32_t i = 0; i < n2; ++i)
      {
         r2[i]->inverted ^= 1;
      }
      detail::mergeSearches(topography, r1, n1, r2, n2);
      const uint32_t kept1 = detail::closeGaps(r1, n1);
      const uint32_t kept2 = detail::closeGaps(r2, n2);
      populatePossibilities(database, r1, kept1, seeds, numSeeds,
                            seedDoesNotHaveInversionConstraint, possibilities, status);
      populatePossibilities(database, r2, kept2, seeds, numSeeds, seedHasInversionConstraint,
                            possibilities + kept1, status);
      if (status.isFatal())
      {
         for (uint32_t i = 0; i < kept1 + kept2; ++i)
         {
            if (possibilities[i].routeId != 0)
            {
               database.remove(possibilities[i].routeId);
            }
         }
      }
      else
      {
         count = kept1 + kept2;
         result = count == 0 && (c1 == kNoDestinationReachable || c2 == kNoDestinationReachable);
      }
   }
   topography.destroyRouteArray(r2, n2);
   topography.destroyRouteArray(r1, n1);
   return result;
}

}  // namespace qvark
