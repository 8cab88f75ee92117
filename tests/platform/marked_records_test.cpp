#include "platform/marked_records.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "case_names.h"
#include "failing_reads.h"
#include "marked_scan.h"
#include "platform/io_error.h"
#include "platform/units.h"
#include "test_support.h"

namespace kestravo {
namespace {

// The search is tested through takeMarkedRecords, as its readers call it,
// under the names of the units' tests, which run thread-sanitized as well.

using test::nextRecord;
using test::readFile;
using test::WorkDir;
using test::writeFile;

// Records searched for a mark in parts against the same records read one by
// one, into a text of 8 characters: the texts handed on, and how the unit
// reads and is written on after the search.
struct MarkedFile {
    const char* name;
    std::string content;
    int skipped;  // records read before the search
};

std::string repeated(std::string_view line, int times) {
    std::string s;
    for (int k = 0; k < times; ++k) s += line;
    return s;
}

const MarkedFile kMarkedFiles[] = {
    {"marks_after_blanks_and_tabs", "head\n:a\n  :b\n\t:c\n x:\n#:\n\n:\n \t :d\nlast\n", 1},
    {"carriage_returns", ":a\r\n:bb\r\r\n  :c\r\n:\r\nrow\r\n\r\n:last\r\n", 0},
    {"records_at_the_edge_of_the_width",
     "row\n:2345678\n:23456789\n:234567\r\n:2345678\r\n:\r345678\r\n       :\n        :\n\t\t\t\t\t\t\t\t:x\n"
     "       \r:\n:end\n",
     1},
    {"last_record_marked_without_line_feed", "row\n:a\nrow\n:last", 0},
    {"last_record_marked_with_a_carriage_return_and_no_line_feed", "row\n:a\nrow\n:last\r", 0},
    {"empty_records_at_the_end", ":a\n:b\n\n\n", 0},
    {"last_record_a_row_without_line_feed", ":a\nrow\n:b\nrow", 0},
    {"two_records_left", "head\n:one\n:two\n", 1},
    {"one_record_left", "head\n:only\n", 1},
    {"no_line_feed_at_all", ":a:b:c", 0},
    {"nothing_left", "head\n", 1},
    {"every_record_marked", repeated(":mark\n", 3000), 0},
    {"long_records",
     std::string(20000, 'x') + "\n:" + std::string(20000, 'y') + "\r\n" + std::string(20000, ' ') + ":z\n:end\n", 0},
};

using test::inParts;
using test::ScanParts;

// The search against record reads, marked records put into a text of 8 characters.
const std::vector<ScanParts> kScanParts = test::scanPartsAround(8);

bool marked(std::string_view text) {
    const std::size_t first = text.find_first_not_of(" \t");
    return first != std::string_view::npos && text[first] == ':';
}

struct MarkedReading {
    std::vector<std::string> texts;  // handed by the search, then found by the reads after it
    std::size_t handed = 0;
    std::string lastText;  // the text after the last read
    std::string readsOn;   // the end test, reads, steps back and a write after the last record
};

constexpr int kMarkedUnit = 30;

MarkedReading readMarked(const MarkedScan& scan, const MarkedFile& f) {
    WorkDir wd;
    writeFile("m.txt", f.content);
    openUnit(kMarkedUnit, "m.txt", OpenStatus::Old);
    FixedText<8> t;
    for (int k = 0; k < f.skipped; ++k) EXPECT_EQ(readLineStatus(kMarkedUnit, t), 0);
    MarkedReading r;
    EXPECT_EQ(takeMarkedRecords(kMarkedUnit, ':', t, [&] { r.texts.emplace_back(t.view()); }, scan), 0);
    r.handed = r.texts.size();
    while (!endOfFile(kMarkedUnit)) {
        EXPECT_EQ(readLineStatus(kMarkedUnit, t), 0);
        if (marked(t.view())) r.texts.emplace_back(t.view());
    }
    r.lastText = t.view();
    std::string record;
    r.readsOn = std::to_string(endOfFileStatus(kMarkedUnit)) + " " + std::to_string(readRecordStatus(kMarkedUnit, record));
    backspaceUnit(kMarkedUnit);
    backspaceUnit(kMarkedUnit);
    r.readsOn += " " + std::to_string(readRecordStatus(kMarkedUnit, record)) + " " + record;
    writeRecord(kMarkedUnit, "written");
    closeUnit(kMarkedUnit);
    r.readsOn += " | " + readFile("m.txt");
    return r;
}

class UnitsMarked : public ::testing::TestWithParam<std::tuple<MarkedFile, ScanParts>> {};

TEST_P(UnitsMarked, SearchInPartsHandsOnWhatRecordReadsFind) {
    const MarkedFile& f = std::get<0>(GetParam());
    const MarkedReading serial = readMarked(MarkedScan{.threshold = SIZE_MAX}, f);
    EXPECT_EQ(serial.handed, 0u);
    const MarkedReading parts = readMarked(std::get<1>(GetParam()).scan, f);
    EXPECT_EQ(parts.texts, serial.texts);
    EXPECT_EQ(parts.lastText, serial.lastText);
    EXPECT_EQ(parts.readsOn, serial.readsOn);
}

INSTANTIATE_TEST_SUITE_P(Units, UnitsMarked,
                         ::testing::Combine(::testing::ValuesIn(kMarkedFiles), ::testing::ValuesIn(kScanParts)),
                         [](const ::testing::TestParamInfo<std::tuple<MarkedFile, ScanParts>>& info) {
                             return std::string(std::get<0>(info.param).name) + "_in_" + std::get<1>(info.param).name;
                         });

TEST(Units, MarkedRecordsOfEveryPartBeforeTheLastRecordAreHandedOnByTheSearch) {
    const MarkedReading r = readMarked(inParts(7), {"", "row\n:a\n:b\nrow\n  :c\n:last\n", 0});
    EXPECT_EQ(r.handed, 3u);
    EXPECT_EQ(r.texts, (std::vector<std::string>{":a      ", ":b      ", "  :c    ", ":last   "}));
}

TEST(Units, ASearchHandsOnNothingFromThePartThatHoldsMoreThanItKeeps) {
    // Marks in every 100th record, then in every record from the second half
    // on: the parts there hold more than they keep, and the records are read
    // one by one from the first of them on.
    std::string content;
    int sparse = 0;
    for (int k = 0; content.size() < (std::size_t{1} << 20); ++k) {
        content += k % 100 == 0 ? ":mark\n" : "row of values\n";
        if (k % 100 == 0) ++sparse;
    }
    content += repeated(":mark\n", 200000);
    const MarkedReading r = readMarked(inParts(MarkedScan{}.slice), {"", content, 0});
    EXPECT_GE(r.handed, static_cast<std::size_t>(sparse) * 9 / 10);
    EXPECT_LE(r.handed, static_cast<std::size_t>(sparse) + 2000);
    EXPECT_EQ(r.texts.size(), static_cast<std::size_t>(sparse) + 200000);
}

// A stop of the caller's while a record is handed ends the search there, and
// the unit stands where it stood before the call.
TEST(Units, ASearchWhoseTakeThrowsLeavesTheUnitWhereItStood) {
    WorkDir wd;
    writeFile("m.txt", "head\nrow\n:a\nrow\n:b\nrow\n:c\nrow\n:last\n");
    openUnit(kMarkedUnit, "m.txt", OpenStatus::Old);
    EXPECT_EQ(nextRecord(kMarkedUnit), "head");
    FixedText<8> t;
    std::vector<std::string> handed;
    EXPECT_THROW(takeMarkedRecords(
                     kMarkedUnit, ':', t,
                     [&] {
                         handed.emplace_back(t.view());
                         if (handed.size() == 2) throw Stop("stopped by the caller", 1);
                     },
                     inParts(7)),
                 Stop);
    EXPECT_EQ(handed, (std::vector<std::string>{":a      ", ":b      "}));
    EXPECT_EQ(nextRecord(kMarkedUnit), "row");
    EXPECT_EQ(nextRecord(kMarkedUnit), ":a");
}

// The search leaves these to the record reads: nothing is handed on and the
// unit stays where it stood.
struct LeftToRecordReads {
    const char* name;
    MarkedScan scan;
    std::function<void()> open;
    const char* next;  // the record read next; nullptr: the unit is at its end
};

const LeftToRecordReads kLeftToRecordReads[] = {
    {"below_the_threshold", MarkedScan{.threshold = 1 << 20, .oneThread = true},
     [] {
         writeFile("m.txt", "head\n:a\n:b\n:c\n");
         openUnit(kMarkedUnit, "m.txt", OpenStatus::Old);
         EXPECT_EQ(nextRecord(kMarkedUnit), "head");
     },
     ":a"},
    {"a_device", inParts(1), [] { openUnit(kMarkedUnit, "/dev/null", OpenStatus::Old); }, nullptr},
    {"a_unit_last_written_to", inParts(1),
     [] {
         writeFile("m.txt", "head\n:a\n:b\n:c\n");
         openUnit(kMarkedUnit, "m.txt", OpenStatus::Old);
         EXPECT_EQ(nextRecord(kMarkedUnit), "head");
         writeRecord(kMarkedUnit, ":x");
     },
     nullptr},
};

class UnitsMarkedLeft : public ::testing::TestWithParam<LeftToRecordReads> {};

TEST_P(UnitsMarkedLeft, HandsOnNothing) {
    WorkDir wd;
    const LeftToRecordReads& c = GetParam();
    c.open();
    FixedText<8> t;
    int handed = 0;
    EXPECT_EQ(takeMarkedRecords(kMarkedUnit, ':', t, [&] { ++handed; }, c.scan), 0);
    EXPECT_EQ(handed, 0);
    if (c.next != nullptr) {
        EXPECT_EQ(nextRecord(kMarkedUnit), c.next);
    } else {
        EXPECT_TRUE(endOfFile(kMarkedUnit));
    }
}

INSTANTIATE_TEST_SUITE_P(Units, UnitsMarkedLeft, ::testing::ValuesIn(kLeftToRecordReads),
                         test::caseName<LeftToRecordReads>);

// Reads that fail near the end of the file, which the search reads first,
// or in one of its parts: the search returns the read error, and the unit
// stands where it stood.
struct MarkedReadFailure {
    const char* name;
    std::uint32_t failFrom;
    std::uint32_t failTo;
};

class UnitsMarkedReadFailure : public ::testing::TestWithParam<MarkedReadFailure> {};

TEST_P(UnitsMarkedReadFailure, IsTheReadErrorAndTheUnitStandsWhereItStood) {
    WorkDir wd;
    const std::string content = "head\n" + repeated(":mark\nrow of values\n", 2000);
    ASSERT_EQ(content.size(), 40005u);
    writeFile("m.txt", content);
    const int status = test::withReadsFailing(GetParam().failFrom, GetParam().failTo, [] {
        openUnit(kMarkedUnit, "m.txt", OpenStatus::Old);
        FixedText<8> t;
        if (readLineStatus(kMarkedUnit, t) != 0) return 1;
        int handed = 0;
        if (takeMarkedRecords(kMarkedUnit, ':', t, [&] { ++handed; }, inParts(1000)) != IOERR_READ) return 2;
        if (handed * 20 + 1000 > static_cast<int>(GetParam().failFrom) + 2000) return 3;
        // What the unit had read ahead before the search is read on.
        if (readLineStatus(kMarkedUnit, t) != 0 || t.view() != ":mark   ") return 4;
        return 0;
    });
    if (status < 0) GTEST_SKIP() << "reads cannot be made to fail here";
    EXPECT_EQ(status, 0);
}

// The file has 40005 bytes; the search reads back from its end in 1010
// bytes, and each part from 1 byte before its first, 1000 bytes apart.
const MarkedReadFailure kMarkedReadFailures[] = {
    {"where_the_last_record_is_looked_for", 38990, 39000},
    {"in_a_part", 10000, 11100},
    {"in_the_last_part", 39000, UINT32_MAX},
};

INSTANTIATE_TEST_SUITE_P(Units, UnitsMarkedReadFailure, ::testing::ValuesIn(kMarkedReadFailures),
                         test::caseName<MarkedReadFailure>);

}  // namespace
}  // namespace kestravo
