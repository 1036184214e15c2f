// The board's routing graph at run time over its generated topography, a route database kept in
// test memory, and a calculation helper that returns what the routing resources would report.
#pragma once

#include <cstdint>
#include <vector>

#include <qv5917_driver_codegen/QuelvarTopography.h>
#include <qvark/topography/RouteCalculation.h>
#include <qvark/topography/Topography.h>

namespace topography_test
{

struct BoardGraph
{
   qvark::Terminal terminals[QuelvarTopography::kNumTerminals];
   qvark::Edge edges[QuelvarTopography::kNumEdges];
   qvark::Topography topography{QuelvarTopography::kTopographyInfo, terminals, edges};

   qvark::Terminal& terminal(uint32_t id) { return terminals[id - 1]; }
   // The edge from one terminal to another (the first of parallel edges unless nth is given).
   qvark::Edge& edge(uint32_t from, uint32_t to, int nth = 0);
   // The program value an edge writes (its last setting).
   uint32_t programValue(const qvark::Edge& edge) const;
};

// Route records as the routing resources' database keeps them, in test memory.
struct TestDatabase
{
   struct Record
   {
      uint32_t id;
      uint32_t sourceId;
      std::vector<qvark::PathSegment> segments;
      uint32_t cost;
      uint64_t owner;
      uint32_t state;
      uint8_t inverted;
   };
   std::vector<Record> records;
   uint32_t nextId = 1;
   int addsBeforeFailure = -1;  // >= 0: that many adds succeed, the next one fails (-52000)

   uint32_t add(const qvark::Route& route, nQVBRALS100::tStatus& status);
   void remove(uint32_t routeId);
   const Record* find(uint32_t routeId) const;
   // The terminal IDs of a record: source first.
   std::vector<uint32_t> path(uint32_t routeId) const;
};

struct Seed
{
   uint32_t terminal;
   uint32_t cost = 0;
   uint8_t inverted = 0;
};

struct Calculation
{
   bool result = false;
   int64_t status = 0;
   std::vector<qvark::RoutePossibilityBase> possibilities;
};

// A calculation through qvark::calculateRoutePossibilities, with a possibilities buffer of the
// given capacity grown on the kernel heap as the routing resources' callback does.
Calculation calculate(BoardGraph& graph, TestDatabase& database, const std::vector<Seed>& seeds,
                      const std::vector<uint32_t>& destinations, uint32_t flags = 0,
                      uint32_t capacity = 0, uint64_t owner = 0x1234);

// The routing resources' reallocation callback over the kernel heap.
void* kernelRealloc(void* oldPointer, size_t newSize, void* userData);

}  // namespace topography_test
