/*
 * Checks list-directed reading of integers, reals, fixed texts, arrays and strided grid rows, both
 * from an in-memory text and from numbered units opened on files in a temporary work directory.
 * The cases cover blank, tab, comma, carriage-return and slash separators, nulls, r*c repeats,
 * quoted texts, and how a unit read spans records and drops the rest of its last one. Status
 * variants return the error number and can report how many elements they completed. The plain
 * variants throw IoError. A parameterised suite feeds the same record to a text read and to a unit
 * read and expects the same outcome from each.
 */
#include "platform/free_input.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <functional>
#include <ostream>
#include <random>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "case_names.h"
#include "platform/free_output.h"
#include "platform/io_error.h"
#include "platform/units.h"
#include "test_support.h"

namespace kestravo {
namespace {

using test::PrintTo;

struct IntCase {
    const char* text;
    int a, b, c;  // values after the read; -1 means unchanged
    int status;
};

TEST(FreeInput, IntegersFromAText) {
    // Two commas leave a null, so the value is kept; "3*7" fills all three; "2* 9" gives two
    // nulls, then 9. A leading comma nulls a, and the text then ends before c, giving the
    // end-of-file status. A failed conversion keeps every later value; a repeat count of zero is a
    // syntax error.
    const IntCase cases[] = {
        {"1 2 3", 1, 2, 3, 0},
        {"1,2,3", 1, 2, 3, 0},
        {"  1 ,  2 ,3  extra", 1, 2, 3, 0},
        {"1\t2\t3", 1, 2, 3, 0},
        {"1,,3", 1, -1, 3, 0},
        {",2", -1, 2, -1, IOERR_END_OF_FILE_STATUS},
        {"1, ,3", 1, -1, 3, 0},
        {"1 2/ 3", 1, 2, -1, 0},
        {"/", -1, -1, -1, 0},
        {"3*7", 7, 7, 7, 0},
        {"2*7 8", 7, 7, 8, 0},
        {"3*", -1, -1, -1, 0},
        {"2* 9", -1, -1, 9, 0},
        {"+4 -5 006", 4, -5, 6, 0},
        {"1 2", 1, 2, -1, IOERR_END_OF_FILE_STATUS},
        {"", -1, -1, -1, IOERR_END_OF_FILE_STATUS},
        {"1 x 3", 1, -1, -1, IOERR_CONVERSION},
        {"1 2.5 3", 1, -1, -1, IOERR_CONVERSION},
        {"1 2e3 3", 1, -1, -1, IOERR_CONVERSION},
        {"1 99999999999 3", 1, -1, -1, IOERR_CONVERSION},
        {"1 '2' 3", 1, -1, -1, IOERR_CONVERSION},
        {"0*5", -1, -1, -1, IOERR_LIST_SYNTAX},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        int a = -1, b = -1, d = -1;
        EXPECT_EQ(readFreeStatus(c.text, {a, b, d}), c.status);
        EXPECT_EQ(a, c.a);
        EXPECT_EQ(b, c.b);
        EXPECT_EQ(d, c.c);
    }
}

// D and d act as E; "1.0+2" has a signed exponent with no letter and reads as 100. An underflow
// reads as zero, but "1e99" is a conversion error.
TEST(FreeInput, RealsAreRoundedStraightToFloat) {
    struct Case {
        const char* text;
        float value;
    };
    const Case cases[] = {
        {"273.1500", 273.15f},  {"-80.5", -80.5f},     {"16210.", 16210.0f}, {".0000000E+00", 0.0f},
        {"1.5d2", 150.0f},      {"1.5D-1", 0.15f},     {"+2.5E1", 25.0f},    {"1.0+2", 100.0f},
        {"7", 7.0f},            {"0.1", 0.1f},         {"1e-50", 0.0f},      {"3.4028235e38", 3.4028235e38f},
        // Nearest float to a decimal that a double round trip would mis-round.
        {"1.00000005960464477550", 1.0000001f},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        float v = -1.0f;
        EXPECT_EQ(readFreeStatus(c.text, {v}), 0);
        EXPECT_EQ(v, c.value);
    }
    // A rejected text leaves the float at -1.
    for (const char* bad : {"abc", "1.2.3", "1e", "--1", "1e99", ".", "*"}) {
        SCOPED_TRACE(bad);
        float v = -1.0f;
        EXPECT_EQ(readFreeStatus(bad, {v}), IOERR_CONVERSION);
        EXPECT_EQ(v, -1.0f);
    }
    double d = 0;
    // A double is rounded to double precision and takes 0.1 exactly as the literal does.
    EXPECT_EQ(readFreeStatus("0.1", {d}), 0);
    EXPECT_EQ(d, 0.1);
}

// An unquoted word ends at a blank, comma or slash, so "d:/basin" gives "d:". Inside quotes, a
// doubled apostrophe is one apostrophe. A leading comma or slash leaves the old text, and results
// are padded or cut to 8.
TEST(FreeInput, TextItems) {
    struct Case {
        const char* text;
        const char* value;  // 8 characters after the read
    };
    const Case cases[] = {
        {"abc def", "abc     "},
        {"d:/basin/map.txt", "d:      "},
        {"2024,04", "2024    "},
        {"'a b' c", "a b     "},
        {"\"x, y/z\"", "x, y/z  "},
        {"'it''s'", "it's    "},
        {"'Grand", "Grand   "},  // no closing apostrophe: to the end of the text
        {"abcdefghijk", "abcdefgh"},
        {",abc", "old     "},
        {"/abc", "old     "},
        {"2*xy", "xy      "},
        {"\tTab", "Tab     "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        FixedText<8> t("old");
        EXPECT_EQ(readFreeStatus(c.text, {t}), 0);
        EXPECT_EQ(t.view(), c.value);
    }
    FixedText<8> t("old");
    // An all-blank text gives the end-of-file status and leaves the target as it was.
    EXPECT_EQ(readFreeStatus("   ", {t}), IOERR_END_OF_FILE_STATUS);
    EXPECT_EQ(t.view(), "old     ");
}

// Without a status, errors throw; end of input then carries IOERR_END_OF_FILE rather than the
// status constant.
TEST(FreeInput, ReadFromTextWithoutStatusEndsTheRun) {
    int a = 0;
    try {
        readFree("x", {a});
        FAIL();
    } catch (const IoError& e) {
        EXPECT_EQ(e.number(), IOERR_CONVERSION);
        EXPECT_STREQ(e.what(), "I/O error 64: input conversion error, internal file");
    }
    try {
        readFree("  ", {a});
        FAIL();
    } catch (const IoError& e) {
        EXPECT_EQ(e.number(), IOERR_END_OF_FILE);
    }
}

TEST(FreeInput, UnitReadsGoOverRecordsAndSkipTheRestOfTheLast) {
    test::WorkDir wd;
    test::writeFile("rows.txt",
                    "1 2\n"
                    "3\n"
                    "4 5 6 7\n"
                    "\n"
                    "  8,\n"
                    ",9 10\n"
                    "11 / 12 13\n"
                    "14\n"
                    "15 2*16\n");
    openUnit(30, "rows.txt", OpenStatus::Old);
    std::vector<float> row(3, -1.0f);
    // Every read fills the same three-element row, so a null or a slash leaves the value from an
    // earlier read, as the 5 and 9 show.
    auto read = [&] { return readFreeUnitStatus(30, {std::span<float>(row)}); };

    ASSERT_EQ(read(), 0);  // a row wrapped over two lines
    EXPECT_EQ(row, (std::vector<float>{1, 2, 3}));
    ASSERT_EQ(read(), 0);  // the surplus value 7 is dropped
    EXPECT_EQ(row, (std::vector<float>{4, 5, 6}));
    ASSERT_EQ(read(), 0);  // blank line passed over; a comma at a line start after "8," is a null
    EXPECT_EQ(row, (std::vector<float>{8, 5, 9}));
    ASSERT_EQ(read(), 0);  // slash: the rest keep their values
    EXPECT_EQ(row, (std::vector<float>{11, 5, 9}));
    ASSERT_EQ(read(), 0);  // the next read starts on the next line; 2*16 gives one 16, the rest of the line is skipped
    EXPECT_EQ(row, (std::vector<float>{14, 15, 16}));
    EXPECT_EQ(read(), IOERR_END_OF_FILE_STATUS);
}

TEST(FreeInput, ACommaAfterBlankLinesAtTheStartOfAUnitReadIsTheSeparator) {
    struct Case {
        const char* content;
        int a, b, c;  // -1: unchanged
    };
    // After only blank lines, the comma is taken as the separator, so 6 lands in a; a second comma
    // then gives a null.
    const Case cases[] = {
        {" \n,6 7 8\n", 6, 7, 8},
        {" \n\t\n,6 7 8\n", 6, 7, 8},
        {" \n,,6 7\n", -1, 6, 7},
        {",6 7 8\n", -1, 6, 7},     // in the first line read it is a null
        {"1,\n\n,2 3\n", 1, -1, 2},  // after a comma a line end separates nothing
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.content);
        test::WorkDir wd;
        test::writeFile("in.txt", c.content);
        openUnit(33, "in.txt", OpenStatus::Old);
        int v[3] = {-1, -1, -1};
        EXPECT_EQ(readFreeUnitStatus(33, {std::span<int>(v)}), 0);
        EXPECT_EQ(v[0], c.a);
        EXPECT_EQ(v[1], c.b);
        EXPECT_EQ(v[2], c.c);
    }
}

// A null counts as completed, so "1,,x" completes 2. A slash stops the count, and "3*" completes
// only the two elements that remain.
TEST(FreeInput, UnitReadTellsHowManyElementsItCompleted) {
    struct Case {
        const char* content;
        int status;
        std::size_t completed;
    };
    const Case cases[] = {
        {"1 2 3 4 9\n", 0, 4},
        {"1 2 *** 4\n", IOERR_CONVERSION, 2},
        {":EndFrame\n", IOERR_CONVERSION, 0},
        {"1 2\n3\n", IOERR_END_OF_FILE_STATUS, 3},
        {"", IOERR_END_OF_FILE_STATUS, 0},
        {"\n\n", IOERR_END_OF_FILE_STATUS, 0},
        {"1 2 / 3\n", 0, 2},
        {"1,,x 4\n", IOERR_CONVERSION, 2},
        {"2*5 3*\n", 0, 4},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.content);
        test::WorkDir wd;
        test::writeFile("row.txt", c.content);
        openUnit(34, "row.txt", OpenStatus::Old);
        std::vector<float> row(4, 0.0f);
        // Starting at 99 shows that completed is written even when the read completes nothing.
        std::size_t completed = 99;
        EXPECT_EQ(readFreeUnitStatus(34, {std::span<float>(row)}, completed), c.status);
        EXPECT_EQ(completed, c.completed);
    }
    test::WorkDir wd;
    test::writeFile("node.txt", "-75.5 x 7\n");
    openUnit(35, "node.txt", OpenStatus::Old);
    float lon = 0, lat = 0;
    int node = 0;
    std::size_t completed = 99;
    // With separate items, completed counts items: lon is read and lat fails, so the count is 1.
    EXPECT_EQ(readFreeUnitStatus(35, {lon, lat, node}, completed), IOERR_CONVERSION);
    EXPECT_EQ(completed, 1u);
}

TEST(FreeInput, StridedItemReadsOneRowOfAGridWhoseFirstIndexRunsFastest) {
    test::WorkDir wd;
    test::writeFile("grid.txt", "1 2 3 9\n4,,6\n7 /\n8 x 0\n");
    openUnit(36, "grid.txt", OpenStatus::Old);
    // Four rows of three columns, (row, column) at (column - 1) * 4 + row - 1.
    std::vector<float> grid(12, -1.0f);
    // strided(base, 3, 4) places the k-th value at base + 4k, so row r covers cells r - 1, r + 3
    // and r + 7.
    auto row = [&](int r) { return FreeItem::strided(grid.data() + (r - 1), 3, 4); };
    std::size_t completed = 0;
    ASSERT_EQ(readFreeUnitStatus(36, {row(1)}, completed), 0);
    EXPECT_EQ(completed, 3u);
    ASSERT_EQ(readFreeUnitStatus(36, {row(2)}), 0);  // a null keeps its cell
    ASSERT_EQ(readFreeUnitStatus(36, {row(3)}, completed), 0);  // a slash keeps the rest
    EXPECT_EQ(completed, 1u);
    EXPECT_EQ(readFreeUnitStatus(36, {row(4)}, completed), IOERR_CONVERSION);
    EXPECT_EQ(completed, 1u);
    // Row 1 fills cells 0, 4 and 8, and its 9 is dropped. Row 2 fills cells 1 and 9 around a null.
    // Rows 3 and 4 each fill one cell, 2 and 3.
    EXPECT_EQ(grid, (std::vector<float>{1, 4, 7, 8, 2, -1, -1, -1, 3, 6, -1, -1}));
}

TEST(FreeInput, UnitReadStopsAtABadValueAndTheNextReadStartsOnANewLine) {
    test::WorkDir wd;
    test::writeFile("bad.txt", "1 *** 3\n4 5 6\n");
    openUnit(31, "bad.txt", OpenStatus::Old);
    std::vector<float> row(3, 0.0f);
    EXPECT_EQ(readFreeUnitStatus(31, {std::span<float>(row)}), IOERR_CONVERSION);
    // The read stops at "***" with only 1 assigned; the rest of that line is dropped, so the next
    // read gets 4 5 6.
    EXPECT_EQ(row, (std::vector<float>{1, 0, 0}));
    EXPECT_EQ(readFreeUnitStatus(31, {std::span<float>(row)}), 0);
    EXPECT_EQ(row, (std::vector<float>{4, 5, 6}));
    try {
        readFreeUnit(31, {std::span<float>(row)});
        FAIL();
    } catch (const IoError& e) {
        // The message names the unit and the file.
        EXPECT_STREQ(e.what(), "I/O error 24: end-of-file during read, unit 31, file bad.txt");
    }
}

TEST(FreeInput, MixedItemsAndQuotedTextOverARecordEnd) {
    test::WorkDir wd;
    test::writeFile("mix.txt", "-75.5, 45.25 7\n'two\nlines' 3\n");
    openUnit(32, "mix.txt", OpenStatus::Old);
    float lon = 0, lat = 0;
    int node = 0;
    readFreeUnit(32, {lon, lat, node});
    EXPECT_EQ(lon, -75.5f);
    EXPECT_EQ(lat, 45.25f);
    EXPECT_EQ(node, 7);
    FixedText<12> t;
    int n = 0;
    readFreeUnit(32, {t, n});
    // A quoted text that crosses a record end is joined without the line break.
    EXPECT_EQ(t.view(), "twolines    ");
    EXPECT_EQ(n, 3);
}

// Three reals read from a text and from a unit: the values, the status and
// the elements completed. The values are those gfortran reads.
struct ListCase {
    const char* name;
    const char* record;
    float a, b, c;  // -1 means unchanged
    int status;
    std::size_t completed;
};

// Prints the case name, so a failure shows which case it was.
void PrintTo(const ListCase& c, std::ostream* os) { *os << c.name; }

class FreeInputRecord : public testing::TestWithParam<ListCase> {};

TEST_P(FreeInputRecord, ReadsTheSameFromATextAndFromAUnit) {
    const ListCase& c = GetParam();
    test::WorkDir wd;
    test::writeFile("record.txt", std::string(c.record) + "\n");
    openUnit(33, "record.txt", OpenStatus::Old);
    // Only the unit variant is given a completed count, so only that one is checked.
    for (const bool fromUnit : {false, true}) {
        SCOPED_TRACE(fromUnit ? "unit" : "text");
        float a = -1, b = -1, d = -1;
        std::size_t completed = 0;
        const int status = fromUnit ? readFreeUnitStatus(33, {a, b, d}, completed) : readFreeStatus(c.record, {a, b, d});
        EXPECT_EQ(status, c.status);
        if (fromUnit) {
            EXPECT_EQ(completed, c.completed);
        }
        EXPECT_EQ(a, c.a);
        EXPECT_EQ(b, c.b);
        EXPECT_EQ(d, c.c);
    }
}

const ListCase kListCases[] = {
    // A carriage return within a record separates as a blank does.
    {"CarriageReturnBetweenValues", "1.5\r2.5 3", 1.5f, 2.5f, 3, 0, 3},
    {"CarriageReturnsAndTabs", "1\r 2\r\t3", 1, 2, 3, 0, 3},
    {"TwoCarriageReturns", "1\r\r2 3", 1, 2, 3, 0, 3},
    {"CarriageReturnFirst", "\r1 2 3", 1, 2, 3, 0, 3},
    {"CarriageReturnBeforeAComma", "1\r,2,3", 1, 2, 3, 0, 3},
    {"CarriageReturnBetweenCommasIsANull", "1,\r,3", 1, -1, 3, 0, 3},
    {"CarriageReturnBeforeASlash", "1\r/2 3", 1, -1, -1, 0, 1},
    // A quote that opens the value of a number fails the read there.
    {"QuoteOpensTheSecondValue", "1.5 '2.5' 3", 1.5f, -1, -1, IOERR_CONVERSION, 1},
    {"QuoteOpensTheRead", "\"1\" 2 3", -1, -1, -1, IOERR_CONVERSION, 0},
    {"QuoteNotClosed", "1.5 \"2.5", 1.5f, -1, -1, IOERR_CONVERSION, 1},
    {"RepeatedQuotedText", "2*'x' 3", -1, -1, -1, IOERR_CONVERSION, 0},
    {"RepeatedQuotedTextAfterTwoValues", "1 2 3*'x'", 1, 2, -1, IOERR_CONVERSION, 2},
    {"QuoteInsideAWord", "1.5 2'a' 3", 1.5f, -1, -1, IOERR_CONVERSION, 1},
};

// Each instance is named after its case.
INSTANTIATE_TEST_SUITE_P(FreeInput, FreeInputRecord, testing::ValuesIn(kListCases),
                         [](const testing::TestParamInfo<ListCase>& info) { return std::string(info.param.name); });

TEST(FreeInput, QuotesAndCarriageReturnsMetByIntegersAndTexts) {
    int n = -1, m = -1;
    EXPECT_EQ(readFreeStatus("7\r8", {n, m}), 0);
    EXPECT_EQ(n, 7);
    EXPECT_EQ(m, 8);
    // The quote fails the second value, so m keeps the 8 from the previous read.
    EXPECT_EQ(readFreeStatus("9 '8'", {n, m}), IOERR_CONVERSION);
    EXPECT_EQ(n, 9);
    EXPECT_EQ(m, 8);
    struct Case {
        const char* text;
        std::string value;  // 8 characters after the read
    };
    // A word ends at a carriage return; a quoted text keeps it.
    const Case cases[] = {{"e\rf", "e       "}, {"'a\rb' c", "a\rb     "}, {"2*\"\r\"", "\r       "}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        FixedText<8> t("old");
        // Texts accept a repeated quoted value, while reals reject one.
        EXPECT_EQ(readFreeStatus(c.text, {t}), 0);
        EXPECT_EQ(t.view(), c.value);
    }
}

TEST(FreeInput, AUnitReadThatMeetsAQuoteForANumberTakesNoFurtherRecord) {
    test::WorkDir wd;
    // Had the quote been read as a text, it would have gone on to the
    // quote of the last line but one, through every record between.
    std::string file = "1.5 2.5\n'3.5 4.5\n";
    for (int k = 0; k < 5000; ++k) file += "6 7 8\n";
    file += "'\nlast\n";
    test::writeFile("quote.txt", file);
    openUnit(34, "quote.txt", OpenStatus::Old);
    float v[3] = {-1, -1, -1};
    std::size_t completed = 0;
    EXPECT_EQ(readFreeUnitStatus(34, {std::span<float>(v)}, completed), IOERR_CONVERSION);
    // The quote fails the third value, so two are completed and v[2] keeps -1.
    EXPECT_EQ(completed, 2u);
    EXPECT_EQ(v[2], -1.0f);
    std::string next;
    // The failed read used up only the line holding the quote, so the next whole record is "6 7
    // 8".
    ASSERT_EQ(readRecordStatus(34, next), 0);
    EXPECT_EQ(next, "6 7 8");
}

TEST(FreeInput, ACarriageReturnBeforeTheLineEndIsDroppedAndOneMoreSeparates) {
    test::WorkDir wd;
    // In "\r\r\n" the carriage return next to the newline is dropped, and the one before it
    // separates 2.5 from the line end. Inside quotes, the kept carriage return gives "a\rb".
    test::writeFile("cr.txt", "1.5 2.5\r\r\n3\n'a\r\r\nb'\n");
    openUnit(35, "cr.txt", OpenStatus::Old);
    float a = -1, b = -1, c = -1;
    readFreeUnit(35, {a, b, c});
    EXPECT_EQ(a, 1.5f);
    EXPECT_EQ(b, 2.5f);
    EXPECT_EQ(c, 3.0f);
    FixedText<8> t;
    readFreeUnit(35, {t});
    EXPECT_EQ(t.view(), "a\rb     ");
}

}  // namespace
}  // namespace kestravo
