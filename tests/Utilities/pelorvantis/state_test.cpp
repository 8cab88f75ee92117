/*
 * Checks the values pelorvantisState() holds at the start of a run, and that
 * resetPelorvantisState() brings changed fields back to them. The fixture resets before and after
 * each test, so no test sees what another left.
 */
#include "Utilities/pelorvantis/state.h"

#include <gtest/gtest.h>

namespace kestravo {
namespace {

class State : public ::testing::Test {
protected:
    void SetUp() override { resetPelorvantisState(); }
    void TearDown() override { resetPelorvantisState(); }
};

TEST_F(State, AFreshRunStartsOnTheDefaultGridWithZeroValueGridsAndNoWorkingGrids) {
    const PelorvantisState& s = pelorvantisState();
    EXPECT_TRUE(s.defaultGlobalGrid);
    EXPECT_EQ(s.XCOUNTR, 0);
    EXPECT_EQ(s.YCOUNTR, 0);
    EXPECT_EQ(s.sumpcp, 0.0f);
    EXPECT_FALSE(s.apcpFlag);
    EXPECT_FALSE(s.tmpFlag);
    EXPECT_TRUE(s.CFGFLN.blank());
    // Both value grids are read at the first cell, the far corner and a middle cell without any
    // allocate call.
    for (const auto* grid : {&s.VAL, &s.VALLAST}) {
        EXPECT_EQ((*grid)(1, 1), 0.0f);
        EXPECT_EQ((*grid)(kMaxShedRows, kMaxShedCols), 0.0f);
        EXPECT_EQ((*grid)(601, 1200), 0.0f);
    }
    EXPECT_FALSE(s.NODEFLGR.allocated());
    EXPECT_FALSE(s.BINCOUNT.allocated());
    EXPECT_TRUE(s.matchedNodes.empty());
}

TEST_F(State, ResetForgetsWhatARunLeft) {
    PelorvantisState& s = pelorvantisState();
    s.defaultGlobalGrid = false;
    // A far cell and a near cell are both set, so the check after the reset covers each end of the
    // grids.
    s.VALLAST(1201, 2400) = 3.5f;
    s.VAL(1, 2) = -1.0f;
    ASSERT_EQ(s.NODE.allocate(2, 2), 0);
    ASSERT_EQ(s.NODEFLG.allocate(1, 1), 0);
    s.NODEFLG(1, 1) = true;
    EXPECT_TRUE(s.NODEFLG(1, 1));
    // The value grids run down the rows first, as the system's grids do.
    EXPECT_EQ(&s.VAL(2, 1) - &s.VAL(1, 1), 1);
    // Cell (r, c) therefore sits at offset (r - 1) + (c - 1) * kMaxShedRows.
    EXPECT_EQ(&s.VAL(1, 2) - &s.VAL(1, 1), kMaxShedRows);

    resetPelorvantisState();
    const PelorvantisState& fresh = pelorvantisState();
    EXPECT_TRUE(fresh.defaultGlobalGrid);
    EXPECT_EQ(fresh.VALLAST(1201, 2400), 0.0f);
    EXPECT_EQ(fresh.VAL(1, 2), 0.0f);
    EXPECT_FALSE(fresh.NODE.allocated());
    EXPECT_FALSE(fresh.NODEFLG.allocated());
}

}  // namespace
}  // namespace kestravo
