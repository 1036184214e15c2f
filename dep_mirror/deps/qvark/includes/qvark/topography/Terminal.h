// Run-time terminals and edges: the per-board state the routing engine keeps over the constant
// definitions (search fields per terminal; reservation, program counts and availability per edge).
#pragma once

#include <stdint.h>

#include <qvgta/algorithms/DistanceList.h>
#include <qvsdbg/qvsdbg.h>

#include <qvark/topography/TopographyInfo.h>

namespace qvark
{

struct Edge;

struct Terminal
{
   const TerminalDef* def;
   qvgta::DistanceListNode<Terminal> listNode;  // link in the search's distance list
   Terminal* predecessorTerminal;               // best path found so far; null when none
   Edge* predecessorEdge;
   uint32_t distance;    // qvgta::kUnreachedDistance when unreached
   uint8_t seed;         // set while a seed of the current search
   uint8_t destination;  // set while a destination of the current search

   void bind(const TerminalDef& definition)
   {
      def = &definition;
      qvgta::DistanceList<Terminal>::resetNode(*this);
      predecessorTerminal = nullptr;
      predecessorEdge = nullptr;
      distance = qvgta::kUnreachedDistance;
      seed = 0;
      destination = 0;
   }

   bool hasKind(uint32_t flag) const { return (def->kind & flag) != 0; }

   uint32_t getTieIndex() const
   {
      QVSDBG_ASSERT(def->tieID != 0);
      return def->tieID - 1;
   }
};

struct Edge
{
   const EdgeDef* def;
   uint32_t reservationCount;  // reserved or programmed routes using the edge
   uint32_t programCount;      // programmed routes using the edge
   uint8_t available;          // 1 when the search may use the edge

   void bind(const EdgeDef& definition)
   {
      def = &definition;
      reservationCount = 0;
      programCount = 0;
      available = 1;
   }
};

}  // namespace qvark
