/*
 * Tests WRITE_R2C, which writes an r2c grid file through a numbered unit. A header call, with
 * frame and class numbers both 0, writes the header records from fields of the shared area. Data
 * calls write a frame line, the grid rows and an end-of-frame record, and close the unit once the
 * counts are reached. Each fixture resets the shared area in SetUp and TearDown and fills a known
 * header with setHeaderInHand; ConsoleCapture collects console output. Files are read back as
 * newline-separated records and compared with expected texts padded to fixed widths. Fatal paths
 * run the call through runAsMain and check the exit status, stderr, the console and the
 * diagnostics log of unit 98.
 */
#include "common/write_r2c.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <functional>
#include <limits>
#include <string>
#include <string_view>
#include <vector>

#include "case_names.h"
#include "common/area_kestravo.h"
#include "platform/console.h"
#include "platform/units.h"
#include "test_support.h"

namespace kestravo {
namespace {

using test::caseName;
using test::PrintTo;

// The unit number passed to every WRITE_R2C call here; the debug and diagnostics records expect it
// right-justified, as in "unit=         200".
constexpr int kUnit = 200;
// Index of the FLN entry that holds the output file name; setHeaderInHand allocates 1000 entries,
// so it is in range.
constexpr int kSlot = 200;

// A record of exactly `width` characters: the text and blanks after it.
struct Rec {
    std::string text;
    std::size_t width;
};

// Pads with trailing blanks up to width but never truncates: padded("ab", 4) gives "ab  ", while
// padded("abcdef", 4) stays "abcdef".
std::string padded(std::string_view text, std::size_t width) {
    std::string s(text);
    s.resize(std::max(width, s.size()), ' ');
    return s;
}

// Turns each Rec into its full fixed-width record. A text longer than its width is flagged by
// EXPECT_LE but kept whole, so the later comparison fails as well.
std::vector<std::string> texts(const std::vector<Rec>& recs) {
    std::vector<std::string> out;
    for (const Rec& r : recs) {
        EXPECT_LE(r.text.size(), r.width) << r.text;
        out.push_back(padded(r.text, r.width));
    }
    return out;
}

// Splits the file at each newline and drops the newline itself. A final newline ends the last
// record without adding an empty one, and an empty file gives no records. For example, "a\n\nb\n"
// gives "a", "" and "b".
std::vector<std::string> fileRecords(const std::string& name) {
    std::vector<std::string> out;
    const std::string content = test::readFile(name);
    std::size_t at = 0;
    while (at < content.size()) {
        const std::size_t nl = content.find('\n', at);
        out.push_back(content.substr(at, nl - at));
        at = nl + 1;
    }
    return out;
}

// A comment record as the writer lays it out: "#" followed by 39 blanks.
const std::string kHash = padded("#", 40);

// The diagnostics log of unit 98 as written so far.
std::string diagnosticsLog() {
    // Flushing first makes records still buffered for unit 98 reach fort.98 before the file is
    // read.
    units().flushAll();
    return test::readFile("fort.98");
}

// The header in hand as the converter sets it, with one attribute pair.
void setHeaderInHand() {
    AreaKestravo& a = area();
    // FLN must hold at least kSlot entries before the file name can be stored at that index.
    a.FLN.allocateOrFail(1000);
    a.FLN(kSlot) = "out.r2c";
    a.writtenBy = "pelorvantis";
    a.dataName = "Precipitation";
    a.COORDSYS_TEMP = "LatLong";
    a.ellipsoid_temp = "WGS84";
    // The zone appears only in the UTM cases; with LatLong the header has no :Zone record.
    a.zone_temp = 17;
    a.xorigin_temp = -80.5f;
    a.yorigin_temp = 45.0f;
    a.xdelta_temp = 0.25f;
    a.ydelta_temp = 0.125f;
    a.sourceFileName = "shd.r2c";
    a.attributeName = "Precipitation";
    a.attributeUnits = "mm";
    // One attribute name/units pair. Every successful header call is expected to leave this at 0
    // afterwards.
    a.attributeCount = 1;
    // Three columns and two rows, matching the grid that WriteR2cData's rows read from its larger
    // array.
    a.xcount_temp = 3;
    a.ycount_temp = 2;
    // A conversion of 1 gives the ":UnitConversion 1.000000" record; the cases expect 0 and -0 to
    // leave the record out.
    a.unitConversion = 1.0f;
}

class WriteR2c : public testing::Test {
protected:
    void SetUp() override {
        resetArea();
        setHeaderInHand();
    }
    // Resetting here as well keeps area state set by one test, such as allocated arrays, from
    // reaching the next.
    void TearDown() override { resetArea(); }

    // The header of a header call, as a list of records.
    std::vector<std::string> header(int no_frames = 0, int no_classes = 0) {
        // Frame and class numbers of 0 make this a header call. Closing the unit afterwards pushes
        // every record to disk before the file is read back.
        WRITE_R2C(kUnit, kSlot, no_frames, no_classes, 0, 0, 1);
        closeUnit(kUnit);
        return fileRecords("out.r2c");
    }

    test::WorkDir dir_;
    // Collects everything written to the console so tests can compare it through console_.text().
    ConsoleCapture console_;
};

// ":CreationDate" and the local date and time at one moment.
std::string creationRecord() {
    // Builds the expected creation record from 1-based substrings of the date and time. A date of
    // "20240423" and a time starting "0605" give ":CreationDate       2024-04-23  06:05", 20 + 10
    // + 2 + 5 = 37 characters.
    const FixedText<8> d = localDate();
    const FixedText<10> t = localTime();
    return std::string(":CreationDate       ")
        .append(d.sub(1, 4)).append("-").append(d.sub(5, 6)).append("-").append(d.sub(7, 8))
        .append("  ").append(t.sub(1, 2)).append(":").append(t.sub(3, 4));
}

TEST_F(WriteR2c, HeaderCallWritesTheWholeHeaderRecordByRecord) {
    // The clock is read before and after the call, so a minute boundary crossed during the write
    // still matches one of the two readings.
    const std::string before = creationRecord();
    std::vector<std::string> got = header();
    const std::string after = creationRecord();
    ASSERT_GE(got.size(), 10u);
    EXPECT_TRUE(got[9] == before || got[9] == after) << got[9];
    EXPECT_EQ(got[9].size(), 37u);
    // Replacing the record with the earlier reading lets the whole header be compared without
    // depending on the time.
    got[9] = before;
    const std::vector<std::string> expected = texts({
        {"########################################", 40},
        {":FileType r2c  ASCII  EnSim 1.0", 40},
        {"#", 40},
        {"# DataType               2D Rect Cell", 40},
        {"#", 40},
        {":Application             KESTRAVO", 40},
        {":Version                 2.1.23", 40},
        {":WrittenBy                    pelorvantis", 70},
        {":Weight used                       0", 36},
        {before, 37},
        {"#", 40},
        {"#---------------------------------------", 40},
        {"#", 40},
        {":Name                         Precipitation", 70},
        {"#", 40},
        {":Projection         LatLong", 30},
        {":Ellipsoid          WGS84", 30},
        {"#", 40},
        {":xOrigin                  -80.500000", 36},
        {":yOrigin                   45.000000", 36},
        {"#", 40},
        {":SourceFile                             shd.r2c", 70},
        {"#", 40},
        {":AttributeName          1     Precipitation", 70},
        {":AttributeUnits         1     mm", 70},
        {"#", 40},
        {":xCount                            3", 36},
        {":yCount                            2", 36},
        {":xDelta                     0.250000", 36},
        {":yDelta                     0.125000", 36},
        {"#", 40},
        {":SampleTime", 42},
        {"#", 40},
        {":UnitConversion             1.000000", 36},
        {"#", 40},
        {":endHeader", 40},
    });
    EXPECT_EQ(got, expected);
    // The header call consumes the attribute count and leaves it at 0.
    EXPECT_EQ(area().attributeCount, 0);
    EXPECT_EQ(console_.text(), "");
    // At the default debug level, the header call prints nothing and never creates the diagnostics
    // file.
    EXPECT_FALSE(std::filesystem::exists("fort.98"));
}

// The records a header call writes between two records that begin with `from` and `to`.
std::vector<std::string> between(const std::vector<std::string>& records, std::string_view from, std::string_view to) {
    // Skips to the first record that starts with from, then gathers records up to the next one
    // that starts with to. If either is missing, i ends past the last record and EXPECT_LT reports
    // it.
    std::size_t i = 0;
    while (i < records.size() && !records[i].starts_with(from)) ++i;
    std::vector<std::string> out;
    for (++i; i < records.size() && !records[i].starts_with(to); ++i) out.push_back(records[i]);
    EXPECT_LT(i, records.size()) << "no " << to << " after " << from;
    return out;
}

struct HeaderCase {
    const char* name;
    // Changes the area after SetUp and before the call; nullptr keeps setHeaderInHand's values.
    std::function<void(AreaKestravo&)> set;
    int no_frames;
    int no_classes;
    // Prefixes of the records that bound the compared stretch; the bounding records themselves are
    // left out.
    const char* from;
    const char* to;
    std::vector<Rec> expected;
};

class HeaderRecords : public WriteR2c, public testing::WithParamInterface<HeaderCase> {};

TEST_P(HeaderRecords, WrittenUnderTheirConditions) {
    const HeaderCase& c = GetParam();
    if (c.set) c.set(area());
    const std::vector<std::string> got = header(c.no_frames, c.no_classes);
    EXPECT_EQ(between(got, c.from, c.to), texts(c.expected));
    EXPECT_EQ(area().attributeCount, 0);
}

const Rec kHashRec{"#", 40};
const Rec kSampleTime{":SampleTime", 42};
const Rec kUnitConversion{":UnitConversion             1.000000", 36};
const Rec kPairName{":AttributeName          1     Precipitation", 70};
const Rec kPairUnits{":AttributeUnits         1     mm", 70};

// Removes the attribute pair so that only class names, if any, appear between :SourceFile and
// :xCount.
void noPair(AreaKestravo& a) { a.attributeCount = 0; }

// The cases expect the following. :SampleTime is written for 0 or 1 frames but not for 2.
// :Ellipsoid appears only when the projection text begins with "LatLong" or "UTM", matched
// case-sensitively, and :Zone only for "UTM". Class names are listed before the pair, and the pair
// is repeated attributeCount times with that count. :UnitConversion is dropped for ±0 but written
// for NaN. :InitHeatDeficit needs the exact data name "Snow Water Equivalent", and origins wider
// than 16 characters become asterisks.
const HeaderCase kHeaderCases[] = {
    {"NoFrames0", nullptr, 0, 0, ":yDelta", ":UnitConversion", {kHashRec, kSampleTime, kHashRec}},
    {"NoFrames1", nullptr, 1, 0, ":yDelta", ":UnitConversion", {kHashRec, kSampleTime, kHashRec}},
    {"NoFrames2", nullptr, 2, 0, ":yDelta", ":UnitConversion", {kHashRec}},
    {"SampleTimeTexts", [](AreaKestravo& a) { a.sampleDate = "2024/04/23"; a.sampleTime = "06:00"; }, 0, 0, ":yDelta",
     ":UnitConversion", {kHashRec, {":SampleTime         2024/04/23  06:00", 42}, kHashRec}},
    {"LatLong", nullptr, 0, 0, ":Projection", ":xOrigin", {{":Ellipsoid          WGS84", 30}, kHashRec}},
    {"LatLongLeadingCharacters", [](AreaKestravo& a) { a.COORDSYS_TEMP = "LatLongXY"; }, 0, 0, ":Projection",
     ":xOrigin", {{":Ellipsoid          WGS84", 30}, kHashRec}},
    {"Utm", [](AreaKestravo& a) { a.COORDSYS_TEMP = "UTM"; }, 0, 0, ":Projection", ":xOrigin",
     {{":Ellipsoid          WGS84", 30}, {":Zone                             17", 36}, kHashRec}},
    {"UtmLeadingCharacters", [](AreaKestravo& a) { a.COORDSYS_TEMP = "UTM17N"; }, 0, 0, ":Projection", ":xOrigin",
     {{":Ellipsoid          WGS84", 30}, {":Zone                             17", 36}, kHashRec}},
    {"UpperCaseLatLong", [](AreaKestravo& a) { a.COORDSYS_TEMP = "LATLONG"; }, 0, 0, ":Projection", ":xOrigin",
     {kHashRec}},
    {"LowerCaseLatLong", [](AreaKestravo& a) { a.COORDSYS_TEMP = "latlong"; }, 0, 0, ":Projection", ":xOrigin",
     {kHashRec}},
    {"Cartesian", [](AreaKestravo& a) { a.COORDSYS_TEMP = "Cartesian"; }, 0, 0, ":Projection", ":xOrigin",
     {kHashRec}},
    {"NoClasses", noPair, 0, 0, ":SourceFile", ":xCount", {kHashRec, kHashRec}},
    {"ThreeClasses", noPair, 0, 3, ":SourceFile", ":xCount",
     {kHashRec,
      {":AttributeName    1 Class    1", 30},
      {":AttributeName    2 Class    2", 30},
      {":AttributeName    3 Class    3", 30},
      kHashRec}},
    {"ClassesThenThePair", nullptr, 1, 2, ":SourceFile", ":xCount",
     {kHashRec, {":AttributeName    1 Class    1", 30}, {":AttributeName    2 Class    2", 30}, kPairName,
      kPairUnits, kHashRec}},
    {"AttributeCountNegative", [](AreaKestravo& a) { a.attributeCount = -2; }, 0, 0, ":SourceFile", ":xCount",
     {kHashRec, kHashRec}},
    {"AttributeCount0", noPair, 0, 0, ":SourceFile", ":xCount", {kHashRec, kHashRec}},
    {"AttributeCount1", nullptr, 0, 0, ":SourceFile", ":xCount", {kHashRec, kPairName, kPairUnits, kHashRec}},
    {"AttributeCount2RepeatsThePairWithItsCount", [](AreaKestravo& a) { a.attributeCount = 2; }, 0, 0, ":SourceFile",
     ":xCount",
     {kHashRec,
      {":AttributeName          2     Precipitation", 70},
      {":AttributeUnits         2     mm", 70},
      {":AttributeName          2     Precipitation", 70},
      {":AttributeUnits         2     mm", 70},
      kHashRec}},
    {"UnitConversion0", [](AreaKestravo& a) { a.unitConversion = 0.0f; }, 2, 0, ":yDelta", ":endHeader",
     {kHashRec, kHashRec}},
    {"UnitConversionNegativeZero", [](AreaKestravo& a) { a.unitConversion = -0.0f; }, 2, 0, ":yDelta", ":endHeader",
     {kHashRec, kHashRec}},
    {"UnitConversion1", nullptr, 2, 0, ":yDelta", ":endHeader", {kHashRec, kUnitConversion, kHashRec}},
    {"UnitConversionNaN", [](AreaKestravo& a) { a.unitConversion = std::numeric_limits<float>::quiet_NaN(); }, 2, 0,
     ":yDelta", ":endHeader", {kHashRec, {":UnitConversion                  NaN", 36}, kHashRec}},
    {"SnowWaterEquivalent", [](AreaKestravo& a) { a.dataName = "Snow Water Equivalent"; a.initHeatDeficit = 2.5f; },
     2, 0, ":yDelta", ":endHeader",
     {kHashRec, kUnitConversion, {":InitHeatDeficit            2.500000", 36}, kHashRec}},
    {"SnowWaterEquivalentOtherCase", [](AreaKestravo& a) { a.dataName = "Snow water equivalent"; }, 2, 0, ":yDelta",
     ":endHeader", {kHashRec, kUnitConversion, kHashRec}},
    {"SnowWaterEquivalentIndented", [](AreaKestravo& a) { a.dataName = " Snow Water Equivalent"; }, 2, 0, ":yDelta",
     ":endHeader", {kHashRec, kUnitConversion, kHashRec}},
    {"CommentLines",
     [](AreaKestravo& a) {
         // Each comment record is expected as its text padded to 40 and its value with seven
         // decimals right-justified in 16, 56 characters in all.
         a.hdrCommentCount = 2;
         a.HDRCOMMENT.allocateOrFail(2);
         a.HDRCOMMENT_VALUE.allocateOrFail(2);
         a.HDRCOMMENT(1) = "first comment";
         a.HDRCOMMENT_VALUE(1) = 1.5f;
         a.HDRCOMMENT(2) = "second comment";
         a.HDRCOMMENT_VALUE(2) = -0.125f;
     },
     2, 0, ":yDelta", ":endHeader",
     {kHashRec, kUnitConversion, kHashRec, {"first comment                                  1.5000000", 56},
      {"second comment                                -0.1250000", 56}, kHashRec}},
    {"OriginsOfTenIntegerDigits", [](AreaKestravo& a) { a.xorigin_temp = 1.0e10f; a.yorigin_temp = -123456789.0f; },
     0, 0, ":Ellipsoid", ":SourceFile",
     {kHashRec, {":xOrigin            ****************", 36}, {":yOrigin            ****************", 36}, kHashRec}},
    {"OriginsThatFit", [](AreaKestravo& a) { a.xorigin_temp = 123456789.0f; a.yorigin_temp = -12345678.0f; }, 0, 0,
     ":Ellipsoid", ":SourceFile",
     {kHashRec, {":xOrigin            123456792.000000", 36}, {":yOrigin            -12345678.000000", 36}, kHashRec}},
};

INSTANTIATE_TEST_SUITE_P(WriteR2c, HeaderRecords, testing::ValuesIn(kHeaderCases),
                         caseName<HeaderCase>);

// Shows which fields keep their width and which overflow. 2400 and -1 fit in their 16-character
// fields, while 1.0e12 with six decimals does not and becomes asterisks.
TEST_F(WriteR2c, CountsDeltasAndTextsKeepTheirWidths) {
    AreaKestravo& a = area();
    a.xcount_temp = 2400;
    a.ycount_temp = -1;
    a.xdelta_temp = 0.15f;
    a.ydelta_temp = 1.0e12f;
    a.weightUsed = -12345;
    // A 40-character text after the 30-character label fills the 70-wide record exactly, so the
    // expected record has no trailing blanks.
    a.writtenBy = "a text of forty characters, all of them!";
    a.sourceFileName = "a source file name of 30 chars";
    // With two frames the :SampleTime record is left out, so the :SourceFile stretch runs straight
    // on to :UnitConversion.
    const std::vector<std::string> got = header(2);
    EXPECT_EQ(between(got, ":SourceFile", ":endHeader"),
              texts({kHashRec, kPairName, kPairUnits, kHashRec, {":xCount                         2400", 36},
                     {":yCount                           -1", 36}, {":xDelta                     0.150000", 36},
                     {":yDelta             ****************", 36}, kHashRec, kUnitConversion, kHashRec}));
    // Indexes 7, 8 and 21 are the :WrittenBy, :Weight used and :SourceFile records, at the same
    // positions as in the full-header test.
    EXPECT_EQ(got[7], ":WrittenBy                    a text of forty characters, all of them!");
    EXPECT_EQ(got[8], padded(":Weight used                  -12345", 36));
    EXPECT_EQ(got[21], ":SourceFile                             a source file name of 30 chars");
}

TEST_F(WriteR2c, DebugLevelWritesInfoRecordsAndEchoesCommentLines) {
    AreaKestravo& a = area();
    // At debug level 1, opening the file is logged to unit 98, and each comment record is also
    // echoed to the console after a blank line.
    a.debugLevel = 1;
    a.hdrCommentCount = 1;
    a.HDRCOMMENT.allocateOrFail(1);
    a.HDRCOMMENT_VALUE.allocateOrFail(1);
    a.HDRCOMMENT(1) = "comment";
    a.HDRCOMMENT_VALUE(1) = 0.1f;
    const std::vector<std::string> got = header(2);
    const std::string comment = padded("comment", 40) + "       0.1000000";
    EXPECT_EQ(between(got, ":UnitConversion", ":endHeader"), (std::vector<std::string>{kHash, comment, kHash}));
    EXPECT_EQ(console_.text(), "\n" + comment + "\n");
    // The unit is logged right-justified in 12 after "unit=", and the file name padded to 50.
    EXPECT_EQ(diagnosticsLog(),
              " Info: In write_r2c opened unit=         200\n"
              " Info: filename=" + padded("out.r2c", 50) + "\n");
}

// The comment arrays are allocated but left unset; at debug level 0 nothing reaches the console,
// and fort.98 never comes into being.
TEST_F(WriteR2c, DebugLevel0EchoesNoCommentLine) {
    AreaKestravo& a = area();
    a.hdrCommentCount = 1;
    a.HDRCOMMENT.allocateOrFail(1);
    a.HDRCOMMENT_VALUE.allocateOrFail(1);
    header(2);
    EXPECT_EQ(console_.text(), "");
    EXPECT_FALSE(std::filesystem::exists("fort.98"));
}

struct ReplaceCase {
    const char* name;
    bool openedBefore;  // the converter connects the existing file before the header call
};

class HeaderReplacesAnExistingFile : public WriteR2c, public testing::WithParamInterface<ReplaceCase> {};

TEST_P(HeaderReplacesAnExistingFile, FromItsFirstRecord) {
    // An old record of 200000 characters plus "old" is longer than any header, so any old bytes
    // left behind would show up as extra records.
    test::writeFile("out.r2c", std::string(200000, 'x') + "\nold\n");
    // In the AlreadyConnected case, the unit is already connected to the existing file when the
    // header call starts.
    if (GetParam().openedBefore) openUnit(kUnit, "out.r2c", OpenStatus::Old);
    const std::vector<std::string> got = header();
    ASSERT_FALSE(got.empty());
    EXPECT_EQ(got.front(), std::string(40, '#'));
    EXPECT_EQ(got.back(), padded(":endHeader", 40));
    // 36 records is exactly the full header, so nothing of the old content remains in either case.
    EXPECT_EQ(got.size(), 36u);
}

INSTANTIATE_TEST_SUITE_P(WriteR2c, HeaderReplacesAnExistingFile,
                         testing::Values(ReplaceCase{"OpenedByTheWriter", false},
                                         ReplaceCase{"AlreadyConnected", true}),
                         caseName<ReplaceCase>);

// A grid of 2 rows and 3 columns in an array of 3 rows and 4, value r*10 + c + 0.25.
class WriteR2cData : public WriteR2c {
protected:
    // The 3×4 array is larger than the 2×3 grid, so values from its third row or fourth column,
    // such as 14.25 or 31.25, must never appear.
    void SetUp() override {
        WriteR2c::SetUp();
        AreaKestravo& a = area();
        a.OUTARRAY.allocateOrFail(3, 4);
        for (int r = 1; r <= 3; ++r)
            for (int c = 1; c <= 4; ++c) a.OUTARRAY(r, c) = static_cast<float>(r * 10 + c) + 0.25f;
        // Year, month, day and hour, which the frame line shows as "2024/04/23 06:00:00.000".
        a.writerStamp = {2024, 4, 23, 6};
        // Unit 51 receives the debug record written on closing; Replace makes it start empty.
        openUnit(51, "debug.txt", OpenStatus::Replace);
        // Data calls write to a unit that is already connected; no header call is made in these
        // fixtures.
        openUnit(kUnit, "out.r2c", OpenStatus::Replace);
    }

    // What the data calls wrote to the file, once it is closed.
    std::vector<std::string> written() {
        closeUnit(kUnit);
        return fileRecords("out.r2c");
    }
};

// Rows 1 and 2, columns 1 to 3, in layout 9: each value is a blank followed by a six-wide field
// with two decimals, so 11.25 becomes "  11.25".
const std::vector<std::string> kRows = {"  11.25  12.25  13.25", "  21.25  22.25  23.25"};

// The frame number right-justified in 10, then the same 10 characters again, three blanks and the
// quoted stamp. For n = 5 this gives ":Frame         5         5   \"2024/04/23 06:00:00.000\"", 6
// + 10 + 10 + 3 + 25 = 54 characters.
std::string frameLine(int n) {
    std::string s = ":Frame" + padded("", 10 - std::to_string(n).size()) + std::to_string(n);
    s += s.substr(6);
    return s + "   \"2024/04/23 06:00:00.000\"";
}

// A free-format integer: right-justified in 12.
std::string freeInteger(int v) { return padded("", 12 - std::to_string(v).size()) + std::to_string(v); }

// The end of both closing records: the name's 72 characters, "fr #", the number and the count.
std::string closedTail(int number, int count) {
    // The file name is padded to 72 whatever its length, then comes "fr #" and the two free-format
    // integers, with a newline ending the record.
    return padded("out.r2c", 72) + "fr #" + freeInteger(number) + freeInteger(count) + "\n";
}

struct CallCase {
    const char* name;
    int no_frames;
    int no_classes;
    int frame_no;
    int class_no;
    // Which records the call is expected to write: the frame line, the two grid rows and
    // ":EndFrame".
    bool frameLine;
    bool rows;
    bool endFrame;
    bool closes;
    int closedNumber;  // the number and count on the closing records
    int closedCount;
};

class DataCalls : public WriteR2cData, public testing::WithParamInterface<CallCase> {};

TEST_P(DataCalls, WriteTheirStepsAndCloseOnReachingTheCounts) {
    const CallCase& c = GetParam();
    // The last argument selects row layout 9, the one kRows is written in.
    WRITE_R2C(kUnit, kSlot, c.no_frames, c.no_classes, c.frame_no, c.class_no, 9);
    // The cases are consistent with this rule. When no_frames is at least 1, the unit closes once
    // frame_no reaches no_frames and reports that pair. Otherwise it closes once class_no reaches
    // no_classes and reports that pair instead.
    EXPECT_EQ(units().isOpen(kUnit), !c.closes);
    std::vector<std::string> expected;
    if (c.frameLine) expected.push_back(frameLine(c.frame_no));
    if (c.rows) expected.insert(expected.end(), kRows.begin(), kRows.end());
    if (c.endFrame) expected.emplace_back(":EndFrame");
    EXPECT_EQ(written(), expected);

    // Closing unit 51 flushes its debug record before debug.txt is read.
    closeUnit(51);
    std::string debug;
    std::string diagnostics;
    if (c.closes) {
        // The debug record has two blanks after "Filename=" and the diagnostics record one; both
        // end with the same tail.
        debug = " Closed unit          200  Filename=  " + closedTail(c.closedNumber, c.closedCount);
        diagnostics = " Info: Closed unit          200  Filename= " + closedTail(c.closedNumber, c.closedCount);
    }
    EXPECT_EQ(test::readFile("debug.txt"), debug);
    EXPECT_EQ(diagnosticsLog(), diagnostics);
    EXPECT_EQ(console_.text(), "");
}

// Expected records: a frame line only with more than one frame, a positive frame number and class
// 0. :EndFrame with a positive frame number and class 0. Rows unless a negative frame or class
// number suppresses them. "NegativeCountsClose" writes nothing yet still closes, reporting -1 and
// -4.
const CallCase kCallCases[] = {
    {"TimeSeriesFrame", 8784, 0, 5, 0, true, true, true, false, 0, 0},
    {"LastFrameCloses", 8784, 0, 8784, 0, true, true, true, true, 8784, 8784},
    {"FrameBeyondTheLastCloses", 3, 0, 7, 0, true, true, true, true, 7, 3},
    {"SingleGridOfOneFrame", 1, 0, 1, 0, false, true, true, true, 1, 1},
    {"SingleGridCountsTheClasses", 0, 0, 1, 0, false, true, true, true, 0, 0},
    {"ClassGrid", 0, 4, 0, 2, false, true, false, false, 0, 0},
    {"LastClassGridCloses", 0, 4, 0, 4, false, true, false, true, 4, 4},
    {"ClassGridsAnnouncingOneFrameNeverClose", 1, 4, 0, 4, false, true, false, false, 0, 0},
    {"FrameWithAClass", 5, 1, 3, 2, false, true, false, false, 0, 0},
    {"FrameWithAClassCloses", 3, 1, 3, 2, false, true, false, true, 3, 3},
    {"NegativeFrame", 8784, 0, -1, 0, false, false, false, false, 0, 0},
    {"NegativeFrameAndClass", 0, 0, -1, -1, false, false, false, false, 0, 0},
    {"NegativeCountsClose", -5, -4, -1, -1, false, false, false, true, -1, -4},
};

INSTANTIATE_TEST_SUITE_P(WriteR2c, DataCalls, testing::ValuesIn(kCallCases),
                         caseName<CallCase>);

struct FrameLineCase {
    const char* name;
    int frame_no;
    FrameStamp stamp;
    const char* expected;
};

class FrameLines : public WriteR2cData, public testing::WithParamInterface<FrameLineCase> {};

TEST_P(FrameLines, CarryTheFrameNumberTwiceAndTheWriterStamp) {
    const FrameLineCase& c = GetParam();
    area().writerStamp = c.stamp;
    // With no rows, the file should hold only the frame line and ":EndFrame".
    area().ycount_temp = 0;
    WRITE_R2C(kUnit, kSlot, 8784, 0, c.frame_no, 0, 9);
    const std::vector<std::string> got = written();
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(got[0], c.expected);
    EXPECT_EQ(got[0].size(), 54u);
    EXPECT_EQ(got[1], ":EndFrame");
}

// The year takes four characters, and the month, day and hour two each with leading zeros. Values
// that do not fit become asterisks, so 12345 and -1000 give "****" while -999 fits. A ten-digit
// frame number fills its field exactly, so the two copies run together.
const FrameLineCase kFrameLineCases[] = {
    {"FirstFrame", 1, {2024, 4, 23, 6}, ":Frame         1         1   \"2024/04/23 06:00:00.000\""},
    {"DayAndHourWithLeadingZeros", 17, {2023, 12, 9, 6}, ":Frame        17        17   \"2023/12/09 06:00:00.000\""},
    {"YearOfFiveDigits", 5, {12345, 1, 2, 3}, ":Frame         5         5   \"****/01/02 03:00:00.000\""},
    {"StampNeverSet", 5, {0, 0, 0, 0}, ":Frame         5         5   \"   0/00/00 00:00:00.000\""},
    {"FieldsOutOfRange", 8784, {-999, 100, -1, 99}, ":Frame      8784      8784   \"-999/**/** 99:00:00.000\""},
    {"YearBelowFourCharacters", 2147483647, {-1000, 0, 0, 0},
     ":Frame21474836472147483647   \"****/00/00 00:00:00.000\""},
};

INSTANTIATE_TEST_SUITE_P(WriteR2c, FrameLines, testing::ValuesIn(kFrameLineCases),
                         caseName<FrameLineCase>);

struct LayoutCase {
    const char* name;
    int frmt;
    // Each expected field is written after a single blank; the test adds that blank when it builds
    // the row.
    std::vector<std::string> fields;  // one per value of kLayoutValues, without the blank before it
};

// The values cover rounding, a negative, negative zero, a small negative that rounds to zero in
// short layouts, and NaN.
const std::vector<float> kLayoutValues = {12.7f, 3.14159f, 12.345678f, -12.345678f, -0.0f, -0.004f,
                                          std::numeric_limits<float>::quiet_NaN()};

class RowLayouts : public WriteR2cData, public testing::WithParamInterface<LayoutCase> {};

TEST_P(RowLayouts, WriteEachValueAfterOneBlank) {
    const LayoutCase& c = GetParam();
    AreaKestravo& a = area();
    a.OUTARRAY.deallocate();
    a.OUTARRAY.allocateOrFail(1, static_cast<std::int64_t>(kLayoutValues.size()));
    for (std::size_t i = 0; i < kLayoutValues.size(); ++i)
        a.OUTARRAY(1, static_cast<std::int64_t>(i + 1)) = kLayoutValues[i];
    a.xcount_temp = static_cast<int>(kLayoutValues.size());
    a.ycount_temp = 1;
    // A class call, with no frames, four classes and class 1, writes only the row, without a frame
    // line or :EndFrame.
    WRITE_R2C(kUnit, kSlot, 0, 4, 0, 1, c.frmt);
    std::string row;
    for (const std::string& f : c.fields) row += " " + f;
    EXPECT_EQ(written(), std::vector<std::string>{row});
}

// The E12.6 layout has a leading "0." and puts the minus sign in place of that zero, as in
// "-.123457E+02".
const std::vector<std::string> kExponent12 = {"0.127000E+02", "0.314159E+01", "0.123457E+02", "-.123457E+02",
                                              "0.000000E+00", "-.400000E-02", "         NaN"};

// Codes 0 to 12 select the layout named in each case. Codes 13 and -1 are expected to fall back to
// the E12.6 layout. In F5_2, "-12.35" is six characters, wider than its field, and is written
// whole.
const LayoutCase kLayoutCases[] = {
    {"F5_0", 0, {"  13.", "   3.", "  12.", " -12.", "   0.", "   0.", "  NaN"}},
    {"F5_1", 1, {" 12.7", "  3.1", " 12.3", "-12.3", "  0.0", "  0.0", "  NaN"}},
    {"F5_2", 2, {"12.70", " 3.14", "12.35", "-12.35", " 0.00", " 0.00", "  NaN"}},
    {"F6_3", 3, {"12.700", " 3.142", "12.346", "-12.346", " 0.000", "-0.004", "   NaN"}},
    {"F7_4", 4, {"12.7000", " 3.1416", "12.3457", "-12.3457", " 0.0000", "-0.0040", "    NaN"}},
    {"F8_5", 5, {"12.70000", " 3.14159", "12.34568", "-12.34568", " 0.00000", "-0.00400", "     NaN"}},
    {"F9_6", 6, {"12.700000", " 3.141590", "12.345678", "-12.345678", " 0.000000", "-0.004000", "      NaN"}},
    {"E12_6", 7, kExponent12},
    {"E10_3", 8, {" 0.127E+02", " 0.314E+01", " 0.123E+02", "-0.123E+02", " 0.000E+00", "-0.400E-02", "       NaN"}},
    {"F6_2", 9, {" 12.70", "  3.14", " 12.35", "-12.35", "  0.00", "  0.00", "   NaN"}},
    {"F10_0", 10, {"       13.", "        3.", "       12.", "      -12.", "        0.", "        0.", "       NaN"}},
    {"F8_3", 11, {"  12.700", "   3.142", "  12.346", " -12.346", "   0.000", "  -0.004", "     NaN"}},
    {"F8_2", 12, {"   12.70", "    3.14", "   12.35", "  -12.35", "    0.00", "    0.00", "     NaN"}},
    {"Frmt13", 13, kExponent12},
    {"FrmtNegative", -1, kExponent12},
};

INSTANTIATE_TEST_SUITE_P(WriteR2c, RowLayouts, testing::ValuesIn(kLayoutCases),
                         caseName<LayoutCase>);

struct WideCase {
    const char* name;
    int frmt;
    float value;
    const char* expected;
};

class ValuesTooWideForTheirField : public WriteR2cData, public testing::WithParamInterface<WideCase> {};

// Asterisks would lose the value and make the row unreadable; it is written in full.
TEST_P(ValuesTooWideForTheirField, AreWrittenInFull) {
    const WideCase& c = GetParam();
    AreaKestravo& a = area();
    a.OUTARRAY(1, 1) = c.value;
    a.xcount_temp = 1;
    a.ycount_temp = 1;
    WRITE_R2C(kUnit, kSlot, 0, 4, 0, 1, c.frmt);
    EXPECT_EQ(written(), std::vector<std::string>{c.expected});
}

// Each value is written whole after its blank. 999.996 rounds up to the seven-character "1000.00",
// while 999.99 still fits. Minus infinity is right-justified in the five-wide field as " -Inf".
const WideCase kWideCases[] = {
    {"ThousandInF6_2", 9, 1000.0f, " 1000.00"},
    {"MinusKelvinOffsetInF6_2", 9, -273.16f, " -273.16"},
    {"ThatRoundsUpInF6_2", 9, 999.996f, " 1000.00"},
    {"FittingExactlyInF6_2", 9, 999.99f, " 999.99"},
    {"SixDigitsInF5_0", 0, 123456.0f, " 123456."},
    {"LargestFloatInF10_0", 10, std::numeric_limits<float>::max(), " 340282346638528859811704183484516925440."},
    {"MinusInfinityInF5_0", 0, -std::numeric_limits<float>::infinity(), "  -Inf"},
};

INSTANTIATE_TEST_SUITE_P(WriteR2c, ValuesTooWideForTheirField, testing::ValuesIn(kWideCases),
                         caseName<WideCase>);

TEST_F(WriteR2cData, RowOfMoreThan9999ValuesGoesOnInFurtherRecords) {
    AreaKestravo& a = area();
    a.OUTARRAY.deallocate();
    a.OUTARRAY.allocateOrFail(2, 10001);
    for (int r = 1; r <= 2; ++r)
        for (int c = 1; c <= 10001; ++c) a.OUTARRAY(r, c) = static_cast<float>(r * 100000 + c) / 100.0f;
    a.xcount_temp = 10001;
    a.ycount_temp = 2;
    // More than 9999 values in a row are expected to carry over into a further record, so each
    // grid row here becomes two records.
    WRITE_R2C(kUnit, kSlot, 8784, 0, 1, 0, 9);
    const std::vector<std::string> got = written();
    ASSERT_EQ(got.size(), 6u);
    EXPECT_EQ(got[0].substr(0, 6), ":Frame");
    // Each value takes eight characters, a blank and seven, because values such as 1000.01
    // overflow the six-wide field.
    EXPECT_EQ(got[1].size(), 9999u * 8);
    EXPECT_EQ(got[1].substr(0, 16), " 1000.01 1000.02");
    EXPECT_EQ(got[1].substr(got[1].size() - 8), " 1099.99");
    EXPECT_EQ(got[2], " 1100.00 1100.01");
    EXPECT_EQ(got[3].size(), 9999u * 8);
    EXPECT_EQ(got[3].substr(0, 8), " 2000.01");
    EXPECT_EQ(got[4], " 2100.00 2100.01");
    EXPECT_EQ(got[5], ":EndFrame");
}

TEST_F(WriteR2cData, The2400ColumnsOfTheLargestGridFormOneRecordARow) {
    AreaKestravo& a = area();
    a.OUTARRAY.deallocate();
    a.OUTARRAY.allocateOrFail(3, 2400);
    a.xcount_temp = 2400;
    a.ycount_temp = 3;
    WRITE_R2C(kUnit, kSlot, 0, 4, 0, 1, 9);
    // Each of the three rows is expected as a single record of 2400 "   0.00" fields, 16800
    // characters long.
    EXPECT_EQ(written(), std::vector<std::string>(3, [] {
                  std::string row;
                  for (int i = 0; i < 2400; ++i) row += "   0.00";
                  return row;
              }()));
}

struct ShapeCase {
    const char* name;
    int xcount;
    int ycount;
    std::vector<std::string> rows;
};

class GridShapes : public WriteR2cData, public testing::WithParamInterface<ShapeCase> {};

TEST_P(GridShapes, WithoutColumnsRowsAreEmptyRecordsWithoutRowsThereAreNone) {
    const ShapeCase& c = GetParam();
    area().xcount_temp = c.xcount;
    area().ycount_temp = c.ycount;
    WRITE_R2C(kUnit, kSlot, 8784, 0, 1, 0, 9);
    std::vector<std::string> expected = {frameLine(1)};
    expected.insert(expected.end(), c.rows.begin(), c.rows.end());
    expected.emplace_back(":EndFrame");
    EXPECT_EQ(written(), expected);
}

// The cases expect zero or negative columns to give one empty record per row, and zero or negative
// rows to give no row records at all.
const ShapeCase kShapeCases[] = {
    {"NoColumns", 0, 2, {"", ""}},
    {"NegativeColumns", -3, 1, {""}},
    {"NoRows", 3, 0, {}},
    {"NegativeRows", 3, -1, {}},
    {"OneCell", 1, 1, {"  11.25"}},
};

INSTANTIATE_TEST_SUITE_P(WriteR2c, GridShapes, testing::ValuesIn(kShapeCases),
                         caseName<ShapeCase>);

// The record's status is not looked at, so the close goes on; what never
// reached the debug log still makes the run's end a failed write.
TEST_F(WriteR2cData, AFailingDebugLogRecordIsDroppedAndTheCloseGoesOn) {
    // Connecting unit 51 to /dev/full makes the debug record's write fail when the output unit
    // closes.
    openUnit(51, "/dev/full", OpenStatus::Old);
    const test::RunResult r = test::runAsMain([] { WRITE_R2C(kUnit, kSlot, 1, 0, 1, 0, 9); });
    // The run ends with the status of the failed debug write. Even so, the output unit is closed
    // and the diagnostics record is written.
    EXPECT_EQ(r.status, 38);
    EXPECT_EQ(r.stderrText, "I/O error 38: error during write, unit 51, file /dev/full");
    EXPECT_FALSE(units().isOpen(kUnit));
    EXPECT_EQ(diagnosticsLog(), " Info: Closed unit          200  Filename= " + closedTail(1, 1));
}

struct ProgrammingErrorCase {
    const char* name;
    int no_frames;
    int no_classes;
    int frame_no;
    int class_no;
};

class FramesAndClassesTogether : public WriteR2c, public testing::WithParamInterface<ProgrammingErrorCase> {};

// The check runs before any open. out.r2c is never created, and the attribute count keeps its
// value of 1 even in the header-call form.
TEST_P(FramesAndClassesTogether, EndTheRunBeforeAnythingIsOpenedOrWritten) {
    const ProgrammingErrorCase& c = GetParam();
    const test::RunResult r =
        test::runAsMain([&] { WRITE_R2C(kUnit, kSlot, c.no_frames, c.no_classes, c.frame_no, c.class_no, 9); });
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.stderrText, "Program aborted due to programming error");
    EXPECT_EQ(diagnosticsLog(),
              " Error: Programming error\n"
              " Error: no_frames > 1  and  no_classes > 1\n"
              " Error: This is not allowed\n"
              " Error: Program aborted due to programming error\n");
    // The console carries the same lines as the diagnostics log without the "Error:" prefix, and
    // ends with a blank line. The final abort message goes to stderr instead.
    EXPECT_EQ(console_.text(),
              " Programming error\n"
              " no_frames > 1  and  no_classes > 1\n"
              " This is not allowed\n"
              "\n");
    EXPECT_FALSE(std::filesystem::exists("out.r2c"));
    EXPECT_FALSE(units().isOpen(kUnit));
    EXPECT_EQ(area().attributeCount, 1);
}

// Each case has more than one frame and more than one class, in the header, data and class call
// forms.
INSTANTIATE_TEST_SUITE_P(WriteR2c, FramesAndClassesTogether,
                         testing::Values(ProgrammingErrorCase{"HeaderCall", 2, 2, 0, 0},
                                         ProgrammingErrorCase{"DataCall", 8784, 3, 1, 0},
                                         ProgrammingErrorCase{"ClassCall", 2, 2, 0, 2}),
                         caseName<ProgrammingErrorCase>);

TEST_F(WriteR2c, SeveralFramesWithOneClassAreAccepted) {
    // One class with several frames passes the check, since only more than one class together with
    // more than one frame is rejected.
    EXPECT_EQ(header(2, 1).back(), padded(":endHeader", 40));
}

TEST_F(WriteR2c, AnUnopenableFileIsReportedAndEndsTheRun) {
    area().FLN(kSlot) = "no_such_folder/out.r2c";
    // Debug level 1 makes the console output start with a blank line before the error lines.
    area().debugLevel = 1;
    const test::RunResult r = test::runAsMain([] { WRITE_R2C(kUnit, kSlot, 0, 0, 0, 0, 1); });
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.stderrText, "in write_r2c @ L83");
    // The file name appears padded to 40 in both the log and the console lines.
    const std::string name = padded("no_such_folder/out.r2c", 40);
    EXPECT_EQ(diagnosticsLog(),
              " Error: Unable to open file " + name + "\n" +
                  " Error: On unit          200\n"
                  " Error: ios =           29\n"
                  " Error: Possible cause(s):\n"
                  " Error: file in use by another application\n"
                  " Error: or target directory does not exist\n"
                  " Error: or New event files req`d for the new\n"
                  " Error: wind and temp. difference files\n"
                  " Error: Program aborted in write_r2c @ L83\n");
    EXPECT_EQ(console_.text(), "\n Unable to open file " + name + "\n" +
                                   " On unit          200\n"
                                   " ios =           29\n"
                                   " Possible cause(s):\n"
                                   " file in use by another application\n"
                                   " or target directory does not exist\n"
                                   " or New event files req`d for the new\n"
                                   " wind and temp. difference files\n");
    // The writer does not create the missing directory.
    EXPECT_FALSE(std::filesystem::exists("no_such_folder"));
    EXPECT_FALSE(units().isOpen(kUnit));
}

TEST_F(WriteR2c, AFailingHeaderWriteEndsTheRunWithTheIoError) {
    // Naming /dev/full as the output makes the first header write fail. The run ends with that
    // write's I/O status and a message naming unit 200.
    area().FLN(kSlot) = "/dev/full";
    const test::RunResult r = test::runAsMain([] { WRITE_R2C(kUnit, kSlot, 0, 0, 0, 0, 1); });
    EXPECT_EQ(r.status, 38);
    EXPECT_EQ(r.stderrText, "I/O error 38: error during write, unit 200, file /dev/full");
}

}  // namespace
}  // namespace kestravo
