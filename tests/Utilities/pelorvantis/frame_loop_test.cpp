// The frame loop as a user meets it: the built converter run in a fresh
// working folder on a watershed, a node file and an input series made here,
// and the output series compared byte for byte.
#include "Utilities/pelorvantis/frame_loop.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "case_names.h"
#include "phase_support.h"
#include "Utilities/program_support.h"

namespace kestravo {
namespace {

using test::InputFrame;
using test::lines;
using test::Outcome;
using test::PrintTo;
using test::readFile;
using test::writeFile;

// A node of the input grid placed by the node file: its cell of the
// watershed grid is chosen by its coordinates.
struct PlacedNode {
    // lon and lat are degrees on the watershed's 1-degree cells from (0, 0), so a node at (2.5,
    // 1.5) lands in cell (2, 3). A node at longitude 7.0 east of a two-column grid falls in no
    // cell and is dropped.
    float lon;
    float lat;
    // number is the node's third field and shows in the trace's node column. The value a node
    // reads comes from its position in the node file (column j), not from number.
    int number;
};

// The frames of an output file: everything after its header.
std::string framesOf(const std::string& output) {
    // Returns everything from the line after the header's end marker. An output without the marker
    // gives "", so a missing header fails the comparisons.
    const std::size_t at = output.find("\n:endHeader");
    return at == std::string::npos ? "" : output.substr(output.find('\n', at + 1) + 1);
}

std::string frameLine(int frame, const std::string& stamp) {
    // Opens an output frame: the number twice, each right-aligned in ten characters, then the
    // quoted stamp with ":00:00.000" added. Frame 1 at "2026/12/01 00" gives ':Frame         1
    // 1   "2026/12/01 00:00:00.000"', which is 55 characters of the 80.
    char buf[80];
    std::snprintf(buf, sizeof buf, ":Frame%10d%10d   \"%s:00:00.000\"\n", frame, frame, stamp.c_str());
    return buf;
}

// One output frame: its line, its rows (southern row first) and ":EndFrame".
std::string outputFrame(int frame, const std::string& stamp, const std::vector<std::string>& rowsSouthFirst) {
    // Each row is written exactly as the converter prints it. A value takes a leading space and at
    // least six characters with two decimals, so 11 prints as "  11.00" and 1000 widens to "
    // 1000.00".
    std::string s = frameLine(frame, stamp);
    for (const std::string& row : rowsSouthFirst) s += row + "\n";
    return s + ":EndFrame\n";
}

class FrameLoop : public ::testing::Test {
protected:
    // Every case runs the built program.
    void SetUp() override {
        SKIP_WITHOUT_CHILD_PROCESS();
        // dir_ is built with the fixture, before SetUp runs, so "debug" is made inside the fresh
        // working folder.
        std::filesystem::create_directory("debug");
    }

    // A watershed of `xcount` by `ycount` cells of 1 degree from (0, 0).
    static void watershed(int xcount, int ycount) {
        // Cell (row, col) covers longitudes col - 1 to col and latitudes row - 1 to row, with row
        // 1 the southern row.
        writeFile("shd.r2c", test::shedFile(xcount, ycount, "0.0", "0.0", "1.0"));
    }

    // The input grid is one row of nodes, each placed in its cell by the node file.
    static void nodes(const std::vector<PlacedNode>& placed) {
        // std::to_string prints floats with six decimals, so {0.5f, 0.5f, 1} is written as
        // "0.500000 0.500000 1".
        std::string s;
        for (const PlacedNode& n : placed)
            s += std::to_string(n.lon) + " " + std::to_string(n.lat) + " " + std::to_string(n.number) + "\n";
        writeFile("nodes.txt", s);
    }

    static Outcome convert(const std::string& output, int ngap, std::size_t nodeCount, int files = 1) {
        // Answers go one per line: watershed, node file, count of input files, a single input
        // name, output name, ngap, then nodeCount among fixed values.
        return test::runWithConfig("shd.r2c\nnodes.txt\n" + std::to_string(files) + "\nin.r2c\n" + output + "\n" +
                                   std::to_string(ngap) + "\n0.0\n0.0\n" + std::to_string(nodeCount) +
                                   "\n1\n1.0\n1.0\n");
    }

    // One frame of one row per hour-stamp, the values as written.
    static void series(const std::vector<std::pair<std::string, std::string>>& stampsAndRows) {
        std::vector<InputFrame> frames;
        int n = 0;
        // Frames are numbered from 1 in the order given. Each holds one row, so the k-th value of
        // a row feeds the k-th line of the node file.
        for (const auto& [stamp, row] : stampsAndRows) frames.push_back({++n, stamp, {row}});
        writeFile("in.r2c", test::seriesFile(frames));
    }

    test::WorkDir dir_;
};

TEST_F(FrameLoop, APlainRunCopiesEachCellsNodeIntoTheOutputSouthernRowFirst) {
    watershed(3, 2);
    // One node per cell: cell (row, col) holds 10 x row + col.
    nodes({{0.5f, 0.5f, 1}, {1.5f, 0.5f, 2}, {2.5f, 0.5f, 3}, {0.5f, 1.5f, 4}, {1.5f, 1.5f, 5}, {2.5f, 1.5f, 6}});
    // Frame 2 checks rounding to two decimals, with 12.345 giving 12.35, and checks that 1e3 and
    // -273.16 widen their fields rather than being cut.
    series({{"2026/12/01 00", "11 12 13 21 22 23"}, {"2026/12/01 06", "1.125 -2.5 0 1e3 -273.16 12.345"}});
    const Outcome o = convert("out.r2c", 0, 6);
    ASSERT_EQ(o.status, 0) << o.err;
    EXPECT_EQ(o.err, "Normal ending\n");
    // The creation date is masked so the whole header compares exactly. The origin, counts and
    // deltas come from the watershed, and SourceFile names the input.
    EXPECT_EQ(test::withoutCreationDate(readFile("out.r2c")),
              "########################################\n"
              ":FileType r2c  ASCII  EnSim 1.0         \n"
              "#                                       \n"
              "# DataType               2D Rect Cell   \n"
              "#                                       \n"
              ":Application             KESTRAVO       \n"
              ":Version                 2.1.23         \n"
              ":WrittenBy                    kestravo                                \n"
              ":Weight used                       0\n"
              ":CreationDate       yyyy-mm-dd  hh:mm\n"
              "#                                       \n"
              "#---------------------------------------\n"
              "#                                       \n"
              ":Name                         CMC_Global_data                         \n"
              "#                                       \n"
              ":Projection         LATLONG   \n"
              "#                                       \n"
              ":xOrigin                    0.000000\n"
              ":yOrigin                    0.000000\n"
              "#                                       \n"
              ":SourceFile                             in.r2c                        \n"
              "#                                       \n"
              "#                                       \n"
              ":xCount                            3\n"
              ":yCount                            2\n"
              ":xDelta                     1.000000\n"
              ":yDelta                     1.000000\n"
              "#                                       \n"
              ":SampleTime                               \n"
              "#                                       \n"
              ":UnitConversion             1.000000\n"
              "#                                       \n"
              ":endHeader                              \n" +
                  outputFrame(1, "2026/12/01 00", {"  11.00  12.00  13.00", "  21.00  22.00  23.00"}) +
                  outputFrame(2, "2026/12/01 06", {"   1.13  -2.50   0.00", " 1000.00 -273.16  12.35"}));
}

TEST_F(FrameLoop, ACellWithSeveralNodesTakesTheirMeanWithNothingTakenAsMissing) {
    watershed(2, 1);
    // Cell (1, 1) holds nodes 1-3 and cell (1, 2) holds nodes 4-5, while node 6 lies outside both
    // columns. (1 + 2 + 4.5) / 3 = 2.5 and (-999 + 1) / 2 = -499, so -999 is averaged like any
    // value and node 6's 55 is dropped.
    nodes({{0.2f, 0.5f, 1}, {0.5f, 0.5f, 2}, {0.8f, 0.5f, 3}, {1.3f, 0.5f, 4}, {1.6f, 0.5f, 5}, {7.0f, 0.5f, 6}});
    series({{"2026/12/01 00", "1.0 2.0 4.5 -999.0 1.0 55"}});
    const Outcome o = convert("out.r2c", 0, 6);
    ASSERT_EQ(o.status, 0) << o.err;
    EXPECT_EQ(framesOf(readFile("out.r2c")), outputFrame(1, "2026/12/01 00", {"   2.50 -499.00"}));
}

// Cell (row, col) with nodes, and the output rows it gives (southern first).
struct GapCase {
    std::string name;
    int size;
    int ngap;
    std::vector<std::pair<int, int>> cellsWithNodes;
    std::vector<std::string> rowsSouthFirst;
};

class GapFilling : public FrameLoop, public testing::WithParamInterface<GapCase> {};

// The k-th cell with nodes carries k in the single frame.
TEST_P(GapFilling, EmptyCellsTakeTheNearestCellWithNodesSouthernThenWesternFirst) {
    const GapCase& tc = GetParam();
    watershed(tc.size, tc.size);
    std::vector<PlacedNode> placed;
    std::string row;
    for (const auto& [r, c] : tc.cellsWithNodes) {
        // Node k sits at the centre of its cell, (col - 0.5, row - 0.5), and carries k. Each
        // filled cell thus shows the k of the cell it copied, and cells out of reach print 0.00.
        placed.push_back({static_cast<float>(c) - 0.5f, static_cast<float>(r) - 0.5f,
                          static_cast<int>(placed.size()) + 1});
        row += std::to_string(placed.size()) + " ";
    }
    nodes(placed);
    series({{"2026/12/01 00", row}});
    const Outcome o = convert("out.r2c", tc.ngap, placed.size());
    ASSERT_EQ(o.status, 0) << o.err;
    EXPECT_EQ(framesOf(readFile("out.r2c")), outputFrame(1, "2026/12/01 00", tc.rowsSouthFirst));
}

// The corners (1,1), (1,5), (5,1) and (5,5) carry 1-4.
const std::vector<std::string> kCorners5 = {"   1.00   0.00   0.00   0.00   2.00", "   0.00   0.00   0.00   0.00   0.00",
                                            "   0.00   0.00   0.00   0.00   0.00", "   0.00   0.00   0.00   0.00   0.00",
                                            "   3.00   0.00   0.00   0.00   4.00"};
// One pass: each corner fills its 3 x 3 square, cut to 2 x 2 by the edges. The middle row and
// column are two cells from every corner and stay empty.
const std::vector<std::string> kCornersFilled1 = {
    "   1.00   1.00   0.00   2.00   2.00", "   1.00   1.00   0.00   2.00   2.00", "   0.00   0.00   0.00   0.00   0.00",
    "   3.00   3.00   0.00   4.00   4.00", "   3.00   3.00   0.00   4.00   4.00"};
// Two passes reach every cell, and ties go south, then west. (3, 3) takes 1, (3, 4) ties between 2
// and 4 and takes 2, and (4, 3) ties between 3 and 4 and takes 3.
const std::vector<std::string> kCornersFilled2 = {
    "   1.00   1.00   1.00   2.00   2.00", "   1.00   1.00   1.00   2.00   2.00", "   1.00   1.00   1.00   2.00   2.00",
    "   3.00   3.00   3.00   4.00   4.00", "   3.00   3.00   3.00   4.00   4.00"};

INSTANTIATE_TEST_SUITE_P(
    Passes, GapFilling,
    testing::ValuesIn(std::vector<GapCase>{
        {"NoPass", 5, 0, {{1, 1}, {1, 5}, {5, 1}, {5, 5}}, kCorners5},
        {"NegativeCount", 5, -4, {{1, 1}, {1, 5}, {5, 1}, {5, 5}}, kCorners5},
        {"OnePass", 5, 1, {{1, 1}, {1, 5}, {5, 1}, {5, 5}}, kCornersFilled1},
        {"TwoPasses", 5, 2, {{1, 1}, {1, 5}, {5, 1}, {5, 5}}, kCornersFilled2},
        {"FarMorePassesThanTheGrid", 5, 2000000000, {{1, 1}, {1, 5}, {5, 1}, {5, 5}}, kCornersFilled2},
        {"SouthBeforeNorth", 3, 1, {{1, 2}, {3, 2}}, {"   1.00   1.00   1.00", "   1.00   1.00   1.00", "   2.00   2.00   2.00"}},
        {"WestBeforeEast", 3, 1, {{2, 1}, {2, 3}}, {"   1.00   1.00   2.00", "   1.00   1.00   2.00", "   1.00   1.00   2.00"}},
        {"SouthEastBeforeNorthWest", 3, 1, {{1, 3}, {3, 1}}, {"   0.00   1.00   1.00", "   2.00   1.00   1.00", "   2.00   2.00   0.00"}},
    }),
    [](const auto& info) { return info.param.name; });

TEST_F(FrameLoop, PrecipitationOnAConfiguredGridIsDeaccumulatedAndEveryFrameWritten) {
    watershed(1, 1);
    nodes({{0.5f, 0.5f, 1}});
    // Each output is the input less what earlier outputs sum to, never below zero: 2, then 5 - 2 =
    // 3, then 4 - 5 gives 0, then 7 - 5 = 2. Frame 1 is written as read.
    series({{"2026/12/01 00", "2"}, {"2026/12/01 06", "5"}, {"2026/12/01 12", "4"}, {"2026/12/01 18", "7"}});
    const Outcome o = convert("out_apcp.r2c", 0, 1);
    ASSERT_EQ(o.status, 0) << o.err;
    EXPECT_EQ(framesOf(readFile("out_apcp.r2c")),
              outputFrame(1, "2026/12/01 00", {"   2.00"}) + outputFrame(2, "2026/12/01 06", {"   3.00"}) +
                  outputFrame(3, "2026/12/01 12", {"   0.00"}) + outputFrame(4, "2026/12/01 18", {"   2.00"}));
}

// A 2 x 2 watershed tests cell (1, 1); cells (1, 2) and (2, 1) receive no node.
TEST_F(FrameLoop, TemperatureFramesInKelvinAreConvertedFrameByFrame) {
    watershed(2, 2);
    nodes({{0.5f, 0.5f, 1}, {1.5f, 1.5f, 2}});
    // Cell (1, 1) alone decides whether a frame counts as Kelvin. At 150 frame 1 stays unchanged,
    // empty cells included. At 280 and 273.16 every cell drops by 273.16: 300 gives 26.84, empty
    // cells give -273.16 and the -5 gives -278.16.
    series({{"2026/12/01 00", "150.0 300.0"}, {"2026/12/01 06", "280.0 300.0"}, {"2026/12/01 12", "273.16 -5"}});
    const Outcome o = convert("out_tmp.r2c", 0, 2);
    ASSERT_EQ(o.status, 0) << o.err;
    EXPECT_EQ(framesOf(readFile("out_tmp.r2c")),
              outputFrame(1, "2026/12/01 00", {" 150.00   0.00", "   0.00 300.00"}) +
                  outputFrame(2, "2026/12/01 06", {"   6.84 -273.16", " -273.16  26.84"}) +
                  outputFrame(3, "2026/12/01 12", {"   0.00 -273.16", " -273.16 -278.16"}));
}

// Both sample nodes in one cell, after a node of that cell that is not traced.
TEST_F(FrameLoop, TheSampleNodesAreTracedWithTheCellsRunningSumAndTheRunsTotal) {
    watershed(2, 1);
    // Values go by position: node 7 reads 1, 9579 reads 2, 8 reads 50 and 14297 reads 4. Cell (1,
    // 2) therefore holds positions 1, 2 and 4.
    nodes({{1.5f, 0.5f, 7}, {1.2f, 0.5f, 9579}, {0.5f, 0.5f, 8}, {1.7f, 0.5f, 14297}});
    series({{"2026/12/01 00", "1 2 50 4"}, {"2026/12/01 06", "1 -3.5 50 1234567"}});
    const Outcome o = convert("out.r2c", 0, 4);
    ASSERT_EQ(o.status, 0) << o.err;
    // value is the cell's running sum at the traced node: 1 + 2 = 3, then 7. sumpcp totals the
    // traced values over the run: 2, 6, then 2.5. In frame 2, 1234567 and the sums containing it
    // overflow their ten-character fields and print as asterisks.
    EXPECT_EQ(readFile("node_sample.txt"),
              "         i         j      node   inarray  row  col     value    sumpcp\n"
              "         1         2      9579     2.000    1    2     3.000     2.000\n"
              "         1         4     14297     4.000    1    2     7.000     6.000\n"
              "         1         2      9579    -3.500    1    2    -2.500     2.500\n"
              "         1         4     14297**********    1    2********************\n");
}

TEST_F(FrameLoop, WithoutInputFilesTheOutputHoldsItsHeaderOnly) {
    watershed(1, 1);
    nodes({{0.5f, 0.5f, 1}});
    // With no input file the header is still written, and stdout has no "Input file #" line.
    const Outcome o = convert("out.r2c", 0, 1, 0);
    ASSERT_EQ(o.status, 0) << o.err;
    EXPECT_EQ(framesOf(readFile("out.r2c")), "");
    EXPECT_NE(readFile("out.r2c").find(":endHeader"), std::string::npos);
    EXPECT_EQ(o.out.find("Input file #"), std::string::npos);
}

// Frames whose hour lies beyond the hours asked for are never read.
TEST_F(FrameLoop, AFrameBeyondTheRequestedHoursIsNotWritten) {
    watershed(1, 1);
    nodes({{0.5f, 0.5f, 1}});
    // The second stamp lies a year and a day after the first. It is not written, and stdout holds
    // no "Last frame:" line.
    series({{"2026/01/01 00", "1"}, {"2027/01/02 00", "2"}});
    const Outcome o = convert("out.r2c", 0, 1);
    ASSERT_EQ(o.status, 0) << o.err;
    EXPECT_EQ(framesOf(readFile("out.r2c")), outputFrame(1, "2026/01/01 00", {"   1.00"}));
    EXPECT_EQ(o.out.find("Last frame:"), std::string::npos);
}

// The configuration names one input file: the second file's slot is empty.
TEST_F(FrameLoop, ASecondInputFileStopsTheRunAfterTheFirstIsConverted) {
    watershed(1, 1);
    nodes({{0.5f, 0.5f, 1}});
    series({{"2026/12/01 00", "1"}, {"2026/12/01 06", "2"}});
    // Both frames of in.r2c are written before opening the empty second name aborts with status 1.
    // The progress line, the empty name and the "Fln number" line sit among stdout's last six
    // lines.
    const Outcome o = convert("out.r2c", 0, 1, 2);
    EXPECT_EQ(o.status, 1);
    EXPECT_EQ(o.err, "Program aborted in read_r2c @ 95\n");
    const std::vector<std::string> out = lines(o.out);
    ASSERT_GE(out.size(), 6u);
    EXPECT_EQ(out[out.size() - 6], "        8780  /          8784");
    EXPECT_EQ(out[out.size() - 5], " Attempting to open file name ");
    EXPECT_EQ(out[out.size() - 3], " Fln number           102");
    EXPECT_EQ(framesOf(readFile("out.r2c")),
              outputFrame(1, "2026/12/01 00", {"   1.00"}) + outputFrame(2, "2026/12/01 06", {"   2.00"}));
    EXPECT_EQ(test::runLogLines().size(), 1u);
}

// The default global grid: 1201 rows of 2400 nodes, row 1 at 90N. The
// northern half carries `north`, the southern half 100 times as much, so a
// frame read upside down would show.
std::string globalFrame(int number, const std::string& stamp, const std::string& north, const std::string& south) {
    std::string s = ":Frame " + std::to_string(number) + " " + std::to_string(number) + " \"" + stamp + ":00:00.000\"\n";
    std::string northRow, southRow;
    for (int j = 1; j <= 2400; ++j) {
        northRow += north + " ";
        southRow += south + " ";
    }
    // Rows 1-600 carry north and rows 601-1201 carry south, each value repeated 2400 times per
    // row.
    for (int i = 1; i <= 1201; ++i) s += (i <= 600 ? northRow : southRow) + "\n";
    return s + ":EndFrame\n";
}

TEST_F(FrameLoop, PrecipitationOnTheDefaultGlobalGridTakesItsFirstFrameAsTheBaseline) {
    // The watershed takes shedFile's default origin and delta. The configuration ends at ngap = 1,
    // so the converter works on its default global grid and writes nodes.txt itself.
    writeFile("shd.r2c", test::shedFile(4, 4));
    std::string input = test::seriesFile({});
    input += globalFrame(1, "2026/12/01 00", "1", "100") + globalFrame(2, "2026/12/01 06", "3", "300") +
             globalFrame(3, "2026/12/01 12", "3.5", "350");
    writeFile("in.r2c", input);
    input.clear();
    const Outcome o = test::runWithConfig("shd.r2c\nnodes.txt\n1\nin.r2c\nout_apcp.r2c\n1\n");
    ASSERT_EQ(o.status, 0) << o.err;
    const std::string all2 = "   2.00   2.00   2.00   2.00";
    const std::string half = "   0.50   0.50   0.50   0.50";
    // Frame 1 is the baseline: 3 - 1 = 2 at 06 and 3.5 - 3 = 0.5 at 12. A cell read from the
    // southern half would give 200 or 50.
    EXPECT_EQ(framesOf(readFile("out_apcp.r2c")), outputFrame(1, "2026/12/01 06", {all2, all2, all2, all2}) +
                                                       outputFrame(2, "2026/12/01 12", {half, half, half, half}));
    std::string progress;
    // After the last frame the run reports hours 24 to 192 in steps of 24, each right-aligned in
    // twelve characters.
    for (int hour = 24; hour <= 192; hour += 24)
        progress += std::string(12 - std::to_string(hour).size(), ' ') + std::to_string(hour) + "  /           192\n";
    EXPECT_NE(o.out.find(" Last frame:         2026          12           1          12\n" + progress), std::string::npos)
        << o.out;
    // One 47-byte line per node of the global grid: 1201 x 2400 = 2882400 nodes.
    EXPECT_EQ(std::filesystem::file_size("nodes.txt"), 2882400u * 47u);
}

}  // namespace
}  // namespace kestravo
