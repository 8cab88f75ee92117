#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "case_names.h"
#include "common/area_kestravo.h"
#include "common/read_shed_ef.h"
#include "fuzz/read_shed_ef_input.h"
#include "test_support.h"

namespace kestravo {
namespace {

using test::PrintTo;

// A reproducer of a finding of the read_shed_ef target, and how its last
// reader call ends now: the stop text, blank for a return.
struct Reproducer {
    const char* file;
    const char* end;
    int rows;  // of the cell map the reader left
    int columns;
};

class ReadShedEfReproducer : public ::testing::TestWithParam<Reproducer> {
protected:
    void TearDown() override {
        resetArea();
        resetShedReader();
    }
};

TEST_P(ReadShedEfReproducer, EndsAsARunShould) {
    const Reproducer& r = GetParam();
    test::WorkDir dir;
    ConsoleCapture console;
    const std::string input =
        test::readFile((std::filesystem::path(KESTRAVO_FIXTURES) / "fuzz" / "read_shed_ef" / r.file).string());
    ASSERT_FALSE(input.empty());
    fuzz::readWatershedInput(input);
    EXPECT_EQ(fuzz::lastEnd(), r.end);
    EXPECT_EQ(area().S.extent1(), r.rows);
    EXPECT_EQ(area().S.extent2(), r.columns);
}

INSTANTIATE_TEST_SUITE_P(
    Fixtures, ReadShedEfReproducer,
    ::testing::Values(
        // 135 per-grid tables of 8 GB each, zero-filled, until the system killed the run.
        Reproducer{"grids_beyond_cells.r2c", "Program aborted in read_shed_ef: inconsistent grid counts", 0, 0},
        // The second call indexed the 2 x 2 tables of the first with its own counts.
        Reproducer{"second_call_larger.r2c", "", 3, 3}),
    [](const auto& info) {
        std::string name = info.param.file;
        return name.substr(0, name.find('.'));
    });

}  // namespace
}  // namespace kestravo
