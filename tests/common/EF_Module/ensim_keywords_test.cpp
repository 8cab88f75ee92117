/*
 * Tests the header keyword parsers PARSEENSIMPARAM and PARSECOORDSYSPARAM, and the shared
 * parseEnSimPart and parseCoordSysPart they are compared with. Each case starts from a marked
 * header made by freshHeader and runs one parser through call, which turns a thrown IoError into a
 * number. It then compares a text snapshot of every reachable field with a second fresh header
 * that only the row's expected effect has changed. The value buffer and the captured console text
 * are checked too, so the word a parser takes out of the value and the messages it prints are both
 * pinned. Separate tests cover the refusal message layout, a caller-chosen file type, attribute
 * order and the thousand-attribute cap.
 */
#include "common/EF_Module/ensim_keywords.h"

#include <gtest/gtest.h>

#include <functional>
#include <iomanip>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>

#include "platform/console.h"
#include "platform/io_error.h"

namespace kestravo {
namespace {

using Parser = int (*)(R2CParam&, std::string_view, int, TextSpan);

// Copies the text and blank-fills it, or cuts it, to exactly `width` characters. For example,
// padded("R2C", 128) is "R2C" followed by 125 blanks, the width of the "Found:" field in the
// refusal message.
std::string padded(std::string_view text, std::size_t width) {
    std::string s(text);
    s.resize(width, ' ');
    return s;
}

// A header as a reader holds it before its first line, with marks in the
// fields the initialiser keeps, so that a stray write shows.
std::unique_ptr<R2CParam> freshHeader() {
    auto h = std::make_unique<R2CParam>();
    INITR2CPARAM(*h);
    // The parsers only ever set 0 or 1 here, so 5 shows whether a call touched the format.
    h->fileFormat = 5;
    // Entries 1 to 3 are the ones snapshot prints, so a parser that writes into the wrong entry
    // changes a marked name or number.
    for (int i = 1; i <= 3; ++i) {
        h->ATTLIST(i).name = "kept";
        h->ATTLIST(i).attNumber = -i;
    }
    return h;
}

// Every field the parsers of the EnSim part and the coordinate system can reach.
std::string snapshot(const R2CParam& h) {
    std::ostringstream s;
    // Nine significant digits, so two floats that differ only in their last bits still give
    // different snapshots.
    s << std::setprecision(9);
    s << "attCount=" << h.attCount << " fileFormat=" << h.fileFormat << "\nfiletype=[" << h.filetype.view()
      << "]\napplication=[" << h.application.view() << "]\nwrittenby=[" << h.writtenby.view()
      << "]\ncreationdate=[" << h.creationdate.view() << "]\ndatatype=[" << h.datatype.view() << "]\nversion=["
      << h.version.view() << "]\nname=[" << h.name.view() << "]\nprojection=[" << h.coordSys.projection.view()
      << "] ellipsoid=[" << h.coordSys.ellipsoid.view() << "] zone=" << h.coordSys.zone << "\n";
    // Only three entries are printed, and the single-call rows never reach past entry 1.
    for (int i = 1; i <= 3; ++i) {
        const Attribute& a = h.ATTLIST(i);
        s << "ATTLIST(" << i << ")=" << a.attNumber << " [" << a.name.view() << "] [" << a.units.view() << "] "
          << a.attReserved << "\n";
    }
    s << "xcount=" << h.xcount << " ycount=" << h.ycount << " xdelta=" << h.xdelta << " unitconversion="
      << h.unitconversion << " surveydate=[" << h.surveydate.view() << "]\n";
    return s.str();
}

// One call; IoError ends the run, so it is caught and its number returned through `ioError`.
int call(Parser parser, R2CParam& h, std::string_view keyword, int keyLen, FixedText<4096>& value, int& ioError) {
    // Reset first, so a call that returns normally reports 0 and matches rows whose ioError is
    // left at its default.
    ioError = 0;
    try {
        return parser(h, keyword, keyLen, value);
    } catch (const IoError& e) {
        ioError = e.number();
        // This result is never checked, because the loop skips the result and header checks
        // whenever an I/O error is expected.
        return 0;
    }
}

// The console text expected when the type word is "R2C": the comparison is case-sensitive, so the
// word is refused and shown blank-filled to 128.
const std::string kR2cRefusal = "ERROR in file: \nExpected: r2c Found: " + padded("R2C", 128) + "\n";

TEST(EnSimKeywords, EdgeCases) {
    struct Row {
        Parser parser;
        std::string_view keyword;
        std::string_view value;
        int result;
        std::function<void(R2CParam&)> effect;       // what the call changes; empty: nothing
        std::optional<std::string_view> valueAfter;  // nullopt: value as it was
        // The exact text the call should print; it is empty unless the row sets it.
        std::string console = {};
        std::optional<int> keyLen = {};  // nullopt: the keyword's trimmed length
        int ioError = 0;   // the call ends the run with this I/O error
    };
    // A result of 1 means the keyword was taken and its value read. A result of -1 means it was
    // taken but the value was empty or refused. A result of 0 means the keyword is not this
    // parser's, for example ":Projection" with a capital letter, ":projection" given to the EnSim
    // parser, or a keyLen of 0 or -4.
    const Row rows[] = {
        {PARSECOORDSYSPARAM, ":Projection", "LatLong", 0, {}, {}},
        {PARSEENSIMPARAM, ":filetype", "r2c", -1, [](R2CParam& h) { h.filetype = "r2c"; }, ""},
        {PARSEENSIMPARAM, ":filetype", "R2C ascii", -1, [](R2CParam& h) { h.filetype = "R2C"; }, {}, kR2cRefusal},
        {PARSEENSIMPARAM, ":filetype", "r2c Binary", 1,
         [](R2CParam& h) {
             h.filetype = "r2c";
             // A second word of "Binary" selects format 1, and the value keeps that word because
             // the type word has been taken off.
             h.fileFormat = 1;
         },
         "Binary"},
        {PARSEENSIMPARAM, ":filetype", "r2c text", -1, [](R2CParam& h) { h.filetype = "r2c"; }, "text",
         " Stopped: invalid file format\n"},
        {PARSEENSIMPARAM, ":filetype", "\"r2c\" ascii", 1,
         [](R2CParam& h) {
             h.filetype = "r2c";
             // The quotes around the type word are dropped before the comparison, and "ascii" in
             // any case gives format 0.
             h.fileFormat = 0;
         },
         "ascii"},
        {PARSEENSIMPARAM, ":filetype", "r2c  ASCII  EnSim 1.0", 1,
         [](R2CParam& h) {
             h.filetype = "r2c";
             h.fileFormat = 0;
         },
         "ASCII  EnSim 1.0"},
        // The word is stored unread and cut to 8, but compared whole.
        {PARSEENSIMPARAM, ":filetype", "r2c,ascii", -1, [](R2CParam& h) { h.filetype = "r2c,asci"; }, {},
         "ERROR in file: \nExpected: r2c Found: " + padded("r2c,ascii", 128) + "\n"},
        {PARSEENSIMPARAM, ":filetype", "   ", -1, {}, {}},
        {PARSEENSIMPARAM, ":attributename", "rank", -1, {}, {}, "Read 'rank' but expected a number\n"},
        {PARSEENSIMPARAM, ":attributename", "\"Land Cover\" 3", -1, {}, {},
         "Read 'Land Cover' but expected a number\n"},
        {PARSEENSIMPARAM, ":attributename", "7", -1,
         [](R2CParam& h) {
             h.attCount = 1;
             h.ATTLIST(1).attNumber = 7;
         },
         ""},
        {PARSEENSIMPARAM, ":attributename", "3 \"Land Cover\"", 1,
         [](R2CParam& h) {
             h.attCount = 1;
             h.ATTLIST(1).attNumber = 3;
             // Only the first blank-delimited word goes into the name, while the value keeps the
             // quoted remainder.
             h.ATTLIST(1).name = "Land";
         },
         "\"Land Cover\""},
        {PARSEENSIMPARAM, ":attributename", "1 rank", 1,
         [](R2CParam& h) {
             h.attCount = 1;
             h.ATTLIST(1).attNumber = 1;
             h.ATTLIST(1).name = "rank";
         },
         "rank"},
        // ISNUMBER passes it, the integer read does not.
        {PARSEENSIMPARAM, ":attributename", "2.5 rank", 0, {}, {}, "", {}, IOERR_CONVERSION},
        {PARSEENSIMPARAM, ":attributename", "\"\" rank", 0, {}, {}, "", {}, IOERR_END_OF_FILE},
        {PARSEENSIMPARAM, ":creationdate", "2024-04-23  17:08", 1,
         [](R2CParam& h) { h.creationdate = "2024-04-23"; }, {}},
        {PARSEENSIMPARAM, ":creationdate", "2024/04/23", 1, [](R2CParam& h) { h.creationdate = "2024"; }, {}},
        {PARSEENSIMPARAM, ":creationdate", "Wed, Apr 29, 2020", 1, [](R2CParam& h) { h.creationdate = "Wed"; }, {}},
        {PARSEENSIMPARAM, ":version", "3.4.30-with-a-long-suffix", 1,
         [](R2CParam& h) { h.version = "3.4.30-with-a-lo"; }, {}},
        {PARSEENSIMPARAM, ":application", "", -1, {}, {}},
        {PARSEENSIMPARAM, ":name", "'Grand River'", 1, [](R2CParam& h) { h.name = "Grand"; }, {}},
        {PARSEENSIMPARAM, ":name", "'it''s' x", 1, [](R2CParam& h) { h.name = "it's"; }, {}},
        {PARSEENSIMPARAM, ":writtenby", "2*EK", 1, [](R2CParam& h) { h.writtenby = "EK"; }, {}},
        {PARSEENSIMPARAM, ":projection", "LatLong", 0, {}, {}},
        {PARSECOORDSYSPARAM, ":projection", ",LatLong", 1, {}, {}},
        {PARSECOORDSYSPARAM, ":projection", "/", 1, {}, {}},
        {PARSECOORDSYSPARAM, ":projection", "LatLong", 1, [](R2CParam& h) { h.coordSys.projection = "LatLong"; }, {}},
        {PARSECOORDSYSPARAM, ":ellipsoid", "\"GRS80\"", 1, [](R2CParam& h) { h.coordSys.ellipsoid = "GRS80"; }, {}},
        {PARSECOORDSYSPARAM, ":zone", "17", 1, [](R2CParam& h) { h.coordSys.zone = 17; }, {}},
        {PARSECOORDSYSPARAM, ":zone", "", -1, {}, {}},
        {PARSECOORDSYSPARAM, ":zone", "x", 0, {}, {}, "", {}, IOERR_CONVERSION},
        {PARSECOORDSYSPARAM, ":zone", "17.0", 0, {}, {}, "", {}, IOERR_CONVERSION},
        {PARSECOORDSYSPARAM, ":zone", "1e3", 0, {}, {}, "", {}, IOERR_CONVERSION},
        {PARSECOORDSYSPARAM, ":zone", "17", 0, {}, {}, "", 0},
        {PARSEENSIMPARAM, ":filetype", "r2c ascii", 0, {}, {}, "", 0},
        {PARSEENSIMPARAM, ":attributename", "1 rank", 0, {}, {}, "", -4},
        {PARSECOORDSYSPARAM, ":zone     ", "17", 1, [](R2CParam& h) { h.coordSys.zone = 17; }, {}, "", 10},
        {PARSEENSIMPARAM, ":zone", "17", 0, {}, {}},
        {PARSECOORDSYSPARAM, ":name", "x", 0, {}, {}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(std::string(row.keyword) + " '" + std::string(row.value) + "' keyLen " +
                     (row.keyLen ? std::to_string(*row.keyLen) : "trimmed"));
        auto actual = freshHeader();
        FixedText<4096> value(row.value);
        // Unless the row overrides it, keyLen is the keyword without trailing blanks. The ":zone
        // " row gives 10 to show that trailing blanks inside keyLen still match.
        const int keyLen = row.keyLen.value_or(static_cast<int>(trimmedLength(row.keyword)));
        // Created just before the call, so it holds only this row's output.
        ConsoleCapture cap;
        int ioError = 0;
        const int result = call(row.parser, *actual, row.keyword, keyLen, value, ioError);
        EXPECT_EQ(ioError, row.ioError);
        // After an I/O error the run would have ended, so the header, value and console are not
        // compared.
        if (row.ioError != 0) continue;
        EXPECT_EQ(result, row.result);
        // The expected header is built exactly as the actual one was and changed only by `effect`,
        // so any snapshot difference is a stray or missing write.
        auto expected = freshHeader();
        if (row.effect) row.effect(*expected);
        EXPECT_EQ(snapshot(*actual), snapshot(*expected));
        // The view covers the whole blank-filled 4096-character buffer, so the expected text is
        // padded to the same width.
        EXPECT_EQ(value.view(), padded(row.valueAfter.value_or(row.value), 4096));
        EXPECT_EQ(cap.text(), row.console);
    }
}

TEST(EnSimKeywords, FileTypeRefusalNamesTheWordInA128CharacterField) {
    auto h = freshHeader();
    FixedText<4096> value("R2C ascii");
    ConsoleCapture cap;
    EXPECT_EQ(PARSEENSIMPARAM(*h, ":filetype", 9, value), -1);
    const std::string second = cap.text().substr(std::string("ERROR in file: \n").size());
    // 13 for "Expected: r2c", 8 for " Found: ", the 128-character field, and 1 for the newline.
    EXPECT_EQ(second.size(), 13u + 8u + 128u + 1u);
    // The first 24 characters are 13 + 8 + 3: the label, " Found: " and the refused word as it was
    // written.
    EXPECT_EQ(second.substr(0, 24), "Expected: r2c Found: R2C");
}

TEST(EnSimKeywords, SharedLogicTakesTheExpectedTypeAndLabel) {
    auto h = freshHeader();
    FixedText<4096> value("TB0 ascii");
    ConsoleCapture cap;
    // The file type and label come from the caller. Here "tb0" is expected, and "TB0" is refused
    // because the comparison is case-sensitive.
    EXPECT_EQ(parseEnSimPart(*h, ":filetype", 9, value, "tb0", "Expected: TB0"), -1);
    EXPECT_EQ(cap.text(), "ERROR in file: \nExpected: TB0 Found: " + padded("TB0", 128) + "\n");
    // The refused word is still stored as it was written.
    EXPECT_TRUE(h->filetype == "TB0");

    cap.clear();
    value = "r2c ascii";
    // The header keeps "TB0" from the first call, and the second call is refused on its own word
    // "r2c", not on the stored one.
    EXPECT_EQ(parseEnSimPart(*h, ":filetype", 9, value, "tb0", "Expected: TB0"), -1);
    EXPECT_EQ(cap.text(), "ERROR in file: \nExpected: TB0 Found: " + padded("r2c", 128) + "\n");

    cap.clear();
    value = "tb0  ASCII  EnSim 1.0";
    EXPECT_EQ(parseEnSimPart(*h, ":filetype", 9, value, "tb0", "Expected: TB0"), 1);
    EXPECT_TRUE(h->filetype == "tb0");
    EXPECT_EQ(h->fileFormat, 0);
    // On success the type word is taken off the front of the value, leaving the rest with its
    // inner blanks intact.
    EXPECT_TRUE(value == "ASCII  EnSim 1.0");
    EXPECT_EQ(cap.text(), "");

    FixedText<4096> zone("33");
    // Works on the coordinate-system part alone, so it can be called without a whole header.
    EXPECT_EQ(parseCoordSysPart(h->coordSys, ":zone", 5, zone), 1);
    EXPECT_EQ(h->coordSys.zone, 33);
}

TEST(EnSimKeywords, AttributesFillEntriesInOrderOfAppearance) {
    auto h = freshHeader();
    // Set beforehand to show that reading an attribute writes only its number and name and leaves
    // the units alone.
    h->ATTLIST(2).units = "mm";
    FixedText<4096> value;
    // Number 3 appears twice yet takes two entries: entries are filled in the order the lines
    // come, not by attribute number.
    const char* lines[] = {"12 Rank", "3 DA", "3 Next"};
    for (const char* line : lines) {
        value = line;
        EXPECT_EQ(PARSEENSIMPARAM(*h, ":attributename", 14, value), 1);
    }
    EXPECT_EQ(h->attCount, 3);
    EXPECT_EQ(h->ATTLIST(1).attNumber, 12);
    EXPECT_TRUE(h->ATTLIST(1).name == "Rank");
    EXPECT_EQ(h->ATTLIST(2).attNumber, 3);
    EXPECT_TRUE(h->ATTLIST(2).name == "DA");
    EXPECT_TRUE(h->ATTLIST(2).units == "mm");
    EXPECT_TRUE(h->ATTLIST(3).name == "Next");

    // A missing name still uses up the entry.
    value = "4";
    // The line is refused for its missing name, but the count has already moved on to entry 4.
    EXPECT_EQ(PARSEENSIMPARAM(*h, ":attributename", 14, value), -1);
    EXPECT_EQ(h->attCount, 4);
}

TEST(EnSimKeywords, NoAttributeBeyondTheThousandth) {
    auto h = freshHeader();
    FixedText<4096> value;
    // Fills entries 1 to 1000, each with a name such as "a7" so the last one can be checked.
    for (int i = 1; i <= 1000; ++i) {
        value = std::to_string(i) + " a" + std::to_string(i);
        ASSERT_EQ(PARSEENSIMPARAM(*h, ":attributename", 14, value), 1);
    }
    ConsoleCapture cap;
    value = "1001 extra";
    // The 1001st line is refused with the cap message, and the count, the last entry and the value
    // all stay as they were.
    EXPECT_EQ(PARSEENSIMPARAM(*h, ":attributename", 14, value), -1);
    EXPECT_EQ(cap.text(), "ERROR: more than 1000 attributes in the header\n");
    EXPECT_EQ(h->attCount, 1000);
    EXPECT_EQ(h->ATTLIST(1000).attNumber, 1000);
    EXPECT_TRUE(h->ATTLIST(1000).name == "a1000");
    EXPECT_TRUE(value == "1001 extra");

    cap.clear();
    value = "extra";
    // With a word that is not a number, the number check runs before the cap check, so the number
    // message is printed instead of the cap message.
    EXPECT_EQ(PARSEENSIMPARAM(*h, ":attributename", 14, value), -1);
    EXPECT_EQ(cap.text(), "Read 'extra' but expected a number\n");
}

}  // namespace
}  // namespace kestravo
