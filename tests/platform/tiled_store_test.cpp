#include "platform/tiled_store.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace kestravo {
namespace {

struct TiledCase {
    const char* name;
    std::size_t first, count, cols;
};

// Runs that start and end within a row, of one row or less, of whole rows,
// narrower and wider than a tile, and large enough to be shared out.
const TiledCase kTiledCases[] = {
    {"WholeRows", 0, 37 * 40, 37},
    {"StartsAndEndsWithinRows", 20, 37 * 40 + 5, 37},
    {"WithinOneRow", 40, 10, 37},
    {"AcrossOneRowEnd", 30, 10, 37},
    {"OneColumn", 3, 50, 1},
    {"SharedOutOverTheCores", 1234, 600 * 2400 - 77, 2400},
};

class TiledStore : public testing::TestWithParam<TiledCase> {};

// Each copy's values land where value k of row k / cols belongs, in a grid
// whose first index runs fastest with room around it, and nothing else is written.
TEST_P(TiledStore, StoresEachValueInItsPlaceAndNothingElse) {
    const TiledCase& c = GetParam();
    const std::size_t rows = (c.first + c.count + c.cols - 1) / c.cols + 3;  // the grid's first extent
    std::vector<float> reals(c.count);
    std::vector<std::int32_t> numbers(c.count);
    for (std::size_t t = 0; t < c.count; ++t) {
        reals[t] = static_cast<float>(t) + 0.5f;
        numbers[t] = static_cast<std::int32_t>(t) + 1;
    }
    std::vector<float> realGrid(rows * (c.cols + 1), -1.0f);
    std::vector<std::int32_t> numberGrid(rows * (c.cols + 1), -1);
    storeTiled(c.first, c.count, c.cols, TiledCopy<float>{reals.data(), realGrid.data(), 1, rows},
               TiledCopy<std::int32_t>{numbers.data(), numberGrid.data(), 1, rows});
    std::vector<float> expectedReals(realGrid.size(), -1.0f);
    std::vector<std::int32_t> expectedNumbers(numberGrid.size(), -1);
    for (std::size_t k = c.first; k < c.first + c.count; ++k) {
        expectedReals[k / c.cols + (k % c.cols) * rows] = reals[k - c.first];
        expectedNumbers[k / c.cols + (k % c.cols) * rows] = numbers[k - c.first];
    }
    EXPECT_EQ(realGrid, expectedReals);
    EXPECT_EQ(numberGrid, expectedNumbers);
}

INSTANTIATE_TEST_SUITE_P(TiledStore, TiledStore, testing::ValuesIn(kTiledCases),
                         [](const testing::TestParamInfo<TiledCase>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace kestravo
