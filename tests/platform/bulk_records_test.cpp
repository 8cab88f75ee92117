#include "platform/bulk_records.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cstdint>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "bulk_record_files.h"
#include "platform/free_input.h"
#include "platform/units.h"
#include "test_support.h"

namespace kestravo {
namespace {

using namespace test;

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

INSTANTIATE_TEST_SUITE_P(BulkRecords, BulkRows, testing::ValuesIn(kRowCases),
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

INSTANTIATE_TEST_SUITE_P(BulkRecords, BulkFrames, testing::ValuesIn(kFramedCases),
                         [](const testing::TestParamInfo<FramedCase>& info) { return std::string(info.param.name); });


// Node records read as records of three plain values, in calls of 4096
// reads and in calls that end within a row of the grid and in every column.
class PlainRecords : public testing::TestWithParam<BulkCase> {};

TEST_P(PlainRecords, ReadAsTheGeneralReadReadsThem) {
    test::WorkDir wd;
    test::writeFile("nodes.txt", fileOf(GetParam(), kRecords));
    const RecordsOutcome general = readRecords(nullptr);
    for (const std::size_t chunk : {4096, 113}) {
        SCOPED_TRACE(testing::Message() << "calls of " << chunk << " reads");
        const RecordsOutcome bulk = readRecords(
            [](int unit, float* lon, float* lat, std::int32_t* node, std::size_t count) {
                const PlainColumn columns[] = {{false, lon}, {false, lat}, {true, node}};
                return readPlainRecords(unit, columns, count);
            },
            chunk);
        expectSameRecords(bulk, general);
    }
}

INSTANTIATE_TEST_SUITE_P(BulkRecords, PlainRecords, testing::ValuesIn(kRecordCases),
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
TEST(BulkRecords, BulkReadsTakeOverSoonAfterRefusedRecords) {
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
TEST(BulkRecords, RecordsWithACommaBetweenValuesAreReadInBulk) {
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
TEST(BulkRecords, RefusalsLeaveNoGeneralReadsToAFileOpenedAfreshOrRewound) {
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

TEST(BulkRecords, BulkReadsOfAUnitThatIsNotOpenReadNothing) {
    test::WorkDir wd;
    float v[4] = {};
    EXPECT_EQ(readPlainRows(42, 2, 2, v, 1, 2), 0u);
    std::int32_t n = 0;
    const PlainColumn column[] = {{true, &n}};
    EXPECT_EQ(readPlainRecords(42, column, 1), 0u);
    EXPECT_FALSE(units().isOpen(42));
}

TEST(BulkRecords, LineFeedsAreCountedInBuffersOfAnyLengthAndAlignment) {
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

