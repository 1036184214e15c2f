// The constant description of a board's routing graph: terminals, edges with the register
// settings that program them, tie groups and the incoming-edge index. A board's tables are
// generated from its description data (tools/topogen).
#pragma once

#include <stdint.h>

namespace qvark
{

// Kind flags of a terminal.
constexpr uint32_t kTerminalEndpointOnly = 1u;   // a route's source or destination, never passed
constexpr uint32_t kTerminalBidirectional = 2u;  // usable as a source only while no reserved route
                                                 // drives it, as a destination only while it
                                                 // drives no reserved route
constexpr uint32_t kTerminalKeptOnRelease = 4u;  // not reset when its last programmed route goes

// Setting types of an edge, as the route programmer receives them.
enum RouteProgrammerSetting : uint32_t
{
   kRouteProgrammerRegisterMapSelection = 0,
   kRouteProgrammerRegisterIndex = 1,
   kRouteProgrammerRegisterId = 2,
   kRouteProgrammerProgramValue = 3,
};

// The program value that disconnects a multiplexer (every default edge writes it).
constexpr uint32_t kDisconnectProgramValue = 0xFFFFu;

struct TerminalDef
{
   uint32_t id;                  // 1-based
   uint32_t subtopographyId;     // passed with every setting to the route programmer
   uint32_t firstOutgoingEdge;   // index into the edge definitions (contiguous run)
   uint32_t numOutgoingEdges;
   uint32_t firstIncomingIndex;  // index into the incoming-edge index
   uint32_t numIncomingEdges;
   uint32_t tieID;               // 0: none, else the tie group's index + 1
   uint32_t kind;                // kTerminal... flags
};
static_assert(sizeof(TerminalDef) == 32, "a terminal definition is eight words");

struct EdgeDef
{
   uint32_t cost;          // weight in the shortest-path search; 0 on default edges
   uint32_t destination;   // 0-based index of the destination terminal
   uint32_t firstSetting;  // index into the settings (contiguous run)
   uint32_t numSettings;
   uint8_t inverting;      // 1 when the edge inverts the signal
   uint8_t defaultEdge;    // 1 on the disconnect connections from the default source
};

struct EdgeSetting
{
   uint32_t type;  // a RouteProgrammerSetting
   uint32_t value;
};

struct TieGroup
{
   const uint32_t* members;  // terminal indices
   uint32_t numMembers;
};

struct TopographyInfo
{
   const char* name;
   const TerminalDef* terminalDefs;  // ascending ID order
   const EdgeDef* edgeDefs;
   const TieGroup* tieGroups;
   const EdgeSetting* settings;
   const uint32_t* incomingEdgeIndex;  // edge indices grouped by destination, sources ascending
   uint32_t numTerminals;
   uint32_t numEdges;
   uint32_t numTieGroups;
   uint32_t numSubtopographies;
};

}  // namespace qvark
