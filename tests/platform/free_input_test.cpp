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
    for (const char* bad : {"abc", "1.2.3", "1e", "--1", "1e99", ".", "*"}) {
        SCOPED_TRACE(bad);
        float v = -1.0f;
        EXPECT_EQ(readFreeStatus(bad, {v}), IOERR_CONVERSION);
        EXPECT_EQ(v, -1.0f);
    }
    double d = 0;
    EXPECT_EQ(readFreeStatus("0.1", {d}), 0);
    EXPECT_EQ(d, 0.1);
}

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
    EXPECT_EQ(readFreeStatus("   ", {t}), IOERR_END_OF_FILE_STATUS);
    EXPECT_EQ(t.view(), "old     ");
}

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
    EXPECT_EQ(readFreeUnitStatus(35, {lon, lat, node}, completed), IOERR_CONVERSION);
    EXPECT_EQ(completed, 1u);
}

TEST(FreeInput, StridedItemReadsOneRowOfAGridWhoseFirstIndexRunsFastest) {
    test::WorkDir wd;
    test::writeFile("grid.txt", "1 2 3 9\n4,,6\n7 /\n8 x 0\n");
    openUnit(36, "grid.txt", OpenStatus::Old);
    // Four rows of three columns, (row, column) at (column - 1) * 4 + row - 1.
    std::vector<float> grid(12, -1.0f);
    auto row = [&](int r) { return FreeItem::strided(grid.data() + (r - 1), 3, 4); };
    std::size_t completed = 0;
    ASSERT_EQ(readFreeUnitStatus(36, {row(1)}, completed), 0);
    EXPECT_EQ(completed, 3u);
    ASSERT_EQ(readFreeUnitStatus(36, {row(2)}), 0);  // a null keeps its cell
    ASSERT_EQ(readFreeUnitStatus(36, {row(3)}, completed), 0);  // a slash keeps the rest
    EXPECT_EQ(completed, 1u);
    EXPECT_EQ(readFreeUnitStatus(36, {row(4)}, completed), IOERR_CONVERSION);
    EXPECT_EQ(completed, 1u);
    EXPECT_EQ(grid, (std::vector<float>{1, 4, 7, 8, 2, -1, -1, -1, 3, 6, -1, -1}));
}

TEST(FreeInput, UnitReadStopsAtABadValueAndTheNextReadStartsOnANewLine) {
    test::WorkDir wd;
    test::writeFile("bad.txt", "1 *** 3\n4 5 6\n");
    openUnit(31, "bad.txt", OpenStatus::Old);
    std::vector<float> row(3, 0.0f);
    EXPECT_EQ(readFreeUnitStatus(31, {std::span<float>(row)}), IOERR_CONVERSION);
    EXPECT_EQ(row, (std::vector<float>{1, 0, 0}));
    EXPECT_EQ(readFreeUnitStatus(31, {std::span<float>(row)}), 0);
    EXPECT_EQ(row, (std::vector<float>{4, 5, 6}));
    try {
        readFreeUnit(31, {std::span<float>(row)});
        FAIL();
    } catch (const IoError& e) {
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

void PrintTo(const ListCase& c, std::ostream* os) { *os << c.name; }

class FreeInputRecord : public testing::TestWithParam<ListCase> {};

TEST_P(FreeInputRecord, ReadsTheSameFromATextAndFromAUnit) {
    const ListCase& c = GetParam();
    test::WorkDir wd;
    test::writeFile("record.txt", std::string(c.record) + "\n");
    openUnit(33, "record.txt", OpenStatus::Old);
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

INSTANTIATE_TEST_SUITE_P(FreeInput, FreeInputRecord, testing::ValuesIn(kListCases),
                         [](const testing::TestParamInfo<ListCase>& info) { return std::string(info.param.name); });

TEST(FreeInput, QuotesAndCarriageReturnsMetByIntegersAndTexts) {
    int n = -1, m = -1;
    EXPECT_EQ(readFreeStatus("7\r8", {n, m}), 0);
    EXPECT_EQ(n, 7);
    EXPECT_EQ(m, 8);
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
    EXPECT_EQ(completed, 2u);
    EXPECT_EQ(v[2], -1.0f);
    std::string next;
    ASSERT_EQ(readRecordStatus(34, next), 0);
    EXPECT_EQ(next, "6 7 8");
}

TEST(FreeInput, ACarriageReturnBeforeTheLineEndIsDroppedAndOneMoreSeparates) {
    test::WorkDir wd;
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

// The bulk reads against the general read: a file of many records, a few of
// them of a kind the bulk reads leave to the general one, read both ways.
// The values, the status, where a failure stood and the record after the
// reads must all be the same.
constexpr int kRows = 400;
constexpr int kCols = 300;

// `cols` values written with `format`, between lo and hi.
std::string rowOf(std::mt19937& g, int cols, const char* format, double lo, double hi) {
    std::uniform_real_distribution<double> v(lo, hi);
    std::string row;
    for (int c = 0; c < cols; ++c) {
        char word[32];
        std::snprintf(word, sizeof word, format, v(g));
        row += word;
    }
    return row;
}

std::string plainRow(std::mt19937& g, int cols) { return rowOf(g, cols, " %.4f", -400.0, 400.0); }

// Fields of 9 characters with 4 decimals, as a fixed layout writes them.
std::string fixedRow(std::mt19937& g, int cols) { return rowOf(g, cols, "%9.4f", -99.0, 320.0); }

struct BulkCase {
    const char* name;
    // Row r of the file (which may hold several lines, or none).
    std::function<std::string(int r, std::mt19937& g)> row;
    const char* lineEnd;
};

std::string fileOf(const BulkCase& c, int rows) {
    std::mt19937 g(7);
    std::string text;
    for (int r = 0; r < rows; ++r) text += c.row(r, g) + c.lineEnd;
    return text + "after" + c.lineEnd;
}

// Rows are odd at 0, 1, 137, 200 (after a block of 64 KB) and 399, the last.
bool oddRow(int r) { return r == 0 || r == 1 || r == 137 || r == 200 || r == kRows - 1; }

const BulkCase kRowCases[] = {
    {"Plain", [](int, std::mt19937& g) { return plainRow(g, kCols); }, "\n"},
    {"CarriageReturnsAndTabs",
     [](int r, std::mt19937& g) {
         std::string row = plainRow(g, kCols);
         if (r % 3 == 0) row[0] = '\t';
         return row;
     },
     "\r\n"},
    {"MoreValuesThanColumns", [](int, std::mt19937& g) { return plainRow(g, kCols + 5); }, "\n"},
    {"WrappedRows",
     [](int r, std::mt19937& g) { return oddRow(r) ? plainRow(g, 100) + "\n" + plainRow(g, kCols - 100) : plainRow(g, kCols); },
     "\n"},
    {"SlashesNullsAndRepeats",
     [](int r, std::mt19937& g) {
         if (r == 0) return plainRow(g, 10) + " /" + plainRow(g, 5);
         if (r == 137) return plainRow(g, 50) + " ,," + plainRow(g, kCols - 52);
         if (r == 200) return " 3*1.5 2*" + plainRow(g, kCols - 5);
         return plainRow(g, kCols);
     },
     "\n"},
    {"CommasAndOtherExponents",
     [](int r, std::mt19937& g) {
         std::string row = plainRow(g, kCols);
         if (oddRow(r)) row = " 1.5D+02, 2.5E-1,3.0e2 +4" + plainRow(g, kCols - 4);
         return row;
     },
     "\n"},
    {"BlankAndCommentLikeLines",
     [](int r, std::mt19937& g) { return (oddRow(r) ? std::string("\n") : std::string()) + plainRow(g, kCols); }, "\n"},
    {"BadWordInARow",
     [](int r, std::mt19937& g) { return r == 200 ? plainRow(g, 17) + " ***" + plainRow(g, kCols - 18) : plainRow(g, kCols); },
     "\n"},
    {"FixedWidthFields", [](int, std::mt19937& g) { return fixedRow(g, kCols); }, "\r\n"},
    {"FixedWidthFieldsOfOtherForms",
     [](int r, std::mt19937& g) {
         // One field of the row in another form, in the field's own width.
         const char* odd[] = {"  1.5E+02", "   -15.00", "\t123.4567", "  12.3\r45", " 1.5d+02 ", "   3*1.50",
                              "    ,,   ", "  1234567", "  -.5000 ", "  1.5/   "};
         std::string row = fixedRow(g, kCols);
         if (oddRow(r) || r % 50 == 7) row.replace(9 * static_cast<std::size_t>(r % kCols), 9, odd[r % 10]);
         return row;
     },
     "\n"},
    {"FileEndsWithinARow",
     [](int r, std::mt19937& g) { return r < 250 ? plainRow(g, kCols) : std::string(); }, ""},
    {"CarriageReturnsWithinRows",
     [](int r, std::mt19937& g) {
         std::string row = plainRow(g, kCols);
         if (oddRow(r)) {
             row[row.find(' ', 40)] = '\r';
             row[0] = '\r';
             row += "\r";
         }
         return row;
     },
     "\r\n"},
    {"QuoteOpensAValueInARow",
     [](int r, std::mt19937& g) { return r == 200 ? plainRow(g, 40) + " '1.5" + plainRow(g, kCols - 41) : plainRow(g, kCols); },
     "\n"},
    {"CommaSeparatedRows",
     [](int r, std::mt19937& g) {
         // Now and then a null, a slash or a row over two lines.
         const char* odd[] = {",,", ", ,", " /", ",\n"};
         std::string row = rowOf(g, kCols, r % 2 == 0 ? "%.4f," : " %.4f ,", -400.0, 400.0);
         if (oddRow(r) || r % 50 == 7) row.insert(row.find(',', static_cast<std::size_t>(r) % 100), odd[r % 4]);
         return row;
     },
     "\n"},
    // Rows the bulk reads refuse, in every call, in runs of growing length
    // between plain ones, and close to the file's end.
    {"EveryRowRefused", [](int, std::mt19937& g) { return rowOf(g, kCols, " +%.4f", -400.0, 400.0); }, "\n"},
    {"RunsOfRefusedRows",
     [](int r, std::mt19937& g) { return r % 40 < r / 40 * 4 ? rowOf(g, kCols, " %.4fD0", -9.0, 9.0) : plainRow(g, kCols); },
     "\n"},
    {"RefusedRowsNearTheEnd",
     [](int r, std::mt19937& g) { return r >= kRows - 12 && r % 3 != 0 ? " +1.5" + plainRow(g, kCols - 1) : plainRow(g, kCols); },
     "\r\n"},
};

struct RowsOutcome {
    std::vector<float> grid;
    int status = 0;
    int failedRow = -1;
    std::size_t completed = 0;
    std::string next;
};

// Rows of a grid whose first index runs fastest, stored at (column) * kRows + row.
RowsOutcome readRows(bool bulk) {
    RowsOutcome out;
    out.grid.resize(static_cast<std::size_t>(kRows) * kCols);
    for (std::size_t k = 0; k < out.grid.size(); ++k) out.grid[k] = -1.0f - static_cast<float>(k);
    openUnit(40, "rows.txt", OpenStatus::Old);
    for (int r = 0; r < kRows; ++r) {
        if (bulk) {
            const std::size_t got = readPlainRows(40, static_cast<std::size_t>(kRows - r), kCols, out.grid.data() + r, 1, kRows);
            r += static_cast<int>(got);
            if (r == kRows) break;
        }
        out.status = readFreeUnitStatus(40, {FreeItem::strided(out.grid.data() + r, kCols, kRows)}, out.completed);
        if (out.status != 0) {
            out.failedRow = r;
            break;
        }
    }
    readRecordStatus(40, out.next);
    closeUnit(40);
    return out;
}

// The same floats bit for bit; the first that differs is named.
void expectSameBits(const std::vector<float>& got, const std::vector<float>& expected) {
    ASSERT_EQ(got.size(), expected.size());
    for (std::size_t k = 0; k < got.size(); ++k)
        ASSERT_EQ(std::bit_cast<std::uint32_t>(got[k]), std::bit_cast<std::uint32_t>(expected[k])) << k;
}

class BulkRows : public testing::TestWithParam<BulkCase> {};

TEST_P(BulkRows, ReadAsTheGeneralReadReadsThem) {
    test::WorkDir wd;
    test::writeFile("rows.txt", fileOf(GetParam(), kRows));
    const RowsOutcome general = readRows(false);
    const RowsOutcome bulk = readRows(true);
    EXPECT_EQ(bulk.status, general.status);
    EXPECT_EQ(bulk.failedRow, general.failedRow);
    if (general.status != 0) {
        EXPECT_EQ(bulk.completed, general.completed);
    }
    EXPECT_EQ(bulk.next, general.next);
    expectSameBits(bulk.grid, general.grid);
}

INSTANTIATE_TEST_SUITE_P(FreeInput, BulkRows, testing::ValuesIn(kRowCases),
                         [](const testing::TestParamInfo<BulkCase>& info) { return std::string(info.param.name); });

// Frames of rows between frame lines, each frame read by one bulk read of
// its rows as the r2c reader reads them: the parts of a block share the
// bytes that the frame's rows fill, judged by its first row, so rows longer
// or shorter than the first must still all be read, and read once.
constexpr int kFrames = 4;
constexpr int kFrameRows = 250;

struct FramedCase {
    const char* name;
    const char* firstRowFormat;  // of each frame's first row; the others " %.4f" between -400 and 400
};

const FramedCase kFramedCases[] = {
    {"FirstRowLikeTheOthers", " %.4f"},
    {"FirstRowShorter", " %.1f"},
    {"FirstRowLonger", " %14.6f"},
};

struct FramedOutcome {
    std::vector<float> grid;
    std::vector<std::string> frameLines;
};

// Every frame's rows into a grid whose first index runs fastest.
FramedOutcome readFrames(bool bulk) {
    FramedOutcome out;
    const std::size_t rows = static_cast<std::size_t>(kFrames) * kFrameRows;
    out.grid.assign(rows * kCols, -1.0f);
    openUnit(40, "frames.r2c", OpenStatus::Old);
    for (int f = 0; f < kFrames; ++f) {
        std::string line;
        EXPECT_EQ(readRecordStatus(40, line), 0);
        out.frameLines.push_back(line);
        float* const first = out.grid.data() + static_cast<std::size_t>(f) * kFrameRows;
        std::size_t r = bulk ? readPlainRows(40, kFrameRows, kCols, first, 1, rows) : 0;
        for (; r < static_cast<std::size_t>(kFrameRows); ++r)
            EXPECT_EQ(readFreeUnitStatus(40, {FreeItem::strided(first + r, kCols, rows)}), 0) << "frame " << f << ", row " << r;
        EXPECT_EQ(readRecordStatus(40, line), 0);
        out.frameLines.push_back(line);
    }
    closeUnit(40);
    return out;
}

class BulkFrames : public testing::TestWithParam<FramedCase> {};

TEST_P(BulkFrames, EachFrameReadByOneBulkReadAsTheGeneralReadReadsIt) {
    test::WorkDir wd;
    std::mt19937 g(11);
    std::string text;
    for (int f = 1; f <= kFrames; ++f) {
        text += ":Frame " + std::to_string(f) + "\n";
        text += rowOf(g, kCols, GetParam().firstRowFormat, 0.0, 1.0) + "\n";
        for (int r = 1; r < kFrameRows; ++r) text += plainRow(g, kCols) + "\n";
        text += ":EndFrame\n";
    }
    test::writeFile("frames.r2c", text);
    const FramedOutcome general = readFrames(false);
    const FramedOutcome bulk = readFrames(true);
    EXPECT_EQ(bulk.frameLines, general.frameLines);
    expectSameBits(bulk.grid, general.grid);
}

INSTANTIATE_TEST_SUITE_P(FreeInput, BulkFrames, testing::ValuesIn(kFramedCases),
                         [](const testing::TestParamInfo<FramedCase>& info) { return std::string(info.param.name); });

constexpr int kRecords = 30000;

std::string nodeRecord(std::mt19937& g) {
    std::uniform_real_distribution<float> v(-180.0f, 180.0f);
    char line[96];
    std::snprintf(line, sizeof line, "  %14.9g  %14.9g  %10d", v(g), v(g), static_cast<int>(g() % 3000000));
    return line;
}

bool oddRecord(int k) { return k == 0 || k == 1 || k == 1500 || k == 17777 || k == kRecords - 1; }

// Records of a regular grid of kGridCols columns as the free-format writer
// writes them: the longitude text of a column repeats in every row, the
// latitude text along a row.
constexpr int kGridCols = 37;

float gridLongitude(int k) { return -120.0f + static_cast<float>(k % kGridCols) * 0.01f; }
float gridLatitude(int k) { return 70.0f - static_cast<float>(k / kGridCols) * 0.01f; }

std::string gridRecord(float lon, float lat, int number) { return FreeRecord().real(lon).real(lat).integer(number).str(); }
std::string gridRecord(int k) { return gridRecord(gridLongitude(k), gridLatitude(k), k + 1); }

// A grid record with a number of any text, right-justified.
std::string gridRecord(int k, std::string number) {
    number.insert(0, static_cast<std::size_t>(kFreeIntegerWidth) - number.size(), ' ');
    return FreeRecord().real(gridLongitude(k)).real(gridLatitude(k)).str() + number;
}

// Node numbers that look like the one before plus one and are not, and some that are.
std::string oddNumberText(int k) {
    const int n = k % 1000;
    if (n >= 100 && n < 110) return std::to_string(-(n - 100));   // 0, -1, -2: the last digit grows
    if (n == 110) return "-0";
    if (n == 111) return "-1";
    if (n >= 120 && n < 125) return "000" + std::to_string(n - 112);  // 0008 to 00012
    if (n >= 130 && n < 133) return "+" + std::to_string(n - 125);
    if (n >= 140 && n < 143) return std::to_string(n - 135) + "   ";  // blanks after the digits
    if (n == 150) return "8";
    if (n == 151) return "9";
    if (n == 152) return "10";
    if (k >= kRecords - 3) return std::to_string(2147483646LL + (k - (kRecords - 3)));  // up to one beyond the largest
    return std::to_string(k + 1);
}

// Numbers that run across a carry into one more digit and up to the int32
// limits, 50 records in a row about each centre: up for the positive
// centres, down for the negative ones, so that the last digit of a negative
// number's text also grows by one.
std::string carriedNumberText(int k) {
    static const std::int64_t centres[] = {0,          9,          99,          999,        9999,       99999,
                                           999999,     9999999,    99999999,    999999999,  2147483623, -9,
                                           -99,        -999,       -9999,       -99999,     -999999,    -9999999,
                                           -99999999,  -999999999, -2147483624};
    const std::size_t c = static_cast<std::size_t>(k / 50) % std::size(centres);
    return std::to_string(centres[c] >= 0 ? centres[c] - 25 + k % 50 : centres[c] + 25 - k % 50);
}

// A character of record k's text replaced by another one that leaves the
// record readable, in a position that moves on by one every 37 records: each
// field's texts changed in every position. A digit becomes the next one, a
// point a digit, a minus a blank; a blank a zero next to a number's digits
// (else a tab) or, with `separators`, a tab, a carriage return or a comma after a digit.
bool isDigitChar(char c) { return c >= '0' && c <= '9'; }

std::string oneCharacterChanged(int k, bool separators) {
    std::string record = gridRecord(k);
    if (k < 3000 || k % kGridCols != k / kGridCols % kGridCols) return record;
    const std::size_t at = static_cast<std::size_t>(k / kGridCols) % record.size();
    char& c = record[at];
    const char before = at > 0 ? record[at - 1] : ' ';
    const char after = at + 1 < record.size() ? record[at + 1] : ' ';
    if (isDigitChar(c))
        c = static_cast<char>('0' + (c - '0' + 1) % 10);
    else if (c == '.')
        c = '5';
    else if (c == '-')
        c = ' ';
    else if (separators)
        c = k % 3 == 0 ? '\t' : k % 3 == 1 ? '\r' : isDigitChar(before) ? ',' : '\t';
    else
        c = after != '-' && (isDigitChar(before) || isDigitChar(after) || after == '.') ? '0' : '\t';
    return record;
}

// A node record with commas among its separators, as other tools write
// them, now and then with a null, a slash or a value on the next line.
std::string commaRecord(int k, std::mt19937& g) {
    std::uniform_real_distribution<float> v(-180.0f, 180.0f);
    char text[2][32];
    for (char* t : text) std::snprintf(t, sizeof text[0], "%.9g", v(g));
    const std::string lon = text[0], lat = text[1], n = std::to_string(g() % 3000000);
    // The forms from 8 on come seldom.
    switch (k % 97 == 3 ? 8 + k / 97 % 8 : k % 8) {
        case 0: return lon + "," + lat + "," + n;
        case 1: return " " + lon + " , " + lat + " ," + n;
        case 2: return lon + ",\t" + lat + "," + n + ",";
        case 3: return lon + "," + lat + "," + n + ",9 x";
        case 4: return lon + "," + lat + "," + n + "/";
        case 5: return lon + " " + lat + ", " + n;
        case 6: return "\t" + lon + "," + lat + "\t," + n;
        case 7: return lon + "," + lat + "," + n + "\r";
        case 8: return "," + lat + " " + n;
        case 9: return lon + ",," + n;
        case 10: return lon + ", ," + n;
        case 11: return lon + ",\n" + lat + "," + n;
        case 12: return lon + "/" + lat + " " + n;
        case 13: return lon + "," + lat + " ,," + n;
        case 14: return lon + "," + lat + ",\n" + n;
        default: return lon + "\r," + lat + "," + n;
    }
}

// A node record that the bulk reads leave to the general read.
std::string refusedRecord(int k, std::mt19937& g) {
    std::uniform_real_distribution<float> v(-180.0f, 180.0f);
    char line[96];
    if (k % 3 == 0)
        std::snprintf(line, sizeof line, " +%.7g +%.7g +%d", v(g), v(g), k);
    else if (k % 3 == 1)
        std::snprintf(line, sizeof line, " %.4fD0 %.4fd-1 %d", v(g), v(g), k);
    else
        std::snprintf(line, sizeof line, " 2*%.7g %d", v(g), k);
    return line;
}

const BulkCase kRecordCases[] = {
    {"Plain", [](int, std::mt19937& g) { return nodeRecord(g); }, "\n"},
    {"CarriageReturns", [](int, std::mt19937& g) { return nodeRecord(g) + "\t"; }, "\r\n"},
    {"ExponentsAndExtraValues",
     [](int k, std::mt19937& g) { return oddRecord(k) ? std::string(" 9.15527344E-06 -1.52587891e-06 7 8 9") : nodeRecord(g); },
     "\n"},
    {"ValuesOverTwoRecords",
     [](int k, std::mt19937& g) { return oddRecord(k) ? std::string(" 1.5\n 2.5 3") : nodeRecord(g); }, "\n"},
    {"SlashesAndNulls",
     [](int k, std::mt19937& g) {
         if (k == 1500) return std::string(" 1.5 /");
         if (k == 17777) return std::string(" 1.5,,3");
         return nodeRecord(g);
     },
     "\n"},
    {"IntegerWithAPoint",
     [](int k, std::mt19937& g) { return k == 17777 ? std::string(" 1.5 2.5 3.0") : nodeRecord(g); }, "\n"},
    {"FileEndsEarly", [](int k, std::mt19937& g) { return k < 20000 ? nodeRecord(g) : std::string(); }, ""},
    {"CarriageReturnsWithinRecords",
     [](int k, std::mt19937& g) {
         std::string record = nodeRecord(g);
         if (oddRecord(k)) record[1] = record[record.find_last_of(' ')] = '\r';
         return record;
     },
     "\n"},
    {"QuoteOpensAValue",
     [](int k, std::mt19937& g) { return k == 17777 ? std::string(" 1.5 \"2.5 3") : nodeRecord(g); }, "\n"},
    {"GridRecords", [](int k, std::mt19937&) { return gridRecord(k); }, "\n"},
    {"GridTextsChangeMidColumn",
     [](int k, std::mt19937&) {
         // From record 12000 on, every third column moves by a little: new texts where old ones repeated.
         const bool moved = k >= 12000 && k % kGridCols % 3 == 0;
         return gridRecord(gridLongitude(k) + (moved ? 0.0001f : 0.0f), gridLatitude(k) - (k >= 20000 ? 0.003f : 0.0f), k + 1);
     },
     "\n"},
    {"GridWithHandEditedValues",
     [](int k, std::mt19937&) {
         // One digit of a text changed in place, then the texts as before.
         std::string record = gridRecord(k);
         if (k == 1500 || k == 17777) record[record.find_first_of("123456789", 2)] = '0';
         if (k == 20001) record[record.find_first_of("123456789", 20)] = '0';
         return record;
     },
     "\n"},
    {"GridWithARecordMissing",
     [](int k, std::mt19937&) { return gridRecord(k >= 5000 ? k + 1 : k); }, "\n"},
    {"GridWithARecordOfAnotherWidth",
     [](int k, std::mt19937&) {
         std::string record = gridRecord(k);
         if (k == 1500) record.insert(0, " ");
         if (k == 17777) record.erase(20, 1);
         return record;
     },
     "\n"},
    {"GridFieldThatDoesNotBeginWithABlank",
     [](int k, std::mt19937&) {
         // The rest of each field as in the record before: only its first character tells.
         std::string record = gridRecord(k);
         if (k == 17777 + kGridCols) record[0] = '5';
         if (k == 17778) record[kFreeRealWidth] = '5';
         if (k == 20000) record[kFreeRealWidth] = '\t';
         return record;
     },
     "\n"},
    {"GridWithCarriageReturns", [](int k, std::mt19937&) { return gridRecord(k); }, "\r\n"},
    {"GridNodeNumbersOfOtherForms", [](int k, std::mt19937&) { return gridRecord(k, oddNumberText(k)); }, "\n"},
    {"GridNodeNumbersAcrossCarriesAndLimits", [](int k, std::mt19937&) { return gridRecord(k, carriedNumberText(k)); },
     "\n"},
    {"GridAcrossZero",
     [](int k, std::mt19937&) {
         return gridRecord(-0.05f + static_cast<float>(k % kGridCols) * 0.003f,
                           0.2f - static_cast<float>(k / kGridCols) * 0.001f, k + 1);
     },
     "\n"},
    {"GridTextsWithOneCharacterChanged", [](int k, std::mt19937&) { return oneCharacterChanged(k, false); }, "\n"},
    {"GridTextsWithOneSeparatorPut", [](int k, std::mt19937&) { return oneCharacterChanged(k, true); }, "\n"},
    {"GridRunsBrokenByOtherLayouts",
     [](int k, std::mt19937& g) {
         if (k % 997 == 0) return nodeRecord(g);
         if (k % 1009 == 0) return gridRecord(k) + " 4";
         if (k % 1013 == 0) return gridRecord(k).substr(0, 2 * kFreeRealWidth) + "\n" + gridRecord(k).substr(2 * kFreeRealWidth);
         if (k % 1019 == 0) return gridRecord(k) + "\r\r";
         if (k % 1021 == 0) return gridRecord(k).substr(1);
         if (k % 1031 == 0) return " " + gridRecord(k);
         return gridRecord(k);
     },
     "\n"},
    {"GridWithMixedLineEnds",
     [](int k, std::mt19937&) { return gridRecord(k) + (k / 500 % 2 == 1 || k % 701 == 0 ? "\r" : ""); }, "\n"},
    {"ShortRecordsWhoseLineFeedsFallWhereARecordWouldEnd",
     [](int k, std::mt19937&) {
         // A record of 10 characters and one of 35, in 46 and a line feed: two reads.
         if (k % 1500 == 700) return std::string(" 1.5 2.5 3\n") + std::string(25, ' ') + " 4.5 5.5 6";
         if (k % 1500 == 701) return std::string(" -120.000000\n") + std::string(26, ' ') + " 70.0 7\n 8.5 9.5 10";
         return gridRecord(k);
     },
     "\n"},
    {"CommasBetweenValues", [](int k, std::mt19937& g) { return commaRecord(k, g); }, "\n"},
    {"CommasWithCarriageReturns", [](int k, std::mt19937& g) { return commaRecord(k, g); }, "\r\n"},
    // Records the bulk reads refuse (a plus sign, a D exponent, a repeat
    // count), in every call, in runs of growing length between plain ones,
    // and close to the file's end.
    {"EveryRecordRefused", [](int k, std::mt19937& g) { return refusedRecord(k, g); }, "\n"},
    {"RunsOfRefusedRecords",
     [](int k, std::mt19937& g) { return k % 600 < k / 600 * 12 ? refusedRecord(k, g) : nodeRecord(g); }, "\n"},
    {"RunsOfRefusedGridRecords",
     [](int k, std::mt19937& g) { return k % 600 < k / 600 * 12 ? refusedRecord(k, g) : gridRecord(k); }, "\n"},
    {"RefusedRecordsNearTheEnd",
     [](int k, std::mt19937& g) { return k >= kRecords - 150 && k % 4 != 1 ? refusedRecord(k, g) : gridRecord(k); },
     "\n"},
    {"GridNodeNumberPastItsLastDigit",
     [](int k, std::mt19937&) { return gridRecord(k, k == 20000 ? "19" : k == 20001 ? "1:" : std::to_string(k + 1)); },
     "\n"},
};

struct RecordsOutcome {
    std::vector<float> lon, lat;
    std::vector<std::int32_t> node;
    int status = 0;
    int failedRecord = -1;
    std::string next;
};

// Bulk reads with the periods of the grid's texts, or without.
enum class Periods { None, Grid };

RecordsOutcome readRecords(bool bulk, Periods periods = Periods::Grid, std::size_t chunk = 4096) {
    RecordsOutcome out;
    out.lon.assign(kRecords, -1.0f);
    out.lat.assign(kRecords, -2.0f);
    out.node.assign(kRecords, -3);
    // The bulk reads fill a small buffer, taken over after each call.
    std::vector<float> lon(chunk), lat(chunk);
    std::vector<std::int32_t> node(chunk);
    // The periods of a grid's texts, which records of other layouts must not mislead.
    const bool grid = periods == Periods::Grid;
    const PlainColumn columns[] = {{false, lon.data(), grid ? kGridCols : 0u},
                                   {false, lat.data(), grid ? 1u : 0u},
                                   {true, node.data(), grid ? 1u : 0u}};
    openUnit(41, "nodes.txt", OpenStatus::Old);
    for (int k = 0; k < kRecords; ++k) {
        if (bulk) {
            const std::size_t wanted = std::min<std::size_t>(chunk, static_cast<std::size_t>(kRecords - k));
            const std::size_t got = readPlainRecords(41, columns, wanted);
            for (std::size_t t = 0; t < got; ++t, ++k) {
                out.lon[static_cast<std::size_t>(k)] = lon[t];
                out.lat[static_cast<std::size_t>(k)] = lat[t];
                out.node[static_cast<std::size_t>(k)] = node[t];
            }
            if (got == wanted) {
                --k;
                continue;
            }
            if (k == kRecords) break;
        }
        const auto at = static_cast<std::size_t>(k);
        out.status = readFreeUnitStatus(41, {out.lon[at], out.lat[at], out.node[at]});
        if (out.status != 0) {
            out.failedRecord = k;
            break;
        }
    }
    readRecordStatus(41, out.next);
    closeUnit(41);
    return out;
}

class BulkRecords : public testing::TestWithParam<BulkCase> {};

TEST_P(BulkRecords, ReadAsTheGeneralReadReadsThem) {
    test::WorkDir wd;
    test::writeFile("nodes.txt", fileOf(GetParam(), kRecords));
    const RecordsOutcome general = readRecords(false);
    // Calls of 4096 reads, and calls that end within a row and in every column.
    for (const auto& [periods, chunk] : {std::pair{Periods::None, 4096}, std::pair{Periods::Grid, 4096},
                                         std::pair{Periods::Grid, 1000}, std::pair{Periods::Grid, 113}}) {
        SCOPED_TRACE(testing::Message() << (periods == Periods::Grid ? "with the grid's periods" : "without periods")
                                        << ", calls of " << chunk << " reads");
        const RecordsOutcome bulk = readRecords(true, periods, static_cast<std::size_t>(chunk));
        EXPECT_EQ(bulk.status, general.status);
        EXPECT_EQ(bulk.failedRecord, general.failedRecord);
        EXPECT_EQ(bulk.next, general.next);
        for (std::size_t k = 0; k < static_cast<std::size_t>(kRecords); ++k) {
            ASSERT_EQ(std::bit_cast<std::uint32_t>(bulk.lon[k]), std::bit_cast<std::uint32_t>(general.lon[k])) << k;
            ASSERT_EQ(std::bit_cast<std::uint32_t>(bulk.lat[k]), std::bit_cast<std::uint32_t>(general.lat[k])) << k;
            ASSERT_EQ(bulk.node[k], general.node[k]) << k;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(FreeInput, BulkRecords, testing::ValuesIn(kRecordCases),
                         [](const testing::TestParamInfo<BulkCase>& info) { return std::string(info.param.name); });

// Node records read as a node file is read: in bulk, and each record the
// bulk read stops at by the general read. Returns the general reads made.
int generalReadsOfNodes(int unit, std::size_t records) {
    std::vector<float> lon(records), lat(records);
    std::vector<std::int32_t> node(records);
    const PlainColumn columns[] = {{false, lon.data()}, {false, lat.data()}, {true, node.data()}};
    int general = 0;
    for (std::size_t k = 0; k < records;) {
        k += readPlainRecords(unit, columns, records - k);
        if (k == records) break;
        float a = 0, b = 0;
        int n = 0;
        readFreeUnit(unit, {a, b, n});
        ++general;
        ++k;
    }
    return general;
}

std::string nodeLines(int refused, int plain) {
    std::string text;
    for (int k = 0; k < refused; ++k) text += " +1.5 2.5 3\n";
    for (int k = 0; k < plain; ++k) text += " 1.5 2.5 3\n";
    return text;
}

// After records the bulk reads refuse, however many, the plain ones that
// follow go back to the bulk reads within a few dozen general reads.
TEST(FreeInput, BulkReadsTakeOverSoonAfterRefusedRecords) {
    test::WorkDir wd;
    for (const int refused : {1, 2, 7, 300, 5000}) {
        SCOPED_TRACE(refused);
        test::writeFile("nodes.txt", nodeLines(refused, 5000));
        openUnit(43, "nodes.txt", OpenStatus::Old);
        const int general = generalReadsOfNodes(43, static_cast<std::size_t>(refused) + 5000);
        EXPECT_GE(general, refused);
        EXPECT_LE(general, refused + 64);
        closeUnit(43);
    }
}

// Records with a comma between two values are read in bulk, as node
// records and as rows; a null, a slash or a value on the next line leaves
// the record to the general read.
TEST(FreeInput, RecordsWithACommaBetweenValuesAreReadInBulk) {
    struct Case {
        const char* record;
        bool inBulk;
    };
    const Case cases[] = {
        {"1.5,2.5,3", true},    {" 1.5 ,\t2.5 , 3,", true}, {"1.5,2.5,3/", true},  {"1.5,2.5,3,,x", true},
        {",1.5,2.5,3", false},  {"1.5,,2.5,3", false},      {"1.5, ,2.5,3", false}, {"1.5/2.5,3", false},
        {"1.5,2.5,", false},    {"1.5\r,2.5,3", false},     {"1.5;2.5,3", false},
    };
    test::WorkDir wd;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.record);
        test::writeFile("nodes.txt", std::string(c.record) + "\n 9 8 7\n");
        openUnit(45, "nodes.txt", OpenStatus::Old);
        float lon = 0, lat = 0;
        std::int32_t node = 0;
        const PlainColumn columns[] = {{false, &lon}, {false, &lat}, {true, &node}};
        ASSERT_EQ(readPlainRecords(45, columns, 1), c.inBulk ? 1u : 0u);
        if (c.inBulk) {
            EXPECT_EQ(lon, 1.5f);
            EXPECT_EQ(lat, 2.5f);
            EXPECT_EQ(node, 3);
        }
        closeUnit(45);
        openUnit(45, "nodes.txt", OpenStatus::Old);
        float row[3] = {};
        ASSERT_EQ(readPlainRows(45, 1, 3, row, 3, 1), c.inBulk ? 1u : 0u);
        if (c.inBulk) {
            EXPECT_EQ(row[0], 1.5f);
            EXPECT_EQ(row[1], 2.5f);
            EXPECT_EQ(row[2], 3.0f);
        }
        closeUnit(45);
    }
}

// What the refusals left to the general read goes with the file: a file
// opened afresh on the unit, or the same one rewound, is read in bulk from
// its first plain record.
TEST(FreeInput, RefusalsLeaveNoGeneralReadsToAFileOpenedAfreshOrRewound) {
    test::WorkDir wd;
    test::writeFile("refused.txt", nodeLines(1, 100));
    test::writeFile("plain.txt", nodeLines(0, 100));
    float lon[100], lat[100];
    std::int32_t node[100];
    const PlainColumn columns[] = {{false, lon}, {false, lat}, {true, node}};
    openUnit(44, "refused.txt", OpenStatus::Old);
    EXPECT_EQ(readPlainRecords(44, columns, 100), 0u);
    openUnit(44, "plain.txt", OpenStatus::Old);
    EXPECT_EQ(readPlainRecords(44, columns, 100), 100u);
    openUnit(44, "refused.txt", OpenStatus::Old);
    EXPECT_EQ(readPlainRecords(44, columns, 100), 0u);
    float a = 0, b = 0;
    int n = 0;
    readFreeUnit(44, {a, b, n});
    rewindUnit(44);
    readFreeUnit(44, {a, b, n});
    EXPECT_EQ(readPlainRecords(44, columns, 100), 100u);
    closeUnit(44);
}

TEST(FreeInput, BulkReadsOfAUnitThatIsNotOpenReadNothing) {
    test::WorkDir wd;
    float v[4] = {};
    EXPECT_EQ(readPlainRows(42, 2, 2, v, 1, 2), 0u);
    std::int32_t n = 0;
    const PlainColumn column[] = {{true, &n}};
    EXPECT_EQ(readPlainRecords(42, column, 1), 0u);
    EXPECT_FALSE(units().isOpen(42));
}

TEST(FreeInput, LineFeedsAreCountedInBuffersOfAnyLengthAndAlignment) {
    std::mt19937 g(3);
    std::string text(16 * 255 * 3 + 40, '\n');  // every byte a line feed: the longest runs of counts
    for (std::size_t k = text.size() / 2; k < text.size(); ++k)
        if (g() % 3 != 0) text[k] = static_cast<char>(g() % 256);
    for (std::size_t from : {0, 1, 7, 15, 16, 17}) {
        for (std::size_t to : {from, from + 1, from + 15, from + 16, from + 4080, from + 4097, text.size() - 3, text.size()}) {
            if (to > text.size() || to < from) continue;
            EXPECT_EQ(countLineFeeds(text.data() + from, text.data() + to),
                      static_cast<std::size_t>(std::count(text.begin() + static_cast<std::ptrdiff_t>(from),
                                                          text.begin() + static_cast<std::ptrdiff_t>(to), '\n')))
                << from << " to " << to;
        }
    }
}

}  // namespace
}  // namespace kestravo
