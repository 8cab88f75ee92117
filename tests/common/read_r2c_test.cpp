/*
 * Drives READ_R2C through two kinds of call on a unit. A header call (flag "1") opens the file
 * named in the FLN table, reads the header into the *_temp fields, compares its grid with the
 * watershed grid, counts frames, sets the time origin, prepares INARRAY and stands at the first
 * frame. A data call (flag "0") delivers the next frame into INARRAY once the asked hour reaches
 * FRAMEHOUR, and closes the unit after the last frame. The files are built as text in the layout
 * the r2c writer produces, or written by WRITE_R2C itself. Each call runs as the main program
 * would, so a stop becomes an exit status and stop text, and console lines and tones are captured
 * for exact comparison.
 */
#include "common/read_r2c.h"

#include <gtest/gtest.h>

#include <charconv>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "case_names.h"
#include "failing_reads.h"
#include "marked_scan.h"
#include "common/EF_ParseUtilities.h"
#include "common/area_kestravo.h"
#include "common/write_r2c.h"
#include "platform/console.h"
#include "platform/fixed_format.h"
#include "platform/free_output.h"
#include "platform/io_error.h"
#include "platform/units.h"
#include "test_support.h"

namespace kestravo {
namespace {

using test::PrintTo;
using test::readFile;
using test::writeFile;

// The unit the reader is given and the FLN index that holds the file name. The unit number also
// appears as 100 in expected console lines and stop texts.
constexpr int kUnit = 100;
constexpr int kFln = 101;

// Grid shape and placement as a header gives them. The defaults equal the watershed grid SetUp
// installs, so a file built from Grid{} prints no mismatch block.
struct Grid {
    int xcount = 4;
    int ycount = 3;
    float xorigin = -80.5f;
    float yorigin = 45.0f;
    float xdelta = 0.25f;
    float ydelta = 0.125f;
};

// Pads with blanks or cuts to exactly `width`, the way fixed-width text fields print.
std::string padded(std::string_view text, std::size_t width) {
    std::string s(text);
    s.resize(width, ' ');
    return s;
}

// Joins the items with a line feed after each one, the last included.
std::string lines(std::initializer_list<std::string> items) {
    std::string s;
    for (const std::string& line : items) s += line + "\n";
    return s;
}

// One console line as the list-directed writer formats it, without its line feed.
std::string rec(const FreeRecord& r) { return r.str(); }
std::string text(std::string_view t) { return FreeRecord().text(t).str(); }

// The value of a cell as the writer's row layout (one blank, then F6.2) writes it.
std::string cellText(int frame, int row, int col) {
    return " " + formatFixed((frame * 100 + (row % 10) * 10 + col % 10) / 100.0, 6, 2);
}

// Parses the printed text back instead of computing the value, so the float compared is the one
// the reader gets from the same characters. from_chars refuses leading blanks, so they are skipped
// first.
float cellValue(int frame, int row, int col) {
    const std::string t = cellText(frame, row, col).substr(1);
    const std::size_t first = t.find_first_not_of(' ');
    float v = 0;
    std::from_chars(t.data() + first, t.data() + t.size(), v);
    return v;
}

// The r2c writer's layout: its header as the converter has it written, frame
// lines, and rows of at most 9999 values a line.
std::string writerHeader(const Grid& g) {
    // Lines are 40 characters wide and labels 20, as the writer pads them.
    const std::string hash = padded("#", 40);
    auto label = [](std::string_view s) { return padded(s, 20); };
    return lines({
        "########################################",
        ":FileType r2c  ASCII  EnSim 1.0         ",
        hash,
        "# DataType               2D Rect Cell   ",
        hash,
        ":Application             KESTRAVO       ",
        ":Version                 2.1.23         ",
        label(":WrittenBy") + std::string(10, ' ') + padded("pelorvantis", 40),
        label(":Weight used") + formatInteger(0, 16),
        label(":CreationDate") + "2024-04-23  17:08",
        hash,
        "#---------------------------------------",
        hash,
        label(":Name") + std::string(10, ' ') + padded("Precipitation", 40),
        hash,
        label(":Projection") + padded("LatLong", 10),
        label(":Ellipsoid") + padded("WGS84", 10),
        hash,
        label(":xOrigin") + formatFixed(g.xorigin, 16, 6),
        label(":yOrigin") + formatFixed(g.yorigin, 16, 6),
        hash,
        label(":SourceFile") + std::string(10, ' ') + formatText(padded("forecast", 30), 40),
        hash,
        hash,
        label(":xCount") + formatInteger(g.xcount, 16),
        label(":yCount") + formatInteger(g.ycount, 16),
        label(":xDelta") + formatFixed(g.xdelta, 16, 6),
        label(":yDelta") + formatFixed(g.ydelta, 16, 6),
        hash,
        label(":SampleTime") + std::string(22, ' '),
        hash,
        label(":UnitConversion") + formatFixed(1.0, 16, 6),
        hash,
        ":endHeader                              ",
    });
}

// A frame line whose quoted stamp has zero minutes and seconds. It is 54 characters before its
// line feed (6 + 10 + 10 + 4 + 13 + 11), which the test of a header without an end relies on.
std::string frameLine(int frame, const FrameStamp& t) {
    return ":Frame" + formatInteger(frame, 10) + formatInteger(frame, 10) + "   \"" + formatInteger(t.year, 4) + "/" +
           formatInteger(t.month, 2, 2) + "/" + formatInteger(t.day, 2, 2) + " " + formatInteger(t.hour, 2, 2) +
           ":00:00.000\"\n";
}

// Values go one line per row, broken after every 9999th: 10001 columns give a line of 9999 values
// and a line of 2.
std::string writerRow(int frame, int row, int xcount) {
    std::string s;
    for (int c = 1; c <= xcount; ++c) {
        s += cellText(frame, row, c);
        if (c % 9999 == 0 || c == xcount) s += "\n";
    }
    return s;
}

std::string writerRows(int frame, const Grid& g) {
    std::string s;
    for (int r = 1; r <= g.ycount; ++r) s += writerRow(frame, r, g.xcount);
    return s;
}

std::string writerFrame(int frame, const FrameStamp& t, const Grid& g) {
    return frameLine(frame, t) + writerRows(frame, g) + ":EndFrame\n";
}

// A time series in the writer's layout, frame k stamped stamps[k - 1].
std::string writerFile(const Grid& g, const std::vector<FrameStamp>& stamps) {
    std::string s = writerHeader(g);
    for (std::size_t k = 1; k <= stamps.size(); ++k) s += writerFrame(static_cast<int>(k), stamps[k - 1], g);
    return s;
}

// `count` stamps one hour apart on one day, starting at `firstHour`. Hours are not carried into
// the next day.
std::vector<FrameStamp> hourly(int count, int firstHour = 0) {
    std::vector<FrameStamp> v;
    for (int k = 0; k < count; ++k) v.push_back({2024, 4, 23, firstHour + k});
    return v;
}

// Installs the watershed grid that headers are compared with. Tests that use another grid set it
// first to keep the mismatch block off the console.
void setShedGrid(const Grid& g) {
    AreaKestravo& a = area();
    a.xcount = g.xcount;
    a.ycount = g.ycount;
    a.xorigin = g.xorigin;
    a.yorigin = g.yorigin;
    a.xdelta = g.xdelta;
    a.ydelta = g.ydelta;
}

// The console line printed before INARRAY is allocated. `place` tells which allocation printed it:
// 1 on a unit's first header call, 2 after releasing a buffer the main program allocated, 3 on a
// later header call, 4 on a data call that finds no buffer.
std::string allocationLine(int place, int rows, int cols) {
    return rec(FreeRecord().integer(place).text("Inarray allocated with ").integer(rows).integer(cols).text(" unit=").integer(
        kUnit));
}

// Printed when the first frame is not numbered 1. `hour` is that frame's hour counted from the
// time origin in hand. The block ends with an empty line.
std::string firstFrameWarning(const std::string& name, int hour) {
    return lines({rec(FreeRecord().text("finished reading 1st frame header in ").text(padded(name, 30))),
                  rec(FreeRecord().text("frameHour=").integer(hour)), text("WARNING:"),
                  text("first frame not labeled as frame # 1"), rec(FreeRecord().text("in file ").text(padded(name, 50))),
                  ""});
}

// Printed after the per-field lines when the header grid differs from the watershed grid. Each
// value line shows the file's value, then the watershed's.
std::string mismatchBlock(const std::string& name, const Grid& file, const Grid& shed) {
    return lines({text("WARNING"), rec(FreeRecord().text("Mismatch between ").text(padded(name, 60))),
                  text("    and SHD files"), text("Check files for origins, deltas and counts"),
                  text("Could be due to # significant digits in header"), text("   file      shd file"),
                  rec(FreeRecord().real(file.xorigin).real(shed.xorigin)),
                  rec(FreeRecord().real(file.yorigin).real(shed.yorigin)),
                  rec(FreeRecord().real(file.xdelta).real(shed.xdelta)),
                  rec(FreeRecord().real(file.ydelta).real(shed.ydelta)),
                  rec(FreeRecord().integer(file.xcount).integer(shed.xcount)),
                  rec(FreeRecord().integer(file.ycount).integer(shed.ycount)),
                  text("Possible problem: pdl file does not match grid"),
                  text("No problem if intended - eg for Grib2 files")});
}

// status is the exit status, 0 when the call returned. stopText is what a stop wrote to standard
// error. waits records the tones and pauses instead of making them.
struct CallResult {
    int status = 0;
    std::string stopText;
    std::string console;
    bool newData = false;
    std::string waits;
};

// Shorthand for the reader state that lasts from call to call.
ReadR2cState& st() { return readR2cState(); }

class ReadR2c : public ::testing::Test {
protected:
    void SetUp() override { freshState(); }
    // Static, so headerScannedWith can start over twice within one test. FLN gets 1000 entries so
    // that indexes 101 and 200 exist. Unit 51 is the debug log the reader writes its close line
    // to.
    static void freshState() {
        units().reset();
        resetArea();
        resetReadR2c();
        ASSERT_EQ(area().FLN.allocate(1000), 0);
        setShedGrid(Grid{});
        openUnit(51, "debug.txt", OpenStatus::Replace);
    }
    void TearDown() override {
        resetArea();
        resetReadR2c();
    }

    // Runs one call with console and tone capture in place. runAsMain turns a stop into a status,
    // so the test goes on after it.
    static CallResult call(int unit, int fln, std::string_view flag, int hour) {
        ConsoleCapture capture;
        WaitCapture waits;
        bool newData = false;
        const test::RunResult r = test::runAsMain([&] { READ_R2C(unit, fln, flag, hour, newData); });
        return {r.status, r.stderrText, capture.text(), newData, waits.text()};
    }
    static CallResult openHeader(const std::string& name, int fln = kFln) {
        area().FLN(fln) = name;
        return call(kUnit, fln, "1", 0);
    }
    static CallResult header(const std::string& name, const std::string& content) {
        writeFile(hostPath(name), content);
        return openHeader(name);
    }
    // A data call with the frame shape the caller sets before it.
    static CallResult data(int hour, int rows = 3, int cols = 4) {
        area().ycount_temp = rows;
        area().xcount_temp = cols;
        return call(kUnit, kFln, "0", hour);
    }
    std::string debugLog() {
        // Closing unit 51 puts the log on disk; call this last, since the unit stays closed
        // afterwards.
        closeUnit(51);
        return readFile("debug.txt");
    }

    // Checks every cell of the first g.ycount rows and g.xcount columns against frame `frame`'s
    // values; INARRAY may be larger than that.
    static void expectFrame(int frame, const Grid& g) {
        const Allocatable<float>& in = area().INARRAY;
        ASSERT_GE(in.extent1(), g.ycount);
        ASSERT_GE(in.extent2(), g.xcount);
        for (int r = 1; r <= g.ycount; ++r)
            for (int c = 1; c <= g.xcount; ++c)
                ASSERT_EQ(in(r, c), cellValue(frame, r, c)) << "frame " << frame << " row " << r << " column " << c;
    }

    test::WorkDir dir_;
};

// The line a close prints, which also goes to the debug log.
std::string closedLine(const std::string& name) {
    return rec(FreeRecord().text("read_r2c: Closed unit ").integer(kUnit).text(" Filename=  ").text(padded(name, 40)));
}

// Console after the last frame is delivered: the close line, then that frame's stamp.
std::string closingLines(const std::string& name, const FrameStamp& last) {
    return lines({closedLine(name), rec(FreeRecord().text("Last frame: ").integer(last.year).integer(last.month).integer(
                                        last.day).integer(last.hour))});
}

TEST_F(ReadR2c, WorkedExampleFiveFramesSixHoursApart) {
    const Grid g;
    const std::vector<FrameStamp> stamps{{2024, 4, 23, 0}, {2024, 4, 23, 6}, {2024, 4, 23, 12}, {2024, 4, 23, 18},
                                         {2024, 4, 24, 0}};
    const CallResult h = header("in.r2c", writerFile(g, stamps));
    ASSERT_EQ(h.status, 0) << h.stopText << h.console;
    EXPECT_EQ(h.console, allocationLine(1, 3, 4) + "\n");
    // The header call has counted the frames, taken the origin from frame 1's stamp, and stands at
    // frame 1 with FRAMEHOUR 1, the hour at which frame 1 will be delivered.
    EXPECT_EQ(st().header.frameCount, 5);
    EXPECT_EQ(st().firstJul, JDATE(2024, 4, 23));
    EXPECT_EQ(st().firstHour, 0);
    EXPECT_EQ(st().FRAMEHOUR(kUnit), 1);
    EXPECT_EQ(st().DATAHOUR(kUnit), 0);
    EXPECT_EQ(area().readerStamp, stamps[0]);
    EXPECT_EQ(area().readerStampLast, stamps[0]);

    std::vector<int> delivered;
    for (int hour = 1; hour <= 30; ++hour) {
        SCOPED_TRACE("hour " + std::to_string(hour));
        const FrameStamp before = area().readerStamp;
        const CallResult r = data(hour);
        ASSERT_EQ(r.status, 0) << r.stopText << r.console;
        EXPECT_EQ(st().DATAHOUR(kUnit), hour);
        // An hour before FRAMEHOUR delivers nothing and only records the hour.
        if (!r.newData) {
            EXPECT_EQ(r.console, "");
            EXPECT_EQ(area().readerStamp, before);
            continue;
        }
        delivered.push_back(hour);
        const std::size_t k = delivered.size();
        expectFrame(static_cast<int>(k), g);
        EXPECT_EQ(area().xcount_temp, 4);
        EXPECT_EQ(area().ycount_temp, 3);
        // After frame k the reader has read ahead to frame k+1's line. readerStamp is that frame's
        // stamp and FRAMEHOUR its hour, 6k + 1 (13 after k = 2), while FRAMEHOURLAST is frame k's
        // hour, 6k - 5 (7).
        if (k < stamps.size()) {
            EXPECT_EQ(r.console, "");
            EXPECT_EQ(area().readerStamp, stamps[k]);
            EXPECT_EQ(area().readerStampLast, stamps[k - 1]);
            EXPECT_EQ(st().FRAMEHOUR(kUnit), 6 * static_cast<int>(k) + 1);
            EXPECT_EQ(st().FRAMEHOURLAST(kUnit), 6 * static_cast<int>(k) - 5);
        } else {
            EXPECT_EQ(r.console, closingLines("in.r2c", stamps[4]));
            EXPECT_EQ(area().readerStamp, stamps[4]);
            EXPECT_EQ(area().readerStampLast, stamps[4]);
            EXPECT_FALSE(units().isOpen(kUnit));
        }
    }
    // Each frame's hours after the first stamp, plus one: 0, 6, 12, 18 and 24 hours give 1, 7, 13,
    // 19 and 25.
    EXPECT_EQ(delivered, (std::vector<int>{1, 7, 13, 19, 25}));
    EXPECT_EQ(st().FRAMEHOUR(kUnit), 25);
    EXPECT_EQ(debugLog(), closedLine("in.r2c") + "\n");

    // Asking for the last frame's hour again after the close only records the hour.
    const CallResult again = data(25);
    EXPECT_EQ(again.status, 0) << again.stopText;
    EXPECT_FALSE(again.newData);
    EXPECT_EQ(again.console, "");
    EXPECT_EQ(st().DATAHOUR(kUnit), 25);
    EXPECT_FALSE(units().isOpen(kUnit));
    // No file named after the unit appears, so the closed unit was not reopened.
    EXPECT_FALSE(std::filesystem::exists("fort.100"));
}

// Files written by the r2c writer, read back frame by frame.
struct RoundTripCase {
    const char* name;
    Grid grid;
    // The series has `frames` frames, stamped `hoursApart` hours apart.
    int frames;
    int hoursApart;
};

class ReadR2cRoundTrip : public ReadR2c, public ::testing::WithParamInterface<RoundTripCase> {};

// Writes a series with WRITE_R2C from OUTARRAY, counts its row lines, then reads it back with a
// header call and data calls and compares every frame delivered.
TEST_P(ReadR2cRoundTrip, ReadsBackTheValuesWritten) {
    const RoundTripCase& c = GetParam();
    const Grid& g = c.grid;
    setShedGrid(g);
    AreaKestravo& a = area();
    a.FLN(200) = "out.r2c";
    a.writtenBy = "pelorvantis";
    a.dataName = "Precipitation";
    a.COORDSYS_TEMP = "LatLong";
    a.ellipsoid_temp = "WGS84";
    a.unitConversion = 1.0f;
    a.xorigin_temp = g.xorigin;
    a.yorigin_temp = g.yorigin;
    a.xdelta_temp = g.xdelta;
    a.ydelta_temp = g.ydelta;
    a.xcount_temp = g.xcount;
    a.ycount_temp = g.ycount;
    ASSERT_EQ(a.OUTARRAY.allocate(g.ycount, g.xcount), 0);
    {
        ConsoleCapture quiet;
        WRITE_R2C(200, 200, 0, 0, 0, 0, 1);
        for (int k = 1; k <= c.frames; ++k) {
            // Stamps advance by hoursApart, the day by whole days: at 6 hours apart, frame 5 is 24
            // hours on, at hour 0 of the next day.
            a.writerStamp = {2024, 4, 23 + (k - 1) * c.hoursApart / 24, (k - 1) * c.hoursApart % 24};
            for (int r = 1; r <= g.ycount; ++r)
                for (int col = 1; col <= g.xcount; ++col) a.OUTARRAY(r, col) = cellValue(k, r, col);
            WRITE_R2C(200, 200, c.frames, 0, k, 0, 9);
        }
    }
    ASSERT_FALSE(units().isOpen(200));
    // Rows of more than 9999 values go on over further lines.
    const std::string written = readFile("out.r2c");
    // Lines starting with a blank are rows, since header and frame lines start with '#' or ':'.
    // Each step jumps past the next line feed; the written file ends with one, so the last step
    // lands exactly on its size.
    int rowLines = 0;
    for (std::size_t at = 0; at < written.size(); at = written.find('\n', at) + 1)
        if (written[at] == ' ') ++rowLines;
    // Lines per row are the columns divided by 9999, rounded up: 3 frames of 2 rows of 10001
    // columns give 3 × 2 × 2 = 12.
    EXPECT_EQ(rowLines, c.frames * g.ycount * ((g.xcount + 9998) / 9999));

    const CallResult h = openHeader("out.r2c");
    ASSERT_EQ(h.status, 0) << h.stopText << h.console;
    EXPECT_EQ(h.console, allocationLine(1, g.ycount, g.xcount) + "\n");
    EXPECT_EQ(st().header.frameCount, c.frames);
    std::vector<int> delivered;
    for (int hour = 1; hour <= c.frames * c.hoursApart; ++hour) {
        const CallResult r = data(hour, g.ycount, g.xcount);
        ASSERT_EQ(r.status, 0) << r.stopText << r.console;
        if (!r.newData) continue;
        delivered.push_back(hour);
        expectFrame(static_cast<int>(delivered.size()), g);
    }
    std::vector<int> expected;
    // Frame k + 1 is expected at hour 1 + k · hoursApart.
    for (int k = 0; k < c.frames; ++k) expected.push_back(1 + k * c.hoursApart);
    EXPECT_EQ(delivered, expected);
    EXPECT_FALSE(units().isOpen(kUnit));
}

// The two larger grids wrap rows over several lines and make frames large enough for the bulk row
// read.
INSTANTIATE_TEST_SUITE_P(
    Writer, ReadR2cRoundTrip,
    ::testing::Values(RoundTripCase{"hourly_series", Grid{}, 5, 1},
                      RoundTripCase{"six_hourly_series_over_two_days", Grid{7, 5}, 9, 6},
                      RoundTripCase{"rows_wrapped_beyond_9999_columns", Grid{10001, 2}, 3, 1},
                      RoundTripCase{"frames_of_many_rows_read_in_bulk", Grid{600, 400}, 3, 6}),
    [](const ::testing::TestParamInfo<RoundTripCase>& info) { return std::string(info.param.name); });

// A data call for an hour past FRAMEHOUR still delivers nothing. It neither reads nor moves the
// file, and INARRAY keeps the 42 put there.
TEST_F(ReadR2c, HoursNotAskedDeliverNothingAndChangeOnlyTheDataHour) {
    const Grid g;
    ASSERT_EQ(header("in.r2c", writerFile(g, hourly(2))).status, 0);
    area().INARRAY(1, 1) = 42.0f;
    const FrameStamp before = area().readerStamp;
    const CallResult r = data(5);
    EXPECT_EQ(r.status, 0);
    EXPECT_FALSE(r.newData);
    EXPECT_EQ(r.console, "");
    EXPECT_EQ(st().DATAHOUR(kUnit), 5);
    EXPECT_EQ(st().FRAMEHOUR(kUnit), 1);
    EXPECT_EQ(area().INARRAY(1, 1), 42.0f);
    EXPECT_EQ(area().readerStamp, before);
    // The file has not moved: hour 1 still delivers the first frame.
    EXPECT_TRUE(data(1).newData);
    expectFrame(1, g);
}

// The same grid and frames under every header layout the reader accepts.
struct LayoutCase {
    const char* name;
    std::string header;
};

// A header with comments after blanks and after tabs, empty and blank lines, tab separators and
// keywords in mixed case, ending in `endLine`. An empty endLine leaves an empty last line and no
// end keyword.
std::string handHeader(std::string_view endLine) {
    return "  # a comment after blanks\n"
           "\n"
           "\t# a comment after a tab\n"
           ":FileType r2c  ASCII  EnSim 1.0\n"
           "   :xCount\t4\n"
           "\t:yCount  3\n"
           " \t \n"
           ":xOrigin -80.5\n"
           "  :YORIGIN 45.0\n"
           ":xDelta\t0.25\n"
           ":yDelta 0.125\n"
           ":SourceFile whatever\n" +
           std::string(endLine) + "\n";
}

class ReadR2cLayout : public ReadR2c, public ::testing::WithParamInterface<LayoutCase> {};

// Whatever the layout, the header values land in the *_temp fields and FIRSTPASS turns to 'n'. The
// origin comes from frame 1's hour 6, so after frame 1 FRAMEHOUR is 7 - 6 + 1 = 2.
TEST_P(ReadR2cLayout, ReadsTheHeaderAndStandsAtTheFirstFrame) {
    const Grid g;
    const CallResult h = header("in.r2c", GetParam().header + writerFrame(1, {2024, 4, 23, 6}, g) +
                                              writerFrame(2, {2024, 4, 23, 7}, g));
    ASSERT_EQ(h.status, 0) << h.stopText << h.console;
    EXPECT_EQ(h.console, allocationLine(1, 3, 4) + "\n");
    EXPECT_EQ(st().header.frameCount, 2);
    EXPECT_EQ(st().header.xdelta, 0.25f);
    EXPECT_EQ(area().xorigin_temp, -80.5f);
    EXPECT_EQ(area().yorigin_temp, 45.0f);
    EXPECT_EQ(area().ydelta_temp, 0.125f);
    EXPECT_EQ(area().xcount_temp, 4);
    EXPECT_EQ(area().ycount_temp, 3);
    EXPECT_TRUE(st().FOUNDENDHEADER(kUnit));
    EXPECT_TRUE(st().FOUNDFIRSTFRAME(kUnit));
    EXPECT_EQ(st().FIRSTPASS(kUnit), 'n');
    EXPECT_EQ(st().firstHour, 6);
    EXPECT_EQ(area().readerStamp, (FrameStamp{2024, 4, 23, 6}));
    const CallResult r = data(1);
    ASSERT_TRUE(r.newData) << r.stopText << r.console;
    expectFrame(1, g);
    EXPECT_EQ(st().FRAMEHOUR(kUnit), 2);
}

INSTANTIATE_TEST_SUITE_P(
    Headers, ReadR2cLayout,
    ::testing::Values(LayoutCase{"writer_layout", writerHeader(Grid{})},
                      LayoutCase{"indented_comments_blank_lines_tabs", handHeader(":endheader")},
                      LayoutCase{"endHeader_mixed_case_indented", handHeader("   :endHeader")},
                      LayoutCase{"ENDHEADER_after_a_tab", handHeader("\t:ENDHEADER")}),
    [](const ::testing::TestParamInfo<LayoutCase>& info) { return std::string(info.param.name); });

// With no end of header, the header scan takes the first frame line as one more header line and
// shows it on the console.
TEST_F(ReadR2c, HeaderWithoutEndPassesOverTheFirstFrameLineAndStillStandsAfterIt) {
    const Grid g;
    std::string content = handHeader("");
    content += frameLine(1, {2024, 4, 23, 0});
    content += writerRows(1, g) + ":EndFrame\n";
    content += writerFrame(2, {2024, 4, 23, 1}, g);
    const CallResult h = header("in.r2c", content);
    ASSERT_EQ(h.status, 0) << h.stopText << h.console;
    EXPECT_FALSE(st().FOUNDENDHEADER(kUnit));
    // The frame line is shown, not parsed as a frame: no origin, one frame counted.
    const std::string shown = rec(FreeRecord().text(padded(frameLine(1, {2024, 4, 23, 0}).substr(0, 54), 70)));
    // No frame has set the origin, so the warning's hour counts from day 0.
    const int hour = JDATE(2024, 4, 23) * 24 + 1;
    EXPECT_EQ(h.console, shown + "\n" + firstFrameWarning("in.r2c", hour) + allocationLine(1, 3, 4) + "\n");
    EXPECT_EQ(st().header.frameCount, 1);
    EXPECT_EQ(st().firstJul, 0);
    EXPECT_EQ(st().FRAMEHOUR(kUnit), 1);
    // The call stands after the shown frame line, so the rows that follow are read as frame 1.
    const CallResult r = data(1);
    ASSERT_TRUE(r.newData) << r.stopText << r.console;
    expectFrame(1, g);
}

// debugLevel 1 adds the opened unit's line before the allocation line.
TEST_F(ReadR2c, DebugLevelShowsTheOpenedUnit) {
    area().debugLevel = 1;
    const CallResult h = header("in.r2c", writerFile(Grid{}, hourly(1)));
    ASSERT_EQ(h.status, 0) << h.stopText;
    EXPECT_EQ(h.console, rec(FreeRecord().text("Opened unit").integer(kUnit).text(" filename  ").text(padded("in.r2c", 40))) +
                             "\n" + allocationLine(1, 3, 4) + "\n");
}

struct GridCase {
    const char* name;
    std::string fileName;
    Grid file;
    // The per-field lines expected before the mismatch block.
    std::string comparisonLines;  // empty: no lines, no block
};

class ReadR2cGridComparison : public ReadR2c, public ::testing::WithParamInterface<GridCase> {};

// The file's path decides whether the grid is compared. The cases expect no comparison for a
// lower-case cmc folder with either separator, and the full report for CMC. Both folders are
// created so that either name resolves.
TEST_P(ReadR2cGridComparison, ComparesWithTheWatershedGrid) {
    const GridCase& c = GetParam();
    // The forecast folder beside the working folder, in either letter case.
    std::filesystem::create_directories("cmc");
    std::filesystem::create_directories("CMC");
    std::filesystem::create_directories("run");
    // Work one folder down, so ../cmc lies beside the working folder.
    std::filesystem::current_path("run");
    const Grid shed;
    const CallResult h = header(c.fileName, writerFile(c.file, hourly(1)));
    ASSERT_EQ(h.status, 0) << h.stopText << h.console;
    std::string expected;
    if (!c.comparisonLines.empty()) expected = c.comparisonLines + mismatchBlock(c.fileName, c.file, shed);
    EXPECT_EQ(h.console, expected + allocationLine(1, c.file.ycount, c.file.xcount) + "\n");
}

// The default grid with xorigin moved and ycount changed.
Grid offGrid(float xoriginOff, int ycountOff = 0) {
    Grid g;
    g.xorigin += xoriginOff;
    g.ycount += ycountOff;
    return g;
}

// An xorigin 0.0005 off still matches and 0.002 off does not, so the tolerance lies between the
// two.
INSTANTIATE_TEST_SUITE_P(
    Grids, ReadR2cGridComparison,
    ::testing::Values(
        GridCase{"x_origin_0_0005_off_matches", "in.r2c", offGrid(0.0005f), ""},
        GridCase{"x_origin_0_002_off", "in.r2c", offGrid(0.002f), text("xorigin_temp.ne.xorigin") + "\n"},
        GridCase{"one_row_more", "in.r2c", offGrid(0.0f, 1), text("ycount_temp.ne.ycount") + "\n"},
        GridCase{"forecast_folder_backslashes", "..\\cmc\\in.r2c", offGrid(0.002f, 1), ""},
        GridCase{"forecast_folder_slashes", "../cmc/in.r2c", offGrid(0.002f, 1), ""},
        GridCase{"forecast_folder_in_capitals_is_compared", "..\\CMC\\in.r2c", offGrid(0.002f, 1),
                 lines({text("xorigin_temp.ne.xorigin"), text("ycount_temp.ne.ycount")})}),
    [](const ::testing::TestParamInfo<GridCase>& info) { return std::string(info.param.name); });

// Pins the formatting of the value lines: reals with nine decimals, integers in width 12, the
// file's value before the watershed's.
TEST_F(ReadR2c, MismatchValueLinesShowFileThenWatershed) {
    Grid file;
    file.xdelta = 0.5f;
    file.xcount = 5;
    const CallResult h = header("in.r2c", writerFile(file, hourly(1)));
    ASSERT_EQ(h.status, 0);
    const std::string console = h.console;
    EXPECT_NE(console.find(" xdelta_temp.ne.xdelta\n xcount_temp.ne.xcount\n WARNING\n"), std::string::npos) << console;
    EXPECT_NE(console.find("\n  0.500000000      0.250000000    \n"
                           "  0.125000000      0.125000000    \n"
                           "           5           4\n"),
              std::string::npos)
        << console;
}

// Frame 1 at hour 9 sets firstHour 9, with no warning and no comparison block.
TEST_F(ReadR2c, FramesNumberedFromOneSetTheOriginWithoutWarning) {
    const CallResult h = header("in.r2c", writerFile(Grid{}, hourly(3, 9)));
    ASSERT_EQ(h.status, 0);
    EXPECT_EQ(h.console, allocationLine(1, 3, 4) + "\n");
    EXPECT_EQ(st().firstJul, JDATE(2024, 4, 23));
    EXPECT_EQ(st().firstHour, 9);
}

// A first frame numbered 0 draws the warning with hour 0. firstHour becomes 1, one past the
// frame's stamp, yet FRAMEHOUR is still 1 and readerStamp holds the frame's own stamp.
TEST_F(ReadR2c, FramesNumberedFromZeroWarnAndStillStartAtHourOne) {
    const Grid g;
    const CallResult h = header("in.r2c", writerHeader(g) + writerFrame(0, {2024, 4, 23, 0}, g) +
                                              writerFrame(1, {2024, 4, 23, 1}, g) + writerFrame(2, {2024, 4, 23, 2}, g));
    ASSERT_EQ(h.status, 0);
    EXPECT_EQ(h.console, firstFrameWarning("in.r2c", 0) + allocationLine(1, 3, 4) + "\n");
    EXPECT_EQ(st().firstHour, 1);
    EXPECT_EQ(st().FRAMEHOUR(kUnit), 1);
    EXPECT_EQ(area().readerStamp, (FrameStamp{2024, 4, 23, 0}));
}

// A second header call on the same unit keeps the first file's origin, hour 0. So b.r2c's first
// frame, stamped hour 6, warns with hour 6 - 0 + 1 = 7, and its grid is no larger, so there is no
// allocation line.
TEST_F(ReadR2c, FileWithoutFrameOneCountsFromTheFileBefore) {
    const Grid g;
    ASSERT_EQ(header("a.r2c", writerFile(g, hourly(2))).status, 0);
    const CallResult h = header("b.r2c", writerHeader(g) + writerFrame(7, {2024, 4, 23, 6}, g) +
                                             writerFrame(8, {2024, 4, 23, 7}, g));
    ASSERT_EQ(h.status, 0);
    EXPECT_EQ(h.console, firstFrameWarning("b.r2c", 7));
    EXPECT_EQ(st().firstHour, 0);
    EXPECT_EQ(st().FRAMEHOUR(kUnit), 1);
    const CallResult r = data(1);
    ASSERT_TRUE(r.newData);
    expectFrame(7, g);
    EXPECT_EQ(st().FRAMEHOUR(kUnit), 8);  // hours still count from the first file's frame 1
}

// With only a header there is no frame. The warning's hour comes from the zero date JDATE(0, 0,
// 0), FRAMEHOURLAST keeps its preset 17, and the unit stands at its end.
TEST_F(ReadR2c, FileWithoutFramesStaysAtItsEnd) {
    st().FRAMEHOURLAST(kUnit) = 17;
    const CallResult h = header("in.r2c", writerHeader(Grid{}));
    ASSERT_EQ(h.status, 0);
    EXPECT_EQ(h.console, firstFrameWarning("in.r2c", JDATE(0, 0, 0) * 24 + 1) + allocationLine(1, 3, 4) + "\n");
    EXPECT_EQ(st().header.frameCount, 0);
    EXPECT_EQ(st().FRAMEHOUR(kUnit), 1);
    EXPECT_EQ(st().DATAHOUR(kUnit), 0);
    EXPECT_EQ(st().FRAMEHOURLAST(kUnit), 17);
    EXPECT_FALSE(st().FOUNDFRAME(kUnit));
    EXPECT_EQ(area().readerStamp, FrameStamp{});
    EXPECT_EQ(area().readerStampLast, FrameStamp{});
    EXPECT_TRUE(endOfFile(kUnit));
}

// The frame buffer: the first header call of a unit gives it the file's
// counts; later ones only when a count exceeds the reader's last allocation.
struct BufferCase {
    const char* name;
    int mainRows;  // INARRAY allocated by the main program beforehand; 0: not allocated
    int mainCols;
    std::vector<Grid> files;  // header calls in turn on the same unit
    std::string lastConsole;
    int rows;  // INARRAY extents afterwards
    int cols;
    int ycountTemp;  // counts in hand afterwards
    int xcountTemp;
};

class ReadR2cBuffer : public ReadR2c, public ::testing::WithParamInterface<BufferCase> {};

// Runs the header calls in turn, each with the watershed grid set to the file's grid so that only
// allocation lines print. It then checks the last call's console and INARRAY's shape. Every cell
// must be zero, as after a fresh allocation.
TEST_P(ReadR2cBuffer, PreparesINARRAY) {
    const BufferCase& c = GetParam();
    if (c.mainRows > 0) {
        ASSERT_EQ(area().INARRAY.allocate(c.mainRows, c.mainCols), 0);
    }
    CallResult h;
    for (std::size_t i = 0; i < c.files.size(); ++i) {
        setShedGrid(c.files[i]);
        h = header("f" + std::to_string(i) + ".r2c", writerFile(c.files[i], hourly(1)));
        ASSERT_EQ(h.status, 0) << h.stopText << h.console;
    }
    EXPECT_EQ(h.console, c.lastConsole);
    EXPECT_EQ(area().INARRAY.extent1(), c.rows);
    EXPECT_EQ(area().INARRAY.extent2(), c.cols);
    EXPECT_EQ(area().ycount_temp, c.ycountTemp);
    EXPECT_EQ(area().xcount_temp, c.xcountTemp);
    for (std::int64_t i = 0; i < area().INARRAY.size(); ++i) ASSERT_EQ(area().INARRAY.data()[i], 0.0f);
}

// A later file's allocation takes that file's counts, not the larger of old and new, so five rows
// of two replace three rows of four. The counts in hand stay three rows of four in every case.
INSTANTIATE_TEST_SUITE_P(
    Buffers, ReadR2cBuffer,
    ::testing::Values(
        BufferCase{"not_allocated", 0, 0, {Grid{}}, allocationLine(1, 3, 4) + "\n", 3, 4, 3, 4},
        BufferCase{"allocated_larger_by_the_main_program",
                   10,
                   20,
                   {Grid{}},
                   lines({text("inarray deallocated"), allocationLine(2, 3, 4)}),
                   3,
                   4,
                   3,
                   4},
        BufferCase{"later_file_with_more_columns", 0, 0, {Grid{}, Grid{6, 3}}, allocationLine(3, 3, 6) + "\n", 3, 6,
                   3, 4},
        BufferCase{"later_file_with_more_rows_fewer_columns", 0, 0, {Grid{}, Grid{2, 5}},
                   allocationLine(3, 5, 2) + "\n", 5, 2, 3, 4},
        BufferCase{"later_file_no_larger", 0, 0, {Grid{}, Grid{4, 2}}, "", 3, 4, 3, 4}),
    [](const ::testing::TestParamInfo<BufferCase>& info) { return std::string(info.param.name); });

// Every way a header call ends the run.
struct FatalCase {
    const char* name;
    std::function<std::string()> prepare;  // writes the files, returns the name to open
    std::function<std::string(const std::string& name)> console;
    std::string stopText;
};

class ReadR2cFatal : public ReadR2c, public ::testing::WithParamInterface<FatalCase> {};

// Each failure ends with status 1 and its stop text, after its console lines.
TEST_P(ReadR2cFatal, PrintsItsLinesAndStops) {
    const FatalCase& c = GetParam();
    const std::string name = c.prepare();
    const CallResult h = openHeader(name);
    EXPECT_EQ(h.status, 1);
    EXPECT_EQ(h.stopText, c.stopText);
    EXPECT_EQ(h.console, c.console(name));
}

const std::string kSlot = std::string(256, ' ');
// File names print in a 256-character field.
std::string slot(const std::string& name) { return padded(name, 256); }

// Counts so large that allocating two billion rows of two billion floats fails.
std::string absurdHeader() {
    Grid g;
    g.xcount = 2000000000;
    g.ycount = 2000000000;
    return writerHeader(g);
}

// The lines before the allocation: both counts differ, and the file has no
// frame, whose hour counts from the origin in hand (`originDay`).
std::string absurdComparison(int originDay = 0) {
    Grid g;
    g.xcount = 2000000000;
    g.ycount = 2000000000;
    return lines({text("xcount_temp.ne.xcount"), text("ycount_temp.ne.ycount")}) + mismatchBlock("in.r2c", g, Grid{}) +
           firstFrameWarning("in.r2c", (JDATE(0, 0, 0) - originDay) * 24 + 1);
}

// Printed when the file ends before the header or the first frame line does.
std::string prematureEndOfHeader(const std::string& name) {
    return lines({text("ERROR: Premature EndOfFile encountered"), rec(FreeRecord().text("FILE=").text(slot(name)))});
}

// A one-frame file read by a header call on the same unit first.
void headerCallOfAnEarlierFile() {
    writeFile("first.r2c", writerFile(Grid{}, hourly(1)));
    area().FLN(kFln) = "first.r2c";
    bool flag = false;
    ConsoleCapture quiet;
    // Called directly rather than through call(), so unit 100 stays open on first.r2c and the
    // reader state stays as the call left it.
    READ_R2C(kUnit, kFln, "1", 0, flag);
}

INSTANTIATE_TEST_SUITE_P(
    Failures, ReadR2cFatal,
    ::testing::Values(
        FatalCase{"file_missing", [] { return std::string("missing.r2c"); },
                  [](const std::string& name) {
                      // The name is echoed padded to 72, with the FLN index and the unit, before
                      // the stop.
                      return lines({text("Attempting to open file name "), text(padded(name, 72)),
                                    rec(FreeRecord().text("Fln number  ").integer(kFln)),
                                    rec(FreeRecord().text("Unit number ").integer(kUnit)),
                                    text("but it is not found (in this location)")});
                  },
                  "Program aborted in read_r2c @ 95"},
        FatalCase{"open_fails",
                  [] {
                      // A folder exists under the name, so the lookup succeeds and the open itself
                      // fails.
                      std::filesystem::create_directory("folder.r2c");
                      return std::string("folder.r2c");
                  },
                  [](const std::string& name) { return lines({text("Problems opening file"), text(padded(name, 72))}); },
                  " Stopped in read_r2c @ 89"},
        FatalCase{"end_of_file_in_the_header",
                  [] {
                      // The file ends before any end of header.
                      writeFile("in.r2c", ":FileType r2c ASCII\n# only a header\n:xCount 4\n");
                      return std::string("in.r2c");
                  },
                  prematureEndOfHeader,
                  " Stopped in read_r2c @115"},
        FatalCase{"frame_line_shown_again_before_the_end_of_file",
                  [] {
                      // No end of header and no final line feed: the frame line is shown twice
                      // before the end of the file stops the call.
                      writeFile("in.r2c", ":xCount 4\n:Frame 1 1 \"2024/04/23 00:00\"");
                      return std::string("in.r2c");
                  },
                  [](const std::string& name) {
                      const std::string shown = text(padded(":Frame 1 1 \"2024/04/23 00:00\"", 70));
                      return lines({shown, shown, text("ERROR: Premature EndOfFile encountered"),
                                    rec(FreeRecord().text("FILE=").text(slot(name)))});
                  },
                  " Stopped in read_r2c @115"},
        FatalCase{"empty_file_after_a_call_that_left_a_frame_line",
                  [] {
                      // The header call of the first file stands after its frame line, which stays in LINE.
                      headerCallOfAnEarlierFile();
                      EXPECT_EQ(st().LINE.view().substr(0, 6), ":Frame");
                      // An empty file must stop the call; the frame line left in LINE by the
                      // earlier file must not stand in for one of this file's.
                      writeFile("in.r2c", "");
                      return std::string("in.r2c");
                  },
                  prematureEndOfHeader,
                  " Stopped in read_r2c @115"},
        FatalCase{"every_frame_line_indented",
                  [] {
                      // Frame lines indented by a blank and by a tab are not taken as the first
                      // frame, so the search for it reaches the end of the file.
                      writeFile("in.r2c", writerHeader(Grid{}) + " " + frameLine(1, {2024, 4, 23, 0}) +
                                              writerRows(1, Grid{}) + "\t" + frameLine(2, {2024, 4, 23, 1}));
                      return std::string("in.r2c");
                  },
                  prematureEndOfHeader,
                  " Stopped in read_r2c @115"},
        FatalCase{"header_value_refused",
                  [] {
                      // The FileType value must be r2c. The line in the report has its tab turned
                      // to a blank and its leading blanks dropped, and is padded to 4096.
                      writeFile("in.r2c", "# comment\n  :FileType\tcsv  ASCII\n:endheader\n");
                      return std::string("in.r2c");
                  },
                  [](const std::string& name) {
                      return lines({"ERROR in file: ", "Expected: r2c Found: csv" + std::string(125, ' '),
                                    "ERROR parsing " + slot(name),
                                    "   in line: " + padded(":FileType csv  ASCII", 4096),
                                    rec(FreeRecord().text("FILE=").text(slot(name)))});
                  },
                  " Stopped in read_r2c @ 137"},
        FatalCase{"frame_line_without_quoted_stamp",
                  [] {
                      // A frame line whose stamp is not quoted cannot be parsed, and the call
                      // stops with the parse report.
                      writeFile("in.r2c", writerHeader(Grid{}) + "\t:Frame 1 1 2024/04/23 00:00:00.000\n");
                      return std::string("in.r2c");
                  },
                  [](const std::string& name) {
                      return lines({"ERROR parsing " + slot(name),
                                    "   in line: " + padded(":Frame 1 1 2024/04/23 00:00:00.000", 4096),
                                    rec(FreeRecord().text("FILE=").text(slot(name)))});
                  },
                  " Stopped in read_r2c @ 208"},
        FatalCase{"allocation_fails_on_the_first_pass",
                  [] {
                      writeFile("in.r2c", absurdHeader());
                      return std::string("in.r2c");
                  },
                  [](const std::string&) { return absurdComparison() + allocationLine(1, 2000000000, 2000000000) + "\n"; },
                  "Error with allocation in read_r2c"},
        FatalCase{"allocation_fails_after_the_main_programs_buffer_is_released",
                  [] {
                      // A buffer the main program allocated is released first, so the failure
                      // comes from the second allocation place.
                      EXPECT_EQ(area().INARRAY.allocate(3, 4), 0);
                      writeFile("in.r2c", absurdHeader());
                      return std::string("in.r2c");
                  },
                  [](const std::string&) {
                      return absurdComparison() + text("inarray deallocated") + "\n" +
                             allocationLine(2, 2000000000, 2000000000) + "\n";
                  },
                  "Error with allocation of inarray in read_qlz"},
        FatalCase{"allocation_fails_on_a_later_header_call",
                  [] {
                      // The earlier header call leaves its origin in place, so the warning's hour
                      // counts from that file's first day.
                      headerCallOfAnEarlierFile();
                      writeFile("in.r2c", absurdHeader());
                      return std::string("in.r2c");
                  },
                  [](const std::string&) {
                      return absurdComparison(JDATE(2024, 4, 23)) + allocationLine(3, 2000000000, 2000000000) + "\n";
                  },
                  "Error with allocation of inarray in read_r2c"}),
    [](const ::testing::TestParamInfo<FatalCase>& info) { return std::string(info.param.name); });

// Reading from offset zero of the process's own memory file fails, which gives a real read error.
// The run stops with the I/O status and nothing is printed.
TEST_F(ReadR2c, ReadErrorInTheHeaderEndsTheRunWithTheIoError) {
    // Reading the process's own memory from its start fails with an I/O error.
    std::FILE* probe = std::fopen("/proc/self/mem", "r+");
    if (probe == nullptr) GTEST_SKIP() << "no /proc/self/mem to read";
    std::fclose(probe);
    const CallResult h = openHeader("/proc/self/mem");
    EXPECT_EQ(h.status, IOERR_READ);
    EXPECT_EQ(h.stopText, "I/O error 39: error during read, unit 100, file /proc/self/mem");
    EXPECT_EQ(h.console, "");
}

// The frame scan record by record, or searched in parts, with reads that fail
// from the file's second megabyte on, up to `failTo`.
struct FailingReadCase {
    const char* name;
    MarkedScan scan;
    std::uint32_t failTo;
};

class ReadR2cFailingRead : public ReadR2c, public ::testing::WithParamInterface<FailingReadCase> {};

TEST_P(ReadR2cFailingRead, EndsTheFrameScanWithTheIoError) {
    // The file's first megabyte, which the unit reads at once, ends with a
    // whole line after the first frame; reading on from there fails.
    constexpr std::size_t kFirstRead = std::size_t{1} << 20;
    const Grid g;
    std::string s = writerFile(g, hourly(1));
    while (s.size() + 2 * writerRow(1, 1, 4).size() < kFirstRead) s += writerRow(1, 1, 4);
    s += std::string(kFirstRead - s.size() - 1, ' ') + "\n";
    ASSERT_EQ(s.size(), kFirstRead);
    s += writerFrame(2, {2024, 4, 23, 1}, g) + writerFrame(3, {2024, 4, 23, 2}, g);
    for (int k = 0; k < 20000; ++k) s += writerRow(3, 1, 4);
    writeFile("in.r2c", s);
    area().FLN(kFln) = "in.r2c";
    // The case's scan settings replace the run's for this header call.
    st().frameScan = GetParam().scan;
    // Reads fail from the first megabyte's end up to failTo. The helper returns the lambda's
    // value, or a negative one when reads cannot be made to fail. The lambda gives 0 for the
    // read-error stop of this unit and file, 100 plus the frame count for a call that returned,
    // and 99 for any other stop.
    const int status = test::withReadsFailing(static_cast<std::uint32_t>(kFirstRead), GetParam().failTo, [] {
        const CallResult h = call(kUnit, kFln, "1", 0);
        if (h.status == IOERR_READ && h.stopText == "I/O error 39: error during read, unit 100, file in.r2c") return 0;
        return h.status == 0 ? 100 + st().header.frameCount : 99;
    });
    if (status < 0) GTEST_SKIP() << "reads cannot be made to fail here";
    // 101 would be a run that goes on with one frame counted of three.
    EXPECT_EQ(status, 0);
}

// A threshold of 0 searches any file in parts, on one thread.
constexpr MarkedScan kInParts{.threshold = 0, .oneThread = true};

// A failTo just past the first megabyte leaves only one 64 KiB part unreadable.
INSTANTIATE_TEST_SUITE_P(
    Scans, ReadR2cFailingRead,
    ::testing::Values(FailingReadCase{"record_by_record", MarkedScan{.threshold = SIZE_MAX}, UINT32_MAX},
                      FailingReadCase{"in_parts_the_file_end_unreadable", kInParts, UINT32_MAX},
                      FailingReadCase{"in_parts_one_part_unreadable", kInParts, (1u << 20) + (64u << 10)}),
    test::caseName<FailingReadCase>);

// A frame row whose read fails is no row that does not parse: the run ends
// with the read error for the unit and file, without the row report, with
// the frame's rows read in bulk (one a line) or by the general read (each
// row over two lines). Reads fail from the file's second megabyte on.
struct FailingRowCase {
    const char* name;
    std::string (*row)(int r);
};

class ReadR2cFailingRow : public ReadR2c, public ::testing::WithParamInterface<FailingRowCase> {};

TEST_P(ReadR2cFailingRow, EndsTheRunWithTheReadError) {
    // 100000 rows make the file more than two megabytes, so the frame's rows run well past the
    // point where reads start to fail.
    constexpr int kRows = 100000;
    const Grid g{4, kRows};
    setShedGrid(g);
    std::string s = writerHeader(g) + frameLine(1, {2024, 4, 23, 0});
    for (int r = 1; r <= kRows; ++r) s += GetParam().row(r);
    s += ":EndFrame\n";
    ASSERT_GT(s.size(), std::size_t{2} << 20);
    ASSERT_EQ(header("in.r2c", s).status, 0);
    // Returns 1 for any other stop, 2 if the row report was printed or data was delivered, 3 if
    // the run log was written, and 0 when only the read error ended the run.
    const int status = test::withReadsFailing(1u << 20, UINT32_MAX, [] {
        const CallResult r = data(1, kRows, 4);
        if (r.status != IOERR_READ || r.stopText != "I/O error 39: error during read, unit 100, file in.r2c") return 1;
        if (r.console.find("Likely problem") != std::string::npos || r.newData) return 2;
        return std::filesystem::exists("runReport.txt") ? 3 : 0;
    });
    if (status < 0) GTEST_SKIP() << "reads cannot be made to fail here";
    EXPECT_EQ(status, 0);
}

INSTANTIATE_TEST_SUITE_P(Rows, ReadR2cFailingRow,
                         ::testing::Values(FailingRowCase{"read_in_bulk", [](int r) { return writerRow(1, r, 4); }},
                                           FailingRowCase{"read_by_the_general_read",
                                                          [](int) { return std::string("1.000 2.000\n3.000 4.000\n"); }}),
                         test::caseName<FailingRowCase>);

// A unit number of 1000 is outside 1 to 999, so the run stops with the invalid-unit status.
TEST_F(ReadR2c, UnitOutsideOneTo999EndsTheRun) {
    bool flag = false;
    const test::RunResult r = test::runAsMain([&] { READ_R2C(1000, kFln, "1", 0, flag); });
    EXPECT_EQ(r.status, IOERR_INVALID_UNIT);
    EXPECT_EQ(r.stderrText, "I/O error 32: invalid logical unit number, unit 1000");
}

// A frame whose rows cannot be read: the report on the console and in the run log, then the stop.
struct RowFailureCase {
    const char* name;
    std::function<std::string()> file;
    // Rows asked by the data call.
    int askedRows;
    int frame;  // on the ":Frame" line of the frame being read
    // Where the row and column counters stand when the read fails; column 0 means no value of the
    // row was read.
    int row;
    int column;
};

// The console report: frame number, frameHour 1, last row and column, unit and file name, then the
// likely causes and the prompt.
std::string rowFailureConsole(int frame, int row, int column) {
    return lines({text("Error:~~~~~~~~~~~~~~~~~~~~"), rec(FreeRecord().text(" At frame # ").integer(frame)),
                  rec(FreeRecord().text(" frameHour").integer(1)), text(" last data read:"),
                  rec(FreeRecord().text(" row   = ").integer(row).text(" column= ").integer(column)),
                  rec(FreeRecord().text(" unit number ").integer(kUnit)),
                  rec(FreeRecord().text(" file name   ").text(padded("in.r2c", 40))), "",
                  text("Likely problem, frame repeated"), text("OR with skellmoor not enough gap filling passes"),
                  text("OR r2s format file saved as single frame r2c"), text("OR domain in shd & pdl not the same"),
                  text("To continue - hit return"), text("To abort, hit \"ctrl C\"")});
}

// The same report as appended to runReport.txt, in another order and without the prompt.
std::string rowFailureLog(int frame, int row, int column) {
    return lines({text("Error:~~~~~~~~~~~~~~~~~~~~"), rec(FreeRecord().text("file name   ").text(padded("in.r2c", 40))),
                  rec(FreeRecord().text("Unit number ").integer(kUnit)),
                  rec(FreeRecord().text("At frame #  ").integer(frame)),
                  rec(FreeRecord().text("frameHour   ").integer(1)), text("last data read:"),
                  rec(FreeRecord().text("row   = ").integer(row).text(" column= ").integer(column)), "",
                  text("Likely problem, frame repeated"), text("OR with skellmoor not enough gap filling passes"),
                  text("OR r2s format file saved as single frame r2c"), text("~~~~~~~~~~~~~~~~~~~~~~~~~~~")});
}

class ReadR2cRowFailure : public ReadR2c, public ::testing::WithParamInterface<RowFailureCase> {};

// The header call succeeds. The data call for hour 1 fails reading rows, writes the report to both
// places, and stops without delivering.
TEST_P(ReadR2cRowFailure, ReportsTheRowAndColumnAndStops) {
    const RowFailureCase& c = GetParam();
    const CallResult h = header("in.r2c", c.file());
    ASSERT_EQ(h.status, 0) << h.stopText << h.console;
    const CallResult r = data(1, c.askedRows, 4);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.stopText, " program aborted - read_r2c @ 364");
    EXPECT_FALSE(r.newData);
    EXPECT_EQ(r.console, rowFailureConsole(c.frame, c.row, c.column));
    EXPECT_EQ(readFile("runReport.txt"), rowFailureLog(c.frame, c.row, c.column));
    EXPECT_EQ(st().rowCounter, c.row);
    EXPECT_EQ(st().columnCounter, c.column);
}

// Six rows of four, with row 5 replaced by the given text.
std::string sixRowFile(std::string_view row5) {
    const Grid g{4, 6};
    std::string s = writerHeader(g) + frameLine(1, {2024, 4, 23, 0});
    for (int r = 1; r <= 6; ++r) s += r == 5 ? std::string(row5) + "\n" : writerRow(1, r, 4);
    return s + ":EndFrame\n";
}

// Reported positions: with a row too few the read fails at row 3, column 1; bad text in row 5
// fails at its column; a file without frames reports frame 0, row 1, column 0. A file that ends
// after frame 2's first row reports row 2, column 5, one past that row's last value.
INSTANTIATE_TEST_SUITE_P(
    Rows, ReadR2cRowFailure,
    ::testing::Values(
        RowFailureCase{"one_row_too_few",
                       [] {
                           // Two rows and then :EndFrame, with three asked: the third row's first
                           // value is the :EndFrame word.
                           return writerHeader(Grid{}) + frameLine(1, {2024, 4, 23, 0}) + writerRow(1, 1, 4) +
                                  writerRow(1, 2, 4) + ":EndFrame\n";
                       },
                       3, 1, 3, 1},
        RowFailureCase{"asterisks_in_row_5", [] { return sixRowFile("   1.00   2.00 ******   4.00"); }, 6, 1, 5, 3},
        // A quote that opens a value fails the read there, though no quote closes it.
        RowFailureCase{"quote_opens_a_value_in_row_5", [] { return sixRowFile("   1.00   2.00 'x   4.00"); }, 6, 1, 5, 3},
        RowFailureCase{"quote_opens_row_5", [] { return sixRowFile("\"1.00   2.00   3.00   4.00"); }, 6, 1, 5, 1},
        RowFailureCase{"file_without_frames", [] { return writerHeader(Grid{}); }, 3, 0, 1, 0},
        RowFailureCase{"file_ends_after_a_complete_row",
                       [] { return writerHeader(Grid{}) + frameLine(2, {2024, 4, 23, 0}) + writerRow(2, 1, 4); }, 3, 2,
                       2, 5},
        RowFailureCase{"file_ends_inside_a_wrapped_row",
                       [] {
                           // Row 2 is wrapped over two lines, and the file ends after its second
                           // value, so the failure is at column 3.
                           return writerHeader(Grid{}) + frameLine(1, {2024, 4, 23, 0}) + writerRow(1, 1, 4) +
                                  "   1.00\n   2.00\n";
                       },
                       3, 1, 2, 3},
        RowFailureCase{"header_announces_fewer_rows_than_asked_and_the_rows_are_short",
                       [] {
                           const Grid two{4, 2};
                           // Watershed set to two rows so no mismatch block prints; the third row
                           // asked runs into the end of the file.
                           setShedGrid(two);
                           return writerFile(two, hourly(1));
                       },
                       3, 1, 3, 1}),
    [](const ::testing::TestParamInfo<RowFailureCase>& info) { return std::string(info.param.name); });

struct RunLogCase {
    const char* name;
    const char* before;  // nullptr: no run log yet
    const char* kept;
};

class ReadR2cRunLog : public ReadR2c, public ::testing::WithParamInterface<RunLogCase> {};

// The report is appended after whatever the run log holds: a missing log is created, and a missing
// last line feed is supplied first.
TEST_P(ReadR2cRunLog, ReportFollowsTheLastLine) {
    const RunLogCase& c = GetParam();
    if (c.before != nullptr) writeFile("runReport.txt", c.before);
    ASSERT_EQ(header("in.r2c", writerHeader(Grid{})).status, 0);
    EXPECT_EQ(data(1).status, 1);
    EXPECT_EQ(readFile("runReport.txt"), std::string(c.kept) + rowFailureLog(0, 1, 0));
}

INSTANTIATE_TEST_SUITE_P(
    Logs, ReadR2cRunLog,
    ::testing::Values(RunLogCase{"created_when_missing", nullptr, ""},
                      RunLogCase{"empty", "", ""},
                      RunLogCase{"lines_kept", " start 10:00:00 rnx_apcp.cfg\n\n second\n",
                                 " start 10:00:00 rnx_apcp.cfg\n\n second\n"},
                      RunLogCase{"last_line_without_line_feed", " start\n last", " start\n last\n"}),
    [](const ::testing::TestParamInfo<RunLogCase>& info) { return std::string(info.param.name); });

// Frame 1 has six values a row and a fourth row, and only four values of each of three rows are
// taken. Frame 2's second row ends at a slash after one value, so its other cells keep frame 1's
// values, and the value after the slash is ignored.
TEST_F(ReadR2c, SurplusValuesAndRowsArePassedOverAndASlashKeepsCells) {
    const Grid g;
    std::string s = writerHeader(g) + frameLine(1, {2024, 4, 23, 0});
    for (int r = 1; r <= 4; ++r) s += writerRow(1, r, 6);  // one row and two values a row too many
    s += ":EndFrame\n" + frameLine(2, {2024, 4, 23, 1});
    s += writerRow(2, 1, 4) + cellText(2, 2, 1) + " /" + cellText(9, 9, 9) + "\n" + writerRow(2, 3, 4);
    s += ":EndFrame\n" + frameLine(3, {2024, 4, 23, 2}) + "/\n" + writerRows(3, g) + ":EndFrame\n";
    ASSERT_EQ(header("in.r2c", s).status, 0);
    EXPECT_EQ(st().header.frameCount, 3);

    CallResult r = data(1);
    ASSERT_TRUE(r.newData) << r.stopText << r.console;
    expectFrame(1, g);
    EXPECT_EQ(st().FRAMEHOUR(kUnit), 2);

    r = data(2);
    ASSERT_TRUE(r.newData) << r.stopText << r.console;
    const Allocatable<float>& in = area().INARRAY;
    EXPECT_EQ(in(2, 1), cellValue(2, 2, 1));
    for (int c = 2; c <= 4; ++c) EXPECT_EQ(in(2, c), cellValue(1, 2, c)) << "column " << c;
    EXPECT_EQ(in(3, 4), cellValue(2, 3, 4));

    // A first row of a lone slash keeps every cell, and the next row starts on the next line.
    r = data(3);
    ASSERT_TRUE(r.newData) << r.stopText << r.console;
    for (int c = 1; c <= 4; ++c) {
        EXPECT_EQ(in(1, c), cellValue(2, 1, c));
        EXPECT_EQ(in(2, c), cellValue(3, 1, c));
        EXPECT_EQ(in(3, c), cellValue(3, 2, c));
    }
}

// A bad word at row 333, column 123 of a 600 by 400 frame stops the run with the counters at that
// cell, just as a row-by-row read would.
TEST_F(ReadR2c, ABadWordDeepInALargeFrameEndsTheRowsWhereARowByRowReadMeetsIt) {
    const Grid g{600, 400};
    setShedGrid(g);
    std::string s = writerHeader(g) + frameLine(1, {2024, 4, 23, 0});
    for (int r = 1; r <= g.ycount; ++r) {
        for (int c = 1; c <= g.xcount; ++c) s += r == 333 && c == 123 ? " ******" : cellText(1, r, c);
        s += "\n";
    }
    s += ":EndFrame\n";
    ASSERT_EQ(header("in.r2c", s).status, 0);
    const CallResult r = data(1, g.ycount, g.xcount);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(st().rowCounter, 333);
    EXPECT_EQ(st().columnCounter, 123);
    // The rows before it hold their values, the cells after it the zeros of the allocation.
    const Allocatable<float>& in = area().INARRAY;
    for (int row = 1; row <= g.ycount; ++row)
        for (int c = 1; c <= g.xcount; ++c) {
            const bool read = row < 333 || (row == 333 && c < 123);
            ASSERT_EQ(in(row, c), read ? cellValue(1, row, c) : 0.0f) << "row " << row << " column " << c;
        }
}

// Carriage returns inside a row, at the start of a line and before a line feed separate values and
// are never read as values.
TEST_F(ReadR2c, ACarriageReturnInsideARowSeparatesItsValues) {
    const Grid g;
    std::string s = writerHeader(g) + frameLine(1, {2024, 4, 23, 0});
    s += cellText(1, 1, 1) + "\r" + cellText(1, 1, 2) + cellText(1, 1, 3) + "\r\r" + cellText(1, 1, 4) + "\n";
    s += "\r" + writerRow(1, 2, 4);
    s += cellText(1, 3, 1) + cellText(1, 3, 2) + cellText(1, 3, 3) + cellText(1, 3, 4) + "\r\r\n:EndFrame\n";
    ASSERT_EQ(header("in.r2c", s).status, 0);
    const CallResult r = data(1);
    ASSERT_TRUE(r.newData) << r.stopText << r.console;
    expectFrame(1, g);
}

// A line holding only a slash leaves its whole row alone, and empty values between commas and
// cells after a slash leave theirs. In the first frame those cells keep the allocation's zeros.
TEST_F(ReadR2c, ASlashInTheFirstFrameLeavesTheZerosOfTheAllocation) {
    const Grid g;
    const std::string s = writerHeader(g) + frameLine(1, {2024, 4, 23, 0}) + writerRow(1, 1, 4) + " /\n" +
                          cellText(1, 3, 1) + ",," + cellText(1, 3, 3) + " /\n";
    ASSERT_EQ(header("in.r2c", s).status, 0);
    ASSERT_TRUE(data(1).newData);
    const Allocatable<float>& in = area().INARRAY;
    EXPECT_EQ(in(1, 4), cellValue(1, 1, 4));
    for (int c = 1; c <= 4; ++c) EXPECT_EQ(in(2, c), 0.0f);
    EXPECT_EQ(in(3, 1), cellValue(1, 3, 1));
    EXPECT_EQ(in(3, 2), 0.0f);
    EXPECT_EQ(in(3, 3), cellValue(1, 3, 3));
    EXPECT_EQ(in(3, 4), 0.0f);
}

// The final frame is delivered even with no :EndFrame after it, and the file closes with it.
TEST_F(ReadR2c, LastFrameWithoutEndFrameIsDeliveredAndClosesTheFile) {
    const Grid g;
    const std::string s = writerHeader(g) + writerFrame(1, {2024, 4, 23, 0}, g) + frameLine(2, {2024, 4, 23, 1}) +
                          writerRows(2, g);
    ASSERT_EQ(header("in.r2c", s).status, 0);
    ASSERT_TRUE(data(1).newData);
    const CallResult r = data(2);
    ASSERT_TRUE(r.newData) << r.stopText;
    expectFrame(2, g);
    EXPECT_EQ(r.console, closingLines("in.r2c", {2024, 4, 23, 1}));
    EXPECT_FALSE(units().isOpen(kUnit));
}

// Counting takes indented frame lines, but the search for the next frame takes only lines starting
// ":Frame" in column one, in any letter case. So after frame 1 the reader skips frames 2 and 3 and
// the :FrameX line, and lands on frame 5 at hour 4 - 0 + 1 = 5.
TEST_F(ReadR2c, SearchTakesOnlyFrameLinesInColumnOne) {
    const Grid g;
    std::string s = writerHeader(g) + writerFrame(1, {2024, 4, 23, 0}, g);
    s += "  " + writerFrame(2, {2024, 4, 23, 1}, g);
    s += "\t" + writerFrame(3, {2024, 4, 23, 2}, g);
    s += ":FrameX 4 4 \"2024/04/23 03:00:00.000\"\n" + writerRows(4, g);
    s += ":FRAME 5 5 \"2024/04/23 04:00:00.000\"\n" + writerRows(5, g);
    ASSERT_EQ(header("in.r2c", s).status, 0);
    EXPECT_EQ(st().header.frameCount, 4);  // indented frame lines count; ":FrameX" does not
    ASSERT_TRUE(data(1).newData);
    EXPECT_EQ(st().FRAMEHOUR(kUnit), 5);
    EXPECT_EQ(st().frameRec.frame, 5);
    EXPECT_EQ(area().readerStamp, (FrameStamp{2024, 4, 23, 4}));
    for (int hour = 2; hour <= 4; ++hour) EXPECT_FALSE(data(hour).newData);
    ASSERT_TRUE(data(5).newData);
    expectFrame(5, g);
}

// A second frame line whose stamp gives it a frame hour no later than frame 1's. `frameHour` and
// `stamp` are what the reader reports for it.
struct OrderCase {
    const char* name;
    std::string secondFrameLine;
    int frameHour;
    FrameStamp stamp;
};

class ReadR2cOrder : public ReadR2c, public ::testing::WithParamInterface<OrderCase> {};

// Frame 1 is delivered, then the out-of-order second frame draws the report, two tones and a
// pause. After that no hour delivers data and the unit stays open. With the origin at hour 6, a
// stamp at hour 0 gives 0 - 6 + 1 = -5, and one within hour 6 gives 1, equal to the last frame's.
TEST_P(ReadR2cOrder, WarnsTonesAndPausesThenDeliversNothingMore) {
    const OrderCase& c = GetParam();
    const Grid g;
    const std::string s = writerHeader(g) + writerFrame(1, {2024, 4, 23, 6}, g) + c.secondFrameLine + "\n" +
                          writerRows(2, g) + ":EndFrame\n" + writerFrame(3, {2024, 4, 23, 7}, g);
    ASSERT_EQ(header("in.r2c", s).status, 0);
    const CallResult r = data(1);
    ASSERT_EQ(r.status, 0) << r.stopText;
    EXPECT_TRUE(r.newData);
    expectFrame(1, g);
    EXPECT_EQ(r.console,
              lines({"", text("Error:"), rec(FreeRecord().text("file name ").text(padded("in.r2c", 50))),
                     rec(FreeRecord().text("frameHour(unitNum) =").integer(c.frameHour)),
                     rec(FreeRecord().text("frameHourLast(unitNum) =").integer(1)),
                     text("Note: Frame numbers must be monotomically increasing"), text("in an r2c time series file."),
                     rec(FreeRecord().text("timeStampYear ").integer(c.stamp.year)),
                     rec(FreeRecord().text("timeStampMonth").integer(c.stamp.month)),
                     rec(FreeRecord().text("timeStampDay  ").integer(c.stamp.day)),
                     rec(FreeRecord().text("timeStampHour ").integer(c.stamp.hour)), "", text("Possible cause: "),
                     text("month, day or hour repeated in the r2c file"),
                     text("Check files are in the right order in grib folders"), "",
                     text("Unfinished conversion - hit enter to continue"), "or Ctrl C to abort & fix input data"}));
    EXPECT_EQ(r.waits, "tone 3000 300\nsleep 100\ntone 2000 500\n");
    EXPECT_EQ(area().readerStamp, c.stamp);
    EXPECT_EQ(st().FRAMEHOUR(kUnit), c.frameHour);
    for (int hour = 2; hour <= 30; ++hour) {
        const CallResult later = data(hour);
        EXPECT_FALSE(later.newData) << "hour " << hour;
        EXPECT_EQ(later.console, "");
    }
    EXPECT_TRUE(units().isOpen(kUnit));
}

INSTANTIATE_TEST_SUITE_P(
    Frames, ReadR2cOrder,
    ::testing::Values(OrderCase{"two_frames_in_one_clock_hour", ":Frame 2 2 \"2024/04/23 06:30:00.000\"", 1,
                                {2024, 4, 23, 6}},
                      OrderCase{"frame_stamped_earlier", ":Frame 2 2 \"2024/04/23 00:00:00.000\"", -5,
                                {2024, 4, 23, 0}}),
    [](const ::testing::TestParamInfo<OrderCase>& info) { return std::string(info.param.name); });

// INARRAY is sized from the header at two by four, and the data call grows it to the shape asked
// before reading. inarrayRows and inarrayCols record the new extents.
TEST_F(ReadR2c, FrameShapeBeyondTheBufferGrowsItFirst) {
    // The header announces two rows of four, three rows of five are there, and the caller asks for them.
    const Grid announced{4, 2};
    setShedGrid(announced);
    const Grid g{5, 3};
    const CallResult h = header("in.r2c", writerHeader(announced) + writerFrame(1, {2024, 4, 23, 0}, g));
    ASSERT_EQ(h.status, 0);
    EXPECT_EQ(area().INARRAY.extent1(), 2);
    EXPECT_EQ(area().INARRAY.extent2(), 4);
    const CallResult r = data(1, 3, 5);
    ASSERT_TRUE(r.newData) << r.stopText << r.console;
    EXPECT_EQ(r.console, closingLines("in.r2c", {2024, 4, 23, 0}));
    EXPECT_EQ(area().INARRAY.extent1(), 3);
    EXPECT_EQ(area().INARRAY.extent2(), 5);
    EXPECT_EQ(st().inarrayRows, 3);
    EXPECT_EQ(st().inarrayCols, 5);
    EXPECT_EQ(area().ycount_temp, 3);
    EXPECT_EQ(area().xcount_temp, 5);
    expectFrame(1, g);
}

// Asking for two rows of six from a three-by-four buffer widens it to six columns and keeps three
// rows: each extent becomes the larger of what is there and what is asked.
TEST_F(ReadR2c, BufferGrowsOnlyInTheExtentThatIsShort) {
    const Grid wide{6, 3};
    ASSERT_EQ(header("in.r2c", writerHeader(Grid{}) + writerFrame(1, {2024, 4, 23, 0}, wide)).status, 0);
    ASSERT_TRUE(data(1, 2, 6).newData);
    EXPECT_EQ(area().INARRAY.extent1(), 3);
    EXPECT_EQ(area().INARRAY.extent2(), 6);
    expectFrame(1, Grid{6, 2});
}

// With INARRAY released and a recorded size of 2 by 9, a data call for 3 by 4 allocates max(2, 3)
// = 3 rows by max(9, 4) = 9 columns, at place 4.
TEST_F(ReadR2c, DataCallAllocatesAMissingBuffer) {
    ASSERT_EQ(header("in.r2c", writerFile(Grid{}, hourly(2))).status, 0);
    ASSERT_EQ(area().INARRAY.deallocate(), 0);
    st().inarrayRows = 2;
    st().inarrayCols = 9;
    const CallResult r = data(1);
    ASSERT_TRUE(r.newData) << r.stopText;
    EXPECT_EQ(r.console, allocationLine(4, 3, 4) + "\n");
    EXPECT_EQ(area().INARRAY.extent1(), 3);
    EXPECT_EQ(area().INARRAY.extent2(), 9);
    expectFrame(1, Grid{});
}

// With runMode 1 the last frame closes the unit without a close line on the console or in the
// debug log. readerStampLast still catches up with readerStamp, replacing the preset stamp.
TEST_F(ReadR2c, OtherRunModeClosesSilently) {
    area().runMode = 1;
    ASSERT_EQ(header("in.r2c", writerFile(Grid{}, hourly(1))).status, 0);
    area().readerStampLast = FrameStamp{1, 2, 3, 4};
    const CallResult r = data(1);
    ASSERT_TRUE(r.newData);
    EXPECT_EQ(r.console, "");
    EXPECT_FALSE(units().isOpen(kUnit));
    EXPECT_EQ(area().readerStampLast, area().readerStamp);
    EXPECT_EQ(debugLog(), "");
}

// The frame scan searched in parts against the scan that reads every record:
// files with frame lines and other records of every kind after the header.
struct ScanCase {
    const char* name;
    std::function<std::string()> content;
};

std::string withoutLastLineFeed(std::string s) {
    if (!s.empty() && s.back() == '\n') s.pop_back();
    return s;
}

// Turns every line feed into a carriage return and a line feed.
std::string crlf(const std::string& s) {
    std::string out;
    for (char c : s) out += c == '\n' ? std::string("\r\n") : std::string(1, c);
    return out;
}

std::string repeated(std::string_view line, int times) {
    std::string s;
    for (int k = 0; k < times; ++k) s += line;
    return s;
}

std::string framesNumbered(std::initializer_list<std::pair<int, int>> frameAndHour) {
    const Grid g;
    std::string s = writerHeader(g);
    for (auto [frame, hour] : frameAndHour) s += writerFrame(frame, {2024, 4, 23, hour}, g);
    return s;
}

// Overwrites the six characters of the ":Frame" keyword.
std::string lowerCaseKeyword(std::string line) {
    line.replace(0, 6, ":frame");
    return line;
}

std::string upperCaseKeyword(std::string line) {
    line.replace(0, 6, ":FRAME");
    return line;
}

const Grid kGrid;

// Files on which the two scans must agree. The comments in the long-record case mark where records
// cross the 4096 characters a record keeps.
const ScanCase kScanCases[] = {
    {"writer_series", [] { return writerFile(kGrid, hourly(5)); }},
    {"frame_lines_indented_in_any_letter_case",
     [] {
         return writerHeader(kGrid) + writerFrame(1, {2024, 4, 23, 0}, kGrid) + "  " +
                writerFrame(2, {2024, 4, 23, 1}, kGrid) + "\t" + lowerCaseKeyword(frameLine(3, {2024, 4, 23, 2})) +
                writerRows(3, kGrid) + " \t " + upperCaseKeyword(frameLine(4, {2024, 4, 23, 3})) +
                writerRows(4, kGrid) + writerFrame(5, {2024, 4, 23, 4}, kGrid);
     }},
    {"comments_and_other_keywords_between_frames",
     [] {
         return writerHeader(kGrid) + writerFrame(1, {2024, 4, 23, 0}, kGrid) +
                "# :Frame 9 9 \"2024/04/23 09:00:00.000\"\n  # indented\n:SourceFile other\n"
                ":FrameX 5 5 \"2024/04/23 05:00:00.000\"\n:Frames\nx :Frame 7 7\n:\n\t:\t\n" +
                writerFrame(2, {2024, 4, 23, 1}, kGrid) + ":endHeader\n";
     }},
    {"crlf_line_ends",
     [] { return crlf(writerFile(kGrid, hourly(3))) + ":Frame 4 4 \"2024/04/23 03:00:00.000\"\r\r\n"; }},
    {"last_record_a_row_without_line_feed",
     [] {
         return withoutLastLineFeed(writerHeader(kGrid) + writerFrame(1, {2024, 4, 23, 0}, kGrid) +
                                    frameLine(2, {2024, 4, 23, 1}) + writerRows(2, kGrid));
     }},
    {"last_record_a_frame_line_without_line_feed",
     [] { return writerFile(kGrid, hourly(2)) + withoutLastLineFeed(frameLine(3, {2024, 4, 23, 2})); }},
    {"last_record_a_keyword_with_a_carriage_return_and_no_line_feed",
     [] { return crlf(writerFile(kGrid, hourly(2))) + ":EndFrame\r"; }},
    {"records_longer_than_a_line",
     [] {
         const std::string frame4 = withoutLastLineFeed(frameLine(4, {2024, 4, 23, 3}));
         return writerHeader(kGrid) + writerFrame(1, {2024, 4, 23, 0}, kGrid) +
                std::string(5000, ' ') + frameLine(2, {2024, 4, 23, 1}) +                // a mark beyond the kept 4096
                std::string(4095, ' ') + frameLine(3, {2024, 4, 23, 2}) +                // a mark the last kept
                frame4 + std::string(5000, ' ') + "tail\n" +                             // a long frame line
                padded(withoutLastLineFeed(frameLine(5, {2024, 4, 23, 4})), 4096) + "\r\n" +  // CR past the cut
                std::string(6000, '7') + "\n" + std::string(4100, '\t') + frameLine(6, {2024, 4, 23, 5}) +
                writerFrame(7, {2024, 4, 23, 6}, kGrid);
     }},
    {"frame_keyword_the_last_characters_kept",
     [] { return writerFile(kGrid, hourly(1)) + std::string(4090, ' ') + frameLine(2, {2024, 4, 23, 1}); }},
    {"empty_lines_and_lines_of_tabs",
     [] {
         return writerHeader(kGrid) + "\n\n" + writerFrame(1, {2024, 4, 23, 0}, kGrid) + "\n\t\t\n \n" +
                writerFrame(2, {2024, 4, 23, 1}, kGrid) + "\n\n";
     }},
    {"several_frames_numbered_one", [] { return framesNumbered({{1, 0}, {2, 1}, {1, 5}, {3, 6}, {1, 9}, {4, 10}}); }},
    {"frame_line_refused_after_three_frames",
     [] {
         return writerFile(kGrid, hourly(3)) + "\t:Frame 4 4 2024/04/23 03:00:00.000\n" +
                writerFrame(5, {2024, 4, 23, 4}, kGrid);
     }},
    {"frame_line_refused_with_crlf_line_ends",
     [] {
         return crlf(writerFile(kGrid, hourly(2)) + "  :Frame 3 3 2024/04/23 02:00:00.000\n" +
                     writerFrame(4, {2024, 4, 23, 3}, kGrid));
     }},
    {"no_frames_keywords_with_crlf_line_ends",
     [] { return crlf(writerHeader(kGrid) + writerRows(1, kGrid) + ":Other 1\n:Another two\n" + writerRows(1, kGrid)); }},
    {"no_frames_a_keyword_longer_than_a_line",
     [] {
         return writerHeader(kGrid) + writerRows(1, kGrid) + ":Long " + std::string(5000, 'v') + "\n" +
                writerRows(1, kGrid);
     }},
    {"no_frames_the_last_keyword_of_4096_characters_and_a_carriage_return",
     [] { return writerHeader(kGrid) + ":Edge " + std::string(4089, 'v') + "\r\n" + writerRows(1, kGrid); }},
    {"no_frames_the_last_keyword_marked_in_the_last_character_kept",
     [] { return writerHeader(kGrid) + std::string(4095, ' ') + ":x\n" + writerRows(1, kGrid); }},
    {"keyword_lines_past_what_a_part_keeps",
     [] {
         return writerHeader(kGrid) + writerFrame(1, {2024, 4, 23, 0}, kGrid) + repeated(":EndFrame\n", 2000) +
                writerFrame(2, {2024, 4, 23, 1}, kGrid) + repeated("  :x\n", 2000) +
                writerFrame(3, {2024, 4, 23, 2}, kGrid);
     }},
    {"only_frame_lines_after_the_header",
     [] {
         std::string s = writerHeader(kGrid);
         // 3000 frame lines with frame numbers 0 to 4 in turn, and no rows between them.
         for (int k = 0; k < 3000; ++k) s += frameLine(k % 5, {2024, 4, 23 + k / 24, k % 24});
         return s;
     }},
    {"no_frames_the_last_record_an_indented_comment",
     [] { return writerHeader(kGrid) + writerRows(1, kGrid) + "\t# the end\t\n"; }},
    {"no_frames_the_last_record_a_keyword_without_line_feed",
     [] { return writerHeader(kGrid) + writerRows(1, kGrid) + ":Other 1\n  :Last\tvalue"; }},
    {"no_frames_the_last_record_a_row",
     [] { return writerHeader(kGrid) + ":Other 1\n" + writerRows(1, kGrid); }},
    {"header_without_end",
     [] {
         return handHeader("") + frameLine(1, {2024, 4, 23, 0}) + writerRows(1, kGrid) + ":EndFrame\n" +
                writerFrame(2, {2024, 4, 23, 1}, kGrid);
     }},
    {"only_a_header", [] { return writerHeader(kGrid); }},
    {"one_record_after_the_header", [] { return writerHeader(kGrid) + frameLine(1, {2024, 4, 23, 0}); }},
};

using test::inParts;
using test::ScanParts;

// The search against record reads, marked records put into a text of 4096 characters.
const std::vector<ScanParts> kScanParts = test::scanPartsAround(4096);

// What a header call leaves of the frame scan: how it ended and what it
// printed, the frame count and time origin, the records in hand, and how the
// unit reads on.
struct ScanOutcome {
    CallResult call;
    int frameCount = 0;
    int firstJul = 0;
    int firstHour = 0;
    std::string frameRec;
    std::string line;
    std::string keyword;
    std::string value;
    std::string readsOn;
};

// The end test, records read on, a step back and a read again, as text.
std::string unitReadsOn(int unit) {
    // endOfFileStatus and readRecordStatus report without stopping. The two backspaces and the
    // re-read show that the unit's position agrees as well.
    std::string s = "end " + std::to_string(endOfFileStatus(unit));
    for (int k = 0; k < 2; ++k) {
        std::string r;
        const int status = readRecordStatus(unit, r);
        s += " | " + std::to_string(status) + " " + r;
    }
    backspaceUnit(unit);
    backspaceUnit(unit);
    std::string r;
    s += " | back " + std::to_string(readRecordStatus(unit, r)) + " " + r;
    return s;
}

class ReadR2cScanInParts : public ReadR2c,
                           public ::testing::WithParamInterface<std::tuple<ScanCase, ScanParts>> {
protected:
    // Starts afresh, sets the scan, runs the header call and copies out everything the scan leaves
    // behind, so two scans can be compared within one test.
    static ScanOutcome headerScannedWith(const MarkedScan& scan, const std::string& content) {
        freshState();
        st().frameScan = scan;
        ScanOutcome o;
        o.call = header("in.r2c", content);
        const ReadR2cState& s = st();
        o.frameCount = s.header.frameCount;
        o.firstJul = s.firstJul;
        o.firstHour = s.firstHour;
        const TimeStamp& t = s.frameRec.timeStamp;
        // The stamp fields, frame and step of the last frame record parsed, joined as text for a
        // single comparison.
        for (int v : {t.year, t.month, t.day, t.hour, t.minute, t.second, t.millisecond, s.frameRec.frame,
                      s.frameRec.step})
            o.frameRec += std::to_string(v) + " ";
        o.line = std::string(s.LINE.view());
        o.keyword = std::string(s.KEYWORD.view());
        o.value = std::string(s.value.view());
        // After a stop the run has ended: nothing reads the unit again.
        if (o.call.status == 0) o.readsOn = unitReadsOn(kUnit);
        return o;
    }
};

// The scan that reads every record is the reference. Each part layout must leave the same status,
// output, count, origin, records in hand and unit position.
TEST_P(ReadR2cScanInParts, LeavesWhatTheScanOfEveryRecordLeaves) {
    const std::string content = std::get<0>(GetParam()).content();
    const ScanOutcome serial = headerScannedWith(MarkedScan{.threshold = SIZE_MAX}, content);
    const ScanOutcome parts = headerScannedWith(std::get<1>(GetParam()).scan, content);
    EXPECT_EQ(parts.call.status, serial.call.status);
    EXPECT_EQ(parts.call.stopText, serial.call.stopText);
    EXPECT_EQ(parts.call.console, serial.call.console);
    EXPECT_EQ(parts.frameCount, serial.frameCount);
    EXPECT_EQ(parts.firstJul, serial.firstJul);
    EXPECT_EQ(parts.firstHour, serial.firstHour);
    EXPECT_EQ(parts.frameRec, serial.frameRec);
    EXPECT_EQ(parts.line, serial.line);
    EXPECT_EQ(parts.keyword, serial.keyword);
    EXPECT_EQ(parts.value, serial.value);
    EXPECT_EQ(parts.readsOn, serial.readsOn);
}

INSTANTIATE_TEST_SUITE_P(
    Files, ReadR2cScanInParts, ::testing::Combine(::testing::ValuesIn(kScanCases), ::testing::ValuesIn(kScanParts)),
    [](const ::testing::TestParamInfo<std::tuple<ScanCase, ScanParts>>& info) {
        // Each file case is paired with each part layout and named "file_in_layout".
        return std::string(std::get<0>(info.param).name) + "_in_" + std::get<1>(info.param).name;
    });

// Settings a test gave the frame scan do not outlive the reader's reset:
// the next header call scans as a run does, whatever the test before it set.
TEST_F(ReadR2c, AResetGivesTheFrameScanTheRunsSettingsBack) {
    st().frameScan = test::inParts(1, 0);
    resetReadR2c();
    const MarkedScan run;
    EXPECT_EQ(st().frameScan.threshold, run.threshold);
    EXPECT_EQ(st().frameScan.slice, run.slice);
    EXPECT_EQ(st().frameScan.kept, run.kept);
    EXPECT_EQ(st().frameScan.oneThread, run.oneThread);
}

TEST_F(ReadR2c, ScanInPartsCountsTheFramesOfALargeFileAsEveryRecordRead) {
    // Frames of many rows, indented frame lines among them, in parts of the usual size over the cores.
    const Grid g{600, 50};
    setShedGrid(g);
    std::string s = writerHeader(g);
    for (int k = 1; k <= 60; ++k)
        s += std::string(k % 3 == 0 ? "\t" : "") + writerFrame(k % 7 == 0 ? 1 : k, {2024, 4, 23 + k / 24, k % 24}, g);
    // The file must exceed the default threshold, or it would be scanned record by record.
    ASSERT_GT(s.size(), MarkedScan{}.threshold);
    ASSERT_EQ(header("in.r2c", s).status, 0);
    EXPECT_EQ(st().header.frameCount, 60);
    // Every seventh frame is numbered 1, and frame 56 is the last such one. It sets the origin two
    // days after the first stamp's day, at hour 56 mod 24 = 8.
    EXPECT_EQ(st().firstJul, JDATE(2024, 4, 25));
    EXPECT_EQ(st().firstHour, 8);
}

}  // namespace
}  // namespace kestravo
