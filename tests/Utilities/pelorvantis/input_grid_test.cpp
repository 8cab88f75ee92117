/*
 * Checks how chooseInputGrid settles the input grid against the watershed grid. It decides whether
 * the default global grid is taken, what XCOUNTR and YCOUNTR end as, and the maxCols and maxRows
 * extents that every working grid and OUTARRAY get. Each case sets both grids through the shared
 * helpers, calls chooseInputGrid once and reads the run state back. A last case drives it into a
 * refused allocation inside runAsMain and checks the exit status and both messages.
 */
#include "Utilities/pelorvantis/input_grid.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "case_names.h"
#include "phase_support.h"
#include "platform/console.h"

namespace kestravo {
namespace {

using test::PhaseTest;
using test::PrintTo;

class InputGrid : public PhaseTest {};

// One parameter row: the counts as configured, the watershed size, and what chooseInputGrid is
// expected to leave. In every row below, maxCols and maxRows are the larger of the input count and
// the watershed count. For example, 13 input columns against 4 watershed columns gives 13, and 3
// input rows against 5 watershed rows gives 5.
struct GridChoiceCase {
    std::string name;
    std::int32_t xcountR, ycountR;  // as the configuration leaves them
    std::int32_t shedCols, shedRows;
    bool defaultGrid;
    std::int32_t inputCols, inputRows;
    std::int64_t maxCols, maxRows;
};

class InputGridChoice : public PhaseTest, public ::testing::WithParamInterface<GridChoiceCase> {};

TEST_P(InputGridChoice, SettlesTheGridAndTheExtentsOfTheWorkingGrids) {
    const GridChoiceCase& c = GetParam();
    test::setShedGrid({c.shedCols, c.shedRows, -76.0f, 44.0f, 0.5f, 0.5f});
    test::setInputGrid({c.xcountR, c.ycountR, 0.0f, 0.0f, 0.0f});

    chooseInputGrid();

    const PelorvantisState& s = state();
    EXPECT_EQ(s.defaultGlobalGrid, c.defaultGrid);
    EXPECT_EQ(s.XCOUNTR, c.inputCols);
    EXPECT_EQ(s.YCOUNTR, c.inputRows);
    EXPECT_EQ(s.maxCols, c.maxCols);
    EXPECT_EQ(s.maxRows, c.maxRows);
    // Every working grid, OUTARRAY included, has maxRows as its first extent.
    for (std::int64_t extent1 :
         {s.NODEFLGR.extent1(), s.NODEFLG.extent1(), s.FILLFLG.extent1(), s.NODE.extent1(), s.LONG.extent1(),
          s.LATI.extent1(), s.II.extent1(), s.JJ.extent1(), s.BINCOUNT.extent1(), area().OUTARRAY.extent1()})
        EXPECT_EQ(extent1, c.maxRows);
    // Column extents are compared with maxCols clamped at zero, so no row expects a negative
    // extent.
    for (std::int64_t extent2 :
         {s.NODEFLGR.extent2(), s.NODEFLG.extent2(), s.FILLFLG.extent2(), s.NODE.extent2(), s.LONG.extent2(),
          s.LATI.extent2(), s.II.extent2(), s.JJ.extent2(), s.BINCOUNT.extent2(), area().OUTARRAY.extent2()})
        EXPECT_EQ(extent2, std::max<std::int64_t>(c.maxCols, 0));
    EXPECT_TRUE(area().OUTARRAY.allocated());
}

// Only the 0, 0 row sets the default flag. Spelling out 2400 by 1201 gives the same grid without
// the flag, and one zero count keeps a configured grid with no nodes. A count of -5 is kept in
// XCOUNTR as given, while its extent becomes max(-5, 0) = 0.
INSTANTIATE_TEST_SUITE_P(
    Cases, InputGridChoice,
    ::testing::ValuesIn(std::vector<GridChoiceCase>{
        {"NoGridBlockGivesTheDefaultGlobalGrid", 0, 0, 4, 4, true, 2400, 1201, 2400, 1201},
        {"TheDefaultGridSpelledOutIsAConfiguredGrid", 2400, 1201, 4, 4, false, 2400, 1201, 2400, 1201},
        {"OneCountZeroIsAConfiguredGridWithoutNodes", 0, 9, 4, 4, false, 0, 9, 4, 9},
        {"MoreWatershedRowsThanInputRows", 13, 3, 4, 5, false, 13, 3, 13, 5},
        {"MoreWatershedColumnsThanInputColumns", 3, 9, 5, 4, false, 3, 9, 5, 9},
        {"ANegativeCountStaysAndGivesAnEmptyDimension", -5, 2, 0, 0, false, -5, 2, 0, 2},
    }),
    [](const ::testing::TestParamInfo<GridChoiceCase>& info) { return info.param.name; });

// Two counts of 2e9 ask for 4e18 elements per grid. runAsMain catches the end of the run, so its
// status, stderr text and console line can be checked.
TEST_F(InputGrid, WorkingGridsThatCannotBeHadEndTheRunWithAMessage) {
    test::setShedGrid({4, 4, -76.0f, 44.0f, 0.5f, 0.5f});
    state().XCOUNTR = 2000000000;
    state().YCOUNTR = 2000000000;
    ConsoleCapture console;
    const test::RunResult r = test::runAsMain([] { chooseInputGrid(); });
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.stderrText, "Program aborted in pelorvantis @ working grids");
    EXPECT_EQ(console.text(), " Error with allocation of working grids in pelorvantis\n");
    // The extents were taken in 64 bits: 4e18 elements, refused, not wrapped round to a small grid.
    EXPECT_EQ(state().maxRows * state().maxCols, std::int64_t{4000000000000000000});
    // The refused allocation leaves OUTARRAY unallocated.
    EXPECT_FALSE(area().OUTARRAY.allocated());
}

}  // namespace
}  // namespace kestravo
