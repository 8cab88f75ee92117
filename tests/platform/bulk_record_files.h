// The files of records that the bulk reads' tests read both in bulk and by
// the general read: rows of plain numbers and records of node files, a few
// of them of a kind the bulk reads leave to the general one.
#pragma once

#include <bit>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/free_input.h"
#include "platform/free_output.h"
#include "platform/units.h"

namespace kestravo::test {

// The bulk reads against the general read: a file of many records, a few of
// them of a kind the bulk reads leave to the general one, read both ways.
// The values, the status, where a failure stood and the record after the
// reads must all be the same.
inline constexpr int kRows = 400;
inline constexpr int kCols = 300;

// `cols` values written with `format`, between lo and hi.
inline std::string rowOf(std::mt19937& g, int cols, const char* format, double lo, double hi) {
    std::uniform_real_distribution<double> v(lo, hi);
    std::string row;
    for (int c = 0; c < cols; ++c) {
        char word[32];
        std::snprintf(word, sizeof word, format, v(g));
        row += word;
    }
    return row;
}

inline std::string plainRow(std::mt19937& g, int cols) { return rowOf(g, cols, " %.4f", -400.0, 400.0); }

// Fields of 9 characters with 4 decimals, as a fixed layout writes them.
inline std::string fixedRow(std::mt19937& g, int cols) { return rowOf(g, cols, "%9.4f", -99.0, 320.0); }

struct BulkCase {
    const char* name;
    // Row r of the file (which may hold several lines, or none).
    std::function<std::string(int r, std::mt19937& g)> row;
    const char* lineEnd;
};

inline std::string fileOf(const BulkCase& c, int rows) {
    std::mt19937 g(7);
    std::string text;
    for (int r = 0; r < rows; ++r) text += c.row(r, g) + c.lineEnd;
    return text + "after" + c.lineEnd;
}

inline constexpr int kRecords = 30000;

inline std::string nodeRecord(std::mt19937& g) {
    std::uniform_real_distribution<float> v(-180.0f, 180.0f);
    char line[96];
    std::snprintf(line, sizeof line, "  %14.9g  %14.9g  %10d", v(g), v(g), static_cast<int>(g() % 3000000));
    return line;
}

inline bool oddRecord(int k) { return k == 0 || k == 1 || k == 1500 || k == 17777 || k == kRecords - 1; }

// Records of a regular grid of kGridCols columns as the free-format writer
// writes them: the longitude text of a column repeats in every row, the
// latitude text along a row.
inline constexpr int kGridCols = 37;

inline float gridLongitude(int k) { return -120.0f + static_cast<float>(k % kGridCols) * 0.01f; }
inline float gridLatitude(int k) { return 70.0f - static_cast<float>(k / kGridCols) * 0.01f; }

inline std::string gridRecord(float lon, float lat, int number) { return FreeRecord().real(lon).real(lat).integer(number).str(); }
inline std::string gridRecord(int k) { return gridRecord(gridLongitude(k), gridLatitude(k), k + 1); }

// A grid record with a number of any text, right-justified.
inline std::string gridRecord(int k, std::string number) {
    number.insert(0, static_cast<std::size_t>(kFreeIntegerWidth) - number.size(), ' ');
    return FreeRecord().real(gridLongitude(k)).real(gridLatitude(k)).str() + number;
}

// Node numbers that look like the one before plus one and are not, and some that are.
inline std::string oddNumberText(int k) {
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
inline std::string carriedNumberText(int k) {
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
inline bool isDigitChar(char c) { return c >= '0' && c <= '9'; }

inline std::string oneCharacterChanged(int k, bool separators) {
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
inline std::string commaRecord(int k, std::mt19937& g) {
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
inline std::string refusedRecord(int k, std::mt19937& g) {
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

inline const BulkCase kRecordCases[] = {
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

// The records in calls of `chunk` reads of `bulk` (none when it is empty),
// each record a bulk read stops at read by the general read.
using BulkNodeRead = std::function<std::size_t(int unit, float* lon, float* lat, std::int32_t* node, std::size_t count)>;

inline RecordsOutcome readRecords(const BulkNodeRead& bulk, std::size_t chunk = 4096) {
    RecordsOutcome out;
    out.lon.assign(kRecords, -1.0f);
    out.lat.assign(kRecords, -2.0f);
    out.node.assign(kRecords, -3);
    // The bulk reads fill a small buffer, taken over after each call.
    std::vector<float> lon(chunk), lat(chunk);
    std::vector<std::int32_t> node(chunk);
    openUnit(41, "nodes.txt", OpenStatus::Old);
    for (int k = 0; k < kRecords; ++k) {
        if (bulk) {
            const std::size_t wanted = std::min<std::size_t>(chunk, static_cast<std::size_t>(kRecords - k));
            const std::size_t got = bulk(41, lon.data(), lat.data(), node.data(), wanted);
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

// The same records read, the same values bit for bit, the same outcome.
inline void expectSameRecords(const RecordsOutcome& bulk, const RecordsOutcome& general) {
    EXPECT_EQ(bulk.status, general.status);
    EXPECT_EQ(bulk.failedRecord, general.failedRecord);
    EXPECT_EQ(bulk.next, general.next);
    for (std::size_t k = 0; k < static_cast<std::size_t>(kRecords); ++k) {
        ASSERT_EQ(std::bit_cast<std::uint32_t>(bulk.lon[k]), std::bit_cast<std::uint32_t>(general.lon[k])) << k;
        ASSERT_EQ(std::bit_cast<std::uint32_t>(bulk.lat[k]), std::bit_cast<std::uint32_t>(general.lat[k])) << k;
        ASSERT_EQ(bulk.node[k], general.node[k]) << k;
    }
}

}  // namespace kestravo::test
