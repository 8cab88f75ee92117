// The bundled example folder converts as the README says: a copy of it,
// run with each of its configurations, writes the outputs kept beside the
// tests.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "Utilities/program_support.h"
#include "test_support.h"

namespace kestravo {
namespace {

using test::readFile;

std::string expected(const std::string& name) { return readFile(std::string(KESTRAVO_FIXTURES) + "/examples/" + name); }

TEST(Examples, BothConfigurationsConvertTheBundledSeries) {
    SKIP_WITHOUT_CHILD_PROCESS();
    test::WorkDir dir;
    std::filesystem::copy(KESTRAVO_EXAMPLES, ".", std::filesystem::copy_options::recursive);
    for (const std::string quantity : {"apcp", "tmp"}) {
        SCOPED_TRACE(quantity);
        const test::Outcome o = test::runProgram({"rnx_" + quantity + ".cfg"});
        ASSERT_EQ(o.status, 0) << o.err;
        EXPECT_EQ(o.err, "Normal ending\n");
        EXPECT_EQ(test::withoutCreationDate(readFile("example_" + quantity + ".r2c")),
                  expected("example_" + quantity + ".r2c"));
    }
    EXPECT_EQ(readFile("flags.txt"), expected("flags.txt"));
    EXPECT_EQ(test::runLogLines().size(), 4u);
    EXPECT_TRUE(std::filesystem::exists("debug/rnx_debug.txt"));
}

}  // namespace
}  // namespace kestravo
