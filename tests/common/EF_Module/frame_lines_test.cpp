/*
 * Tests PARSEFRAMELINE on whole frame lines and PARSETIMESTAMP on stamp text. parseLine splits and
 * lowercases each line as the readers do, then parses it into a FrameRecord whose frame, step and
 * stamp start at marks (-7, -8 and -9), so every field a parse leaves alone still shows its mark.
 * The stamp tests cover partial forms and free blanks. They also cover the two ways a bad stamp
 * ends the run. A bad date or hour prints diagnostics to the console and to fort.98 and stops with
 * status 1. A bad minute, second or fraction ends with the I/O error's number and prints nothing.
 */
#include "common/EF_Module/frame_lines.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <filesystem>
#include <string>
#include <string_view>

#include "common/EF_ParseUtilities.h"
#include "platform/console.h"
#include "platform/io_error.h"
#include "test_support.h"

namespace kestravo {
namespace {

using Stamp = std::array<int, 7>;  // year, month, day, hour, minute, second, millisecond

// Packs the seven fields in declaration order, so one EXPECT_EQ compares the whole stamp.
Stamp fieldsOf(const TimeStamp& t) { return {t.year, t.month, t.day, t.hour, t.minute, t.second, t.millisecond}; }

TimeStamp stampOf(const Stamp& s) { return {s[0], s[1], s[2], s[3], s[4], s[5], s[6]}; }

// Fields no parse writes, so every field a case leaves alone shows as -9.
constexpr Stamp kUntouched{-9, -9, -9, -9, -9, -9, -9};

// The frame line as the writer lays it out: the numbers in fields of 10,
// three blanks, the stamp in double quotes.
std::string writerFrameLine(int frame, int step, std::string_view stamp) {
    char buf[64];
    // For example, frame 1 and step 1 give ":Frame", nine blanks, "1", nine blanks, "1", then
    // three blanks before the quoted stamp.
    std::snprintf(buf, sizeof buf, ":Frame%10d%10d   ", frame, step);
    return std::string(buf) + "\"" + std::string(stamp) + "\"";
}

// Splits a line as the readers do and hands it to the parser.
struct ParsedLine {
    int result;
    FrameRecord rec;
    std::string value;
};

ParsedLine parseLine(std::string_view line) {
    FixedText<128> keyword;
    FixedText<4096> value;
    SPLITLINE(line, keyword, value);
    // The keyword is lowercased here, as the readers do, so ":FRAME" matches. PARSEFRAMELINE
    // itself compares case-sensitively, as KeywordCase shows.
    TOLOWERCASE(keyword);
    ParsedLine p{0, {}, {}};
    p.rec.timeStamp = stampOf(kUntouched);
    p.rec.frame = -7;
    // Distinct marks show which of frame and step a failed parse managed to write.
    p.rec.step = -8;
    p.result = PARSEFRAMELINE(p.rec, keyword.view(), static_cast<int>(keyword.trimmedLength()), value);
    // The value after the call. A full read leaves only the quoted stamp, a refused line may leave
    // it empty, and an unmatched keyword leaves it whole.
    p.value = value.str();
    return p;
}

TEST(FrameLines, ParsesFrameLines) {
    struct Case {
        std::string line;
        int result;
        int frame;
        int step;
        Stamp stamp;
        std::string value;  // value after the call
    };
    // A line with too few words still gives -1 and keeps what was read before the gap. A keyword
    // that only shares a prefix with ":frame", or is longer than it, gives 0 and touches nothing.
    const Case cases[] = {
        {writerFrameLine(1, 1, "2024/04/23 06:00:00.000"), 1, 1, 1, {2024, 4, 23, 6, 0, 0, 0},
         "\"2024/04/23 06:00:00.000\""},
        {writerFrameLine(17, 3, "2024/4/3 7:5"), 1, 17, 3, {2024, 4, 3, 7, 5, -9, -9}, "\"2024/4/3 7:5\""},
        {"\t:FRAME  2  4 \"1999/12/31 23:00\"", 1, 2, 4, {1999, 12, 31, 23, 0, -9, -9}, "\"1999/12/31 23:00\""},
        // Words end at blanks only: "2,4" is the frame word, the stamp's word becomes the step.
        {":Frame 2,4 \"1999/12/31 23:00\"", -1, 2, 1999, kUntouched, ""},
        // Unquoted, the stamp's word is its date alone, which is refused after year and month.
        {":Frame         1         1   2024/04/23 06:00:00.000", -1, 1, 1, {2024, 4, -9, -9, -9, -9, -9},
         "2024/04/23 06:00:00.000"},
        {":Frame 1 1 \"06\"", -1, 1, 1, kUntouched, "\"06\""},
        {":Frame         5", -1, 5, -8, kUntouched, ""},
        {":Frame 5 6", -1, 5, 6, kUntouched, ""},
        {":Frame", -1, -7, -8, kUntouched, ""},
        {":framex 1 1 \"2024/04/23 06:00\"", 0, -7, -8, kUntouched, "1 1 \"2024/04/23 06:00\""},
        {":EndFrame 1 1 \"2024/04/23 06:00\"", 0, -7, -8, kUntouched, "1 1 \"2024/04/23 06:00\""},
        {":fram 1 1 \"2024/04/23 06:00\"", 0, -7, -8, kUntouched, "1 1 \"2024/04/23 06:00\""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        const ParsedLine p = parseLine(c.line);
        EXPECT_EQ(p.result, c.result);
        EXPECT_EQ(p.rec.frame, c.frame);
        EXPECT_EQ(p.rec.step, c.step);
        EXPECT_EQ(fieldsOf(p.rec.timeStamp), c.stamp);
        EXPECT_EQ(p.value, c.value);
    }
}

TEST(FrameLines, KeywordCaseMatters) {
    FrameRecord rec;
    rec.frame = -7;
    FixedText<64> value("1 1 \"2024/04/23 06:00\"");
    // Without lowercasing, ":Frame" does not match and 0 comes back.
    EXPECT_EQ(PARSEFRAMELINE(rec, ":Frame", 6, value), 0);
    // A keyLen of 0 compares nothing, so nothing matches and the frame keeps its mark.
    EXPECT_EQ(PARSEFRAMELINE(rec, ":frame", 0, value), 0);
    EXPECT_EQ(rec.frame, -7);
    // Blanks past keyLen are ignored, so the padded keyword matches and frame 1 is read.
    EXPECT_EQ(PARSEFRAMELINE(rec, ":frame   ", 6, value), 1);
    EXPECT_EQ(rec.frame, 1);
}

TEST(FrameLines, UnreadableFrameOrStepEndsTheRunWithTheIoError) {
    struct Case {
        std::string_view line;
        int status;
    };
    const Case cases[] = {
        {":Frame x 1 \"2024/04/23 06:00\"", IOERR_CONVERSION},
        {":Frame 1.5 1 \"2024/04/23 06:00\"", IOERR_CONVERSION},
        {":Frame 1 one \"2024/04/23 06:00\"", IOERR_CONVERSION},
        {":Frame 1 1 \"2024/04/23 06:xx\"", IOERR_CONVERSION},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        const auto r = test::runAsMain([&] { parseLine(c.line); });
        // The exit status is the I/O error's own number.
        EXPECT_EQ(r.status, c.status);
        EXPECT_NE(r.stderrText.find("I/O error"), std::string::npos) << r.stderrText;
    }
}

TEST(TimeStamps, ParsesEveryForm) {
    struct Case {
        std::string_view text;
        int result;
        Stamp stamp;
    };
    // Parts that are missing stay at -9. The fraction is read as a plain integer, so ".5" gives 5
    // and ".500" gives 500. Blanks and tabs are allowed around the separators. An hour alone, as
    // in "06", gives 0, but "06:" gives 1. A date with no time gives 0 and keeps only the parts
    // read before it ran out; "2024/04/23" sets the year and month but not the day.
    const Case cases[] = {
        {"2024/04/23 06:00:00.000", 1, {2024, 4, 23, 6, 0, 0, 0}},
        {"06:30:45.500", 1, {-9, -9, -9, 6, 30, 45, 500}},
        {"06:30:45.5", 1, {-9, -9, -9, 6, 30, 45, 5}},  // no scaling of the fraction
        {"06:30:45", 1, {-9, -9, -9, 6, 30, 45, -9}},
        {"06:30", 1, {-9, -9, -9, 6, 30, -9, -9}},
        {"06:30:", 1, {-9, -9, -9, 6, 30, -9, -9}},
        {"06:", 1, {-9, -9, -9, 6, -9, -9, -9}},
        {"06", 0, kUntouched},
        {"", 0, kUntouched},
        {"2024/04/23", 0, {2024, 4, -9, -9, -9, -9, -9}},
        {"2024/04", 0, {2024, -9, -9, -9, -9, -9, -9}},
        {"2024/04/23 06", 0, {2024, 4, 23, -9, -9, -9, -9}},
        {"2024/4/3  7:5", 1, {2024, 4, 3, 7, 5, -9, -9}},
        {"  2024 / 4 / 3   7 : 5 : 9 . 1", 1, {2024, 4, 3, 7, 5, 9, 1}},
        {"2024/04/23\t06:15", 1, {2024, 4, 23, 6, 15, -9, -9}},
        {"\t 06:15", 1, {-9, -9, -9, 6, 15, -9, -9}},
        {"2024/13/40 24:61:99.1234", 1, {2024, 13, 40, 24, 61, 99, 1234}},  // no range test
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        TimeStamp t = stampOf(kUntouched);
        EXPECT_EQ(PARSETIMESTAMP(t, c.text), c.result);
        EXPECT_EQ(fieldsOf(t), c.stamp);
    }
}

// A free-format integer record item as written: right-justified in 12.
std::string freeInteger(int v) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "%12d", v);
    return buf;
}

TEST(TimeStamps, UnreadableDateOrHourStopsWithTheDiagnostics) {
    struct Case {
        std::string_view text;
        int sourceLine;
        Stamp lastValid;  // year, month and day when the stop comes
    };
    // The number in the abort message depends on where the read failed, as these rows show: 1412
    // for the year, 1434 for the month, 1451 for the day and 1472 for the hour. A dash-separated
    // date and a leading ':' both fail at 1472. lastValid is the starting 1999/12/31 with the
    // parts already read written over it, for example the year 2024 from "2024/xx/23".
    const Case cases[] = {
        {"x/04/23 06:00", 1412, {1999, 12, 31}},
        {"/04/23 06:00", 1412, {1999, 12, 31}},  // the empty text before a leading "/"
        {"2024/xx/23 06:00", 1434, {2024, 12, 31}},
        {"2024//23 06:00", 1434, {2024, 12, 31}},
        {"2024/04/2a 06:00", 1451, {2024, 4, 31}},
        {"2024/04/23 hh:00", 1472, {2024, 4, 23}},
        {"2024-04-23 06:00", 1472, {1999, 12, 31}},
        {":30", 1472, {1999, 12, 31}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        // A fresh working directory for each case, so fort.98 is created by this run alone.
        test::WorkDir dir;
        ConsoleCapture console;
        const auto r = test::runAsMain([&] {
            TimeStamp t{1999, 12, 31, 0, 0, 0, 0};
            PARSETIMESTAMP(t, c.text);
        });
        const std::string closing = "Program aborted in EF_module @ " + std::to_string(c.sourceLine);
        const std::string invalid = " Invalid time stamp in an r2c file\n";
        const std::string lastValid = " Last valid:" + freeInteger(c.lastValid[0]) + freeInteger(c.lastValid[1]) +
                                      freeInteger(c.lastValid[2]) + "\n";
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.stderrText, closing);
        // fort.98 receives the same two lines as the console, then the closing message with a
        // leading blank.
        EXPECT_EQ(test::readFile("fort.98"), invalid + lastValid + " " + closing + "\n");
        EXPECT_EQ(console.text(), invalid + lastValid);
    }
}

TEST(TimeStamps, UnreadableMinuteSecondOrFractionEndsTheRunWithTheIoError) {
    struct Case {
        std::string_view text;
        int status;
    };
    const Case cases[] = {
        {"06::30", IOERR_END_OF_FILE},  // an empty minute
        {"06:30:45.", IOERR_END_OF_FILE},
        {"06:30:.5", IOERR_END_OF_FILE},
        {"06:xx", IOERR_CONVERSION},
        {"06:30:4x", IOERR_CONVERSION},
        {"06:30:45.5z", IOERR_CONVERSION},
        {"06:30:45:10", IOERR_CONVERSION},  // the second's text is "45:10"
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        test::WorkDir dir;
        ConsoleCapture console;
        const auto r = test::runAsMain([&] {
            TimeStamp t;
            PARSETIMESTAMP(t, c.text);
        });
        EXPECT_EQ(r.status, c.status);
        EXPECT_NE(r.stderrText.find("I/O error"), std::string::npos) << r.stderrText;
        // The I/O error path writes no diagnostics anywhere, so neither the file nor the console
        // receives anything.
        EXPECT_FALSE(std::filesystem::exists("fort.98"));
        EXPECT_EQ(console.text(), "");
    }
}

}  // namespace
}  // namespace kestravo
