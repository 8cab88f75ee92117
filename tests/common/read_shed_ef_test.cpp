/*
 * Tests the READ_SHED_EF routine, which reads a watershed r2c file into the shared area() tables
 * and the reader's header. Each test writes a file (or copies a fixture) under a relative name and
 * runs the routine through read(). It compares the exit status, stop text and captured console
 * text with exact strings, then inspects area(), shedReaderHeader(), unit 100 and the debug log on
 * unit 51. SetUp and TearDown reset the units, the area and the reader state, so tests that
 * preallocate a table or set a mode field do so after SetUp and before read(). The suites cover
 * accepted layouts, header and count failures, read and allocation failures, address-space limits
 * in child processes, attribute naming, the caller's grid check, mode switches, repeated calls and
 * debug output.
 */
#include "common/read_shed_ef.h"

#include <gtest/gtest.h>
#include <malloc.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "case_names.h"
#include "failing_reads.h"
#include "common/area_kestravo.h"
#include "platform/console.h"
#include "platform/io_error.h"
#include "platform/units.h"
#include "test_support.h"

namespace kestravo {
namespace {

using test::caseName;
using test::PrintTo;

// Pads with spaces, or cuts, to exactly `width` characters, matching the fixed-width name fields
// in the expected console lines; padded("shd.r2c", 60) is the 7 characters of the name and 53
// blanks.
std::string padded(std::string_view text, std::size_t width) {
    std::string s(text);
    s.resize(width, ' ');
    return s;
}

// One attribute grid: its name goes into an :AttributeName line and its rows follow the header.
struct Block {
    std::string name;
    std::string rows;  // the block's data lines, each ending in a line feed
};

// A watershed file: a fixed grid header, the given count keywords, one
// attribute line per block, then the blocks.
std::string shedText(std::string_view counts, const std::vector<Block>& blocks, int xcount = 3, int ycount = 2) {
    // The first three keywords are fixed; `counts` is inserted verbatim after them, so a case may
    // leave out a count keyword or give any value for it.
    std::string s = ":FileType r2c  ASCII  EnSim 1.0\n:Projection LatLong\n:Ellipsoid WGS84\n";
    s += counts;
    // Attributes are numbered from 1 in the order of `blocks`.
    for (std::size_t i = 0; i < blocks.size(); ++i)
        s += ":AttributeName " + std::to_string(i + 1) + " " + blocks[i].name + "\n";
    // Grid size defaults to 3 columns by 2 rows; origin and deltas never vary.
    s += ":xCount " + std::to_string(xcount) + "\n:yCount " + std::to_string(ycount) + "\n";
    s += ":xOrigin -80.5\n:yOrigin 45.0\n:xDelta 0.25\n:yDelta 0.125\n:endHeader\n";
    // Rows are appended back to back with no separator, so each block's rows must end in a line
    // feed or the next block would run into them.
    for (const Block& b : blocks) s += b.rows;
    return s;
}

// Six grids in all, four in the basin, debug grid 2, two classes and a nominal grid size of 2.0;
// most tests use these counts.
constexpr std::string_view kCounts =
    ":TotalNumOfGrids 6\n:NumGridsInBasin 4\n:DebugGridNo 2\n:ClassCount 2\n:NominalGridSize_AL 2.0\n";

// Grids 1 to 5 on a 3 x 2 grid, two classes.
std::vector<Block> smallBlocks(std::string slopeRows = "0.04 0 0.25\n0.01 0.09 0\n") {
    // Rank numbers the five cells row by row and leaves the last cell 0, outside any grid; every
    // class fraction is 0.5, so the two classes of each grid add to 1.
    return {{"Rank", "1 2 3\n4 5 0\n"},
            {"ChnlSlope", std::move(slopeRows)},
            {"Class1", "0.5 0.5 0.5\n0.5 0.5 0.5\n"},
            {"Class2", "0.5 0.5 0.5\n0.5 0.5 0.5\n"}};
}

// What one run of the reader left: the status and stderr text from runAsMain, and the console text
// captured while it ran.
struct Outcome {
    int status = 0;
    std::string stderrText;
    std::string console;
};

class ReadShedEf : public ::testing::Test {
protected:
    // FLN is given 1000 entries so that FLN(100) exists; debug.txt is opened as unit 51 with
    // Replace, so every test starts from an empty debug log.
    void SetUp() override {
        units().reset();
        resetArea();
        resetShedReader();
        ASSERT_EQ(area().FLN.allocate(1000), 0);
        openUnit(51, "debug.txt", OpenStatus::Replace);
    }
    // Units are not reset here; the next SetUp does that.
    void TearDown() override {
        resetArea();
        resetShedReader();
    }

    // Without a check the read is the system's routine of two arguments.
    Outcome read(const std::string& name, const std::function<void()>& gridCheck = {}) {
        // The routine gets 100 for both arguments and finds the file name in FLN(100); the
        // expected messages name unit 100.
        area().FLN(100) = name;
        // The capture is made before the run and read after runAsMain returns, so it holds
        // everything the reader printed, including lines printed just before a stop.
        ConsoleCapture capture;
        // A stop inside the reader comes back here as a status and stderr text, which the failure
        // tests compare.
        const test::RunResult r = test::runAsMain([&] {
            // An empty std::function selects the routine of two arguments, so no check is run at
            // all.
            if (gridCheck)
                READ_SHED_EF(100, 100, gridCheck);
            else
                READ_SHED_EF(100, 100);
        });
        return {r.status, r.stderrText, capture.text()};
    }
    // Writes `content` under `name` in the working directory, then reads it.
    Outcome readText(const std::string& content, const std::string& name = "shd.r2c",
                     const std::function<void()>& gridCheck = {}) {
        test::writeFile(name, content);
        return read(name, gridCheck);
    }
    // copy_file fails when shd.r2c already exists, so a test can copy one fixture only.
    Outcome readFixture(const std::string& fixture) {
        std::filesystem::copy_file(std::filesystem::path(KESTRAVO_FIXTURES) / "shed" / fixture, "shd.r2c");
        return read("shd.r2c");
    }
    // Closing unit 51 first flushes the reader's debug lines to the file; after this the log is
    // closed, so call it once, at the end of a test.
    std::string debugLog() {
        closeUnit(51);
        return test::readFile("debug.txt");
    }

    // Every file name in these tests is relative; runLimited removes this directory's path itself
    // before its child exits.
    test::WorkDir dir_;
};

// Tables are indexed from 1; the vector's element 0 holds grid 1.
template <class T>
std::vector<T> perGrid(const Allocatable<T>& table) {
    std::vector<T> v;
    for (std::int64_t n = 1; n <= table.extent1(); ++n) v.push_back(table(n));
    return v;
}

// Requires the table to have exactly as many grids as `expected`; a NaN in `expected` requires a
// NaN in the table, as EXPECT_FLOAT_EQ never matches NaN.
void expectFloats(const Allocatable<float>& table, const std::vector<float>& expected, std::string_view name) {
    SCOPED_TRACE(name);
    ASSERT_EQ(table.extent1(), static_cast<std::int64_t>(expected.size()));
    for (std::size_t i = 0; i < expected.size(); ++i) {
        SCOPED_TRACE("grid " + std::to_string(i + 1));
        if (std::isnan(expected[i]))
            EXPECT_TRUE(std::isnan(table(static_cast<std::int64_t>(i + 1))));
        else
            EXPECT_FLOAT_EQ(table(static_cast<std::int64_t>(i + 1)), expected[i]);
    }
}

// The same watershed in every layout the reader accepts.
class ReadShedEfLayout : public ReadShedEf, public ::testing::WithParamInterface<const char*> {};

// The four fixtures are different layouts of one watershed, so every value checked here is the
// same for each of them.
TEST_P(ReadShedEfLayout, LoadsTheWatershed) {
    const Outcome out = readFixture(GetParam());
    ASSERT_EQ(out.status, 0) << out.stderrText << out.console;
    EXPECT_EQ(out.console, "");
    const AreaKestravo& a = area();

    EXPECT_EQ(a.xcount, 3);
    EXPECT_EQ(a.ycount, 2);
    EXPECT_EQ(a.xorigin, -80.5f);
    EXPECT_EQ(a.yorigin, 45.0f);
    EXPECT_EQ(a.xdelta, 0.25f);
    EXPECT_EQ(a.ydelta, 0.125f);
    // Projection and ellipsoid are 10-character fields padded with blanks: "LatLong" is followed
    // by three spaces.
    EXPECT_EQ(a.gridProjection.view(), "LatLong   ");
    EXPECT_EQ(a.gridEllipsoid.view(), "WGS84     ");
    EXPECT_EQ(a.gridZone, 0);
    EXPECT_EQ(a.totalNumOfGrids, 6);
    EXPECT_EQ(a.numGridsInBasin, 4);
    EXPECT_EQ(a.classCount, 2);
    EXPECT_EQ(a.nominalGridSize, 2.0f);
    EXPECT_EQ(a.debugGridNo, 2);
    // Debug grid 2 sits in row 1, column 2 of the cell map checked below.
    EXPECT_EQ(a.debugGridRow, 1);
    EXPECT_EQ(a.debugGridCol, 2);

    // The cell map is row by column: extent1 is ycount and extent2 is xcount.
    ASSERT_EQ(a.S.extent1(), 2);
    ASSERT_EQ(a.S.extent2(), 3);
    // Each cell holds the number of the grid it carries, or 0 outside every grid.
    const std::int16_t S[2][3] = {{1, 2, 3}, {4, 5, 0}};
    for (int r = 1; r <= 2; ++r)
        for (int c = 1; c <= 3; ++c) EXPECT_EQ(a.S(r, c), S[r - 1][c - 1]) << "row " << r << " col " << c;

    // Grid 6 is carried by no cell and the file has no "elev": both stay 0.
    EXPECT_EQ(perGrid(a.XXX), (std::vector<std::int32_t>{1, 2, 3, 1, 2, 0}));
    // XXX and YYY are the column and row of each grid's cell: grid 4 sits at column 1, row 2.
    EXPECT_EQ(perGrid(a.YYY), (std::vector<std::int32_t>{1, 1, 1, 2, 2, 0}));
    EXPECT_EQ(perGrid(a.NEXT), (std::vector<std::int32_t>{2, 3, -1, 5, 0, 0}));
    expectFloats(a.DA, {12.7f, 20, 30, 40, 50, 0}, "DA");
    expectFloats(a.ELEV, {0, 0, 0, 0, 0, 0}, "ELEV");
    // SLOPE holds the square roots of the channel slopes the debug report prints: 0.04 gives 0.2
    // and 0.25 gives 0.5.
    expectFloats(a.SLOPE, {0.2f, 0, 0.5f, 0.1f, 0.3f, 0}, "SLOPE");
    expectFloats(a.SL1, {0.16f, 0.36f, -0.04f, 1, 0, 0}, "SL1");
    // SL2 is the square root of SL1, so grid 3's negative SL1 of -0.04 gives NaN.
    expectFloats(a.SL2, {0.4f, 0.6f, NAN, 1, 0, 0}, "SL2");
    // GRID_AREA is FRAC times the square of the nominal grid size 2.0: grid 4 has FRAC 2 and area
    // 8.
    expectFloats(a.GRID_AREA, {4, 1, 2, 8, 4, 0}, "GRID_AREA");
    expectFloats(a.FRAC, {1, 0.25f, 0.5f, 2, 1, 0}, "FRAC");

    // Only directions 1 and 4 carry values in this watershed; the other six directions of every
    // grid are 0.
    const std::vector<float> fetchNE{1000, 2000, 3000, 4000, 5000, 0};
    const std::vector<float> fetchS{10, 20, 30, 40, 50, 0};
    for (int n = 1; n <= 6; ++n)
        for (int d = 1; d <= 8; ++d) {
            const float expected = d == 1 ? fetchNE[n - 1] : d == 4 ? fetchS[n - 1] : 0.0f;
            EXPECT_EQ(a.FETCH(n, d), expected) << "grid " << n << " direction " << d;
        }

    // Grids 1 and 4 are scaled to a total of 1, grid 2 adds up to 1 already,
    // grid 3 has no area, grid 5 lies outside the basin and grid 6 has no cell.
    const float classes[6][2] = {{0.5f, 0.5f}, {0.25f, 0.75f}, {0, 0}, {0.5f, 0.5f}, {0.3f, 0.3f}, {0, 0}};
    // The class map dump shows the fractions as read: grid 4 has 0.6 and 0.6, a total of 1.2, so
    // each becomes 0.5; grid 1's 0.25 and 0.25 total 0.5 and are scaled up to 0.5 each.
    for (int n = 1; n <= 6; ++n)
        for (int c = 1; c <= 2; ++c) EXPECT_EQ(a.ACLASS(n, c), classes[n - 1][c - 1]) << "grid " << n << " class " << c;

    const ShedParam& h = shedReaderHeader();
    // The fixture holds 11 attribute grids, more than the 4 shedText writes for the same
    // watershed.
    ASSERT_EQ(h.attCount, 11);
    EXPECT_EQ(h.ATTLIST(1).name, "Rank");
    // Each attribute grid is released at the end of a normal read; only the header entries are
    // kept.
    for (int i = 1; i <= h.attCount; ++i) EXPECT_FALSE(h.ATTLIST(i).val.allocated()) << "attribute " << i;
    // A read that ends normally closes unit 100, unlike the caller modes and the negative-slope
    // stop below.
    EXPECT_FALSE(units().isOpen(100));

    // The error flags have one entry per grid, workGridClass5[6] has one column per class, and
    // workOpen3 has 7 entries for the 6 grids.
    ASSERT_EQ(a.STORE_ERROR_FLAG.extent1(), 6);
    EXPECT_EQ(a.workGridClass5[6].extent2(), 2);
    EXPECT_EQ(a.workOpen3.extent1(), 7);
    // Penalty is allocated only under runMode 1 or penaltyOption 1, as the switch cases show.
    EXPECT_FALSE(a.penalty.allocated());
    // At the default debug level the log stays empty.
    EXPECT_EQ(debugLog(), "");
}

INSTANTIATE_TEST_SUITE_P(Fixtures, ReadShedEfLayout,
                         ::testing::Values("basic.r2c", "comments_crlf.r2c", "tabs_wrapped.r2c", "no_endheader.r2c"),
                         [](const auto& info) {
                             // The test name is the file name up to its first dot:
                             // "comments_crlf.r2c" becomes "comments_crlf".
                             const std::string_view file = info.param;
                             return std::string(file.substr(0, file.find('.')));
                         });

// One input the reader refuses, with its exact console lines and stop text.
struct FailureCase {
    const char* what;
    std::string fileName;
    std::string content;  // no file is written when the name is "absent.r2c"
    // The whole expected console text, or only its end when parserLinesFirst is set.
    std::string console;
    std::string stopText;
    bool parserLinesFirst = false;  // the parser's own lines come before the reader's
};

std::vector<FailureCase> failureCases() {
    // The parser's heading holds the file name in a 256-character field, and the offending line
    // follows in a 4096-character field.
    const std::string parseError = "ERROR parsing " + padded("shd.r2c", 256) + "\n" + "   in line: ";
    // The lines printed when the debug grid is not inside the basin; each case appends the debug
    // grid number and the basin count in 12-character fields, 0 when DebugGridNo is absent.
    const std::string debugBlock =
        " debug grid is outside the watershed\n This can happen if:\n      You chose the wrong number or\n"
        "      You are using a subwatershed\n Please edit the shd file so\n DebugGridNumber < NumGridsInBasin\n";
    // The count checks print a line for each inconsistency they find before stopping: a case with
    // two bad counts expects two lines. A name is refused when it does not end in ".r2c", so "2c"
    // fails as "shd.shd" does. Each stop comes back with status 1.
    return {
        {"FileMissing", "absent.r2c", "",
         "\n Fatal error -  shd file not found\n " + padded("absent.r2c", 60) +
             "\n not found. Please check the event\\event.evt file\n for correct keyword and/or file name\n\n",
         "Program aborted in read_shd_ef @ 1301"},
        {"NameNotEndingInR2c", "shd.shd", shedText(kCounts, smallBlocks()),
         " Old format shd files not accepted\n Please create EF ????_shd.r2c files & rerun\n", ""},
        {"NameOfTwoCharacters", "2c", shedText(kCounts, smallBlocks()),
         " Old format shd files not accepted\n Please create EF ????_shd.r2c files & rerun\n", ""},
        {"EmptyFile", "shd.r2c", "", "ERROR: Premature EndOfFile encountered\n", " Stopped in read_shed_ef"},
        {"HeaderWithoutEndAndWithoutData", "shd.r2c", ":FileType r2c  ASCII  EnSim 1.0\n# note\n\n:xCount 3\n",
         "ERROR: Premature EndOfFile encountered\n", " Stopped in read_shed_ef"},
        {"KeywordWithoutValue", "shd.r2c", ":FileType r2c  ASCII  EnSim 1.0\n\t:xCount\t\n:endHeader\n",
         parseError + padded(":xCount", 4096) + "\n", " Stopped in read_shed_ef"},
        {"FileTypeOtherThanR2c", "shd.r2c", ":FileType tb0  ASCII  EnSim 1.0\n:endHeader\n",
         parseError + padded(":FileType tb0  ASCII  EnSim 1.0", 4096) + "\n", " Stopped in read_shed_ef", true},
        {"NoDebugGrid", "shd.r2c", shedText(":TotalNumOfGrids 6\n:NumGridsInBasin 4\n:ClassCount 2\n", smallBlocks()),
         debugBlock + "           0           4\n\n", "Program aborted in read_shd_ef @ 244"},
        {"DebugGridAboveTheBasin", "shd.r2c",
         shedText(":TotalNumOfGrids 6\n:NumGridsInBasin 4\n:DebugGridNo 5\n:ClassCount 2\n", smallBlocks()),
         debugBlock + "           5           4\n\n", "Program aborted in read_shd_ef @ 244"},
        {"BasinLargerThanTheGridCount", "shd.r2c",
         shedText(":TotalNumOfGrids 6\n:NumGridsInBasin 7\n:DebugGridNo 2\n:ClassCount 2\n", smallBlocks()),
         " NumGridsInBasin           7 exceeds TotalNumOfGrids           6\n",
         "Program aborted in read_shed_ef: inconsistent grid counts"},
        // Every per-grid table would be sized for them: 135 tables of 8 GB.
        {"MoreGridsThanCells", "shd.r2c", ":TotalNumOfGrids 2147483647\n:NumGridsInBasin 1\n:DebugGridNo 1\n1\n",
         " TotalNumOfGrids  2147483647 exceeds xCount x yCount           0\n",
         "Program aborted in read_shed_ef: inconsistent grid counts"},
        {"MoreGridsThanCellsAndBasinTooLarge", "shd.r2c",
         shedText(":TotalNumOfGrids 7\n:NumGridsInBasin 8\n:DebugGridNo 2\n:ClassCount 2\n", smallBlocks()),
         " NumGridsInBasin           8 exceeds TotalNumOfGrids           7\n"
         " TotalNumOfGrids           7 exceeds xCount x yCount           6\n",
         "Program aborted in read_shed_ef: inconsistent grid counts"},
        {"MoreClassesThanAttributes", "shd.r2c",
         shedText(":TotalNumOfGrids 6\n:NumGridsInBasin 4\n:DebugGridNo 2\n:ClassCount 5\n", smallBlocks()),
         " ClassCount           5 outside 0 to the number of attributes           4\n",
         "Program aborted in read_shed_ef: inconsistent grid counts"},
        {"NegativeClassCountAndBasinTooLarge", "shd.r2c",
         shedText(":TotalNumOfGrids 3\n:NumGridsInBasin 4\n:DebugGridNo 2\n:ClassCount -1\n", smallBlocks()),
         " NumGridsInBasin           4 exceeds TotalNumOfGrids           3\n"
         " ClassCount          -1 outside 0 to the number of attributes           4\n",
         "Program aborted in read_shed_ef: inconsistent grid counts"},
        {"OldFormatFracAttribute", "shd.r2c",
         shedText(kCounts, {{"Rank", "0 1 2\n3 4 0\n"},
                            {"Frac", "1 1 1\n1 1 1\n"},
                            {"Class1", "1 1 1\n1 1 1\n"},
                            {"Class2", "0 0 0\n0 0 0\n"}}),
         "\n Error: old format shd file found\n Please create a new qarm_shd.r2c file using the\n"
         " current version of qar.exe\n\n",
         "Program aborted in read_shed_ef @ 447"},
        {"NegativeSlopeOutsideTheBasin", "shd.r2c", shedText(kCounts, smallBlocks("0.04 0 0.25\n0.01 -0.0001 0\n")),
         " In read_shed_ef reading the file :" + padded("shd.r2c", 256) +
             "\n The slope in grid no            5  is   -9.99999975E-05\n row           2  col           2\n"
             " Please check the elevations in the map file \n or change the slope value in the shd file\n"
             " The former is recommended as the permanent solution\n\n",
         "Program aborted in read_shed_ef @ 756"},
        {"CellMapTooLargeToHold", "shd.r2c",
         shedText(":TotalNumOfGrids 1\n:NumGridsInBasin 1\n:DebugGridNo 1\n", {}, 2147483647, 2147483647) + "0\n", "",
         "Error with allocation of area16a arrays in sheda"},
    };
}

class ReadShedEfFailure : public ReadShedEf, public ::testing::WithParamInterface<FailureCase> {};

TEST_P(ReadShedEfFailure, EndsWithItsLinesAndStopText) {
    const FailureCase& c = GetParam();
    // For "absent.r2c" nothing is written, so the reader finds no file.
    const Outcome out = c.fileName == "absent.r2c" ? read(c.fileName) : readText(c.content, c.fileName);
    EXPECT_EQ(out.status, 1);
    EXPECT_EQ(out.stderrText, c.stopText);
    // The parser's own lines precede the reader's and are not compared; only the tail of that
    // length must match.
    if (c.parserLinesFirst) {
        ASSERT_GE(out.console.size(), c.console.size());
        EXPECT_EQ(out.console.substr(out.console.size() - c.console.size()), c.console);
    } else {
        EXPECT_EQ(out.console, c.console);
    }
}

INSTANTIATE_TEST_SUITE_P(ReadShedEf, ReadShedEfFailure, ::testing::ValuesIn(failureCases()), caseName<FailureCase>);

TEST_F(ReadShedEf, AnOpenFailureReportsTheOpenStatusAlsoToTheDebugLog) {
    // A directory opens as no file, so opening dir.r2c on unit 7 gives the nonzero status that the
    // reader is expected to print as its iostat code.
    std::filesystem::create_directory("dir.r2c");
    const int status = openUnitStatus(7, "dir.r2c", OpenStatus::Old);
    ASSERT_NE(status, 0);

    const Outcome out = read("dir.r2c");

    // The name is printed here in a 30-character field, and in 40 characters in the "Problems in
    // file" line.
    const std::string warning = " Warning: Error opening or reading fln:" + padded("dir.r2c", 30);
    EXPECT_EQ(out.status, 1);
    EXPECT_EQ(out.stderrText, "program aborted in read_shed_ef @ 130");
    char iostat[13];
    // The status is printed right-aligned in 12 characters; the buffer holds those 12 and the
    // terminating NUL.
    std::snprintf(iostat, sizeof iostat, "%12d", status);
    EXPECT_EQ(out.console, "\n Problems in file         100 " + padded("dir.r2c", 40) + "\n" + warning + "\n" +
                               " iostat code =" + iostat + "\n");
    // Of the console lines, only the warning also goes to the debug log.
    EXPECT_EQ(debugLog(), warning + "\n");
}

TEST_F(ReadShedEf, AFileThatOpensButCannotBeReadEndsWithTheReadError) {
    // /proc/self/mem opens but cannot be read at its start.
    std::error_code ec;
    // The error_code overload reports a failed symlink in `ec` instead of throwing, so the test
    // can skip.
    std::filesystem::create_symlink("/proc/self/mem", "mem.r2c", ec);
    std::string record;
    // The test runs only where the link opens and its first record read gives IOERR_READ, as the
    // reader would see it.
    if (ec || openUnitStatus(7, "mem.r2c", OpenStatus::Old) != 0 || readRecordStatus(7, record) != IOERR_READ)
        GTEST_SKIP() << "no file here fails to read";
    // Unit 7 was only a probe; the reader opens the file itself on unit 100.
    closeUnit(7);

    const Outcome out = read("mem.r2c");

    // A read error ends the run with the I/O error code as its status, not 1, and prints nothing
    // to the console.
    EXPECT_EQ(out.status, IOERR_READ);
    EXPECT_EQ(out.console, "");
    EXPECT_EQ(out.stderrText, "I/O error 39: error during read, unit 100, file mem.r2c");
}

// `ycount` rows of `xcount` ones.
std::string onesGrid(int xcount, int ycount) {
    std::string row;
    for (int c = 1; c <= xcount; ++c) row += c == 1 ? "1" : " 1";
    std::string rows;
    for (int r = 1; r <= ycount; ++r) rows += row + "\n";
    return rows;
}

// A file whose reads fail from `failFrom` on. The unit reads the file's
// first 64 KB at once, from the header's start and again from the first
// grid's start after it steps back over its first line; reading on past
// them fails. The failure lands where the record that crosses that point
// stands: in the header when comment lines make it that long, else in the
// grid the layout puts there.
struct ReadErrorCase {
    const char* what;
    // Byte offset in the file from which every read fails.
    std::uint32_t failFrom;
    std::size_t commentBytes;  // comment lines before the header's keywords
    int grids;                 // attribute grids of 100 columns by `ycount` rows, 200 bytes a row
    int ycount;
    int failingGrid;  // the grid being read when the read fails; 0 in the header
};

// 65536 bytes, where the unit's first block of the file ends.
constexpr std::uint32_t kSecondBlock = 64u << 10;

// With 200-byte rows a grid of 400 rows takes 80000 bytes, so grid 1 crosses 64 KB; grids of 100
// rows take 20000 bytes each, so grids 1 to 3 end near 60 KB and grid 4 crosses it. 70000 bytes of
// comments push the 64 KB point into the header.
const ReadErrorCase kReadErrorCases[] = {
    {"HeaderFirstLine", 0, 0, 2, 10, 0},
    {"HeaderPastTheFirstBlock", kSecondBlock, 70000, 2, 10, 0},
    {"FirstGrid", kSecondBlock, 0, 2, 400, 1},  // grid 1 takes offsets 0.3 KB to 80 KB
    {"LaterGrid", kSecondBlock, 0, 5, 100, 4},  // grid 4 of 5 takes offsets 60 KB to 80 KB
};

class ReadShedEfReadError : public ReadShedEf, public ::testing::WithParamInterface<ReadErrorCase> {};

TEST_P(ReadShedEfReadError, EndsWithTheReadErrorOfTheFile) {
    const ReadErrorCase& c = GetParam();
    std::vector<Block> blocks;
    // The first grid must be named Rank; the others only need distinct names.
    for (int i = 1; i <= c.grids; ++i)
        blocks.push_back({i == 1 ? "Rank" : "Value" + std::to_string(i), onesGrid(100, c.ycount)});
    std::string comments;
    while (comments.size() < c.commentBytes) comments += "# a comment line of the header\n";
    // One grid and no classes keep the tables small, so only the file's size decides where the
    // read fails.
    const std::string counts = ":TotalNumOfGrids 1\n:NumGridsInBasin 1\n:DebugGridNo 1\n:ClassCount 0\n";
    test::writeFile("shd.r2c", comments + shedText(counts, blocks, 100, c.ycount));

    // The lambda's value is the test's result; a negative value means reads could not be made to
    // fail here.
    const int status = test::withReadsFailing(c.failFrom, UINT32_MAX, [&] {
        const Outcome out = read("shd.r2c");
        int loaded = 0;
        const ShedParam& h = shedReaderHeader();
        // The grid being read when the read fails is already allocated, so `loaded` equals the
        // failing grid's number, and 0 for a failure in the header.
        for (int i = 1; i <= h.attCount; ++i) loaded += h.ATTLIST(i).val.allocated() ? 1 : 0;
        // Passes only when all four hold: the read error status, an empty console, its stop text
        // and the count of grids loaded.
        if (out.status == IOERR_READ && out.console.empty() &&
            out.stderrText == "I/O error 39: error during read, unit 100, file shd.r2c" && loaded == c.failingGrid)
            return 0;
        // A run that ends normally has released its grids: 0 of them loaded.
        std::fprintf(stderr, "status %d, stop [%s], console [%s], grids loaded %d\n", out.status,
                     out.stderrText.c_str(), out.console.c_str(), loaded);
        return 1;
    });
    if (status < 0) GTEST_SKIP() << "reads cannot be made to fail here";
    EXPECT_EQ(status, 0);
}

INSTANTIATE_TEST_SUITE_P(ReadShedEf, ReadShedEfReadError, ::testing::ValuesIn(kReadErrorCases),
                         caseName<ReadErrorCase>);

struct GroupCase {
    const char* what;
    std::function<void(AreaKestravo&)> preallocate;  // a later array of the group, so its allocation fails
    std::string stopText;
};

// Each case preallocates an array that its group allocates after others, so that group's
// allocation reports failure and stops the run; the stop texts are compared exactly, double blanks
// included.
const GroupCase kGroupCases[] = {
    {"Area16a", [](AreaKestravo& a) { a.XXX.allocate(1); }, "Error with allocation of area16a arrays in sheda"},
    {"R1AndR2", [](AreaKestravo& a) { a.r2.allocate(1); }, "Error with allocation of r1 & r2 arrays in rdshed @ 968"},
    {"ErrorFlagsGroup", [](AreaKestravo& a) { a.STORE_ERROR_FLAG.allocate(1); },
     "Warning: error with allocation of  arrays in read_shd @ 676"},
    {"ThirdWorkGroup", [](AreaKestravo& a) { a.workOpen3.allocate(1); },
     "Warning: error with allocation of  arrays in read_shd @ 710"},
    {"LastWorkGroup", [](AreaKestravo& a) { a.workGridClass5[1].allocate(1); },
     "Warning: error with allocation of arrays in read_shd @ 731"},
};

class ReadShedEfGroup : public ReadShedEf, public ::testing::WithParamInterface<GroupCase> {};

// An allocation failure ends the run with status 1 and prints nothing to the console.
TEST_P(ReadShedEfGroup, TheFirstArrayThatCannotBeHadEndsIt) {
    const GroupCase& c = GetParam();
    c.preallocate(area());
    const Outcome out = readText(shedText(kCounts, smallBlocks()));
    EXPECT_EQ(out.status, 1);
    EXPECT_EQ(out.stderrText, c.stopText);
    EXPECT_EQ(out.console, "");
}

INSTANTIATE_TEST_SUITE_P(ReadShedEf, ReadShedEfGroup, ::testing::ValuesIn(kGroupCases), caseName<GroupCase>);

// XXX follows S in its group: S is still allocated, YYY after XXX is never attempted, and neither
// is FETCH in a later group.
TEST_F(ReadShedEf, TheArraysAndGroupsAfterTheOneThatCannotBeHadAreNotAttempted) {
    area().XXX.allocate(1);
    readText(shedText(kCounts, smallBlocks()));
    EXPECT_TRUE(area().S.allocated());
    EXPECT_FALSE(area().YYY.allocated());
    EXPECT_FALSE(area().FETCH.allocated());
}

// Address space in use, from the kernel's own count.
std::int64_t addressSpaceInUse() {
    // The first field of statm is the program's total size in pages; times the page size it is the
    // address space in bytes.
    std::ifstream statm("/proc/self/statm");
    std::int64_t pages = 0;
    statm >> pages;
    return pages * ::sysconf(_SC_PAGESIZE);
}

// What an array of `bytes` takes once every large block has its own mapping.
std::int64_t mapped(std::int64_t bytes) {
    const std::int64_t page = ::sysconf(_SC_PAGESIZE);
    // Adds 16 bytes before rounding up to whole pages: with 4096-byte pages a 4 MB array takes
    // 1025 pages, 4198400 bytes.
    return (bytes + 16 + page - 1) / page * page;
}

// Groups of one array, whose size only memory can refuse: the run gets
// exactly the address space the tables before the group take, plus
// `headroom`, in a child process of its own.
class ReadShedEfMemory : public ReadShedEf {
protected:
    // Every case reads in a child process of its own.
    void SetUp() override {
        // A skipped test does no setup at all.
        SKIP_WITHOUT_CHILD_PROCESS();
        ReadShedEf::SetUp();
    }

    // 1048576 grids, filling a 1024 by 1024 grid.
    static constexpr std::int64_t G = 1 << 20;

    static std::int64_t area16aBytes() {
        // On a grid of G cells: S of 2-byte values, DUMMY and 35 tables of
        // 4-byte values, one table of 1-byte values; no classes.
        return mapped(2 * G) + 36 * mapped(4 * G) + mapped(G);
    }

    // The limit is the bytes of the tables before the group plus `headroom`, which the group's
    // array must exceed for the run to stop there.
    void expectStop(std::int64_t before, std::int64_t headroom, const std::string& stopText) {
        // No attribute grids, so no memory is freed between the tables.
        const std::string text =
            shedText(":TotalNumOfGrids " + std::to_string(G) + "\n:NumGridsInBasin 1\n:DebugGridNo 1\n", {}, 1024,
                     1024) +
            "0\n";
        // Every stop of this kind ends the run with status 1.
        expectUnderLimit(text, before + headroom, 1, stopText);
    }

    // Reads `text` in a fresh process (no freed memory of earlier tests to
    // reuse) whose address space is what it holds plus `extra`.
    void expectUnderLimit(const std::string& text, std::int64_t extra, int status, const std::string& stopText,
                          const std::function<bool()>& check = [] { return true; }) {
        const std::string style = GTEST_FLAG_GET(death_test_style);
        GTEST_FLAG_SET(death_test_style, "threadsafe");
        test::writeFile("shd.r2c", text);
        // runLimited exits with 1 only when its checks pass and with 2 otherwise, so a crash, a
        // kill or a failed check all fail the EXPECT_EXIT.
        EXPECT_EXIT(runLimited(extra, status, stopText, check), ::testing::ExitedWithCode(1), "");
        GTEST_FLAG_SET(death_test_style, style);
    }

    // Runs the reader under the limit and exits with 1 when it ended with
    // `status` and `stopText`, wrote nothing to the console and `check` holds.
    [[noreturn]] void runLimited(std::int64_t extra, int status, const std::string& stopText,
                                 const std::function<bool()>& check) {
        // Every large block its own mapping, so that the address space the tables take is known.
        ::mallopt(M_MMAP_THRESHOLD, 128 * 1024);
        // An allowance of 1 MB, page-rounded, for the buffer the unit reads the file into.
        const std::int64_t fileBuffer = mapped(1 << 20);
        // The limit is measured after the mmap threshold is set, so everything already in use
        // stays in and only `extra` and the buffer are added.
        const auto limit = static_cast<rlim_t>(addressSpaceInUse() + extra + fileBuffer);
        const rlimit rl{limit, limit};
        ::setrlimit(RLIMIT_AS, &rl);
        const Outcome out = read("shd.r2c");
        std::fprintf(stderr, "status %d, stop [%s], console [%s]\n", out.status, out.stderrText.c_str(),
                     out.console.c_str());
        const bool passed = out.status == status && out.stderrText == stopText && out.console.empty() && check();
        std::error_code ec;
        // _Exit runs no destructors or atexit handlers, so the child removes the directory itself.
        std::filesystem::remove_all(dir_.path(), ec);
        // Exit code 1 tells EXPECT_EXIT that the child's checks passed.
        std::_Exit(passed ? 1 : 2);
    }
};

TEST_F(ReadShedEfMemory, FetchTable) {
    // FETCH holds 8 floats per grid, 32 MB for G grids, which 8 MB of headroom cannot hold.
    expectStop(area16aBytes(), 8 << 20, "Error with allocation of Fetch vectors in read_shed @ 336");
}

TEST_F(ReadShedEfMemory, PenaltyTable) {
    // runMode 1 adds the penalty table after FETCH.
    area().runMode = 1;
    // The tables before penalty are the area16a group and FETCH, 32 bytes per grid; 3 << 19 bytes,
    // 1.5 MB, is all that is left for it.
    expectStop(area16aBytes() + mapped(32 * G), 3 << 19, "Error with allocation of penalty in read_shed @ 332");
}

TEST_F(ReadShedEfMemory, Qqlow) {
    // The three work groups before it find their first arrays allocated and
    // are passed over; the one whose flags are set needs them at full size.
    area().r1.allocate(0);
    area().workGrid2[0].allocate(0);
    // The flags are allocated at G entries here, so they are part of the address space in use when
    // the limit is set.
    area().STORE_ERROR_FLAG.allocate(G);
    area().workGrid3[0].allocate(0);
    // Same tables before it and the same 1.5 MB as the penalty case, now with the penalty table
    // left out.
    expectStop(area16aBytes() + mapped(32 * G), 3 << 19, "Warning: error with allocation of  qqlow in read_shd @ 710");
}

TEST_F(ReadShedEfMemory, ClassMapsOfAWideGridNeedNoMemoryOfItsWidth) {
    // A row of W cells gathered whole would take some 48 MB, three times the headroom.
    constexpr std::int64_t W = 1 << 20;
    area().classMapDump = true;
    // Only the first cell belongs to a grid, with a fraction of 0.5 for its one class.
    const std::string text =
        shedText(":TotalNumOfGrids 1\n:NumGridsInBasin 1\n:DebugGridNo 1\n:ClassCount 1\n",
                 {{"Rank", "1\n"}, {"Class1", "0.5\n"}}, static_cast<int>(W), 1);
    // The two attribute grids, S and DUMMY.
    const std::int64_t grids = 3 * mapped(4 * W) + mapped(2 * W);
    // The grids' own bytes plus 16 MB: the dump must not gather the whole row at once.
    expectUnderLimit(text, grids + (16 << 20), 0, "", [] {
        // The two heading lines, then the map row of 6-character fields, 999 to a line.
        closeUnit(51);
        const auto bytes = static_cast<std::int64_t>(std::filesystem::file_size("debug.txt"));
        // 28 bytes for "Land Cover class fractions:" and its line feed, 15 for "class no=    1"
        // and its line feed, 6 bytes per field and one line feed per line of up to 999 fields;
        // 1200 cells would make (1200 + 998) / 999 = 2 lines.
        return bytes == 28 + 15 + 6 * W + (W + 998) / 999;
    });
}

TEST_F(ReadShedEf, RankValuesThatCannotBeGridNumbersAreCellsOutsideTheBasin) {
    const std::string counts = ":TotalNumOfGrids 6\n:NumGridsInBasin 4\n:DebugGridNo 2\n:ClassCount 0\n";
    // Both Rank and rank match the rank attribute; the cells of grids hold the values of Next, IAK
    // and DA for them, and DA's first row has "x" in its last field.
    const Outcome out = readText(shedText(counts,
                                          {{"Rank", "7 1 1 1\n1 1 1 1\n"},
                                           {"rank", "9 -3 NaN 3\n4 -0.5 2 1\n"},
                                           {"Next", "0 0 0 1e10\nNaN 0 -1.5 12.7\n"},
                                           {"IAK", "0 0 0 -3e9\n2147483520 0 0 0\n"},
                                           {"DA", "1 2 3 x\n4 5 6 7\n"}},
                                          4, 2));
    ASSERT_EQ(out.status, 0) << out.stderrText;
    // One line for the run, though both "rank" grids hold such values.
    EXPECT_EQ(out.console,
              " Warning: rank values outside 1 to TotalNumOfGrids ignored in" + padded("shd.r2c", 60) + "\n");
    const AreaKestravo& a = area();
    // The later "rank" grid sets the map: 9, -3, NaN and -0.5 become 0, so row 1 keeps only grid 3
    // in column 4.
    const std::int16_t S[2][4] = {{0, 0, 0, 3}, {4, 0, 2, 1}};
    for (int r = 1; r <= 2; ++r)
        for (int c = 1; c <= 4; ++c) EXPECT_EQ(a.S(r, c), S[r - 1][c - 1]) << "row " << r << " col " << c;
    // NEXT takes the value at each grid's cell truncated toward zero: 12.7 at grid 1's cell gives
    // 12 and -1.5 at grid 2's gives -1; 1e10 and NaN become 0.
    EXPECT_EQ(perGrid(a.NEXT), (std::vector<std::int32_t>{12, -1, 0, 0, 0, 0}));
    // IAK fills IBN; -3e9 is out of range and becomes 0, while 2147483520 is held exactly by a
    // float and kept.
    EXPECT_EQ(perGrid(a.IBN), (std::vector<std::int32_t>{0, 0, 0, 2147483520, 0, 0}));
    // The row read stopped at "x": the cell of grid 3 kept its 0.
    expectFloats(a.DA, {7, 6, 0, 4, 0, 0}, "DA");
}

// A slope of -0.0 passes the sign check; its root is -0.0, which compares equal to 0.0f.
TEST_F(ReadShedEf, SlopeSignsThatPass) {
    const Outcome out = readText(shedText(kCounts, smallBlocks("-0.0 0 0.25\n0.01 0.09 0\n")));
    ASSERT_EQ(out.status, 0) << out.stderrText;
    EXPECT_EQ(area().SLOPE(1), 0.0f);
}

TEST_F(ReadShedEf, ANegativeSlopeStopsAfterTheRootsOfTheGridsBeforeIt) {
    // The stop comes at grid 5, whose slope is negative, in row 2, column 2.
    const Outcome out = readText(shedText(kCounts, smallBlocks("0.04 0 0.25\n0.01 -0.0001 0\n")));
    ASSERT_EQ(out.status, 1);
    // Grids 1 to 4 already hold their roots, grid 5 holds the slope as read and grid 6 is still 0.
    expectFloats(area().SLOPE, {0.2f, 0, 0.5f, 0.1f, -0.0001f, 0}, "SLOPE");
    // The stop ends the run before unit 100 is closed.
    EXPECT_TRUE(units().isOpen(100));
}

// A "frac" attribute that the old-format test lets pass.
struct FracCase {
    const char* what;
    std::vector<Block> blocks;
};

// Set beside the OldFormatFracAttribute failure case, which also carries a Frac grid and is
// stopped.
const FracCase kFracCases[] = {
    {"ClassNamedFrac",
     {{"Rank", "1 2 3\n4 0 0\n"},
      {"ChnlSlope", "0 0 0\n0 0 0\n"},
      {"frac", "1 1 1\n1 1 1\n"},
      {"Class2", "0 0 0\n0 0 0\n"}}},
    {"NoCellInAGrid",
     {{"Rank", "0 0 0\n0 0 0\n"},
      {"Frac", "1 1 1\n1 1 1\n"},
      {"Class1", "1 1 1\n1 1 1\n"},
      {"Class2", "0 0 0\n0 0 0\n"}}},
};

class ReadShedEfFracAttribute : public ReadShedEf, public ::testing::WithParamInterface<FracCase> {};

TEST_P(ReadShedEfFracAttribute, IsAccepted) {
    // Accepted means status 0 with no warning on the console.
    const Outcome out = readText(shedText(kCounts, GetParam().blocks));
    EXPECT_EQ(out.status, 0) << out.stderrText;
    EXPECT_EQ(out.console, "");
}

INSTANTIATE_TEST_SUITE_P(ReadShedEf, ReadShedEfFracAttribute, ::testing::ValuesIn(kFracCases), caseName<FracCase>);

// "RANK" and "bAnKfUlL" match rank and bankfull in spite of their case, while "Elev2" and "ele"
// match no attribute, so ELEV stays 0.
TEST_F(ReadShedEf, AttributeNamesMatchInAnyCaseButOtherwiseExactly) {
    const std::string counts = ":TotalNumOfGrids 6\n:NumGridsInBasin 4\n:DebugGridNo 2\n:ClassCount 0\n";
    const Outcome out = readText(shedText(counts, {{"RANK", "1 2 3\n4 0 0\n"},
                                                   {"bAnKfUlL", "5 6 7\n8 0 0\n"},
                                                   {"Elev2", "1 1 1\n1 1 1\n"},
                                                   {"ele", "2 2 2\n2 2 2\n"},
                                                   {"FETCHN", "3 3 3\n3 3 3\n"}}));
    ASSERT_EQ(out.status, 0) << out.stderrText;
    const AreaKestravo& a = area();
    expectFloats(a.BNKFLL, {5, 6, 7, 8, 0, 0}, "BNKFLL");
    expectFloats(a.ELEV, {0, 0, 0, 0, 0, 0}, "ELEV");
    // FETCHN fills direction 8 of FETCH; grid 1 gets the 3 from its cell.
    EXPECT_EQ(a.FETCH(1, 8), 3.0f);
}

TEST_F(ReadShedEf, ProjectionAndEllipsoidKeepTheirFirstTenCharacters) {
    std::string text = shedText(kCounts, smallBlocks());
    // 19 is the length of ":Projection LatLong" and 16 that of ":Ellipsoid WGS84", so each value
    // is replaced whole.
    text.replace(text.find(":Projection LatLong"), 19, ":Projection ABCDEFGHIJKL");
    text.replace(text.find(":Ellipsoid WGS84"), 16, ":Ellipsoid 12345678901");
    const Outcome out = readText(text);
    ASSERT_EQ(out.status, 0) << out.stderrText;
    // A 12-character projection and an 11-character ellipsoid are cut to 10.
    EXPECT_EQ(area().gridProjection.view(), "ABCDEFGHIJ");
    EXPECT_EQ(area().gridEllipsoid.view(), "1234567890");
}

// What the caller's grid check saw when it ran.
struct GridCheckSeen {
    int calls = 0;
    std::int32_t xcount = 0;
    // Whether the first attribute grid had storage when the check ran.
    bool attributeGridLoaded = false;
    bool cellMapAllocated = false;
};

// A check that records into `seen` and, when `refuse` is set, stops the run.
std::function<void()> recordingGridCheck(GridCheckSeen& seen, bool refuse = false) {
    // `seen` is captured by reference and must outlive the read; `refuse` is copied.
    return [&seen, refuse] {
        ++seen.calls;
        seen.xcount = area().xcount;
        seen.attributeGridLoaded = shedReaderHeader().ATTLIST(1).val.allocated();
        seen.cellMapAllocated = area().S.allocated();
        // The stop ends the read as a reader stop would, with status 1 and this text on stderr.
        if (refuse) stopRun("refused by the caller");
    };
}

TEST_F(ReadShedEf, TheCallersGridCheckRunsOnceTheHeaderIsReadAndBeforeAnyGrid) {
    GridCheckSeen seen;
    const Outcome out = readText(shedText(kCounts, smallBlocks()), "shd.r2c", recordingGridCheck(seen));
    ASSERT_EQ(out.status, 0) << out.stderrText;
    EXPECT_EQ(seen.calls, 1);
    // The header is read by then, so xcount is already 3, but neither an attribute grid nor the
    // cell map exists yet.
    EXPECT_EQ(seen.xcount, 3);
    EXPECT_FALSE(seen.attributeGridLoaded);
    EXPECT_FALSE(seen.cellMapAllocated);
}

TEST_F(ReadShedEf, AGridCheckThatLetsTheGridPassLeavesTheReadingAsItWas) {
    GridCheckSeen seen;
    const Outcome out = readText(shedText(kCounts, smallBlocks()), "shd.r2c", recordingGridCheck(seen));
    ASSERT_EQ(out.status, 0) << out.stderrText;
    EXPECT_EQ(out.console, "");
    // A check that returns leaves the same tables and the same closed unit as a read without one.
    EXPECT_EQ(area().S.extent1(), 2);
    EXPECT_EQ(area().S.extent2(), 3);
    expectFloats(area().SLOPE, {0.2f, 0, 0.5f, 0.1f, 0.3f, 0}, "SLOPE");
    EXPECT_FALSE(units().isOpen(100));
}

// A file of a few bytes announcing 400 million cells: the caller refuses it
// before the reader allocates or reads a grid of that size.
TEST_F(ReadShedEf, AGridCheckThatStopsTheRunStopsItBeforeTheGrids) {
    GridCheckSeen seen;
    const Outcome out = readText(
        shedText(":TotalNumOfGrids 1\n:NumGridsInBasin 1\n:DebugGridNo 1\n", {{"Rank", "400000000*1\n"}}, 20000, 20000),
        "shd.r2c", recordingGridCheck(seen, true));
    EXPECT_EQ(out.status, 1);
    EXPECT_EQ(out.stderrText, "refused by the caller");
    EXPECT_EQ(seen.calls, 1);
    EXPECT_EQ(seen.xcount, 20000);
    EXPECT_FALSE(seen.attributeGridLoaded);
    // The cell map is never allocated, as the run stops inside the check.
    EXPECT_FALSE(area().S.allocated());
}

// The check goes with its call: a later call of the system's routine in the
// same run has none.
TEST_F(ReadShedEf, TheRoutineWithoutACheckRunsNoneLeftByAnEarlierCall) {
    GridCheckSeen seen;
    ASSERT_EQ(readText(shedText(kCounts, smallBlocks()), "shd.r2c", recordingGridCheck(seen)).status, 0);
    ASSERT_EQ(seen.calls, 1);
    const Outcome out = readText(shedText(kCounts, smallBlocks()), "again.r2c");
    ASSERT_EQ(out.status, 0) << out.stderrText;
    EXPECT_EQ(out.console, "");
    // `seen` is still alive, so a check kept from the first call would have raised the count to 2.
    EXPECT_EQ(seen.calls, 1);
}

class ReadShedEfCaller : public ReadShedEf, public ::testing::WithParamInterface<std::string> {};

// Under "snw" and "moist" the reader stops after loading the attribute grids: the header values
// are set, the cell map is never allocated, the grids are kept and unit 100 stays open.
TEST_P(ReadShedEfCaller, StopsAfterTheAttributeGrids) {
    area().callerMode = GetParam();
    const Outcome out = readText(shedText(kCounts, smallBlocks()));
    ASSERT_EQ(out.status, 0) << out.stderrText;
    EXPECT_EQ(area().xcount, 3);
    EXPECT_FALSE(area().S.allocated());
    EXPECT_TRUE(shedReaderHeader().ATTLIST(1).val.allocated());
    EXPECT_TRUE(units().isOpen(100));
}

INSTANTIATE_TEST_SUITE_P(SnowAndMoisture, ReadShedEfCaller, ::testing::Values("snw", "moist"),
                         [](const auto& info) { return info.param; });

struct SwitchCase {
    const char* what;
    std::function<void(AreaKestravo&)> set;
    bool penalty;
    bool area10a;
};

// runMode 1 and penaltyOption 1 each add the penalty table, one entry per grid; passNumber 2 drops
// area10a.
const SwitchCase kSwitchCases[] = {
    {"Defaults", [](AreaKestravo&) {}, false, true},
    {"RunMode1", [](AreaKestravo& a) { a.runMode = 1; }, true, true},
    {"PenaltyOption1", [](AreaKestravo& a) { a.penaltyOption = 1; }, true, true},
    {"PassNumber2", [](AreaKestravo& a) { a.passNumber = 2; }, false, false},
};

class ReadShedEfSwitch : public ReadShedEf, public ::testing::WithParamInterface<SwitchCase> {};

TEST_P(ReadShedEfSwitch, AddsOrDropsTables) {
    const SwitchCase& c = GetParam();
    c.set(area());
    const Outcome out = readText(shedText(kCounts, smallBlocks()));
    ASSERT_EQ(out.status, 0) << out.stderrText;
    EXPECT_EQ(area().penalty.allocated(), c.penalty);
    if (c.penalty) {
        EXPECT_EQ(area().penalty.extent1(), 6);
    }
    EXPECT_EQ(area().area10a.allocated(), c.area10a);
}

INSTANTIATE_TEST_SUITE_P(ReadShedEf, ReadShedEfSwitch, ::testing::ValuesIn(kSwitchCases), caseName<SwitchCase>);

TEST_F(ReadShedEf, FetchIsClearedEvenWhenAllocatedBefore) {
    // Preallocated at the same 6 by 8 extents the read would give, with a leftover value in it.
    area().FETCH.allocate(6, 8);
    area().FETCH(3, 5) = 42.0f;
    const Outcome out = readText(shedText(kCounts, smallBlocks()));
    ASSERT_EQ(out.status, 0) << out.stderrText;
    // The reader zeroes FETCH whether or not it allocated it.
    EXPECT_EQ(area().FETCH(3, 5), 0.0f);
}

// A second call in the same run, for a watershed of other counts.
struct SecondFile {
    const char* what;
    int xcount;
    int ycount;
    int grids;
    int classes;
};

class ReadShedEfSecondCall : public ReadShedEf, public ::testing::WithParamInterface<SecondFile> {};

TEST_P(ReadShedEfSecondCall, TablesTakeTheCountsOfTheFileInHand) {
    // The first read leaves tables sized for 6 grids on a 3 by 2 grid.
    ASSERT_EQ(readText(shedText(kCounts, smallBlocks())).status, 0);
    const SecondFile& f = GetParam();
    std::string rank;
    std::string classRows;
    for (int r = 1; r <= f.ycount; ++r) {
        for (int c = 1; c <= f.xcount; ++c) {
            // Cells are numbered row by row; those past `grids` get rank 0.
            const int cell = (r - 1) * f.xcount + c;
            rank += std::to_string(cell <= f.grids ? cell : 0) + " ";
            classRows += "1 ";
        }
        rank += "\n";
        classRows += "\n";
    }
    // A channel slope of 1 in every cell and a fraction of 1 for every class.
    std::vector<Block> blocks{{"Rank", rank}, {"ChnlSlope", classRows}};
    for (int c = 1; c <= f.classes; ++c) blocks.push_back({"Class" + std::to_string(c), classRows});
    const std::string counts = ":TotalNumOfGrids " + std::to_string(f.grids) + "\n:NumGridsInBasin " +
                               std::to_string(f.grids) + "\n:DebugGridNo 1\n:ClassCount " +
                               std::to_string(f.classes) + "\n:NominalGridSize_AL 2.0\n";

    const Outcome out = readText(shedText(counts, blocks, f.xcount, f.ycount), "second.r2c");
    ASSERT_EQ(out.status, 0) << out.stderrText << out.console;
    const AreaKestravo& a = area();
    EXPECT_EQ(a.S.extent1(), f.ycount);
    EXPECT_EQ(a.S.extent2(), f.xcount);
    EXPECT_EQ(a.XXX.extent1(), f.grids);
    EXPECT_EQ(a.ACLASS.extent2(), f.classes);
    EXPECT_EQ(a.FETCH.extent1(), f.grids);
    EXPECT_EQ(a.STORE_ERROR_FLAG.extent1(), f.grids);
    // The last grid's column and row: for 17 grids on 5 columns, (17 - 1) % 5 + 1 = 2 and (17 - 1)
    // / 5 + 1 = 4.
    EXPECT_EQ(a.XXX(f.grids), (f.grids - 1) % f.xcount + 1);
    EXPECT_EQ(a.YYY(f.grids), (f.grids - 1) / f.xcount + 1);
    // The square root of the channel slope 1 is 1.
    EXPECT_EQ(a.SLOPE(f.grids), 1.0f);
    // Fractions of 1 for each class add to `classes`, so they are scaled to 1 / classes: a third
    // each when there are 3 classes.
    for (int c = 1; c <= f.classes; ++c) EXPECT_EQ(a.ACLASS(f.grids, c), 1.0f / static_cast<float>(f.classes));
    // The file has no fetch attributes, so every direction is 0.
    for (int d = 1; d <= 8; ++d) EXPECT_EQ(a.FETCH(f.grids, d), 0.0f);
}

INSTANTIATE_TEST_SUITE_P(Counts, ReadShedEfSecondCall,
                         ::testing::Values(SecondFile{"larger", 5, 4, 17, 3}, SecondFile{"wider", 6, 1, 6, 2},
                                           SecondFile{"smaller", 2, 1, 2, 1}),
                         [](const auto& info) { return std::string(info.param.what); });

TEST_F(ReadShedEf, ASecondCallWithTheSameCountsKeepsTheTables) {
    ASSERT_EQ(readText(shedText(kCounts, smallBlocks())).status, 0);
    const std::int16_t* S = area().S.data();
    const float* FETCH = area().FETCH.data();
    const std::int32_t* flags = area().STORE_ERROR_FLAG.data();
    area().FETCH(3, 5) = 42.0f;
    ASSERT_EQ(readText(shedText(kCounts, smallBlocks()), "again.r2c").status, 0);
    // Same counts: the tables keep their storage, yet FETCH is zeroed again.
    EXPECT_EQ(area().S.data(), S);
    EXPECT_EQ(area().FETCH.data(), FETCH);
    EXPECT_EQ(area().STORE_ERROR_FLAG.data(), flags);
    EXPECT_EQ(area().FETCH(3, 5), 0.0f);
}

TEST_F(ReadShedEf, DebugLevelTwoWritesTheDebugGridTheWarningsAndTheReport) {
    area().debugLevel = 2;
    const Outcome out = readFixture("basic.r2c");
    ASSERT_EQ(out.status, 0) << out.stderrText;
    const std::string zeroFetch = "   0.00000000    ";
    // A FETCH line: grid, row and column in 12-character fields, then the 8 directions, with only
    // directions 1 and 4 nonzero.
    auto fetchLine = [&](const char* head, const char* ne, const char* s) {
        return std::string(head) + ne + zeroFetch + zeroFetch + s + zeroFetch + zeroFetch + zeroFetch + zeroFetch +
               "\n";
    };
    // The report lists grids 1 to 4 of the basin, and its FETCH values are the table's divided by
    // 1000: 1000 prints as 1.0 and 10 as 9.99999978E-03. Each correction line gives the total of a
    // grid's fractions as read, 0.5 for grid 1 and 1.2 for grid 4; grid 3, with a total of 0, also
    // draws two total-area warnings.
    EXPECT_EQ(debugLog(),
              "\n"
              " Debug grid reset to grid number n,row col      2      1      2\n"
              " Warning: area correction in grid(n,i,j)    1    1    1  0.50000\n"
              " Warning: area correction in grid(n,i,j)    3    1    3  0.00000\n"
              " Warning: total area = 0.0 for grid(n,i,j)    3    1    3\n"
              " Warning: total area = 0.0 for grid(n,i,j)    3    1    3\n"
              " Warning: area correction in grid(n,i,j)    4    2    1  1.20000\n"
              " Grid properties:\n"
              "  basin file:\n"
              "    n    yy   xx          da      cap   slope   elv   ibn    sl2  ich next reach  frac   classes 1 -> "
              "classcount\n"
              "     1    1    1        12.7     0.00  0.0400     0.    0 0.1600    0    2    0   1.00   0.50 0.50\n"
              "     2    1    2        20.0     0.00  0.0000     0.    0 0.3600    0    3    0   0.25   0.25 0.75\n"
              "     3    1    3        30.0     0.00  0.2500     0.    0-0.0400    0   -1    0   0.50   0.00 0.00\n"
              "     4    2    1        40.0     0.00  0.0100     0.    0 1.0000    0    5    0   2.00   0.50 0.50\n" +
                  fetchLine("           1           1           1", "   1.00000000    ", "   9.99999978E-03") +
                  fetchLine("           2           1           2", "   2.00000000    ", "   1.99999996E-02") +
                  fetchLine("           3           1           3", "   3.00000000    ", "   2.99999993E-02") +
                  fetchLine("           4           2           1", "   4.00000000    ", "   3.99999991E-02"));
}

TEST_F(ReadShedEf, DebugReportWithoutClassesEndsItsRowsAtTheFracField) {
    area().debugLevel = 2;
    const std::string counts = ":TotalNumOfGrids 6\n:NumGridsInBasin 4\n:DebugGridNo 2\n:ClassCount 0\n";
    // No class grids, so the fraction totals of all four basin grids are 0.
    const Outcome out = readText(shedText(counts, {{"Rank", "1 2 3\n4 5 0\n"}, {"ChnlSlope", "0.04 0 0\n0 0 0\n"}}));
    ASSERT_EQ(out.status, 0) << out.stderrText;
    const std::string log = debugLog();
    // Every grid of the basin has total 0, which draws the correction line but no total-area warning.
    EXPECT_NE(log.find(" Warning: area correction in grid(n,i,j)    4    2    1  0.00000\n"), std::string::npos);
    EXPECT_EQ(log.find("total area"), std::string::npos);
    // Grid 1's row ends after its frac field of 0.00; its slope of 0.04 is read from ChnlSlope and
    // DA is 0.0, as no DA grid is given.
    EXPECT_NE(log.find("\n     1    1    1         0.0     0.00  0.0400     0.    0 0.0000    0    0    0   0.00\n"),
              std::string::npos);
}

TEST_F(ReadShedEf, DebugLevelOneWritesNothing) {
    area().debugLevel = 1;
    ASSERT_EQ(readFixture("basic.r2c").status, 0);
    // Level 1 adds nothing to the log; the report needs level 2.
    EXPECT_EQ(debugLog(), "");
}

TEST_F(ReadShedEf, ClassMapsGoToTheDebugLogWithNineHundredNinetyNineFieldsALine) {
    area().classMapDump = true;
    // One row of 1200 cells: cell 1 is grid 1 with a fraction of 0.25, the others lie outside
    // every grid with 0.5.
    std::string rank = "1";
    std::string fraction = "0.25";
    for (int c = 2; c <= 1200; ++c) {
        rank += " 0";
        fraction += " 0.5";
    }
    const Outcome out = readText(shedText(":TotalNumOfGrids 1\n:NumGridsInBasin 1\n:DebugGridNo 1\n:ClassCount 1\n",
                                          {{"Rank", rank + "\n"}, {"Class1", fraction + "\n"}}, 1200, 1));
    ASSERT_EQ(out.status, 0) << out.stderrText;
    // Only the cell in a grid is written; the others show 0.00. The map holds the fractions as read.
    std::string first = "  0.25";
    // 999 fields fill the first line and the remaining 201 go on the second.
    for (int c = 2; c <= 999; ++c) first += "  0.00";
    std::string second;
    for (int c = 1000; c <= 1200; ++c) second += "  0.00";
    EXPECT_EQ(debugLog(), "Land Cover class fractions:\nclass no=    1\n" + first + "\n" + second + "\n");
}

TEST_F(ReadShedEf, ClassMapsOfTheSmallWatershed) {
    area().classMapDump = true;
    ASSERT_EQ(readFixture("basic.r2c").status, 0);
    // Cell (2, 2) is grid 5, outside the basin, and still shows its 0.30; cell (2, 1) shows grid
    // 4's 0.60, which ACLASS holds as 0.5.
    EXPECT_EQ(debugLog(),
              "Land Cover class fractions:\n"
              "class no=    1\n  0.25  0.25  0.00\n  0.60  0.30  0.00\n"
              "class no=    2\n  0.25  0.75  0.00\n  0.60  0.30  0.00\n");
}

class ReadShedEfExternal : public ReadShedEf {
protected:
    // Status -1 marks a file that is not there, which the tests turn into a skip.
    Outcome readExternal(const char* name) {
        const std::filesystem::path path = std::filesystem::path(KESTRAVO_EXTERNAL) / name;
        if (!std::filesystem::exists(path)) return {-1, {}, {}};
        return read(path.string());
    }
};

TEST_F(ReadShedEfExternal, GreatLakesWatershedLoads) {
    const Outcome out = readExternal("glakes2015_drainage_database.r2c");
    if (out.status == -1) GTEST_SKIP() << "no external files";
    ASSERT_EQ(out.status, 0) << out.stderrText << out.console;
    EXPECT_EQ(out.console, "");
    const AreaKestravo& a = area();
    EXPECT_EQ(a.xcount, 120);
    EXPECT_EQ(a.ycount, 66);
    EXPECT_EQ(a.xorigin, -93.0f);
    EXPECT_EQ(a.yorigin, 40.0f);
    EXPECT_EQ(a.xdelta, 0.166667f);
    EXPECT_EQ(a.gridProjection.view(), "LATLONG   ");
    EXPECT_EQ(a.gridEllipsoid.view(), "WGS84     ");
    EXPECT_EQ(a.totalNumOfGrids, 4026);
    EXPECT_EQ(a.numGridsInBasin, 4025);
    EXPECT_EQ(a.classCount, 8);
    EXPECT_EQ(a.debugGridNo, 2013);
    // The debug grid's row and column are those of its cell.
    EXPECT_EQ(a.debugGridRow, a.YYY(2013));
    EXPECT_EQ(a.debugGridCol, a.XXX(2013));
    for (int n = 1; n <= a.numGridsInBasin; ++n) {
        float total = 0.0f;
        // Adds up a grid's class fractions after the read.
        for (int c = 1; c <= a.classCount; ++c) total += a.ACLASS(n, c);
        if (total > 0.0f) {
            // Grids with any fraction must have been scaled to a total of 1, within float
            // rounding.
            EXPECT_NEAR(total, 1.0f, 1e-5f) << "grid " << n;
        }
        // Every basin grid has a cell.
        EXPECT_GT(a.XXX(n), 0) << "grid " << n;
    }
}

// An external file without a debug grid, and the basin count it announces.
struct NoDebugGridFile {
    const char* name;
    const char* file;
    int basin;
};

// Each file lacks DebugGridNo, so the debug grid is 0, below the basin.
const NoDebugGridFile kNoDebugGridFiles[] = {
    {"Groundhog", "groundhog_drainage_database.r2c", 40},
    {"Sjrb", "sjrb_drainage_database.r2c", 372},
    {"BowBanffParameters", "bowbanff_parameters.r2c", 0},  // a parameter file: no watershed keywords at all
};

class ReadShedEfExternalNoDebugGrid : public ReadShedEfExternal,
                                      public ::testing::WithParamInterface<NoDebugGridFile> {};

TEST_P(ReadShedEfExternalNoDebugGrid, Stops) {
    const NoDebugGridFile& f = GetParam();
    const Outcome out = readExternal(f.file);
    if (out.status == -1) GTEST_SKIP() << "no external files";
    EXPECT_EQ(out.status, 1);
    EXPECT_EQ(out.stderrText, "Program aborted in read_shd_ef @ 244");
    char counts[32];
    // The debug grid and basin count in 12-character fields, as " %11d" prints them, and then a
    // blank line.
    std::snprintf(counts, sizeof counts, " %11d %11d\n\n", 0, f.basin);
    // At least 40 bytes, so that the 37-character head and the 26-character tail compared below
    // are both in range.
    ASSERT_GE(out.console.size(), 40u);
    EXPECT_EQ(out.console.substr(0, 37), " debug grid is outside the watershed\n");
    EXPECT_EQ(out.console.substr(out.console.size() - std::string(counts).size()), counts);
}

INSTANTIATE_TEST_SUITE_P(ReadShedEf, ReadShedEfExternalNoDebugGrid, ::testing::ValuesIn(kNoDebugGridFiles),
                         caseName<NoDebugGridFile>);

}  // namespace
}  // namespace kestravo
