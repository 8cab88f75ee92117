/*
 * Tests matchNodes, which places input nodes in watershed cells. NODEFLGR marks matched nodes, II
 * and JJ hold their cell row and column, BINCOUNT counts nodes per cell, NODEFLG flags cells with
 * any node, and matchedNodes lists the matches in order. matchNodes also writes node_sample.txt,
 * node_matchup.xyz and flags.txt. prepare runs the earlier phases in order (watershed limits,
 * input grid choice, node grid), and match then finishes the units so the listings can be read.
 * Every case ends by checking that the tables agree with one another.
 */
#include "Utilities/pelorvantis/node_matching.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "case_names.h"
#include "Utilities/pelorvantis/configuration.h"
#include "Utilities/pelorvantis/input_grid.h"
#include "Utilities/pelorvantis/node_file.h"
#include "phase_support.h"
#include "platform/units.h"

namespace kestravo {
namespace {

using test::PhaseTest;
using test::PrintTo;
using test::readFile;

// The sample listing gets only this heading in every case shown.
const std::string kSampleHeading =
    "         i         j      node   inarray  row  col     value    sumpcp\n";
const std::string kMatchupHeading =
    "           long            lat    nod#   rnx_i   rnx_j  ks_row  ks_col\n";

class NodeMatching : public PhaseTest {
protected:
    // The watershed grid, the input grid and its nodes, as the phases before leave them.
    void prepare(const test::ShedGrid& shed, std::int32_t xcountR, std::int32_t ycountR, float xoriginR,
                 float yoriginR, float delta) {
        test::setShedGrid(shed);
        setWatershedLimits();
        test::setInputGrid({xcountR, ycountR, xoriginR, yoriginR, delta});
        chooseInputGrid();
        computeNodeGrid();
    }
    void prepareDefaultGrid(const test::ShedGrid& shed) { prepare(shed, 0, 0, 0.0f, 0.0f, 0.0f); }

    void match() {
        matchNodes();
        // The listings are put in place as at the end of a run.
        units().settleUnfinished();
        units().reset();
    }

    // NODEFLG, BINCOUNT and the matched nodes agree, and every cell lies in the watershed extent.
    void expectConsistentTables() {
        const PelorvantisState& s = state();
        const AreaKestravo& a = area();
        std::int64_t marked = 0;
        for (std::int64_t i = 1; i <= s.YCOUNTR; ++i)
            for (std::int64_t j = 1; j <= s.XCOUNTR; ++j) {
                if (!s.NODEFLGR(i, j)) continue;
                ++marked;
                ASSERT_GE(s.II(i, j), 1);
                ASSERT_LE(s.II(i, j), a.ycount);
                ASSERT_GE(s.JJ(i, j), 1);
                ASSERT_LE(s.JJ(i, j), a.xcount);
            }
        // Each marked node appears once in matchedNodes.
        EXPECT_EQ(marked, static_cast<std::int64_t>(s.matchedNodes.size()));
        std::int64_t binned = 0;
        for (std::int64_t r = 1; r <= a.ycount; ++r)
            for (std::int64_t c = 1; c <= a.xcount; ++c) {
                binned += s.BINCOUNT(r, c);
                EXPECT_EQ(static_cast<bool>(s.NODEFLG(r, c)), s.BINCOUNT(r, c) > 0);
                // Matching sets no fill flags.
                EXPECT_FALSE(s.FILLFLG(r, c));
            }
        // Each matched node is binned once, so the BINCOUNT total equals the number of marked
        // nodes.
        EXPECT_EQ(binned, marked);
    }
};

// The worked example: a 4 x 4 watershed at (-76, 44), spacing 0.5, under
// input nodes every 0.25 degree from (-76, 46): nodes on every outer edge and
// on every inner cell boundary.
TEST_F(NodeMatching, NodesOnOuterEdgesAreLeftOutAndNodesOnInnerBoundariesGoEastAndNorth) {
    // Nodes lie every 0.25 degree from -76 to -74 and from 46 down to 44. Cell rows count north
    // from yorigin, and a cell index is the floor of the offset over the spacing, plus 1. For
    // example, (-75.25 + 76) / 0.5 = 1.5 gives column 2, and (45.25 - 44) / 0.5 = 2.5 gives row 3.
    prepare({4, 4, -76.0f, 44.0f, 0.5f, 0.5f}, 9, 9, -76.0f, 46.0f, 0.25f);
    match();
    const PelorvantisState& s = state();
    for (std::int64_t k = 1; k <= 9; ++k) {
        EXPECT_FALSE(s.NODEFLGR(1, k)) << "northern edge";
        EXPECT_FALSE(s.NODEFLGR(9, k)) << "southern edge";
        EXPECT_FALSE(s.NODEFLGR(k, 1)) << "western edge";
        EXPECT_FALSE(s.NODEFLGR(k, 9)) << "eastern edge";
    }
    // (-75.25, 45.25) inside a cell, (-75.5, 45.0) on its south-western corner: row 3, column 2 both.
    EXPECT_EQ(s.LONG(4, 4), -75.25f);
    EXPECT_EQ(s.LATI(4, 4), 45.25f);
    EXPECT_EQ(s.II(4, 4), 3);
    EXPECT_EQ(s.JJ(4, 4), 2);
    EXPECT_EQ(s.LONG(5, 3), -75.5f);
    EXPECT_EQ(s.LATI(5, 3), 45.0f);
    EXPECT_EQ(s.II(5, 3), 3);
    EXPECT_EQ(s.JJ(5, 3), 2);
    // The first row and column of cells get one line of nodes, the others two.
    for (std::int64_t r = 1; r <= 4; ++r)
        for (std::int64_t c = 1; c <= 4; ++c) EXPECT_EQ(s.BINCOUNT(r, c), (r == 1 ? 1 : 2) * (c == 1 ? 1 : 2));
    expectConsistentTables();
    // 7 x 7 = 49 inner nodes. The first is input (2, 2) at (-75.75, 45.75): floor(1.75 / 0.5) + 1
    // = row 4, column 1.
    ASSERT_EQ(s.matchedNodes.size(), 49u);
    EXPECT_EQ(s.matchedNodes[0].i, 2);
    EXPECT_EQ(s.matchedNodes[0].j, 2);
    EXPECT_EQ(s.matchedNodes[0].row, 4);
    EXPECT_EQ(s.matchedNodes[0].col, 1);

    EXPECT_EQ(readFile("node_sample.txt"), kSampleHeading);
    const std::string matchup = readFile("node_matchup.xyz");
    EXPECT_EQ(matchup.substr(0, kMatchupHeading.size()), kMatchupHeading);
    // Rows in matching order: input row by input row, west to east.
    EXPECT_EQ(matchup.substr(kMatchupHeading.size(), 142),
              "        -75.750         45.750      11       2       2       4       1\n"
              "        -75.500         45.750      12       2       3       4       2\n");
    // The heading plus 49 rows.
    EXPECT_EQ(std::count(matchup.begin(), matchup.end(), '\n'), 50);
    EXPECT_EQ(readFile("flags.txt"), "TTTT\nTTTT\nTTTT\nTTTT\n");
}

// row and col are read only for matched cases; unmatched rows carry 0.
struct EdgeCase {
    std::string name;
    float lon, lat;
    bool matched;
    std::int32_t row, col;
};

class NodeMatchingEdge : public NodeMatching, public ::testing::WithParamInterface<EdgeCase> {};

TEST_P(NodeMatchingEdge, OneNodeFindsItsCell) {
    const EdgeCase& c = GetParam();
    // A 1 x 1 input grid whose single node is overwritten with the case's coordinates.
    prepare({4, 4, -76.0f, 44.0f, 0.5f, 0.5f}, 1, 1, 0.0f, 0.0f, 1.0f);
    state().LONG(1, 1) = c.lon;
    state().LATI(1, 1) = c.lat;
    match();
    EXPECT_EQ(static_cast<bool>(state().NODEFLGR(1, 1)), c.matched);
    if (c.matched) {
        EXPECT_EQ(state().II(1, 1), c.row);
        EXPECT_EQ(state().JJ(1, 1), c.col);
        EXPECT_EQ(state().BINCOUNT(c.row, c.col), 1);
    }
    expectConsistentTables();
}

const float kNaN = std::numeric_limits<float>::quiet_NaN();

// -75.0 gives (1.0) / 0.5 = 2, so column 3; 45.5 gives 3, so row 4. Both NaN cases stay unmatched.
INSTANTIATE_TEST_SUITE_P(Cases, NodeMatchingEdge,
                         ::testing::ValuesIn(std::vector<EdgeCase>{
                             {"WesternEdge", -76.0f, 45.1f, false, 0, 0},
                             {"EasternEdge", -74.0f, 45.1f, false, 0, 0},
                             {"SouthernEdge", -75.1f, 44.0f, false, 0, 0},
                             {"NorthernEdge", -75.1f, 46.0f, false, 0, 0},
                             {"BetweenColumnsGoesEast", -75.0f, 44.1f, true, 1, 3},
                             {"BetweenRowsGoesNorth", -75.9f, 45.5f, true, 4, 1},
                             {"InsideACell", -75.25f, 45.25f, true, 3, 2},
                             {"OnInnerCorner", -75.5f, 45.0f, true, 3, 2},
                             {"NorthEasternCell", -74.01f, 45.99f, true, 4, 4},
                             {"LongitudeNotANumber", kNaN, 45.0f, false, 0, 0},
                             {"LatitudeNotANumber", -75.0f, kNaN, false, 0, 0},
                         }),
                         [](const ::testing::TestParamInfo<EdgeCase>& info) { return info.param.name; });

TEST_F(NodeMatching, OnlyTheSouthWesternCellReceivingNodesGivesFlagsNorthernRowFirst) {
    // Longitudes -75.9 and -75.8 and latitudes 44.3 and 44.2 all fall in cell (1, 1), giving four
    // nodes in one cell.
    prepare({4, 3, -76.0f, 44.0f, 0.5f, 0.5f}, 2, 2, -75.9f, 44.3f, 0.1f);
    match();
    EXPECT_EQ(state().BINCOUNT(1, 1), 4);
    // flags.txt starts with the northern row, so the south-western T appears on the last line.
    EXPECT_EQ(readFile("flags.txt"), "FFFF\nFFFF\nTFFF\n");
    expectConsistentTables();
}

TEST_F(NodeMatching, ARowOfMoreThan935ColumnsGoesOnOverFurtherLines) {
    // 1000 columns split into 935 and 65 per row. Row 2 comes first and is all F; row 1 follows
    // with its T.
    prepare({1000, 2, -76.0f, 44.0f, 0.5f, 0.5f}, 1, 1, -75.9f, 44.1f, 0.1f);
    match();
    const std::string line935 = "T" + std::string(934, 'F');
    const std::string line65(65, 'F');
    EXPECT_EQ(readFile("flags.txt"), std::string(935, 'F') + "\n" + line65 + "\n" + line935 + "\n" + line65 + "\n");
}

TEST_F(NodeMatching, AWatershedThatNoNodeReachesGetsHeadingsAndFlagsOnly) {
    // The whole watershed lies between four nodes of the input grid.
    prepare({3, 2, -75.98f, 44.02f, 0.01f, 0.01f}, 3, 3, -76.0f, 44.1f, 0.1f);
    match();
    EXPECT_EQ(readFile("node_matchup.xyz"), kMatchupHeading);
    EXPECT_EQ(readFile("node_sample.txt"), kSampleHeading);
    EXPECT_EQ(readFile("flags.txt"), "FFF\nFFF\n");
    EXPECT_TRUE(state().matchedNodes.empty());
    expectConsistentTables();
}

TEST_F(NodeMatching, AWatershedWithoutCellsMatchesNothingWhateverItsSigns) {
    // Negative counts and spacings put xlimit and ylimit past the origin.
    prepare({-4, -4, -76.0f, 44.0f, -0.5f, -0.5f}, 9, 9, -76.0f, 46.0f, 0.25f);
    // xlimit = -76 + (-4)(-0.5) = -74.
    EXPECT_GT(state().xlimit, area().xorigin);
    match();
    EXPECT_TRUE(state().matchedNodes.empty());
    // A watershed with no rows gives an empty flags file.
    EXPECT_EQ(readFile("flags.txt"), "");
}

// On the default global grid, input row 229 lies at 55.7999992, just below
// ylimit 55.8000031 of a watershed of 258 rows from 30.0 at 0.1; its
// quotient is 258 exactly. Column 995 and 329 columns from -63.8 likewise.
TEST_F(NodeMatching, ANodeWithinOneStepOfTheNorthernOrEasternEdgeGoesToTheLastRowOrColumn) {
    prepareDefaultGrid({329, 258, -63.8f, 30.0f, 0.1f, 0.1f});
    const PelorvantisState& s = state();
    ASSERT_EQ(s.ylimit, 55.8000031f);
    ASSERT_EQ(s.LATI(229, 1), 55.7999992f);
    ASSERT_LT(s.LATI(229, 1), s.ylimit);
    // The quotient 258 would give row 259 by floor plus 1, past ycount 258, so the node is
    // expected in row 258.
    ASSERT_EQ((s.LATI(229, 1) - 30.0f) / 0.1f, 258.0f);
    ASSERT_LT(s.LONG(1, 995), s.xlimit);
    ASSERT_EQ((s.LONG(1, 995) - -63.8f) / 0.1f, 329.0f);
    match();
    ASSERT_TRUE(s.NODEFLGR(229, 995));
    EXPECT_EQ(s.II(229, 995), 258);
    EXPECT_EQ(s.JJ(229, 995), 329);
    // Every node of input row 229 goes to the last row, and every node of column 995 to the last
    // column.
    EXPECT_EQ(s.II(229, 800), 258);
    EXPECT_EQ(s.JJ(300, 995), 329);
    expectConsistentTables();
}

}  // namespace
}  // namespace kestravo
