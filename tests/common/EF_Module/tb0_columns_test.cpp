/*
 * Tests the column-metadata parsers for tb0 tables. Each parser takes a keyword, the number of its
 * characters to compare and a value line; on a match it sets colCount to the value's word count
 * and replaces one array with a new one of that size, filled by a single read. parseLine wraps the
 * value in FixedText<4096>, parseAs sends one line to a new record of a named kind, and arraysOf
 * lists which arrays are allocated, so each case shows exactly which array a keyword reached. The
 * tests cover routing per kind, number and text reading, blank values, array replacement, the
 * elevation reset done by ':columnunits', and fatal read errors.
 */
#include "common/EF_Module/tb0_columns.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "test_support.h"

namespace kestravo {
namespace {

template <class Record, class Parser>
int parseLine(Parser parser, Record& metaData, std::string_view keyword, std::string_view value) {
    FixedText<4096> v(value);
    // keyLen is the full trimmed keyword length here, so the whole keyword is compared; the test
    // of shorter lengths calls the parser directly.
    return parser(metaData, keyword, static_cast<int>(trimmedLength(keyword)), v);
}

void addIf(std::string& names, bool allocated, const char* name) {
    // A name is added, space-separated, only when its array is allocated, so an empty result means
    // no array exists.
    if (!allocated) return;
    if (!names.empty()) names += ' ';
    names += name;
}

// The names of the arrays that exist, in record order.
std::string arraysOf(const TB0ColumnMetaData& m) {
    std::string s;
    addIf(s, m.COLNAME.allocated(), "COLNAME");
    addIf(s, m.COLUNITS.allocated(), "COLUNITS");
    addIf(s, m.COLTYPE.allocated(), "COLTYPE");
    addIf(s, m.COLLOCX.allocated(), "COLLOCX");
    addIf(s, m.COLLOCY.allocated(), "COLLOCY");
    addIf(s, m.COLLOCX1.allocated(), "COLLOCX1");
    addIf(s, m.COLLOCY1.allocated(), "COLLOCY1");
    addIf(s, m.ELEVATION.allocated(), "ELEVATION");
    return s;
}

std::string arraysOf(const FlowColumnMetaData& m) {
    // Derived kinds list the base arrays first and then their own, which fixes the order of the
    // expected strings, for example "COLNAME COLCOEFF1".
    std::string s = arraysOf(static_cast<const TB0ColumnMetaData&>(m));
    addIf(s, m.COLCOEFF1.allocated(), "COLCOEFF1");
    addIf(s, m.COLCOEFF2.allocated(), "COLCOEFF2");
    addIf(s, m.COLCOEFF3.allocated(), "COLCOEFF3");
    addIf(s, m.COLCOEFF4.allocated(), "COLCOEFF4");
    addIf(s, m.COLVALUE1.allocated(), "COLVALUE1");
    return s;
}

std::string arraysOf(const ResvColumnMetaData& m) {
    std::string s = arraysOf(static_cast<const TB0ColumnMetaData&>(m));
    addIf(s, m.COLCOEFF1.allocated(), "COLCOEFF1");
    addIf(s, m.COLCOEFF2.allocated(), "COLCOEFF2");
    addIf(s, m.COLCOEFF3.allocated(), "COLCOEFF3");
    addIf(s, m.COLCOEFF4.allocated(), "COLCOEFF4");
    addIf(s, m.COLCOEFF5.allocated(), "COLCOEFF5");
    addIf(s, m.COLCOEFF6.allocated(), "COLCOEFF6");
    addIf(s, m.COLCOEFF7.allocated(), "COLCOEFF7");
    return s;
}

std::string arraysOf(const DivColumnMetaData& m) {
    std::string s = arraysOf(static_cast<const TB0ColumnMetaData&>(m));
    addIf(s, m.COLVALUE1.allocated(), "COLVALUE1");
    return s;
}

std::string arraysOf(const ResvInColumnMetaData& m) {
    std::string s = arraysOf(static_cast<const TB0ColumnMetaData&>(m));
    addIf(s, m.COLVALUE1.allocated(), "COLVALUE1");
    return s;
}

// What one parse produced: the parser's return code, the colCount left in the record, and the
// allocated arrays.
struct Outcome {
    int result;
    int colCount;
    std::string arrays;
};

template <class Record, class Parser>
Outcome parseFresh(Parser parser, std::string_view keyword, std::string_view value) {
    // A new record per call keeps cases independent: nothing is allocated beforehand, so any array
    // listed afterwards came from this one line.
    auto m = std::make_unique<Record>();
    const int r = parseLine(parser, *m, keyword, value);
    return {r, m->colCount, arraysOf(*m)};
}

// One line given to a new record of the named kind.
Outcome parseAs(std::string_view kind, std::string_view keyword, std::string_view value) {
    if (kind == "tb0") return parseFresh<TB0ColumnMetaData>(PARSETB0COLUMNMETADATA, keyword, value);
    if (kind == "flow") return parseFresh<FlowColumnMetaData>(PARSEFLOWCOLUMNMETADATA, keyword, value);
    if (kind == "resv") return parseFresh<ResvColumnMetaData>(PARSERESVCOLUMNMETADATA, keyword, value);
    if (kind == "div") return parseFresh<DivColumnMetaData>(PARSEDIVCOLUMNMETADATA, keyword, value);
    if (kind == "resvin") return parseFresh<ResvInColumnMetaData>(PARSERESVINCOLUMNMETADATA, keyword, value);
    if (kind == "rag") return parseFresh<RagColumnMetaData>(PARSERAGCOLUMNMETADATA, keyword, value);
    if (kind == "lvl") return parseFresh<LvlColumnMetaData>(PARSELVLCOLUMNMETADATA, keyword, value);
    // Any kind not matched above, "course" included, goes to the course parser.
    return parseFresh<CourseColumnMetaData>(PARSECOURSECOLUMNMETADATA, keyword, value);
}

TEST(TB0Columns, EachKindSendsItsKeywordsToTheirArrays) {
    struct Case {
        std::string_view kind;
        std::string_view keyword;
        int result;
        std::string_view arrays;
    };
    // Matching is exact and case-sensitive: ':columclasscount' as spelled fills COLTYPE while
    // ':columnclasscount', ':columntype' and ':ColumnName' give 0; ':columnunits' also allocates
    // ELEVATION; rag, lvl and course take no ':value1' or ':coeff1'.
    const Case cases[] = {
        {"tb0", ":columnlocationx", 1, "COLLOCX"},
        {"tb0", ":columnlocationy", 1, "COLLOCY"},
        {"tb0", ":columnlocationx1", 1, "COLLOCX1"},
        {"tb0", ":columnlocationy1", 1, "COLLOCY1"},
        {"tb0", ":columnname", 1, "COLNAME"},
        {"tb0", ":columclasscount", 1, "COLTYPE"},
        {"tb0", ":columnunits", 1, "COLUNITS ELEVATION"},
        {"tb0", ":elevation", 1, "ELEVATION"},
        {"tb0", ":columnclasscount", 0, ""},
        {"tb0", ":columntype", 0, ""},
        {"tb0", ":ColumnName", 0, ""},
        {"tb0", ":coeff1", 0, ""},
        {"tb0", ":value1", 0, ""},
        {"flow", ":coeff1", 1, "COLCOEFF1"},
        {"flow", ":coeff2", 1, "COLCOEFF2"},
        {"flow", ":coeff3", 1, "COLCOEFF3"},
        {"flow", ":coeff4", 1, "COLCOEFF4"},
        {"flow", ":value1", 1, "COLVALUE1"},
        {"flow", ":coeff5", 0, ""},
        {"flow", ":columnname", 1, "COLNAME"},
        {"resv", ":coeff1", 1, "COLCOEFF1"},
        {"resv", ":coeff2", 1, "COLCOEFF2"},
        {"resv", ":coeff3", 1, "COLCOEFF3"},
        {"resv", ":coeff4", 1, "COLCOEFF4"},
        {"resv", ":coeff5", 1, "COLCOEFF5"},
        {"resv", ":coeff6", 1, "COLCOEFF6"},
        {"resv", ":coeff7", 1, "COLCOEFF7"},
        {"resv", ":value1", 0, ""},
        {"resv", ":columnlocationy", 1, "COLLOCY"},
        {"div", ":value1", 1, "COLVALUE1"},
        {"div", ":coeff1", 0, ""},
        {"div", ":elevation", 1, "ELEVATION"},
        {"resvin", ":value1", 1, "COLVALUE1"},
        {"resvin", ":columnlocationx", 1, "COLLOCX"},
        {"rag", ":columnname", 1, "COLNAME"},
        {"rag", ":value1", 0, ""},
        {"lvl", ":columnlocationx1", 1, "COLLOCX1"},
        {"lvl", ":value1", 0, ""},
        {"course", ":columnunits", 1, "COLUNITS ELEVATION"},
        {"course", ":coeff1", 0, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.kind) + " " + std::string(c.keyword));
        // "1 2" has two words, so a recognised keyword must leave colCount 2, and an unknown one
        // (result 0) leave it 0 with nothing allocated.
        const Outcome o = parseAs(c.kind, c.keyword, "1 2");
        EXPECT_EQ(o.result, c.result);
        EXPECT_EQ(o.colCount, c.result == 1 ? 2 : 0);
        EXPECT_EQ(o.arrays, c.arrays);
    }
}

TEST(TB0Columns, OnlyKeyLenCharactersOfTheKeywordAreCompared) {
    TB0ColumnMetaData m;
    FixedText<4096> value("1 2");
    // With keyLen 16 only ':columnlocationx' of ':columnlocationx1' is compared, so the line lands
    // in COLLOCX; keyLen 0 matches nothing and gives 0.
    EXPECT_EQ(PARSETB0COLUMNMETADATA(m, ":columnlocationx1", 16, value), 1);
    EXPECT_EQ(arraysOf(m), "COLLOCX");
    EXPECT_EQ(PARSETB0COLUMNMETADATA(m, ":columnname", 0, value), 0);
}

// The initialiser only zeroes colCount; arrays already allocated keep their values, so a reused
// record still reports COLNAME and COLCOEFF1, and COLCOEFF1(3) is still 3.
TEST(TB0Columns, InitialiserSetsTheCountOnlyAndKeepsArrays) {
    TB0ColumnMetaData fresh;
    INITTB0COLUMNMETADATA(fresh);
    EXPECT_EQ(fresh.colCount, 0);
    EXPECT_EQ(arraysOf(fresh), "");

    ResvColumnMetaData used;
    ASSERT_EQ(parseLine(PARSERESVCOLUMNMETADATA, used, ":columnname", "a b c"), 1);
    ASSERT_EQ(parseLine(PARSERESVCOLUMNMETADATA, used, ":coeff1", "1 2 3"), 1);
    INITRESVCOLUMNMETADATA(used);
    EXPECT_EQ(used.colCount, 0);
    EXPECT_EQ(arraysOf(used), "COLNAME COLCOEFF1");
    EXPECT_EQ(used.COLCOEFF1(3), 3.0);
}

// colCount and the array size are the whitespace word count, but the values come from one
// free-format read: "1,2,3" is one word so only 1 is read, ",," is a null that leaves 0, '/' ends
// the read leaving the rest 0, "2*5" repeats 5 twice, and tabs separate words.
TEST(TB0Columns, NumbersAreOneFreeFormatReadOfWordCountItems) {
    struct Case {
        std::string_view value;
        int colCount;
        std::vector<float> elements;
    };
    const Case cases[] = {
        {"-135.0640 60.7445  1e3", 3, {-135.064f, 60.7445f, 1000.0f}},
        {"1,2,3", 1, {1.0f}},          // one word: one value, the rest ignored
        {"1,,3 4 5", 3, {1.0f, 0.0f, 3.0f}},  // the null leaves its element 0
        {"1 / 3 4", 4, {1.0f, 0.0f, 0.0f, 0.0f}},  // the slash ends the read
        {"2*5 7", 2, {5.0f, 5.0f}},
        {"\t8\t9", 2, {8.0f, 9.0f}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value);
        TB0ColumnMetaData m;
        ASSERT_EQ(parseLine(PARSETB0COLUMNMETADATA, m, ":columnlocationy", c.value), 1);
        EXPECT_EQ(m.colCount, c.colCount);
        ASSERT_EQ(m.COLLOCY.size(), static_cast<std::int64_t>(c.colCount));
        for (std::size_t i = 0; i < c.elements.size(); ++i) EXPECT_EQ(m.COLLOCY(i + 1), c.elements[i]) << i + 1;
    }
}

// Each text array cuts words to its element width: names to 64 characters, COLTYPE entries to 8
// ("reservoir" becomes "reservoi"). Quotes delimit a word and are dropped, and '/' in a units word
// ends the read, so "m3/s m3/s" gives "m3" and a blank second entry.
TEST(TB0Columns, TextsAreCutOrPaddedToTheirElementWidth) {
    struct Case {
        std::string_view keyword;
        std::string_view value;
        std::vector<std::string> elements;
    };
    const std::string longName(70, 'n');
    const Case cases[] = {
        {":columnname", "Bow Elbow Highwood", {"Bow", "Elbow", "Highwood"}},
        {":columnname", "\"Bow\" 'Elbow'", {"Bow", "Elbow"}},
        {":columnname", longName, {std::string(64, 'n')}},
        {":columnunits", "m3/s m3/s", {"m3", ""}},
        {":columnunits", "cms  mm/day", {"cms", "mm"}},
        {":columclasscount", "1 2", {"1", "2"}},
        {":columclasscount", "reservoir", {"reservoi"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.keyword) + " " + std::string(c.value));
        TB0ColumnMetaData m;
        ASSERT_EQ(parseLine(PARSETB0COLUMNMETADATA, m, c.keyword, c.value), 1);
        EXPECT_EQ(m.colCount, static_cast<int>(c.elements.size()));
        for (std::size_t i = 0; i < c.elements.size(); ++i) {
            const auto at = static_cast<std::int64_t>(i + 1);
            std::string_view got = c.keyword == ":columnname"    ? m.COLNAME(at).view()
                                   : c.keyword == ":columnunits" ? m.COLUNITS(at).view()
                                                                 : m.COLTYPE(at).view();
            std::string expected = c.elements[i];
            // The expected word is padded to the element's own width, so the check needs no table
            // of widths.
            expected.resize(got.size(), ' ');
            EXPECT_EQ(got, expected) << i + 1;
        }
    }
}

// colCount follows the latest line while each array keeps the length of the line that filled it:
// after "1 2" and a three-name line, COLLOCX has 2 elements, COLNAME 3 and colCount is 3; a later
// "A B" replaces COLNAME with 2 elements.
TEST(TB0Columns, LaterLineReplacesTheArrayAndArraysKeepTheirOwnLengths) {
    TB0ColumnMetaData m;
    ASSERT_EQ(parseLine(PARSETB0COLUMNMETADATA, m, ":columnlocationx", "1 2"), 1);
    ASSERT_EQ(parseLine(PARSETB0COLUMNMETADATA, m, ":columnname", "Bow Elbow Highwood"), 1);
    EXPECT_EQ(m.colCount, 3);
    EXPECT_EQ(m.COLLOCX.size(), 2);
    EXPECT_EQ(m.COLNAME.size(), 3);

    ASSERT_EQ(parseLine(PARSETB0COLUMNMETADATA, m, ":columnname", "A B"), 1);
    EXPECT_EQ(m.colCount, 2);
    ASSERT_EQ(m.COLNAME.size(), 2);
    EXPECT_TRUE(m.COLNAME(1) == "A");
    EXPECT_TRUE(m.COLNAME(2) == "B");

    // A new array holds nothing of the old one where the read stops short.
    ASSERT_EQ(parseLine(PARSETB0COLUMNMETADATA, m, ":columnlocationx", "9 /"), 1);
    ASSERT_EQ(m.COLLOCX.size(), 2);
    EXPECT_EQ(m.COLLOCX(1), 9.0f);
    EXPECT_EQ(m.COLLOCX(2), 0.0f);
}

// A value of only blanks and tabs returns -1 and leaves colCount and every array, ELEVATION
// included, as they were, whichever keyword it comes with.
TEST(TB0Columns, BlankValueChangesNothing) {
    for (std::string_view keyword : {":columnname", ":columnunits", ":elevation", ":columnlocationx"}) {
        SCOPED_TRACE(keyword);
        TB0ColumnMetaData m;
        ASSERT_EQ(parseLine(PARSETB0COLUMNMETADATA, m, ":columnname", "a b c"), 1);
        ASSERT_EQ(parseLine(PARSETB0COLUMNMETADATA, m, ":elevation", "5 6 7"), 1);
        EXPECT_EQ(parseLine(PARSETB0COLUMNMETADATA, m, keyword, " \t  "), -1);
        EXPECT_EQ(m.colCount, 3);
        EXPECT_EQ(arraysOf(m), "COLNAME ELEVATION");
        EXPECT_TRUE(m.COLNAME(3) == "c");
        EXPECT_EQ(m.ELEVATION(3), 7.0f);
    }
}

// ':columnunits' replaces ELEVATION with an array of its own word count filled with -999, so
// elevations survive only if their line comes after the units line; a one-word units line shrinks
// ELEVATION to one element.
TEST(TB0Columns, ColumnUnitsResetElevationsToMissing) {
    struct Case {
        std::vector<std::pair<std::string_view, std::string_view>> lines;
        std::vector<float> elevation;
    };
    const Case cases[] = {
        {{{":elevation", "850 920"}, {":columnunits", "m m"}}, {-999.0f, -999.0f}},
        {{{":columnunits", "m m"}, {":elevation", "850 920"}}, {850.0f, 920.0f}},
        {{{":columnunits", "m3/s m3/s m3/s"}}, {-999.0f, -999.0f, -999.0f}},
        {{{":elevation", "850 920"}, {":columnunits", "m"}}, {-999.0f}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.lines.front().first));
        TB0ColumnMetaData m;
        for (const auto& [keyword, value] : c.lines) ASSERT_EQ(parseLine(PARSETB0COLUMNMETADATA, m, keyword, value), 1);
        ASSERT_EQ(m.ELEVATION.size(), static_cast<std::int64_t>(c.elevation.size()));
        for (std::size_t i = 0; i < c.elevation.size(); ++i) EXPECT_EQ(m.ELEVATION(i + 1), c.elevation[i]);
    }
}

TEST(TB0Columns, ReservoirKeepsFiveCoefficientsInDoublePrecision) {
    ResvColumnMetaData resv;
    FlowColumnMetaData flow;
    for (std::string_view keyword : {":coeff1", ":coeff5"}) {
        ASSERT_EQ(parseLine(PARSERESVCOLUMNMETADATA, resv, keyword, "0.1 8.49E-12"), 1);
    }
    ASSERT_EQ(parseLine(PARSERESVCOLUMNMETADATA, resv, ":coeff6", "0.1"), 1);
    ASSERT_EQ(parseLine(PARSEFLOWCOLUMNMETADATA, flow, ":coeff1", "0.1 8.49E-12"), 1);

    EXPECT_EQ(resv.COLCOEFF1(1), 0.1);
    EXPECT_EQ(resv.COLCOEFF1(2), 8.49E-12);
    EXPECT_EQ(resv.COLCOEFF5(2), 8.49E-12);
    EXPECT_EQ(resv.COLCOEFF6(1), 0.1f);
    EXPECT_EQ(flow.COLCOEFF1(1), 0.1f);
    EXPECT_EQ(flow.COLCOEFF1(2), 8.49E-12f);
    EXPECT_NE(resv.COLCOEFF1(1), static_cast<double>(flow.COLCOEFF1(1)));
}

// A line that cannot be read ends the process, so each case runs in test::runAsMain and checks
// exit status and stderr: fewer values than words (a quoted name with a space counts as two words
// but one value) gives 24 with an end-of-file message, and an unreadable number gives 64 with a
// conversion error.
TEST(TB0Columns, UnreadableLinesEndTheRunWithTheIoError) {
    struct Case {
        std::string_view kind;
        std::string_view keyword;
        std::string_view value;
        int status;
    };
    const Case cases[] = {
        {"tb0", ":columnname", "\"Bow River\" Elbow", 24},  // three words, two values
        {"tb0", ":columnname", "'Bow River'", 24},
        {"tb0", ":columnlocationx", "1 abc", 64},
        {"resv", ":coeff2", "0.5 x", 64},
        {"flow", ":value1", "1.5.2", 64},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.keyword) + " " + std::string(c.value));
        const auto r = test::runAsMain([&] { parseAs(c.kind, c.keyword, c.value); });
        EXPECT_EQ(r.status, c.status);
        EXPECT_NE(r.stderrText.find(c.status == 24 ? "end-of-file during read" : "input conversion error"),
                  std::string::npos)
            << r.stderrText;
    }
}

}  // namespace
}  // namespace kestravo
