/*
 * Stores the keyword lines that every EnSim header shares, either into an EnSimParam or into a
 * CoordSysParam. parseEnSimPart tries ":filetype" first, then the six plain text keywords through
 * kEnSimTexts, then ":attributename". parseCoordSysPart goes through kCoordSysFields alone. The
 * r2c entry points pass the R2CParam itself, or its coordSys member, with "r2c" as the expected
 * type. The file-type and attribute parsers consume the caller's value word by word, rewriting it
 * as they go.
 */
#include "common/EF_Module/ensim_keywords.h"

#include <string>

#include "common/EF_ParseUtilities.h"
#include "platform/console.h"

namespace kestravo {
namespace {

// Each lambda hands its field back as a FreeItem, so parseKeywordTable fills it with the first
// word of the value, and a blank value gives -1.
constexpr std::array<KeywordField<EnSimParam>, 6> kEnSimTexts{{
    {":application", [](EnSimParam& h) -> FreeItem { return h.application; }},
    {":writtenby", [](EnSimParam& h) -> FreeItem { return h.writtenby; }},
    {":creationdate", [](EnSimParam& h) -> FreeItem { return h.creationdate; }},
    {":datatype", [](EnSimParam& h) -> FreeItem { return h.datatype; }},
    {":version", [](EnSimParam& h) -> FreeItem { return h.version; }},
    {":name", [](EnSimParam& h) -> FreeItem { return h.name; }},
}};

constexpr std::array<KeywordField<CoordSysParam>, 3> kCoordSysFields{{
    {":projection", [](CoordSysParam& c) -> FreeItem { return c.projection; }},
    {":ellipsoid", [](CoordSysParam& c) -> FreeItem { return c.ellipsoid; }},
    {":zone", [](CoordSysParam& c) -> FreeItem { return c.zone; }},
}};

// The first word is stored as written, before any test; the second word
// selects the format. `value` is rewritten once the file type is accepted.
int parseFileType(EnSimParam& part, TextSpan value, std::string_view expectedType, std::string_view expectedLabel) {
    static FixedText<128> word;
    static FixedText<32768> rest;
    // splitFirstWord gives 0 when the value holds no word, so a known keyword with nothing after
    // it is refused.
    if (splitFirstWord(asView(value), word, rest) == 0) return -1;
    // Stored before the test, so a refused type still shows in the record.
    part.filetype = word.view();
    if (!textEqual(word.view(), expectedType)) {
        consoleLine("ERROR in file: ");
        consoleLine(std::string(expectedLabel) + " Found: " + std::string(word.view()));
        return -1;
    }
    // The value now starts after the type word. For example, "r2c ASCII" leaves "ASCII", which
    // lower-cases to "ascii" and sets fileFormat to 0.
    assignText(value, rest.view());
    if (splitFirstWord(asView(value), word, rest) == 0) return -1;
    TOLOWERCASE(word);
    if (word == "ascii") {
        part.fileFormat = 0;
        return 1;
    }
    if (word == "binary") {
        part.fileFormat = 1;
        return 1;
    }
    consoleLine(std::string(" Stopped: ") + "invalid file format");
    return -1;
}

// Attributes take the next entry in order of appearance; the number on the
// line is only recorded. `value` is rewritten once the number is read.
int parseAttributeName(EnSimParam& part, TextSpan value) {
    static FixedText<128> word;
    static FixedText<32768> rest;
    if (splitFirstWord(asView(value), word, rest) == 0) return -1;
    if (!ISNUMBER(word)) {
        consoleLine("Read '" + word.str() + "'" + " but expected a number");
        return -1;
    }
    // The count is tested before it grows, so ATTLIST is never indexed past
    // AttributeList::capacity.
    if (part.attCount >= AttributeList::capacity) {
        consoleLine("ERROR: more than 1000 attributes in the header");
        return -1;
    }
    ++part.attCount;
    Attribute& entry = part.ATTLIST(part.attCount);
    // The entry index comes from attCount, not from this number. After two attributes, the line "7
    // Depth" fills entry 3 and records 7 as its attNumber.
    readFirstWord(asView(value), entry.attNumber);
    assignText(value, rest.view());
    // The name is the word after the number; a line with no name gives -1 and leaves the entry
    // counted.
    return readFirstWord(asView(value), entry.name);
}

}  // namespace

int parseEnSimPart(EnSimParam& part, std::string_view keyword, int keyLen, TextSpan value,
                   std::string_view expectedType, std::string_view expectedLabel) {
    // A 0 from the table means the keyword is not one of its own, so the chain falls through to
    // ":attributename" and finally to 0.
    if (keywordIs(keyword, keyLen, ":filetype")) return parseFileType(part, value, expectedType, expectedLabel);
    if (const int result = parseKeywordTable(kEnSimTexts, part, keyword, keyLen, asView(value)); result != 0) {
        return result;
    }
    if (keywordIs(keyword, keyLen, ":attributename")) return parseAttributeName(part, value);
    return 0;
}

int parseCoordSysPart(CoordSysParam& coordSys, std::string_view keyword, int keyLen, TextSpan value) {
    return parseKeywordTable(kCoordSysFields, coordSys, keyword, keyLen, asView(value));
}

int PARSEENSIMPARAM(R2CParam& header, std::string_view keyword, int keyLen, TextSpan value) {
    return parseEnSimPart(header, keyword, keyLen, value, "r2c", "Expected: r2c");
}

int PARSECOORDSYSPARAM(R2CParam& header, std::string_view keyword, int keyLen, TextSpan value) {
    return parseCoordSysPart(header.coordSys, keyword, keyLen, value);
}

}  // namespace kestravo
