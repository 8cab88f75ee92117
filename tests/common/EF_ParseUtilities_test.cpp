/*
 * Tests the text helpers used to parse grid-file headers, and the conversion between calendar
 * dates and day numbers. Most tests are tables of cases run in a loop under SCOPED_TRACE, so a
 * failure names its case. Outputs are FixedText buffers primed with marker text such as "old", so
 * a routine that must leave an output alone can be seen to do so. Several cases pin the
 * 98304-character scratch copy of a line and the 4096-character copy of a path. The date tests
 * cover known day numbers, a day-by-day round trip over eight centuries, and the 32-bit wrap of
 * absurd inputs.
 */
#include "common/EF_ParseUtilities.h"

#include <gtest/gtest.h>

#include <climits>
#include <string>
#include <string_view>

#include "platform/fixed_text.h"

namespace kestravo {
namespace {

// One SPLITLINE case. `result` is the count returned: 0 for a blank line, 1 for one word, 2 for a
// word and a rest. `keyword` and `value` are the outputs after trimming.
struct SplitCase {
    const char* what;
    std::string line;
    int result;
    std::string_view keyword;
    std::string_view value;
};

// A zero result leaves both outputs as they were, which the surviving "old" text shows, and a
// one-word result blanks the value. A leading quote makes everything up to the next quote the
// keyword, without the quotes, and whatever follows the closing quote is the rest even with no
// blank before it. An unclosed quote leaves a blank where the quote stood, hence " abc". A quote
// inside a word is an ordinary character.
TEST(ParseUtilities, SplitLineCases) {
    const SplitCase cases[] = {
        {"empty line", "", 0, "old keyword", "old value"},
        {"tabs and blanks only", " \t  \t ", 0, "old keyword", "old value"},
        {"keyword and number", ":xcount   12 ", 2, ":xcount", "12"},
        {"one word", ":endheader", 1, ":endheader", ""},
        {"tab separates", ":xcount\t12", 2, ":xcount", "12"},
        {"leading blanks and tabs", " \t :xcount  12  34", 2, ":xcount", "12  34"},
        {"trailing tab", ":endheader\t", 1, ":endheader", ""},
        {"commas and slashes belong to the word", "a,b/c d", 2, "a,b/c", "d"},
        {"quoted stamp alone", "\"2024/04/23 06:00:00.000\"", 1, "2024/04/23 06:00:00.000", ""},
        {"quoted words and rest", "\"a b\" c d", 2, "a b", "c d"},
        {"rest glued to closing quote", "\"a b\"c", 2, "a b", "c"},
        {"quoted after leading blanks", "   \"x y\"   z", 2, "x y", "z"},
        {"adjacent quotes", "\"\"", 1, "", ""},
        {"unclosed quote, two words", "\"abc def", 2, " abc", "def"},
        {"unclosed quote, one word", "\"abc", 1, " abc", ""},
        {"lone quote", "\"", 1, "", ""},
        {"quote inside a word is ordinary", "a\"b c\"", 2, "a\"b", "c\""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Primed with marker text, so a case that must not write an output can show it.
        FixedText<128> keyword("old keyword");
        FixedText<4096> value("old value");
        EXPECT_EQ(SPLITLINE(c.line, keyword, value), c.result);
        EXPECT_EQ(keyword.trimmed(), c.keyword);
        EXPECT_EQ(value.trimmed(), c.value);
    }
}

// Outputs are cut to their FixedText widths rather than refused: ":xcount" keeps 3 characters, and
// the quoted keyword "a b" fills its 4 with a trailing blank.
TEST(ParseUtilities, SplitLineCutsToTheOutputWidths) {
    FixedText<3> keyword;
    FixedText<4> value;
    // The rest keeps its leading blanks until it has been cut to the width.
    EXPECT_EQ(SPLITLINE(":xcount    abcdef", keyword, value), 2);
    EXPECT_EQ(keyword.view(), ":xc");
    EXPECT_EQ(value.view(), "a   ");

    FixedText<4> quoted;
    EXPECT_EQ(SPLITLINE("\"a b\"   cdefgh", quoted, value), 2);
    EXPECT_EQ(quoted.view(), "a b ");
    EXPECT_EQ(value.view(), "c   ");
}

// 98304 x's fill the scratch copy exactly, so " beyond" is never seen. The result is one word, the
// keyword cut to its 8 characters, and the value blanked from "old".
TEST(ParseUtilities, SplitLineIgnoresInputBeyondItsScratchCopy) {
    std::string line(98304, 'x');
    line += " beyond";
    FixedText<8> keyword;
    FixedText<16> value("old");
    EXPECT_EQ(SPLITLINE(line, keyword, value), 1);
    EXPECT_EQ(keyword.view(), "xxxxxxxx");
    EXPECT_TRUE(value.blank());

    // 98300 blanks plus "ab c" make 98304 characters, so the "d" falls outside the copy and the
    // rest is only "c".
    line = std::string(98300, ' ') + "ab cd";
    EXPECT_EQ(SPLITLINE(line, keyword, value), 2);
    EXPECT_EQ(keyword.trimmed(), "ab");
    EXPECT_EQ(value.trimmed(), "c");
}

// The same buffer is both the input and the value output. The line has to be copied before either
// output is written, or the keyword would be taken from an already overwritten value.
TEST(ParseUtilities, SplitLineReadsItsInputBeforeWritingOutputs) {
    FixedText<32> value(":xcount  12 34");
    FixedText<32> keyword;
    EXPECT_EQ(SPLITLINE(value, keyword, value), 2);
    EXPECT_EQ(keyword.trimmed(), ":xcount");
    EXPECT_EQ(value.trimmed(), "12 34");
}

// classifyHeaderLine sorts a line into blank, comment, keyword, end of header or data. For
// comments and keywords it rewrites the line with tabs turned to blanks and leading blanks
// dropped, while data rows are left exactly as read. The keyword comes back lower-cased with its
// length in keyLen, and the value keeps its case. Blank, comment and data lines leave keyword,
// value and keyLen untouched. The end of header must be the whole word, so ":endheaders" is an
// ordinary keyword of length 11.
TEST(ParseUtilities, ClassifyHeaderLineCases) {
    struct Case {
        const char* what;
        std::string line;
        HeaderLine kind;
        std::string_view after;  // the line afterwards, trailing blanks dropped
        std::string_view keyword;
        std::string_view value;
        int keyLen;
    };
    const Case cases[] = {
        {"empty", "", HeaderLine::Blank, "", "old", "old", -1},
        {"tabs and blanks", " \t \t", HeaderLine::Blank, "", "old", "old", -1},
        {"comment", "# DataType  2D Rect Cell", HeaderLine::Comment, "# DataType  2D Rect Cell", "old", "old", -1},
        {"indented comment after a tab", "\t  #x\ty", HeaderLine::Comment, "#x y", "old", "old", -1},
        {"keyword lower-cased, value as written", ":xOrigin   -80.5 Ab", HeaderLine::Keyword, ":xOrigin   -80.5 Ab",
         ":xorigin", "-80.5 Ab", 8},
        {"indented keyword with tabs", " \t:Projection\tLatLong", HeaderLine::Keyword, ":Projection LatLong",
         ":projection", "LatLong", 11},
        {"writer's end", ":endHeader                              ", HeaderLine::EndHeader, ":endHeader", ":endheader", "",
         10},
        {"end in capitals after a tab", "\t:ENDHEADER", HeaderLine::EndHeader, ":ENDHEADER", ":endheader", "", 10},
        {"a longer word is no end", ":endheaders", HeaderLine::Keyword, ":endheaders", ":endheaders", "", 11},
        {"data row kept as read", "\t  273.15\t1.0", HeaderLine::Data, "\t  273.15\t1.0", "old", "old", -1},
        {"frame line", ":Frame 1 1 \"2024/04/23 06:00:00.000\"", HeaderLine::Keyword,
         ":Frame 1 1 \"2024/04/23 06:00:00.000\"", ":frame", "1 1 \"2024/04/23 06:00:00.000\"", 6},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        FixedText<4096> line(c.line);
        FixedText<128> keyword("old");
        FixedText<4096> value("old");
        // -1 marks keyLen as unwritten; the kinds without a keyword must leave it so.
        int keyLen = -1;
        EXPECT_EQ(classifyHeaderLine(line, keyword, value, keyLen), c.kind);
        EXPECT_EQ(line.trimmed(), c.after);
        EXPECT_EQ(keyword.trimmed(), c.keyword);
        EXPECT_EQ(value.trimmed(), c.value);
        EXPECT_EQ(keyLen, c.keyLen);
    }
}

// Only blanks and tabs separate words. Commas, slashes and quotes belong to a word, so "\"a b\" c"
// counts three and "a/b ,c" counts two.
TEST(ParseUtilities, CountWords) {
    const struct {
        std::string line;
        int count;
    } cases[] = {
        {"  a  b,c   d ", 3}, {"", 0},          {"   ", 0},     {"word", 1},
        {"\ta\tb\t", 2},      {"\"a b\" c", 3}, {"a/b ,c", 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        EXPECT_EQ(COUNTWORDS(c.line), c.count);
    }
    // 98303 blanks leave room in the 98304-character copy for only the "a", so one word is
    // counted.
    EXPECT_EQ(COUNTWORDS(std::string(98303, ' ') + "ab cd"), 1);
}

// The root is the last word after a '/', an FS byte or a blank; a backslash is an ordinary
// character. Surrounding blanks and a trailing slash are dropped. An empty, blank or slash-only
// path returns 0 and leaves the root as it was. The last path is 4099 characters long; only its
// first 4096 are looked at, which ends it at "/dir/f".
TEST(ParseUtilities, ExtractFileNameRoot) {
    const struct {
        std::string path;
        int result;
        std::string_view root;
    } cases[] = {
        {"data/basin/shd.r2c", 1, "shd.r2c"},
        {"a\\b.txt", 1, "a\\b.txt"},
        {"shd.r2c", 1, "shd.r2c"},
        {"  /basin/shd.r2c  ", 1, "shd.r2c"},
        {"basin/", 1, "basin"},
        {"my basin/shd file.r2c", 1, "file.r2c"},
        {"a\x1c" "b.r2c", 1, "b.r2c"},
        {"", 0, "old root"},
        {"    ", 0, "old root"},
        {"//", 0, "old root"},
        {std::string(4090, 'a') + "/dir/file", 1, "f"},
    };
    for (const auto& c : cases) {
        // Traced by its first 40 characters, since one path is thousands long.
        SCOPED_TRACE(c.path.substr(0, 40));
        FixedText<64> root("old root");
        EXPECT_EQ(EXTRACTFILENAMEROOT(c.path, root), c.result);
        EXPECT_EQ(root.trimmed(), c.root);
    }
    // A root wider than the output is cut to the output's width, and the call still returns 1.
    FixedText<4> narrow;
    EXPECT_EQ(EXTRACTFILENAMEROOT("basin/shd.r2c", narrow), 1);
    EXPECT_EQ(narrow.view(), "shd.");
}

// Each replacer works in place on a TextSpan and returns whether it changed any character. DETAB
// turns each tab into one blank. DESLASH turns '/' and the FS byte into blanks but keeps
// backslashes. TOLOWERCASE lowers only ASCII A to Z, leaving the characters next to that range and
// the bytes of multi-byte UTF-8 alone.
TEST(ParseUtilities, InPlaceReplacements) {
    using Routine = bool (*)(TextSpan);
    const struct {
        const char* what;
        Routine routine;
        std::string text;
        std::string expected;
        bool changed;
    } cases[] = {
        {"DETAB tabs", DETAB, "\ta\t b\t  ", " a  b   ", true},
        {"DETAB without tabs", DETAB, "a b  ", "a b  ", false},
        {"DESLASH slash and FS", DESLASH, "a/b\\c\x1c" "d", "a b\\c d", true},
        {"DESLASH leaves backslash", DESLASH, "a\\b", "a\\b", false},
        {"TOLOWERCASE", TOLOWERCASE, ":XCount", ":xcount", true},
        {"TOLOWERCASE already lower", TOLOWERCASE, ":xcount", ":xcount", false},
        {"TOLOWERCASE neighbours of A-Z", TOLOWERCASE, "@[`{az09", "@[`{az09", false},
        {"TOLOWERCASE only ASCII letters", TOLOWERCASE, "\xc3\x80Z", "\xc3\x80z", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // A copy, since the routine rewrites its argument.
        std::string text = c.text;
        EXPECT_EQ(c.routine(text), c.changed);
        EXPECT_EQ(text, c.expected);
    }
}

// ISNUMBER accepts text made only of digits, signs and points, followed by trailing blanks. The
// order is not checked, so "1-2." and a lone "+" pass, and empty or all-blank text passes too. A
// leading blank or tab, an inner blank, an exponent, a comma or a hex prefix fails.
TEST(ParseUtilities, IsNumber) {
    const struct {
        std::string_view text;
        bool number;
    } cases[] = {
        {"12.5", true}, {"-3", true},  {"+", true},    {"", true},      {"    ", true},
        {"1-2.", true}, {"12  ", true}, {"1e5", false}, {" 12", false}, {"12 3", false},
        {"1,5", false}, {"\t1", false}, {"0x1", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.text));
        EXPECT_EQ(ISNUMBER(c.text), c.number);
    }
}

// JDATE gives the day number of a calendar date, and GDATE turns a day number back into year,
// month and day. The cases cover a leap-year February on both sides of its last day. Months and
// days out of range are carried forward rather than refused.
TEST(ParseUtilities, JulianDayKnownDates) {
    const struct {
        int year, month, day, julianDay;
    } cases[] = {
        {2000, 1, 1, 2451545},  {1970, 1, 1, 2440588},  {2024, 2, 29, 2460370},
        {2024, 3, 1, 2460371},  {1600, 1, 1, 2305448},  {2400, 12, 31, 2598007},
        // Not validated: 30 February is 1 March, month 13 is next January.
        {2024, 2, 30, 2460371}, {2023, 13, 1, 2460311},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.year << '-' << c.month << '-' << c.day);
        EXPECT_EQ(JDATE(c.year, c.month, c.day), c.julianDay);
    }
    // GDATE takes day numbers down to 0, which gives a negative year rather than being clamped.
    int year = 0, month = 0, day = 0;
    GDATE(2460370, year, month, day);
    EXPECT_EQ(year, 2024);
    EXPECT_EQ(month, 2);
    EXPECT_EQ(day, 29);
    GDATE(0, year, month, day);
    EXPECT_EQ(year, -4713);
    EXPECT_EQ(month, 11);
    EXPECT_EQ(day, 24);
}

// Gregorian leap rule: every fourth year, except centuries not divisible by 400.
bool isLeap(int y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

// Walks every calendar day from the start of 1600 to the end of 2400, counting the expected day
// number one by one. Each day is checked with JDATE against the count and with GDATE back to the
// date. The failure limit is checked once per year, so a broken conversion ends the walk soon
// after its fifth failure instead of flooding the log.
TEST(ParseUtilities, JulianDayRoundTripEveryDay1600To2400) {
    static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    int expected = JDATE(1600, 1, 1);
    int failures = 0;
    for (int y = 1600; y <= 2400 && failures < 5; ++y) {
        for (int m = 1; m <= 12; ++m) {
            const int days = kDays[m - 1] + (m == 2 && isLeap(y) ? 1 : 0);
            for (int d = 1; d <= days; ++d, ++expected) {
                const int jd = JDATE(y, m, d);
                int gy = 0, gm = 0, gd = 0;
                GDATE(jd, gy, gm, gd);
                if (jd != expected || gy != y || gm != m || gd != d) {
                    ADD_FAILURE() << y << '-' << m << '-' << d << ": JDATE " << jd << " (expected " << expected
                                  << "), GDATE " << gy << '-' << gm << '-' << gd;
                    ++failures;
                }
            }
        }
    }
    // After the last day the counter has moved one past that day's number, 2598007.
    EXPECT_EQ(expected, 2598007 + 1);
}

// Absurd dates give the low 32 bits of the exact 64-bit result, without
// overflow (the suite may run under the undefined-behaviour sanitizer).
TEST(ParseUtilities, JulianDayAbsurdInputsWrapToLow32Bits) {
    // Extreme years push the exact day number far beyond 32 bits. The expected values are its low
    // 32 bits read as signed.
    EXPECT_EQ(JDATE(INT_MAX, 1, 1), -1624998168);
    EXPECT_EQ(JDATE(INT_MIN, 12, 31), 1628440287);
    EXPECT_EQ(JDATE(INT_MAX, INT_MAX, INT_MAX), 1460667336);
    EXPECT_EQ(JDATE(INT_MIN, INT_MIN, INT_MIN), -1457225676);

    // GDATE of the extreme day numbers must not overflow either; INT_MIN comes back with a
    // negative month and day.
    const struct {
        int julianDay, year, month, day;
    } cases[] = {
        {INT_MAX, 5874898, 6, 3},
        {INT_MIN, -5884322, -6, -16},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.julianDay);
        int year = 0, month = 0, day = 0;
        GDATE(c.julianDay, year, month, day);
        EXPECT_EQ(year, c.year);
        EXPECT_EQ(month, c.month);
        EXPECT_EQ(day, c.day);
    }
}

}  // namespace
}  // namespace kestravo
