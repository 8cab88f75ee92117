/*
 * Exercises the node phase. computeNodeGrid fills NODE, LONG and LATI; settleNodes writes them to
 * the file named in FLN(kNodeFileSlot) when that file is missing, or reads an existing file back
 * into the grids. In places writeNodeFile and readNodeFile run by themselves. The NodeFile fixture
 * sets a 4 x 4 watershed and an input grid and calls chooseInputGrid, so the working grids exist
 * before any node call. settle runs settleNodes as a main program to catch its exit status. Cases
 * cover single-precision corners, bit-exact round trips, short, foreign, unopenable, looping and
 * FIFO node files, and grids of many records.
 */
#include "Utilities/pelorvantis/node_file.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <limits>
#include <string>
#include <vector>

#include "Utilities/pelorvantis/input_grid.h"
#include "phase_support.h"
#include "platform/console.h"
#include "platform/free_output.h"
#include "platform/io_error.h"
#include "platform/units.h"

namespace kestravo {
namespace {

using test::echo;
using test::PhaseTest;
using test::readFile;
using test::writeFile;

// Counts newline characters, so with one record per line it gives the number of nodes written.
std::size_t lineCount(const std::string& name) {
    const std::string text = readFile(name);
    return static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n'));
}

// Copies the float's raw bits, so round-trip checks tell -0.0 from 0.0 and demand exact equality
// rather than float comparison.
std::uint32_t bits(float v) {
    std::uint32_t b = 0;
    std::memcpy(&b, &v, sizeof b);
    return b;
}

class NodeFile : public PhaseTest {
protected:
    // A configured input grid over a 4 x 4 watershed, node file "nodes.txt".
    void configure(std::int32_t xcountR, std::int32_t ycountR, float xoriginR = -77.0f, float yoriginR = 46.0f,
                   float delta = 0.25f) {
        test::setShedGrid({4, 4, -76.0f, 44.0f, 0.5f, 0.5f});
        test::setInputGrid({xcountR, ycountR, xoriginR, yoriginR, delta});
        area().FLN(kNodeFileSlot) = "nodes.txt";
        // Called last, so the working grids are sized once both grids and the node file name are
        // in place.
        chooseInputGrid();
    }

    test::RunResult settle() {
        // Cleared first, so each expectation sees only the console lines of this settle.
        console_.clear();
        return test::runAsMain([] { settleNodes(); });
    }

    // Flattens a grid row by row, west to east, over the current input counts, so two snapshots
    // line up index by index.
    std::vector<float> column(const Allocatable<float>& grid) {
        std::vector<float> v;
        for (std::int64_t i = 1; i <= state().YCOUNTR; ++i)
            for (std::int64_t j = 1; j <= state().XCOUNTR; ++j) v.push_back(grid(i, j));
        return v;
    }

    ConsoleCapture console_;
};

// The default grid is 2400 x 1201 at 0.15 degree, from (-180, 90). The last column is -180 + 2399
// * 0.15 = 179.85, and a node number is (i - 1) * 2400 + j, e.g. 1200 * 2400 + 2400 = 2882400.
TEST_F(NodeFile, DefaultGlobalGridCornersInSinglePrecision) {
    test::setShedGrid({4, 4, -76.0f, 44.0f, 0.5f, 0.5f});
    chooseInputGrid();
    computeNodeGrid();
    const PelorvantisState& s = state();
    EXPECT_EQ(s.NODE(1, 1), 1);
    EXPECT_EQ(s.LATI(1, 1), 90.0f);
    EXPECT_EQ(s.LONG(1, 1), -180.0f);
    EXPECT_EQ(s.NODE(1, 2400), 2400);
    EXPECT_EQ(s.LONG(1, 2400), 179.850006f);
    EXPECT_EQ(s.NODE(2, 1), 2401);
    EXPECT_EQ(s.LATI(2, 1), 89.8499985f);
    EXPECT_EQ(s.NODE(1201, 2400), 2882400);
    // The bracket order leaves the equator and the meridian a little off zero.
    EXPECT_LT(s.LATI(601, 1), 0.0f);
    EXPECT_NEAR(s.LATI(601, 1), -0.0000015f, 0.0000001f);
    EXPECT_GT(s.LONG(1, 1201), 0.0f);
    EXPECT_NEAR(s.LONG(1, 1201), 0.0000091f, 0.0000001f);
    // The southern row ends just past -90, so node latitudes are not confined to [-90, 90].
    EXPECT_NEAR(s.LATI(1201, 1), -90.0000076f, 0.0000001f);
    EXPECT_LT(s.LATI(1201, 1), -90.0f);
    // Every node of a row shares its latitude and every node of a column its longitude.
    EXPECT_EQ(s.LATI(601, 2400), s.LATI(601, 1));
    EXPECT_EQ(s.LONG(1201, 1201), s.LONG(1, 1201));
    EXPECT_EQ(s.NODE(601, 1201), 600 * 2400 + 1201);
}

// Rows run south from the origin and columns east: 60 - 0.1 and -100 + 0.1 in single precision
// give 59.8999977 and -99.9000015.
TEST_F(NodeFile, ConfiguredGridStartsAtItsOrigin) {
    configure(3, 3, -100.0f, 60.0f, 0.1f);
    computeNodeGrid();
    const PelorvantisState& s = state();
    EXPECT_EQ(s.LONG(1, 1), -100.0f);
    EXPECT_EQ(s.LATI(1, 1), 60.0f);
    EXPECT_EQ(s.LONG(1, 2), -99.9000015f);
    EXPECT_EQ(s.LATI(2, 1), 59.8999977f);
    EXPECT_EQ(s.NODE(3, 3), 9);
}

// The first settle computes and writes the file; the second finds it and reads it into zeroed
// grids, which must match the computed grids bit for bit. nodes.xyz, a different file, is left as
// it was.
TEST_F(NodeFile, AMissingNodeFileIsWrittenAndReadsBackBitForBit) {
    configure(13, 9, -77.0f, 46.0f, 0.1f);
    writeFile("nodes.xyz", "kept as it is\n");
    ASSERT_EQ(settle().status, 0);
    EXPECT_EQ(console_.text(), echo("Opened nodes.txt", 57) + "\n" + echo("Closed  nodes.txt", 58) + "\n");
    const std::string written = readFile("nodes.txt");
    // A record is longitude and latitude with seven decimals, then the node number, each
    // right-aligned in a fixed field.
    EXPECT_EQ(written.substr(0, written.find('\n')), "  -77.0000000       46.0000000               1");
    EXPECT_EQ(lineCount("nodes.txt"), 13u * 9u);
    EXPECT_EQ(readFile("nodes.xyz"), "kept as it is\n");

    const std::vector<float> lon = column(state().LONG);
    const std::vector<float> lat = column(state().LATI);
    for (std::int64_t i = 1; i <= 9; ++i)
        for (std::int64_t j = 1; j <= 13; ++j) {
            state().LONG(i, j) = 0.0f;
            state().LATI(i, j) = 0.0f;
            state().NODE(i, j) = 0;
        }
    units().reset();
    ASSERT_EQ(settle().status, 0);
    const std::string stars(32, '*');
    // When the file is found, the console shows Found, a line of stars, Read & using and stars
    // again, each echo padded to its width.
    EXPECT_EQ(console_.text(), echo("Found  nodes.txt", 67) + "\n " + stars + "\n" + echo("Read & usingnodes.txt", 52) +
                                   "\n " + stars + "\n");
    const std::vector<float> lonRead = column(state().LONG);
    const std::vector<float> latRead = column(state().LATI);
    for (std::size_t k = 0; k < lon.size(); ++k) {
        EXPECT_EQ(bits(lonRead[k]), bits(lon[k])) << k;
        EXPECT_EQ(bits(latRead[k]), bits(lat[k])) << k;
    }
    // The last node is 8 * 13 + 13 = 117.
    EXPECT_EQ(state().NODE(9, 13), 117);
}

// Only XCOUNTR * YCOUNTR = 2 records are read. A record may run over lines, values past the third
// on a line are dropped, and the third record is left unread.
TEST_F(NodeFile, ANodeFileOfAnotherGridIsUsedAsItStandsAndItsSurplusIsNotRead) {
    configure(2, 1);
    // Records that run over two lines, extra values on a line, a third record never read.
    writeFile("nodes.txt", "10.5 20.25\n7\n11.5, 21.25, 8, 99\n12.5 22.25 9\n");
    ASSERT_EQ(settle().status, 0);
    EXPECT_EQ(state().LONG(1, 1), 10.5f);
    EXPECT_EQ(state().LATI(1, 1), 20.25f);
    EXPECT_EQ(state().NODE(1, 1), 7);
    EXPECT_EQ(state().LONG(1, 2), 11.5f);
    EXPECT_EQ(state().LATI(1, 2), 21.25f);
    EXPECT_EQ(state().NODE(1, 2), 8);
}

// A 2 x 2 grid needs four records. With three, the read meets end of file and the run ends with
// that error, naming unit 90 and the file.
TEST_F(NodeFile, AShortNodeFileEndsTheRunWithTheEndOfFileError) {
    configure(2, 2);
    writeFile("nodes.txt", "-77 46 1\n-76.75 46 2\n-77 45.75 3\n");
    const test::RunResult r = settle();
    EXPECT_EQ(r.status, IOERR_END_OF_FILE);
    EXPECT_EQ(r.stderrText, "I/O error 24: end-of-file during read, unit 90, file nodes.txt");
}

// With no columns there are no nodes. The missing file is still opened, written empty and closed.
// Later, a file of any text is found and read without a record being taken, and it stays
// unchanged.
TEST_F(NodeFile, AConfiguredGridWithoutNodesStillTestsTheNodeFile) {
    configure(0, 9);
    ASSERT_EQ(settle().status, 0);
    EXPECT_EQ(console_.text(), echo("Opened nodes.txt", 57) + "\n" + echo("Closed  nodes.txt", 58) + "\n");
    EXPECT_EQ(readFile("nodes.txt"), "");

    writeFile("nodes.txt", "not a node\n");
    units().reset();
    ASSERT_EQ(settle().status, 0);
    EXPECT_NE(console_.text().find("Read & using"), std::string::npos);
    EXPECT_EQ(readFile("nodes.txt"), "not a node\n");
}

// The file has four lines after the write and still four after the read, so the second run reads
// it without writing it again.
TEST_F(NodeFile, ANodeFileNamedNodesXyzIsWrittenOnTheFirstRunAndReadOnTheNext) {
    configure(2, 2);
    area().FLN(kNodeFileSlot) = "nodes.xyz";
    ASSERT_EQ(settle().status, 0);
    EXPECT_EQ(console_.text().substr(0, 8), " Opened ");
    units().reset();
    EXPECT_EQ(lineCount("nodes.xyz"), 4u);

    const test::RunResult second = settle();
    EXPECT_EQ(second.status, 0) << second.stderrText;
    EXPECT_EQ(console_.text().substr(0, 8), " Found  ");
    EXPECT_EQ(state().NODE(2, 2), 4);
    units().reset();
    EXPECT_EQ(lineCount("nodes.xyz"), 4u);
}

// A folder in the file's place gives the open failure, and a missing folder on the path gives file
// not found. Neither case leaves a fort.90 behind.
TEST_F(NodeFile, ANodeFileThatCannotBeOpenedOrCreatedEndsTheRunWithTheOpenError) {
    configure(2, 2);
    std::filesystem::create_directory("nodes.txt");
    test::RunResult r = settle();
    EXPECT_EQ(r.status, IOERR_OPEN_FAILURE);
    EXPECT_EQ(r.stderrText, "I/O error 30: open failure, unit 90, file nodes.txt");

    units().reset();
    area().FLN(kNodeFileSlot) = "no_folder/nodes.txt";
    r = settle();
    EXPECT_EQ(r.status, IOERR_FILE_NOT_FOUND);
    EXPECT_EQ(r.stderrText, "I/O error 29: file not found, unit 90, file no_folder/nodes.txt");
    EXPECT_FALSE(std::filesystem::exists("fort.90"));
}

// A failed look at the node file is no missing file: nodes computed and
// renamed over it would replace the user's node file.
TEST_F(NodeFile, ANodeFileAtWhichALookFailsEndsTheRunWithTheOpenFailure) {
    configure(2, 2);
    // A link to itself makes resolving the path loop, so the look fails rather than finding
    // nothing.
    std::filesystem::create_symlink("nodes.txt", "nodes.txt");
    const test::RunResult r = settle();
    EXPECT_EQ(r.status, IOERR_OPEN_FAILURE);
    EXPECT_EQ(r.stderrText, "I/O error 30: open failure, unit 90, file nodes.txt");
    // No console line and the link still in place show that nothing was opened or written.
    EXPECT_EQ(console_.text(), "");
    EXPECT_TRUE(std::filesystem::is_symlink("nodes.txt"));
}

// A node file that is a FIFO is written for its reader, and the run says
// that it waits for one.
TEST_F(NodeFile, ANodeFileThatIsAFifoIsWrittenForItsReader) {
    configure(2, 2);
    ASSERT_EQ(settle().status, 0);
    // A first settle writes a regular file, which gives the expected text; the FIFO then takes its
    // place.
    const std::string expected = readFile("nodes.txt");
    std::filesystem::remove("nodes.txt");
    ASSERT_EQ(::mkfifo("nodes.txt", 0644), 0);
    // The reader is there before the writer, so its open does not wait.
    const int reader = ::open("nodes.txt", O_RDONLY | O_NONBLOCK);
    ASSERT_GE(reader, 0);
    console_.clear();
    // writeNodeFile alone, so nothing tries to read from the FIFO.
    const test::RunResult r = test::runAsMain([] { writeNodeFile(); });
    std::string got(4096, '\0');
    // One read after the writer has finished; the four short records fit in the 4096-byte buffer.
    const ssize_t n = ::read(reader, got.data(), got.size());
    ::close(reader);
    EXPECT_EQ(r.status, 0) << r.stderrText;
    EXPECT_EQ(console_.text(), " Node file nodes.txt is a FIFO: waiting for its reader\n" +
                                   echo("Opened nodes.txt", 57) + "\n" + echo("Closed  nodes.txt", 58) + "\n");
    ASSERT_GE(n, 0);
    EXPECT_EQ(got.substr(0, static_cast<std::size_t>(n)), expected);
}

// Grids of more nodes than one block of records: the file must hold what
// the records written one by one hold, and read back node by node.
class LargeNodeFile : public NodeFile {
protected:
    // 700 x 500 = 350000 nodes.
    static constexpr std::int32_t kCols = 700;
    static constexpr std::int32_t kRows = 500;

    void SetUp() override {
        NodeFile::SetUp();
        configure(kCols, kRows, -120.0f, 70.0f, 0.01f);
        // The grid is computed here, so a case can edit nodes before writing.
        computeNodeGrid();
    }

    // The expected text: one FreeRecord per node of longitude, latitude and node number, in the
    // file's row-by-row order.
    static std::string recordsOneByOne() {
        const PelorvantisState& s = pelorvantisState();
        std::string text;
        for (std::int64_t i = 1; i <= s.YCOUNTR; ++i)
            for (std::int64_t j = 1; j <= s.XCOUNTR; ++j)
                text += FreeRecord().real(s.LONG(i, j)).real(s.LATI(i, j)).integer(s.NODE(i, j)).str() + "\n";
        return text;
    }
};

TEST_F(LargeNodeFile, IsWrittenAsRecordsWrittenOneByOneAndReadsBackBitForBit) {
    // Values that no other node of their row or column shares, of every layout.
    state().LONG(3, 5) = 1.0e-7f;
    state().LATI(250, 1) = -3.5e12f;
    state().LATI(499, 700) = std::numeric_limits<float>::infinity();
    state().LONG(500, 700) = -0.0f;
    // -2147483647 - 1 gives the lowest int32 without an overflowing literal.
    state().NODE(17, 600) = -2147483647 - 1;
    const std::string expected = recordsOneByOne();
    const std::vector<float> lon = column(state().LONG);
    const std::vector<float> lat = column(state().LATI);
    const std::vector<std::int32_t> number = [&] {
        std::vector<std::int32_t> v;
        for (std::int64_t i = 1; i <= kRows; ++i)
            for (std::int64_t j = 1; j <= kCols; ++j) v.push_back(state().NODE(i, j));
        return v;
    }();
    // Written and read by themselves, since settleNodes computes the grid anew.
    ASSERT_EQ(test::runAsMain([] { writeNodeFile(); }).status, 0);
    const std::string written = readFile("nodes.txt");
    // Compared by hand: a difference in texts this long is shown by where it is.
    const auto [w, e] = std::mismatch(written.begin(), written.end(), expected.begin(), expected.end());
    // On a mismatch, shows 120 characters of each text from 60 before the first differing byte,
    // clamped at the start.
    ASSERT_TRUE(w == written.end() && e == expected.end())
        << "at byte " << (w - written.begin()) << ": ["
        << written.substr(static_cast<std::size_t>(std::max<std::ptrdiff_t>(0, w - written.begin() - 60)), 120)
        << "] instead of ["
        << expected.substr(static_cast<std::size_t>(std::max<std::ptrdiff_t>(0, e - expected.begin() - 60)), 120)
        << "]";

    for (std::int64_t i = 1; i <= kRows; ++i)
        for (std::int64_t j = 1; j <= kCols; ++j) {
            state().LONG(i, j) = 0.0f;
            state().LATI(i, j) = 0.0f;
            state().NODE(i, j) = 0;
        }
    units().reset();
    // readNodeFile alone, into grids zeroed above.
    ASSERT_EQ(test::runAsMain([] { readNodeFile(); }).status, 0);
    const std::vector<float> lonRead = column(state().LONG);
    const std::vector<float> latRead = column(state().LATI);
    std::size_t k = 0;
    for (std::int64_t i = 1; i <= kRows; ++i)
        for (std::int64_t j = 1; j <= kCols; ++j, ++k) {
            ASSERT_EQ(bits(lonRead[k]), bits(lon[k])) << i << ", " << j;
            ASSERT_EQ(bits(latRead[k]), bits(lat[k])) << i << ", " << j;
            ASSERT_EQ(state().NODE(i, j), number[k]) << i << ", " << j;
        }
}

TEST_F(LargeNodeFile, RecordsOfOtherLayoutsAmongThemAreReadAsRecordsOfTheirOwn) {
    std::string text = recordsOneByOne();
    // Node 200000 over two lines, node 200001 with a slash (its number stays
    // as computed), node 300000 with commas and a D exponent.
    auto recordStart = [&](std::size_t node) {
        std::size_t at = 0;
        for (std::size_t n = 1; n < node; ++n) at = text.find('\n', at) + 1;
        return at;
    };
    const std::size_t a = recordStart(200000);
    text.replace(a, text.find('\n', a) - a, " 1.5\n 2.5 77");
    const std::size_t b = recordStart(200002);
    text.replace(b, text.find('\n', b) - b, " 3.5 4.5 /");
    const std::size_t c = recordStart(300001);
    text.replace(c, text.find('\n', c) - c, "5.5D0,6.5,99");
    writeFile("nodes.txt", text);
    // Node 200001 lies at row 199999 / 700 + 1 = 286, column 199999 % 700 + 1 = 501.
    const std::int32_t computed = state().NODE(286, 501);
    // What the grid held before does not show through: the node the slash
    // leaves unread is computed, the others come from the file.
    for (std::int64_t i = 1; i <= kRows; ++i)
        for (std::int64_t j = 1; j <= kCols; ++j) state().NODE(i, j) = -5;
    ASSERT_EQ(settle().status, 0);
    // Node number to (row, column), e.g. 200000 gives (286, 500) and 300000 gives (429, 400).
    auto at = [&](std::int64_t node) { return std::pair<std::int64_t, std::int64_t>{(node - 1) / kCols + 1, (node - 1) % kCols + 1}; };
    const auto [i1, j1] = at(200000);
    EXPECT_EQ(state().LONG(i1, j1), 1.5f);
    EXPECT_EQ(state().LATI(i1, j1), 2.5f);
    EXPECT_EQ(state().NODE(i1, j1), 77);
    const auto [i2, j2] = at(200001);
    EXPECT_EQ(state().LONG(i2, j2), 3.5f);
    EXPECT_EQ(state().LATI(i2, j2), 4.5f);
    // The slash ends the record before its number, so this node keeps the number computed anew,
    // not the -5 set above.
    EXPECT_EQ(state().NODE(i2, j2), computed);
    const auto [i3, j3] = at(300000);
    EXPECT_EQ(state().LONG(i3, j3), 5.5f);
    EXPECT_EQ(state().NODE(i3, j3), 99);
    // The nodes around them keep the file's values.
    EXPECT_EQ(state().NODE(i1, j1 - 1), 199999);
    EXPECT_EQ(state().NODE(i2, j2 + 1), 200002);
    // The last record still gives node 350000 in the south-eastern corner.
    EXPECT_EQ(state().NODE(kRows, kCols), kRows * kCols);
}

}  // namespace
}  // namespace kestravo
