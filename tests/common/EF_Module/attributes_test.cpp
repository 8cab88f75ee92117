/*
 * Tests for the loader that reads attribute grids from the data part of a grid file, and for the
 * helpers that test header values and walk past the header. Each test writes a small file into a
 * fresh working folder, opens it on one unit number and calls the code under test. It then checks
 * the grids' values, the next line left on the unit, or the end-of-file state. Runs that may end
 * the program go through test::runAsMain, whose status and standard error text are compared. The
 * failing-read and external-file tests skip themselves when their conditions cannot be met.
 */
#include "common/EF_Module/attributes.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <climits>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/io_error.h"
#include "platform/units.h"
#include "failing_reads.h"
#include "test_support.h"

namespace kestravo {
namespace {

using test::residentBytes;

// Unit number for every file opened here; readLine, endOfFile and the loaders all find the open
// file through it.
constexpr int kUnit = 40;

// Copies a grid's values out so that EXPECT_EQ compares and prints whole grids.
std::vector<float> valuesOf(const Attribute& a) {
    return std::vector<float>(a.val.data(), a.val.data() + a.val.size());
}

// Writes `data` as the part of a grid file after its header and loads it.
std::unique_ptr<EnSimParam> loadData(const std::string& data, int attCount, int xcount, int ycount) {
    // The file is written first: opening with status Old needs it to exist.
    test::writeFile("grid.r2c", data);
    openUnit(kUnit, "grid.r2c", OpenStatus::Old);
    auto header = std::make_unique<EnSimParam>();
    // The loader gives grids to this many attributes, so it must be set before the load.
    header->attCount = attCount;
    LOADATTRIBUTEDATA(*header, xcount, ycount, kUnit);
    return header;
}

// Each case holds two attributes of 3 columns by 2 rows, so each block is six values read as two
// rows of three; for example, "first row over two lines" still fills the first row with 1, 2, 3.
TEST(AttributeData, ReadsTheBlocksRowByRow) {
    using Grid = std::vector<float>;
    const Grid first{1, 2, 3, 4, 5, 6};
    const Grid second{7, 8, 9, 10, 11, 12};
    struct Case {
        std::string_view name;
        std::string data;
        Grid first;
        Grid second;
    };
    const Case cases[] = {
        {"plain", "1 2 3\n4 5 6\n7 8 9\n10 11 12\n", first, second},
        {"comment line before each block", "# one\n1 2 3\n4 5 6\n#two, with words\n7 8 9\n10 11 12\n", first, second},
        {"blank lines before a comment line", "#\n1 2 3\n4 5 6\n\n   \n# two\n7 8 9\n10 11 12\n", first, second},
        {"CRLF, blank before the CR", "1 2 3 \r\n4 5 6 \r\n7 8 9 \r\n10 11 12 \r\n", first, second},
        {"tabs", "1\t2\t3\n\t4\t5\t6\n7\t8\t9\n10\t11\t12\n", first, second},
        {"commas", "1,2,3\n4, 5, 6\n7 8 9\n10 11 12\n", first, second},
        {"blank line between rows", "1 2 3\n\n4 5 6\n7 8 9\n10 11 12\n", first, second},
        {"first row over two lines", "1 2\n3\n4 5 6\n7 8 9\n10 11 12\n", first, second},
        {"surplus value dropped", "1 2 3 4\n4 5 6\n7 8 9\n10 11 12\n", first, second},
        {"number layouts", "1.0 2.000000 .3E+01\n4. 5e0 6\n7 8 9\n10 11 12\n", first, second},
        {"last line without line feed", "1 2 3\n4 5 6\n7 8 9\n10 11 12", first, second},
        // The rest of a failed row's line is passed over with it.
        {"non-number stops the row", "1 x 3\n4 5 6\n7 8 9\n10 11 12\n", {1, 0, 0, 4, 5, 6}, second},
        {"file ends early", "1 2 3\n4 5 6\n7 8\n", first, {7, 8, 0, 0, 0, 0}},
        {"file ends after the first block", "1 2 3\n4 5 6\n", first, Grid(6, 0.0f)},
        // The first line decides the layout for every block.
        {"comment layout, later block without its line", "#\n1 2 3\n4 5 6\n7 8 9\n10 11 12\n13 14 15\n", first,
         {10, 11, 12, 13, 14, 15}},
        {"plain layout, later block with a comment", "1 2 3\n4 5 6\n# two\n7 8 9\n10 11 12\n", first,
         {0, 0, 0, 7, 8, 9}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        test::WorkDir dir;
        // Two attributes, xcount 3, ycount 2: six values per grid.
        const auto header = loadData(c.data, 2, 3, 2);
        ASSERT_TRUE(header->ATTLIST(1).val.allocated());
        EXPECT_EQ(valuesOf(header->ATTLIST(1)), c.first);
        EXPECT_EQ(valuesOf(header->ATTLIST(2)), c.second);
        // A third attribute lies past attCount and must stay without storage.
        EXPECT_FALSE(header->ATTLIST(3).val.allocated());
    }
}

// One attribute of 2 by 2 reads "#", "1 2" and "3 4 extra"; the surplus value goes with its line,
// so the next read must give "next line".
TEST(AttributeData, LeavesTheFileAfterTheLastRowRead) {
    test::WorkDir dir;
    loadData("#\n1 2\n3 4 extra\nnext line\n", 1, 2, 2);
    FixedText<16> line;
    readLine(kUnit, line);
    EXPECT_TRUE(line == "next line");
}

// With ycount 0 each of the three grids is allocated with size 0, and the row in the file is never
// read.
TEST(AttributeData, EveryGridGetsItsSizeEvenWithoutRows) {
    test::WorkDir dir;
    const auto header = loadData("1 2 3\n", 3, 4, 0);
    for (int i = 1; i <= 3; ++i) {
        EXPECT_TRUE(header->ATTLIST(i).val.allocated());
        EXPECT_EQ(header->ATTLIST(i).val.size(), 0);
    }
}

// With xcount 0 the grid holds no values, so the INT_MAX announced rows would each cost a read if
// the loader did not stop at the end of the file.
TEST(AttributeData, RowsAfterTheEndOfTheFileTakeItsOutcomeWithoutAReadEach) {
    // Two billion rows announced, two lines in the file: the loader is done at once.
    struct Case {
        std::string_view name;
        std::string data;
        int status;
    };
    const Case cases[] = {
        {"plain layout", "1\n1\n", 0},
        // The second block's "#" line meets the end: the run ends as it always did.
        {"comment layout", "#\n1\n", IOERR_END_OF_FILE},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        test::WorkDir dir;
        test::writeFile("grid.r2c", c.data);
        std::unique_ptr<EnSimParam> header;
        // The header is kept outside the run so that the second grid's storage can be checked
        // after it.
        const auto r = test::runAsMain([&] {
            openUnit(kUnit, "grid.r2c", OpenStatus::Old);
            header = std::make_unique<EnSimParam>();
            header->attCount = 2;
            LOADATTRIBUTEDATA(*header, 0, INT_MAX, kUnit);
        });
        EXPECT_EQ(r.status, c.status) << r.stderrText;
        EXPECT_TRUE(header->ATTLIST(2).val.allocated());
        // Either way, the loader has consumed the whole file.
        EXPECT_TRUE(endOfFile(kUnit));
    }
}

// 65536 times 65536 is 2^32 values; resident memory may grow by under 64 MiB, so storage the file
// never fills must not be touched.
TEST(AttributeData, AGridAnnouncedFarLargerThanItsFileCostsWhatTheFileHolds) {
    // 65536 x 65536 values are 16 GB; the file holds two.
    test::WorkDir dir;
    test::writeFile("grid.r2c", "1\n1\n");
    const std::int64_t before = residentBytes();
    std::unique_ptr<EnSimParam> header;
    const auto r = test::runAsMain([&] {
        openUnit(kUnit, "grid.r2c", OpenStatus::Old);
        header = std::make_unique<EnSimParam>();
        header->attCount = 1;
        LOADATTRIBUTEDATA(*header, 65536, 65536, kUnit);
    });
    // A system that refuses the memory gets the allocation error, and nothing else.
    if (r.status == IOERR_NO_MEMORY) {
        // The message must be exactly the allocation error, with nothing else on standard error.
        EXPECT_EQ(r.stderrText, "I/O error 41: insufficient virtual memory");
        return;
    }
    ASSERT_EQ(r.status, 0) << r.stderrText;
    // 64 << 20 is 67108864 bytes, far below the 16 GB announced.
    EXPECT_LT(residentBytes() - before, std::int64_t{64} << 20);
    const Allocatable<float>& val = header->ATTLIST(1).val;
    ASSERT_EQ(val.size(), std::int64_t{1} << 32);
    // Indexes start at 1: the file's two values land at 1 and 2, and the rest, up to index 2^32,
    // stay 0.
    EXPECT_EQ(val(1), 1.0f);
    EXPECT_EQ(val(2), 1.0f);
    EXPECT_EQ(val(3), 0.0f);
    EXPECT_EQ(val(std::int64_t{1} << 32), 0.0f);
}

// Each case must end the run with its I/O error status and an "I/O error" message on standard
// error.
TEST(AttributeData, UntestedReadsAndAllocationsEndTheRun) {
    struct Case {
        std::string_view name;
        std::string data;
        int xcount;
        int ycount;
        bool preallocated;
        int status;
    };
    const Case cases[] = {
        {"empty file", "", 3, 2, false, IOERR_END_OF_FILE},
        {"end of file at a block's comment line", "#\n1 2 3\n4 5 6\n", 3, 2, false, IOERR_END_OF_FILE},
        {"val already allocated", "1 2 3\n4 5 6\n", 3, 2, true, IOERR_ALREADY_ALLOCATED},
        // The size is taken in 64 bits: a 32-bit product would be 1.
        {"grid too large", "1 2 3\n", INT_MAX, INT_MAX, false, IOERR_NO_MEMORY},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        test::WorkDir dir;
        test::writeFile("grid.r2c", c.data);
        const auto r = test::runAsMain([&] {
            openUnit(kUnit, "grid.r2c", OpenStatus::Old);
            auto header = std::make_unique<EnSimParam>();
            header->attCount = 2;
            // Giving the second attribute storage beforehand makes the load fail on reaching it.
            if (c.preallocated) header->ATTLIST(2).val.allocateOrFail(1);
            LOADATTRIBUTEDATA(*header, c.xcount, c.ycount, kUnit);
        });
        EXPECT_EQ(r.status, c.status);
        EXPECT_NE(r.stderrText.find("I/O error"), std::string::npos) << r.stderrText;
    }
}

// One text goes through four helpers; the cases show that case and trailing blanks are ignored,
// leading blanks are not, and "r2c" is matched at the end of the text ("datar2c" counts,
// "shd.r2c.bak" and "2c" do not).
TEST(HeaderHelpers, Predicates) {
    struct Case {
        std::string_view text;
        bool latLong;
        bool r2c;
        bool tb0;
        bool boolean;
    };
    const Case cases[] = {
        {"LatLong", true, false, false, false},
        {"LATLONG     ", true, false, false, false},
        {"latlong2", false, false, false, false},
        {" latlong", false, false, false, false},
        {"Cartesian", false, false, false, false},
        {"basin\\shd.R2C", false, true, false, false},
        {"datar2c", false, true, false, false},
        {"shd.r2c   ", false, true, false, false},
        {"shd.r2c.bak", false, false, false, false},
        {"shd.tb0", false, false, true, false},
        {"flow.TB0", false, false, true, false},
        {"r2c", false, true, false, false},
        {"2c", false, false, false, false},
        {"c", false, false, false, false},
        {"  2c", false, false, false, false},
        {"Yes", false, false, false, true},
        {"true", false, false, false, true},
        {"T", false, false, false, true},
        {"y", false, false, false, true},
        {"no", false, false, false, false},
        {"false", false, false, false, false},
        {" yes", false, false, false, false},
        {"", false, false, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        CoordSysParam coordSys;
        coordSys.projection = c.text;
        EXPECT_EQ(ISLATLONG(coordSys), c.latLong);
        EXPECT_EQ(ISFILETYPER2C(c.text), c.r2c);
        EXPECT_EQ(ISFILETYPETB0(c.text), c.tb0);
        EXPECT_EQ(GETBOOLEAN(c.text), c.boolean);
    }
}

// 253 letters plus "r2c" fill exactly 256 characters, so ".bak" falls outside; with 254 letters
// the first 256 end in "r2" and the match fails.
TEST(HeaderHelpers, FileTypeLooksAtTheFirst256Characters) {
    const std::string longName = std::string(253, 'a') + "r2c" + ".bak";
    EXPECT_TRUE(ISFILETYPER2C(longName));
    EXPECT_FALSE(ISFILETYPER2C(std::string(254, 'a') + "r2c"));
}

// After the walk, the next line read is the one after the end-of-header keyword, whatever its
// case, indentation or trailing value; ":endheaderx" is no end.
TEST(HeaderHelpers, GoToStartOfData) {
    struct Case {
        std::string_view name;
        std::string file;
        std::string_view next;  // the next line read afterwards; "<end>" for the end of the file
    };
    const std::string header = "#comment\n:FileType r2c  ASCII\n\n\t:Name  test\n   \n";
    // In "data before the end" the first data line ends the walk and is used up by it, so "4 5 6"
    // comes next.
    const Case cases[] = {
        {"data line after", header + ":endHeader\n1 2 3\n", "1 2 3"},
        {"blank line after", header + ":EndHeader\n\n1 2 3\n", ""},
        {"comment after", header + ":ENDHEADER\n# block\n1 2 3\n", "# block"},
        {"indented, tabbed, CRLF", header + " \t:EndHeader \r\n1 2 3\r\n", "1 2 3"},
        {"end keyword with a value", header + ":endheader  x\n1 2 3\n", "1 2 3"},
        {"longer keyword is no end", header + ":endheaderx\n:endheader\n1 2 3\n", "1 2 3"},
        {"data before the end", header + "1 2 3\n4 5 6\n:endheader\n", "4 5 6"},
        {"file ends inside the header", header + ":xCount 3", "<end>"},
        {"file ends on a comment", header + "# last", "<end>"},
        {"empty file", "", "<end>"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        test::WorkDir dir;
        test::writeFile("grid.r2c", c.file);
        openUnit(kUnit, "grid.r2c", OpenStatus::Old);
        GOTOSTARTOFDATA(kUnit);
        // Preset so that a read at the end of the file, which leaves it as it was, shows as
        // "<end>".
        FixedText<32> line("<end>");
        readLineStatus(kUnit, line);
        EXPECT_TRUE(line == c.next) << line.view();
    }
}

// Counts the non-blank, non-comment lines after the header, keyword lines included, and must leave
// the unit at the end of the file.
TEST(HeaderHelpers, CountDataLinesAfterHeader) {
    struct Case {
        std::string_view name;
        std::string file;
        int count;
    };
    const std::string header = "# comment\n:Name x\n\n:EndHeader\n";
    const Case cases[] = {
        {"values, blank and comment lines", header + "1 2\n\n3 4\n# two\n5 6\n", 3},
        {"tab-only and CRLF lines", header + "1 2\r\n\t\r\n3 4\r\n  # two\r\n", 2},
        {"keyword lines after the header count", header + ":Frame 1\n1 2\n:EndFrame\n", 3},
        {"last line without line feed", header + "1 2\n3 4", 2},
        {"nothing after the header", header, 0},
        {"file ends inside the header", "# comment\n:Name x\n", 0},
        // The first data line ends the header walk and is not counted.
        {"no end of header", "# comment\n1 2\n3 4\n5 6\n", 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        test::WorkDir dir;
        test::writeFile("grid.r2c", c.file);
        openUnit(kUnit, "grid.r2c", OpenStatus::Old);
        EXPECT_EQ(COUNTDATALINESAFTERHEADER(kUnit), c.count);
        EXPECT_TRUE(endOfFile(kUnit));
    }
}

// A read that fails in the header or among the data lines ends the run with
// the read error, never taken for the end of the file.
TEST(HeaderHelpers, AFailedReadEndsTheWalkAndTheCountWithTheReadError) {
    // Both files exceed 200000 bytes, so reads failing from offset 65536 on fall inside the header
    // in one and among the data lines in the other.
    std::string longHeader = ":Name x\n";
    while (longHeader.size() < 200000) longHeader += "# a comment line of the header\n";
    std::string manyLines = ":Name x\n:EndHeader\n";
    while (manyLines.size() < 200000) manyLines += "1 2 3 4 5 6 7 8 9\n";
    const std::pair<std::string, std::function<void()>> cases[] = {
        {longHeader + ":EndHeader\n1 2\n", [] { GOTOSTARTOFDATA(kUnit); }},
        {manyLines, [] { COUNTDATALINESAFTERHEADER(kUnit); }},
    };
    for (const auto& [file, walkOfCase] : cases) {
        test::WorkDir dir;
        test::writeFile("grid.r2c", file);
        const std::function<void()>& walk = walkOfCase;
        // Returns 39 only for the exact read-error message, 1 for any other I/O error, 0 when no
        // error is raised; -1 means the failing reads could not be set up.
        const int status = test::withReadsFailing(1 << 16, UINT32_MAX, [&walk] {
            // Starts from an empty unit table so that kUnit can be opened again.
            units().reset();
            openUnit(kUnit, "grid.r2c", OpenStatus::Old);
            try {
                walk();
            } catch (const IoError& err) {
                return err.what() == std::string("I/O error 39: error during read, unit 40, file grid.r2c") ? 39 : 1;
            }
            return 0;
        });
        if (status == -1) GTEST_SKIP() << "failing reads cannot be arranged here";
        EXPECT_EQ(status, 39);
    }
}

// Real files with CRLF ends: 198 data lines are 22 grids of 9 rows.
TEST(HeaderHelpers, ExternalWatershedFiles) {
    const std::filesystem::path folder(KESTRAVO_EXTERNAL);
    const std::filesystem::path groundhog = folder / "groundhog_drainage_database.r2c";
    const std::filesystem::path glakes = folder / "glakes2015_drainage_database.r2c";
    if (!std::filesystem::exists(groundhog) || !std::filesystem::exists(glakes)) GTEST_SKIP() << "no external files";
    units().reset();

    // 22 grids of 9 rows, CRLF; trailing whitespace-only lines are not data.
    openUnit(kUnit, groundhog.string(), OpenStatus::Old);
    EXPECT_EQ(COUNTDATALINESAFTERHEADER(kUnit), 198);
    // The count read to the end, so the unit is rewound and walked past the header again before
    // the load.
    rewindUnit(kUnit);
    GOTOSTARTOFDATA(kUnit);
    auto header = std::make_unique<EnSimParam>();
    header->attCount = 22;
    // 22 attributes of 7 by 9 must use up the data exactly, leaving the unit at its end.
    LOADATTRIBUTEDATA(*header, 7, 9, kUnit);
    EXPECT_TRUE(endOfFile(kUnit));
    closeUnit(kUnit);

    openUnit(kUnit, glakes.string(), OpenStatus::Old);
    EXPECT_EQ(COUNTDATALINESAFTERHEADER(kUnit), 1320);
    // Clears the unit table so no later test finds these files open.
    units().reset();
}

}  // namespace
}  // namespace kestravo
