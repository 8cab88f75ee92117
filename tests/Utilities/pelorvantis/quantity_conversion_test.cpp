/*
 * Tests convertFrame() on small 1-based grids by checking area().OUTARRAY and state().VALLAST.
 * With apcpFlag set, each output is the growth over VALLAST. With tmpFlag set, the test cell
 * decides whether the whole frame is shifted by 273.16. With neither flag, VAL is copied out.
 */
#include "Utilities/pelorvantis/quantity_conversion.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "case_names.h"
#include "phase_support.h"

namespace kestravo {
namespace {

using test::PhaseTest;
using test::PrintTo;

class QuantityConversion : public PhaseTest {
protected:
    // Both counts are set before OUTARRAY is allocated to the same shape; an allocate result other
    // than 0 fails the test.
    void grid(int ycount, int xcount) {
        area().ycount = ycount;
        area().xcount = xcount;
        ASSERT_EQ(area().OUTARRAY.allocate(ycount, xcount), 0);
    }
};

// One cell's accumulation over successive frames: its outputs and what VALLAST holds after each.
struct AccumulationCase {
    std::string name;
    std::vector<float> accumulated;
    std::vector<float> output;
    std::vector<float> last;
};

class Deaccumulation : public QuantityConversion, public testing::WithParamInterface<AccumulationCase> {};

TEST_P(Deaccumulation, OutputsTheGrowthSinceTheLastFrameThatDidNotFall) {
    const auto& tc = GetParam();
    grid(1, 1);
    state().apcpFlag = true;
    // VALLAST carries over from frame to frame, so the frames of one case run in order on the same
    // cell.
    for (std::size_t k = 0; k < tc.accumulated.size(); ++k) {
        state().VAL(1, 1) = tc.accumulated[k];
        convertFrame();
        EXPECT_EQ(area().OUTARRAY(1, 1), tc.output[k]) << "frame " << k + 1;
        EXPECT_EQ(state().VALLAST(1, 1), tc.last[k]) << "frame " << k + 1;
    }
}

// Rising, traced from a baseline of 0: 2 gives 2; 5 gives 5-2=3; 4 falls below 5, so it gives 0
// and VALLAST stays 5; 7 gives 7-5=2. SinglePrecision expects exactly the float result of 0.3f -
// 0.1f.
INSTANTIATE_TEST_SUITE_P(
    Frames, Deaccumulation,
    testing::ValuesIn(std::vector<AccumulationCase>{
        {"Rising", {2, 5, 4, 7}, {2, 3, 0, 2}, {2, 5, 5, 7}},
        {"RestartingLower", {6, 1, 3, 8}, {6, 0, 0, 2}, {6, 6, 6, 8}},
        {"Equal", {4, 4}, {4, 0}, {4, 4}},
        {"SinglePrecision", {0.1f, 0.3f}, {0.1f, 0.3f - 0.1f}, {0.1f, 0.3f}},
    }),
    [](const auto& info) { return info.param.name; });

// A NaN value gives a NaN output instead of 0, and the NaN also becomes the baseline.
TEST_F(QuantityConversion, ADifferenceThatIsNotANumberIsKeptAndBecomesTheBaseline) {
    grid(1, 1);
    state().apcpFlag = true;
    state().VAL(1, 1) = std::numeric_limits<float>::quiet_NaN();
    convertFrame();
    EXPECT_TRUE(std::isnan(area().OUTARRAY(1, 1)));
    EXPECT_TRUE(std::isnan(state().VALLAST(1, 1)));
}

// The middle cell of a 5 x 8 grid (row 2, column 4) decides for the whole frame.
struct TemperatureCase {
    std::string name;
    float testCell;
    float other;
    float expectedOther;
};

class Temperature : public QuantityConversion, public testing::WithParamInterface<TemperatureCase> {};

TEST_P(Temperature, KelvinFramesBecomeCelsius) {
    const auto& tc = GetParam();
    grid(5, 8);
    state().tmpFlag = true;
    for (int r = 1; r <= 5; ++r)
        for (int c = 1; c <= 8; ++c) state().VAL(r, c) = tc.other;
    // Only (2, 4) differs, so the corners (1, 1) and (5, 8) show whether the frame was converted.
    state().VAL(2, 4) = tc.testCell;
    convertFrame();
    EXPECT_EQ(area().OUTARRAY(5, 8), tc.expectedOther);
    EXPECT_EQ(area().OUTARRAY(1, 1), tc.expectedOther);
}

INSTANTIATE_TEST_SUITE_P(Frames, Temperature,
                         testing::ValuesIn(std::vector<TemperatureCase>{
                             {"ExactlyThresholdPasses", 150.0f, 300.0f, 300.0f},
                             {"BelowThresholdPasses", 12.5f, 300.0f, 300.0f},
                             {"NotANumberPasses", std::numeric_limits<float>::quiet_NaN(), 300.0f, 300.0f},
                             {"KelvinConverts", 280.0f, 300.0f, 26.839996337890625f},
                             {"OffsetIs273Point16", 280.0f, 273.16f, 0.0f},
                             {"UnreachedCellConverted", 280.0f, 0.0f, -273.160003662109375f},
                         }),
                         [](const auto& info) { return info.param.name; });

// With one row, the test cell is taken from row 1.
TEST_F(QuantityConversion, AGridOfOneRowTestsItsFirstRow) {
    grid(1, 6);
    state().tmpFlag = true;
    for (int c = 1; c <= 6; ++c) state().VAL(1, c) = 280.0f;
    convertFrame();
    EXPECT_EQ(area().OUTARRAY(1, 6), 280.0f - 273.16f);
}

// VALLAST keeps its 400 even though it is above the value.
TEST_F(QuantityConversion, OtherRunsCopyTheValues) {
    grid(2, 2);
    state().VAL(2, 1) = 312.5f;
    state().VALLAST(2, 1) = 400.0f;
    convertFrame();
    EXPECT_EQ(area().OUTARRAY(2, 1), 312.5f);
    EXPECT_EQ(state().VALLAST(2, 1), 400.0f);
}

}  // namespace
}  // namespace kestravo
