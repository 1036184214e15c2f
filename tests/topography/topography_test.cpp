// The board's generated topography: its stated counts and rows, the order rules the search and
// the resets depend on, the terminal lookup, and the generator's refusal of a description that
// disagrees with what it derives.
#include <fstream>
#include <set>
#include <sstream>

#include <gtest/gtest.h>

#include <generator_check.h>
#include <qvtest.h>

#include "board_graph.h"

namespace topography_test
{
namespace
{

// Compares the generated tables, reached through one read-only reference, with literal numbers and
// with each other. Table positions count from 0 while terminal ids count from 1, so conversions by
// one run through the tests. Tests that need live terminals and edges build their own BoardGraph
// over the same definitions. The last test leaves the compiled tables alone and runs the generator
// script on the description text, first as it stands and then with single edits.
const qvark::TopographyInfo& info = QuelvarTopography::kTopographyInfo;

TEST(Topography, CountsAndName)
{
   EXPECT_STREQ(info.name, "QuelvarTopography");
   EXPECT_EQ(info.numTerminals, 70u);
   EXPECT_EQ(info.numEdges, 729u);
   EXPECT_EQ(info.numTieGroups, 0u);
   EXPECT_EQ(info.numSubtopographies, 1u);
   EXPECT_EQ(QuelvarTopography::kNumSettings, 2622u);
   uint32_t settings = 0;
   uint32_t selfEdges = 0;
   for (uint32_t i = 0; i < info.numEdges; ++i)
   {
      const qvark::EdgeDef& e = info.edgeDefs[i];
      // The running sum makes the settings runs contiguous, with no gap or overlap: edge 0 has
      // four settings, so edge 1 must start at 4.
      EXPECT_EQ(e.firstSetting, settings) << "edge " << i;
      settings += e.numSettings;
      EXPECT_EQ(e.inverting, 0) << "edge " << i;
   }
   EXPECT_EQ(settings, 2622u);
   // The two records after the last edge's settings are zero.
   EXPECT_EQ(info.settings[2622].type | info.settings[2622].value, 0u);
   // The total of 2622 excludes these two records, so the array must hold at least 2624. The OR is
   // zero only when both fields are.
   EXPECT_EQ(info.settings[2623].type | info.settings[2623].value, 0u);
   for (uint32_t t = 0; t < info.numTerminals; ++t)
   {
      const qvark::TerminalDef& d = info.terminalDefs[t];
      // Ids are dense and follow table order, which is what lets the other tests reach a terminal
      // as id - 1.
      EXPECT_EQ(d.id, t + 1);
      EXPECT_EQ(d.subtopographyId | d.tieID, 0u);
      for (uint32_t e = d.firstOutgoingEdge; e < d.firstOutgoingEdge + d.numOutgoingEdges; ++e)
      {
         // An edge definition holds its destination but not its source, so a self-edge shows only
         // while walking the source's outgoing run. Edge 218, from 21 to 21, is one of them.
         selfEdges += info.edgeDefs[e].destination == t ? 1 : 0;
      }
   }
   EXPECT_EQ(selfEdges, 18u);
}

// The rows of the edge table as the board's documentation states them.
TEST(Topography, StatedRows)
{
   struct Row
   {
      // The edge is a table index from 0, but from and to are terminal ids from 1.
      uint32_t edge, from, to, cost, defaultEdge;
      std::vector<std::pair<uint32_t, uint32_t>> settings;
   };
   // Edges 29 and 30 sit on either side of the boundary between the runs of terminals 1 and 2, and
   // 728 is the last edge. Edges 54 and 55 are parallel, differing only in the value of their last
   // setting. The default edges here cost 0 and carry 0xFFFF.
   const Row rows[] = {
       {0, 1, 63, 0, 1, {{1, 0}, {0, 3}, {2, 0x80A2C17D}, {3, 0xFFFF}}},
       {29, 1, 10, 0, 1, {{0, 2}, {2, 0x80AC4F07}, {3, 0xFFFF}}},
       {30, 2, 63, 60, 0, {{1, 0}, {0, 3}, {2, 0x80A2C17D}, {3, 1}}},
       {54, 2, 20, 98, 0, {{1, 0}, {0, 3}, {2, 0x80C9C6F2}, {3, 0}}},
       {55, 2, 20, 98, 0, {{1, 0}, {0, 3}, {2, 0x80C9C6F2}, {3, 1}}},
       {64, 2, 10, 42, 0, {{0, 2}, {2, 0x80AC4F07}, {3, 0}}},
       {218, 21, 21, 80, 0, {{0, 2}, {2, 0x809DAEAB}, {3, 7}}},
       {728, 70, 63, 60, 0, {{1, 0}, {0, 3}, {2, 0x80A2C17D}, {3, 0}}},
   };
   for (const Row& row : rows)
   {
      SCOPED_TRACE(row.edge);
      const qvark::EdgeDef& e = info.edgeDefs[row.edge];
      const qvark::TerminalDef& from = info.terminalDefs[row.from - 1];
      EXPECT_GE(row.edge, from.firstOutgoingEdge);
      EXPECT_LT(row.edge, from.firstOutgoingEdge + from.numOutgoingEdges);
      EXPECT_EQ(e.destination, row.to - 1);
      EXPECT_EQ(e.cost, row.cost);
      EXPECT_EQ(e.defaultEdge, row.defaultEdge);
      // Stops the test on a length mismatch, because the loop below would otherwise compare
      // settings that belong to the next edge.
      ASSERT_EQ(e.numSettings, row.settings.size());
      for (size_t s = 0; s < row.settings.size(); ++s)
      {
         EXPECT_EQ(info.settings[e.firstSetting + s].type, row.settings[s].first);
         EXPECT_EQ(info.settings[e.firstSetting + s].value, row.settings[s].second);
      }
   }
}

// Sources ascending, destinations descending within a source, parallel edges by program value;
// every incoming group sorted by source with the default edge (0xFFFF) first.
TEST(Topography, OrderRulesAndIncomingIndex)
{
   BoardGraph graph;
   // A multiset keeps repeats, so the two size checks at the end together show that each edge is
   // listed exactly once.
   std::multiset<uint32_t> listed;
   uint32_t previousSource = 0;
   for (uint32_t t = 0; t < info.numTerminals; ++t)
   {
      const qvark::TerminalDef& d = info.terminalDefs[t];
      // Starts at the second edge of the run because each edge is compared with the one before it;
      // a run of none or one has nothing to compare.
      for (uint32_t e = d.firstOutgoingEdge + 1; e < d.firstOutgoingEdge + d.numOutgoingEdges;
           ++e)
      {
         const qvark::EdgeDef& a = info.edgeDefs[e - 1];
         const qvark::EdgeDef& b = info.edgeDefs[e];
         // Destinations may not rise within a run, and equal destinations need a strictly rising
         // program value, which also rules out duplicates. Edges 54 and 55 both lead to 20 and
         // pass with values 0 and 1.
         EXPECT_TRUE(a.destination > b.destination ||
                     (a.destination == b.destination &&
                      graph.programValue(graph.edges[e - 1]) < graph.programValue(graph.edges[e])))
             << "edges " << e - 1 << ", " << e;
      }
      // previousSource holds an edge index, not a terminal. Terminals without outgoing edges are
      // left out, so their first index is not held to the ascending order.
      if (d.numOutgoingEdges != 0)
      {
         EXPECT_GE(d.firstOutgoingEdge, previousSource);
         previousSource = d.firstOutgoingEdge;
      }
      uint32_t previous = 0;
      for (uint32_t i = 0; i < d.numIncomingEdges; ++i)
      {
         const uint32_t edgeIndex = info.incomingEdgeIndex[d.firstIncomingIndex + i];
         listed.insert(edgeIndex);
         EXPECT_EQ(info.edgeDefs[edgeIndex].destination, t);
         // The source of an edge: the terminal whose outgoing run holds it.
         const qvark::Edge* edge = &graph.edges[edgeIndex];
         // Real sources count from 1, which leaves 0 to mean that no outgoing run holds the edge.
         uint32_t source = 0;
         for (uint32_t s = 0; s < info.numTerminals; ++s)
         {
            if (edge >= graph.topography.outgoingBegin(graph.terminals[s]) &&
                edge < graph.topography.outgoingEnd(graph.terminals[s]))
            {
               source = s + 1;
            }
         }
         // Equal sources are allowed because parallel edges share one, as 54 and 55 do into
         // terminal 20.
         EXPECT_GE(source, previous);
         previous = source;
      }
      if (d.numIncomingEdges != 0)
      {
         const qvark::Edge* first = graph.topography.getIncomingEdges(&graph.terminals[t]);
         EXPECT_EQ(first->def->defaultEdge, 1);
         EXPECT_EQ(graph.programValue(*first), qvark::kDisconnectProgramValue);
      }
   }
   EXPECT_EQ(listed.size(), 729u);
   EXPECT_EQ(std::set<uint32_t>(listed.begin(), listed.end()).size(), 729u);
   // Terminal 2 reaches 16-20 twice: program value 0 first.
   EXPECT_EQ(graph.programValue(graph.edge(2, 16, 0)), 0u);
   EXPECT_EQ(graph.programValue(graph.edge(2, 16, 1)), 1u);
}

TEST(Topography, TerminalLookup)
{
   BoardGraph graph;
   for (uint32_t id = 1; id <= 70; ++id)
   {
      EXPECT_EQ(graph.topography.getTerminalForID(id), &graph.terminals[id - 1]);
   }
   for (uint32_t id : {0u, 71u, 0xFFFFFFFFu})
   {
      // A miss gives the end pointer, not null. The ids tried are 0, where id - 1 would wrap, the
      // first id past the last terminal, and the largest value.
      EXPECT_EQ(graph.topography.getTerminalForID(id), graph.topography.terminalsEnd()) << id;
   }
}

// The generator refuses a description whose stated counts or rows disagree with the edges it
// derives, naming the line.
TEST(TopographyGenerator, RefusesMismatches)
{
   const qvtest::Generator generator{"tools/topogen/topogen.py", ".topo"};
   std::ifstream in(qvtest::repositoryRoot() +
                    "/dep_mirror/deps/qv5917_driver_codegen/topography/QuelvarTopography.topo");
   std::stringstream text;
   text << in.rdbuf();
   std::string messages;
   // The unedited text must pass first, so that a refusal below can be put down to the edit.
   EXPECT_EQ(qvtest::runGeneratorCheck(generator, {text.str()}, &messages), 0) << messages;

   const struct
   {
      const char* from;
      const char* to;
      const char* message;
   } cases[] = {
       {"edges=729", "edges=730", "edges = 730 stated, 729 computed"},
       {"settings=2622", "settings=2621", "settings = 2621 stated, 2622 computed"},
       {"self_edges=18", "self_edges=17", "self_edges = 17 stated, 18 computed"},
       {"218  | 21   | 21 | 80", "218  | 21   | 22 | 80", "edge 218: stated"},
       {"31-34   | 16", "31-34   | 15", "input 15 already taken"},
       {"43       | isolated_channel | 0x80A400BD | 82   | B         | 69",
        "43       | isolated_channel | 0x80A400BD | 82   | B         | -", "has a dedicated input"},
   };
   for (const auto& c : cases)
   {
      SCOPED_TRACE(c.to);
      // Each edit starts from the original text, so changes do not add up from case to case.
      const std::string changed = qvtest::replaceOnce(text.str(), c.from, c.to);
      // A non-zero result alone could come from an unrelated failure, so the message is searched
      // for the expected reason as well.
      EXPECT_NE(qvtest::runGeneratorCheck(generator, {changed}, &messages), 0);
      EXPECT_NE(messages.find(c.message), std::string::npos) << messages;
   }
}

}  // namespace
}  // namespace topography_test
