/*
 * Checks buildGapFillMap against a pass-by-pass reference, on hand-drawn ties, on how far fills
 * reach and on random grids. buildGapFillMap lists, for each empty cell within reach, the cell
 * with nodes it copies. Flags and fills count row 1 as the southern row, and a cell's flag sits at
 * index (row - 1) * xcount + col - 1. picture turns drawings made north-first into such flags.
 * Results are compared as show strings, so the order of the fills counts as much as their sources.
 */
#include "Utilities/pelorvantis/gap_filling.h"

#include <gtest/gtest.h>

#include <random>
#include <string>

#include "case_names.h"

namespace kestravo {
namespace {

using test::PrintTo;

// The passes as the modelling system states them: every cell with nodes, in
// scan order, fills the still-empty cells of its square of half-width p.
std::vector<GapFill> passByPass(int ycount, int xcount, int NGAP, const std::vector<std::uint8_t>& hasNodes) {
    // A source row of 0 marks an unclaimed cell, as real rows start at 1.
    std::vector<int> srcRow(ycount * xcount, 0), srcCol(ycount * xcount, 0);
    std::vector<bool> fill(ycount * xcount);
    for (int k = 0; k < ycount * xcount; ++k) fill[k] = !hasNodes[k];
    // Pass p lets each cell with nodes, in scan order, claim empty cells up to p away in row or
    // column. The first claimant wins, so each cell gets its nearest source, with ties going to
    // the southern row, then the western column. NGAP of 0 or less runs no pass.
    for (int p = 1; p <= NGAP; ++p)
        for (int r = 1; r <= ycount; ++r)
            for (int c = 1; c <= xcount; ++c) {
                if (!hasNodes[(r - 1) * xcount + c - 1]) continue;
                for (int tr = r - p; tr <= r + p; ++tr)
                    for (int tc = c - p; tc <= c + p; ++tc) {
                        if (tr < 1 || tr > ycount || tc < 1 || tc > xcount) continue;
                        const int t = (tr - 1) * xcount + tc - 1;
                        // Cells with nodes never start out fillable, and claimed cells are
                        // cleared. So no cell is claimed twice, and only cells with nodes serve as
                        // sources.
                        if (!fill[t]) continue;
                        fill[t] = false;
                        srcRow[t] = r;
                        srcCol[t] = c;
                    }
            }
    std::vector<GapFill> out;
    for (int k = 0; k < ycount * xcount; ++k)
        if (srcRow[k] != 0 && !hasNodes[k]) out.push_back({k / xcount + 1, k % xcount + 1, srcRow[k], srcCol[k]});
    return out;
}

std::string show(const std::vector<GapFill>& fills) {
    std::string s;
    for (const auto& f : fills)
        s += "(" + std::to_string(f.row) + "," + std::to_string(f.col) + ")<-(" + std::to_string(f.sourceRow) + "," +
             std::to_string(f.sourceCol) + ") ";
    return s;
}

// Flags from a picture whose first line is the northern row: 'x' a cell with nodes.
std::vector<std::uint8_t> picture(const std::vector<std::string>& northFirst) {
    const int rows = static_cast<int>(northFirst.size());
    // Every line must be as long as the first. Row r reads line rows - r, so r = 1 reads the last
    // line.
    const int cols = static_cast<int>(northFirst[0].size());
    std::vector<std::uint8_t> flags(rows * cols);
    for (int r = 1; r <= rows; ++r)
        for (int c = 1; c <= cols; ++c) flags[(r - 1) * cols + c - 1] = northFirst[rows - r][c - 1] == 'x';
    return flags;
}

struct TieCase {
    std::string name;
    std::vector<std::string> northFirst;
    GapFill expected;  // the fill of the middle cell
};

class GapFillTie : public testing::TestWithParam<TieCase> {};

TEST_P(GapFillTie, MiddleCellTakesTheSouthernThenWesternSource) {
    const auto& tc = GetParam();
    // On a 3 x 3 grid with one pass, the middle cell is one cell from both sources, so only the
    // tie rule chooses between them.
    const auto fills = buildGapFillMap(3, 3, 1, picture(tc.northFirst));
    bool found = false;
    for (const auto& f : fills)
        if (f.row == 2 && f.col == 2) {
            found = true;
            EXPECT_EQ(f.sourceRow, tc.expected.sourceRow);
            EXPECT_EQ(f.sourceCol, tc.expected.sourceCol);
        }
    EXPECT_TRUE(found) << show(fills);
}

INSTANTIATE_TEST_SUITE_P(Ties, GapFillTie,
                         testing::ValuesIn(std::vector<TieCase>{
                             {"SouthAndNorth", {".x.", "...", ".x."}, {2, 2, 1, 2}},
                             {"WestAndEast", {"...", "x.x", "..."}, {2, 2, 2, 1}},
                             {"SouthEastAndNorthWest", {"x..", "...", "..x"}, {2, 2, 1, 3}},
                         }),
                         [](const auto& info) { return info.param.name; });

TEST(GapFillMap, ReachesOnlyCellsWithinNgapAndNeverPassesAFilledValueOn) {
    // One cell with nodes in the south-western corner of a 4 x 4 grid.
    const auto flags = picture({"....", "....", "....", "x..."});
    EXPECT_TRUE(buildGapFillMap(4, 4, 0, flags).empty());
    EXPECT_TRUE(buildGapFillMap(4, 4, -3, flags).empty());
    // From the source at (1, 1), one pass reaches (1, 2), (2, 1) and (2, 2). Two passes reach a 3
    // x 3 square less the source, which is 8 cells. 2000000000 passes reach all other 15 cells.
    EXPECT_EQ(buildGapFillMap(4, 4, 1, flags).size(), 3u);
    EXPECT_EQ(buildGapFillMap(4, 4, 2, flags).size(), 8u);
    const auto all = buildGapFillMap(4, 4, 2000000000, flags);
    ASSERT_EQ(all.size(), 15u);
    // sourceRow * 10 + sourceCol is 11 only for source (1, 1) on this grid.
    for (const auto& f : all) EXPECT_EQ(f.sourceRow * 10 + f.sourceCol, 11);
}

TEST(GapFillMap, GridWithoutNodesFillsNothing) {
    EXPECT_TRUE(buildGapFillMap(5, 7, 10, std::vector<std::uint8_t>(35, 0)).empty());
}

TEST(GapFillMap, AgreesWithThePassesOnRandomGrids) {
    // The fixed seed keeps the 400 grids the same on every run. Sides run 1-14 and NGAP runs -1 to
    // 6, and each cell has nodes with a chance of density percent, which runs 1-30.
    std::mt19937 rng(20261215);
    for (int trial = 0; trial < 400; ++trial) {
        const int ycount = 1 + static_cast<int>(rng() % 14);
        const int xcount = 1 + static_cast<int>(rng() % 14);
        const int NGAP = static_cast<int>(rng() % 8) - 1;
        const unsigned density = 1 + rng() % 30;
        std::vector<std::uint8_t> flags(ycount * xcount);
        for (auto& f : flags) f = rng() % 100 < density;
        const auto expected = passByPass(ycount, xcount, NGAP, flags);
        const auto got = buildGapFillMap(ycount, xcount, NGAP, flags);
        ASSERT_EQ(show(got), show(expected)) << ycount << " x " << xcount << " NGAP " << NGAP;
    }
}

}  // namespace
}  // namespace kestravo
