/*
 * Tests the six keyword parsers of the grid header kinds, PARSER2CPARAM through PARSESWEPARAM.
 * Each call gets one keyword line on a freshly initialised Headers. The test then compares a
 * printed snapshot of every reachable field with a second Headers built the same way and changed
 * only by the expected effect. A result of 1 means the keyword was taken, 0 that this kind does
 * not know it, and -1 the value the tests give for an empty value. Conversion failures end the
 * call with IoError, which is caught and compared. The last two tests feed whole watershed headers
 * through test::readHeaderLines: one from files in KESTRAVO_EXTERNAL, one from a file written on
 * the spot.
 */
#include "common/EF_Module/r2c_keywords.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <iomanip>
#include <memory>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <string_view>

#include "common/EF_ParseUtilities.h"
#include "platform/console.h"
#include "platform/io_error.h"
#include "platform/units.h"
#include "common/EF_Module/header_protocol.h"
#include "test_support.h"

namespace kestravo {
namespace {

// One entry per parser under test; kindName gives the parser's name for failure traces.
enum class Kind { R2C, Shed, Rain, Temp, GSM, SWE };

const char* kindName(Kind k) {
    switch (k) {
        case Kind::R2C: return "PARSER2CPARAM";
        case Kind::Shed: return "PARSESHEDPARAM";
        case Kind::Rain: return "PARSERAINPARAM";
        case Kind::Temp: return "PARSETEMPPARAM";
        case Kind::GSM: return "PARSEGSMPARAM";
        case Kind::SWE: return "PARSESWEPARAM";
    }
    return "";
}

constexpr Kind kAllKinds[] = {Kind::R2C, Kind::Shed, Kind::Rain, Kind::Temp, Kind::GSM, Kind::SWE};

// One header of every kind, as a reader holds it before its first line, with
// marks in the fields the initialisers keep, so that a stray write shows.
struct Headers {
    R2CParam r2c;
    ShedParam shed;
    RainParam rain;
    TempParam temp;
    GSMParam gsm;
    SWEParam swe;

    Headers() {
        INITR2CPARAM(r2c);
        INITSHEDPARAM(shed);
        INITRAINPARAM(rain);
        INITTEMPPARAM(temp);
        INITGSMPARAM(gsm);
        INITSWEPARAM(swe);
        // 5 differs from both values a ":filetype" line stores (0 and 1), so the mark always shows
        // whether the parser wrote fileFormat.
        for (Kind k : kAllKinds) part(k).fileFormat = 5;
        shed.sourcefilename = "kept";
    }

    // Hands back each header as its R2CParam part. This compiles only because every other param
    // type converts to R2CParam&, which the common keyword test relies on. The last return is
    // reached only for a Kind outside the enum.
    R2CParam& part(Kind k) {
        switch (k) {
            case Kind::R2C: return r2c;
            case Kind::Shed: return shed;
            case Kind::Rain: return rain;
            case Kind::Temp: return temp;
            case Kind::GSM: return gsm;
            case Kind::SWE: return swe;
        }
        return r2c;
    }

    // Passes the parser's result through unchanged; the final 0 is reached only for a Kind outside
    // the enum.
    int parse(Kind k, std::string_view keyword, int keyLen, TextSpan value) {
        switch (k) {
            case Kind::R2C: return PARSER2CPARAM(r2c, keyword, keyLen, value);
            case Kind::Shed: return PARSESHEDPARAM(shed, keyword, keyLen, value);
            case Kind::Rain: return PARSERAINPARAM(rain, keyword, keyLen, value);
            case Kind::Temp: return PARSETEMPPARAM(temp, keyword, keyLen, value);
            case Kind::GSM: return PARSEGSMPARAM(gsm, keyword, keyLen, value);
            case Kind::SWE: return PARSESWEPARAM(swe, keyword, keyLen, value);
        }
        return 0;
    }
};

// Prints the grid part field by field. Only entry 1 of the attribute list is printed, since no
// test row writes any other entry.
void describe(std::ostream& s, const R2CParam& h) {
    s << "attCount=" << h.attCount << " fileFormat=" << h.fileFormat << " filetype=[" << h.filetype.view()
      << "]\napplication=[" << h.application.view() << "] writtenby=[" << h.writtenby.view() << "]\ncreationdate=["
      << h.creationdate.view() << "] datatype=[" << h.datatype.view() << "] version=[" << h.version.view()
      << "]\nname=[" << h.name.view() << "]\nATTLIST(1)=" << h.ATTLIST(1).attNumber << " ["
      << h.ATTLIST(1).name.view() << "]\nprojection=[" << h.coordSys.projection.view() << "] ellipsoid=["
      << h.coordSys.ellipsoid.view() << "] zone=" << h.coordSys.zone << "\nxcount=" << h.xcount
      << " ycount=" << h.ycount << " spareCount=" << h.spareCount << " xdelta=" << h.xdelta
      << " ydelta=" << h.ydelta << " xorigin=" << h.xorigin << " yorigin=" << h.yorigin << " angle=" << h.angle
      << " unitconversion=" << h.unitconversion << " frameCount=" << h.frameCount << "\nsurveydate=["
      << h.surveydate.view() << "] surveytime=[" << h.surveytime.view() << "]\nattributename=["
      << h.attributename.view() << "]\nattributeunits=[" << h.attributeunits.view() << "]\n";
}

// Every field a parser of any kind can reach, of every header.
std::string snapshot(const Headers& all) {
    std::ostringstream s;
    // Nine significant digits print any two different floats as different text, so a value off by
    // one bit fails the comparison.
    s << std::setprecision(9);
    const Headers& h = all;
    // The derived headers are cast to the base pointer so the braced list has one element type.
    for (const R2CParam* part : {&h.r2c, static_cast<const R2CParam*>(&h.shed), static_cast<const R2CParam*>(&h.rain),
                                 static_cast<const R2CParam*>(&h.temp), static_cast<const R2CParam*>(&h.gsm),
                                 static_cast<const R2CParam*>(&h.swe)}) {
        s << "---\n";
        describe(s, *part);
    }
    // The fields that belong to only one derived kind, printed once after the six common parts.
    s << "nominalgridsize_al=" << h.shed.nominalgridsize_al << " contourinterval=" << h.shed.contourinterval
      << " elevconversion=" << h.shed.elevconversion << " classcount=" << h.shed.classcount
      << " numriverclasses=" << h.shed.numriverclasses << " totalnumofgrids=" << h.shed.totalnumofgrids
      << " numgridsinbasin=" << h.shed.numgridsinbasin << " debuggridno=" << h.shed.debuggridno
      << "\nsourcefilename=[" << h.shed.sourcefilename.view() << "]\nrainReserved=" << h.rain.rainReserved1 << ","
      << h.rain.rainReserved2 << " initheatdeficit=" << h.swe.initheatdeficit << "\n";
    return s.str();
}

struct Outcome {
    int result = 0;
    int ioError = 0;  // the call ended the run with this I/O error
    std::string valueAfter;
    std::string console;
};

// The value is copied into a 4096-character buffer so the parser can consume part of it, and its
// trimmed remainder is returned for checking. keyLen is the keyword's trimmed length, as
// readHeaderLines would pass it. ConsoleCapture gathers anything the parser prints during the
// call.
Outcome parseOne(Headers& h, Kind k, std::string_view keyword, std::string_view valueText) {
    FixedText<4096> value(valueText);
    Outcome out;
    ConsoleCapture cap;
    try {
        out.result = h.parse(k, keyword, static_cast<int>(trimmedLength(keyword)), value);
    } catch (const IoError& e) {
        out.ioError = e.number();
    }
    out.valueAfter = std::string(value.trimmed());
    out.console = cap.text();
    return out;
}

TEST(R2CKeywords, EdgeCases) {
    struct Row {
        Kind kind;
        std::string_view keyword;
        std::string_view value;
        int result;
        std::function<void(Headers&)> effect;  // what the call changes; empty: nothing
        int ioError = 0;
        std::optional<std::string_view> valueAfter = {};  // nullopt: value as it was
    };
    // Cases worth noting. A "/" in ":sourcefilename" ends the word, giving "d:", while backslashes
    // stay in it. ":filetype" takes "r2c" and sets fileFormat 0 for ASCII, leaving the rest of the
    // value behind. A rain ":name" fills attributename. ":unitconversion" with "/" returns 1 and
    // changes nothing.
    const Row rows[] = {
        {Kind::Shed, ":classcount", "12", 1, [](Headers& h) { h.shed.classcount = 12; }},
        {Kind::Shed, ":classcount", "", -1, {}},
        {Kind::Shed, ":sourcefilename", "d:/basin/map.txt", 1, [](Headers& h) { h.shed.sourcefilename = "d:"; }},
        {Kind::Shed, ":sourcefilename", "d:\\basin\\map.txt", 1,
         [](Headers& h) { h.shed.sourcefilename = "d:\\basin\\map.txt"; }},
        {Kind::Shed, ":xcount", "12,5", 1, [](Headers& h) { h.shed.xcount = 12; }},
        {Kind::Shed, ":xorigin", "-80.5", 1, [](Headers& h) { h.shed.xorigin = -80.5f; }},
        {Kind::Shed, ":projection", "LATLONG", 1, [](Headers& h) { h.shed.coordSys.projection = "LATLONG"; }},
        {Kind::Shed, ":sampletime", "00:00:00", 0, {}},
        {Kind::Shed, ":sourcefile", "", 0, {}},
        {Kind::Shed, ":initheatdeficit", "1.0", 0, {}},
        {Kind::Shed, ":name", "basin", 1, [](Headers& h) { h.shed.name = "basin"; }},
        {Kind::Shed, ":elevconversion", "0.3048", 1, [](Headers& h) { h.shed.elevconversion = 0.3048f; }},
        {Kind::Shed, ":debuggridno", "20.5", 0, {}, IOERR_CONVERSION},
        {Kind::Temp, ":classcount", "12", 0, {}},
        {Kind::Temp, ":filetype", "r2c  ASCII  EnSim 1.0", 1,
         [](Headers& h) {
             h.temp.filetype = "r2c";
             h.temp.fileFormat = 0;
         },
         0, "ASCII  EnSim 1.0"},
        {Kind::Temp, ":frame", "1 1 \"2024/04/23 06:00:00.000\"", 0, {}},
        {Kind::Temp, ":attributeunits", "mm", 0, {}},
        {Kind::Rain, ":name", "precip", 1, [](Headers& h) { h.rain.attributename = "precip"; }},
        {Kind::Rain, ":attributeunits", "mm", 1, [](Headers& h) { h.rain.attributeunits = "mm"; }},
        {Kind::Rain, ":attributeunits", "", -1, {}},
        {Kind::SWE, ":initheatdeficit", "0.5", 1, [](Headers& h) { h.swe.initheatdeficit = 0.5f; }},
        {Kind::SWE, ":initheatdeficit", "x", 0, {}, IOERR_CONVERSION},
        {Kind::SWE, ":surveydate", "2004/06/01", 1, [](Headers& h) { h.swe.surveydate = "2004"; }},
        {Kind::GSM, ":surveytime", "06:00", 1, [](Headers& h) { h.gsm.surveytime = "06:00"; }},
        {Kind::GSM, ":name", "\"soil moisture\"", 1, [](Headers& h) { h.gsm.name = "soil"; }},
        {Kind::R2C, ":unitconversion", "/", 1, {}},
        {Kind::R2C, ":unitconversion", "1.0E-3", 1, [](Headers& h) { h.r2c.unitconversion = 1.0e-3f; }},
        {Kind::R2C, ":ycount", "abc", 0, {}, IOERR_CONVERSION},
        {Kind::R2C, ":xcount", "1e2", 0, {}, IOERR_CONVERSION},
        {Kind::R2C, ":nominalgridsize_al", "1000", 0, {}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(std::string(kindName(row.kind)) + " " + std::string(row.keyword) + " '" +
                     std::string(row.value) + "'");
        // Fresh headers for each row, so one row's writes cannot reach the next row's comparison.
        auto actual = std::make_unique<Headers>();
        const Outcome out = parseOne(*actual, row.kind, row.keyword, row.value);
        EXPECT_EQ(out.ioError, row.ioError);
        // Once an I/O error has ended the call, the result and header state are not compared.
        if (row.ioError != 0) continue;
        EXPECT_EQ(out.result, row.result);
        auto expected = std::make_unique<Headers>();
        if (row.effect) row.effect(*expected);
        EXPECT_EQ(snapshot(*actual), snapshot(*expected));
        // A row that names no leftover expects the value back as given, apart from trimmed
        // trailing blanks.
        EXPECT_EQ(out.valueAfter, trimmed(row.valueAfter.value_or(row.value)));
        // None of these calls may print anything, including the ones a kind does not recognise.
        EXPECT_EQ(out.console, "");
    }
}

// The 21 keywords that every kind hands on to PARSER2CPARAM, in test order,
// each with what it does to the grid header part.
struct CommonKeyword {
    std::string_view keyword;
    std::string_view value;
    void (*effect)(R2CParam&);
};
// ":attributename" with "4 Bankfull" both reads the attribute number and counts it, so attCount
// goes from 0 to 1.
const CommonKeyword kCommonKeywords[] = {
    {":xcount", "12", [](R2CParam& h) { h.xcount = 12; }},
    {":ycount", "13", [](R2CParam& h) { h.ycount = 13; }},
    {":xdelta", "0.25", [](R2CParam& h) { h.xdelta = 0.25f; }},
    {":ydelta", "0.5", [](R2CParam& h) { h.ydelta = 0.5f; }},
    {":xorigin", "-83.375", [](R2CParam& h) { h.xorigin = -83.375f; }},
    {":yorigin", "47.125", [](R2CParam& h) { h.yorigin = 47.125f; }},
    {":angle", "30", [](R2CParam& h) { h.angle = 30.0f; }},
    {":unitconversion", "0.001", [](R2CParam& h) { h.unitconversion = 0.001f; }},
    {":surveydate", "2024-04-23", [](R2CParam& h) { h.surveydate = "2024-04-23"; }},
    {":surveytime", "06:00", [](R2CParam& h) { h.surveytime = "06:00"; }},
    {":filetype", "r2c binary", [](R2CParam& h) {
         h.filetype = "r2c";
         h.fileFormat = 1;
     }},
    {":application", "GreenApp", [](R2CParam& h) { h.application = "GreenApp"; }},
    {":writtenby", "EK", [](R2CParam& h) { h.writtenby = "EK"; }},
    {":creationdate", "2010-04-15", [](R2CParam& h) { h.creationdate = "2010-04-15"; }},
    {":datatype", "Rect", [](R2CParam& h) { h.datatype = "Rect"; }},
    {":version", "3.4.30", [](R2CParam& h) { h.version = "3.4.30"; }},
    {":name", "basin", [](R2CParam& h) { h.name = "basin"; }},
    {":attributename", "4 Bankfull", [](R2CParam& h) {
         h.attCount = 1;
         h.ATTLIST(1).attNumber = 4;
         h.ATTLIST(1).name = "Bankfull";
     }},
    {":projection", "LatLong", [](R2CParam& h) { h.coordSys.projection = "LatLong"; }},
    {":ellipsoid", "GRS80", [](R2CParam& h) { h.coordSys.ellipsoid = "GRS80"; }},
    {":zone", "17", [](R2CParam& h) { h.coordSys.zone = 17; }},
};

TEST(R2CKeywords, EveryKindHandsTheCommonKeywordsOn) {
    for (Kind k : kAllKinds) {
        for (const CommonKeyword& c : kCommonKeywords) {
            // A rain header's ":name" is its own keyword (an edge case above).
            if (k == Kind::Rain && c.keyword == ":name") continue;
            SCOPED_TRACE(std::string(kindName(k)) + " " + std::string(c.keyword));
            auto actual = std::make_unique<Headers>();
            EXPECT_EQ(parseOne(*actual, k, c.keyword, c.value).result, 1);
            auto expected = std::make_unique<Headers>();
            // The effect is applied to the part of the kind under test. Every kind must therefore
            // write the same common field, and nothing in the other five headers may change.
            c.effect(expected->part(k));
            EXPECT_EQ(snapshot(*actual), snapshot(*expected));
        }
    }
}

// Each own keyword is tried on all six kinds. The owner must return 1 and apply the effect. Every
// other kind must return 0 and leave every header exactly as initialised.
TEST(R2CKeywords, OwnKeywordsBelongToTheirKindOnly) {
    struct Own {
        Kind owner;
        std::string_view keyword;
        std::string_view value;
        std::function<void(Headers&)> effect;
    };
    const Own own[] = {
        {Kind::Shed, ":sourcefilename", "map.txt", [](Headers& h) { h.shed.sourcefilename = "map.txt"; }},
        {Kind::Shed, ":nominalgridsize_al", "22928.8",
         [](Headers& h) { h.shed.nominalgridsize_al = 22928.8f; }},
        {Kind::Shed, ":contourinterval", "2.5", [](Headers& h) { h.shed.contourinterval = 2.5f; }},
        {Kind::Shed, ":classcount", "11", [](Headers& h) { h.shed.classcount = 11; }},
        {Kind::Shed, ":elevconversion", "0.3048", [](Headers& h) { h.shed.elevconversion = 0.3048f; }},
        {Kind::Shed, ":numriverclasses", "5", [](Headers& h) { h.shed.numriverclasses = 5; }},
        {Kind::Shed, ":totalnumofgrids", "4026", [](Headers& h) { h.shed.totalnumofgrids = 4026; }},
        {Kind::Shed, ":numgridsinbasin", "4025", [](Headers& h) { h.shed.numgridsinbasin = 4025; }},
        {Kind::Shed, ":debuggridno", "2013", [](Headers& h) { h.shed.debuggridno = 2013; }},
        {Kind::Rain, ":attributeunits", "mm", [](Headers& h) { h.rain.attributeunits = "mm"; }},
        {Kind::SWE, ":initheatdeficit", "0.5", [](Headers& h) { h.swe.initheatdeficit = 0.5f; }},
    };
    for (const Own& o : own) {
        for (Kind k : kAllKinds) {
            SCOPED_TRACE(std::string(kindName(k)) + " " + std::string(o.keyword));
            auto actual = std::make_unique<Headers>();
            EXPECT_EQ(parseOne(*actual, k, o.keyword, o.value).result, k == o.owner ? 1 : 0);
            auto expected = std::make_unique<Headers>();
            if (k == o.owner) o.effect(*expected);
            EXPECT_EQ(snapshot(*actual), snapshot(*expected));
        }
    }
}

// Reads a header the way the readers do and hands every keyword line to
// PARSESHEDPARAM; collects the keywords no parser knows.
void readShedHeader(const std::string& path, ShedParam& header, std::set<std::string>& unknown) {
    // The callback always returns true, so reading stops only at ":endheader" or at the first data
    // line. Any negative result fails the test. A result of 0 files the trimmed keyword under
    // unknown.
    test::readHeaderLines(path, [&](std::string_view keyword, int keyLen, TextSpan value) {
        const int result = PARSESHEDPARAM(header, keyword, keyLen, value);
        EXPECT_GE(result, 0) << keyword;
        if (result == 0) unknown.insert(std::string(trimmed(keyword)));
        return true;
    });
}

// The values one file's header must produce after reading. name13 is the name of attribute 13, and
// unknown lists the keywords PARSESHEDPARAM must return 0 for.
struct ShedFile {
    std::string_view file;
    std::string_view application;
    std::string_view writtenby;
    std::string_view creationdate;
    std::string_view sourcefilename;
    float nominalgridsize_al;
    int classcount;
    int numriverclasses;
    float elevconversion;
    int totalnumofgrids;
    int numgridsinbasin;
    int debuggridno;
    std::string_view projection;
    std::string_view ellipsoid;
    float xorigin;
    float yorigin;
    int xcount;
    int ycount;
    float xdelta;
    float ydelta;
    int attCount;
    std::string_view firstName;
    std::string_view name13;
    std::string_view lastName;
    std::set<std::string> unknown;
};

// Every listed file is an ASCII r2c with contour interval 1.0. Attribute numbers must run 1, 2, …
// up to attCount, in the order the names were read.
void expectHeader(const ShedParam& h, const ShedFile& f) {
    EXPECT_TRUE(h.filetype == "r2c");
    EXPECT_EQ(h.fileFormat, 0);
    EXPECT_TRUE(h.application == f.application) << h.application.view();
    EXPECT_TRUE(h.writtenby == f.writtenby) << h.writtenby.view();
    EXPECT_TRUE(h.creationdate == f.creationdate) << h.creationdate.view();
    EXPECT_TRUE(h.sourcefilename == f.sourcefilename) << h.sourcefilename.view();
    EXPECT_EQ(h.nominalgridsize_al, f.nominalgridsize_al);
    EXPECT_EQ(h.contourinterval, 1.0f);
    EXPECT_EQ(h.classcount, f.classcount);
    EXPECT_EQ(h.numriverclasses, f.numriverclasses);
    EXPECT_EQ(h.elevconversion, f.elevconversion);
    EXPECT_EQ(h.totalnumofgrids, f.totalnumofgrids);
    EXPECT_EQ(h.numgridsinbasin, f.numgridsinbasin);
    EXPECT_EQ(h.debuggridno, f.debuggridno);
    EXPECT_TRUE(h.coordSys.projection == f.projection) << h.coordSys.projection.view();
    EXPECT_TRUE(h.coordSys.ellipsoid == f.ellipsoid) << h.coordSys.ellipsoid.view();
    EXPECT_EQ(h.xorigin, f.xorigin);
    EXPECT_EQ(h.yorigin, f.yorigin);
    EXPECT_EQ(h.xcount, f.xcount);
    EXPECT_EQ(h.ycount, f.ycount);
    EXPECT_EQ(h.xdelta, f.xdelta);
    EXPECT_EQ(h.ydelta, f.ydelta);
    // ASSERT rather than EXPECT, so a wrong count stops the check before ATTLIST is indexed with
    // the expected count.
    ASSERT_EQ(h.attCount, f.attCount);
    EXPECT_TRUE(h.ATTLIST(1).name == f.firstName) << h.ATTLIST(1).name.view();
    EXPECT_TRUE(h.ATTLIST(13).name == f.name13) << h.ATTLIST(13).name.view();
    EXPECT_TRUE(h.ATTLIST(f.attCount).name == f.lastName) << h.ATTLIST(f.attCount).name.view();
    for (int i = 1; i <= f.attCount; ++i) EXPECT_EQ(h.ATTLIST(i).attNumber, i);
}

TEST(R2CKeywords, WatershedHeadersWrittenByOtherTools) {
    const std::filesystem::path dir = KESTRAVO_EXTERNAL;
    // The whole test is skipped when the folder is absent.
    if (!std::filesystem::is_directory(dir)) GTEST_SKIP() << "no folder " << dir;
    const ShedFile files[] = {
        {"groundhog_drainage_database.r2c", "GreenKenue", "User", "Wed", "kept", 22928.8f, 11, 1, 1.0f, 41, 40, 0,
         "LatLong", "GRS80", -83.375f, 47.125f, 7, 9, 0.25f, 0.25f, 22, "Rank", "1", "imperv",
         {":sourcefile", ":imperviousarea", ":minimumslope", ":attributetype", ":attributeunits"}},
        {"sjrb_drainage_database.r2c", "GreenKenue", "sub596", "Tue", "kept", 11634.2f, 10, 1, 1.0f, 373, 372, 0,
         "LatLong", "GRS80", -70.554f, 45.586f, 33, 22, 0.125f, 0.125f, 22, "Rank", "Needleleaf", "Impervious",
         {":sourcefile", ":imperviousarea", ":minimumslope", ":attributetype", ":attributeunits"}},
        {"glakes2015_drainage_database.r2c", "EnSimHydrologic", "EK", "2010-04-15", "glake2010_fix_Apr2010.map",
         15556.882f, 8, 5, 1.0f, 4026, 4025, 2013, "LATLONG", "WGS84", -93.0f, 40.0f, 120, 66, 0.166667f,
         0.166667f, 20, "Rank", "Crops", "unused", {":imperviousarea"}},
    };
    for (const ShedFile& f : files) {
        SCOPED_TRACE(f.file);
        const std::filesystem::path path = dir / f.file;
        // GTEST_SKIP returns from the test, so a missing file also skips every file listed after
        // it.
        if (!std::filesystem::exists(path)) GTEST_SKIP() << "no file " << path;
        test::WorkDir work;
        auto header = std::make_unique<ShedParam>();
        INITSHEDPARAM(*header);
        // Set after initialising so a file with no ":sourcefilename" line shows "kept", as the
        // first two files expect.
        header->sourcefilename = "kept";
        std::set<std::string> unknown;
        ConsoleCapture cap;
        readShedHeader(path.string(), *header, unknown);
        EXPECT_EQ(cap.text(), "");
        // Only the first word of a date line is kept, which is why those files expect creationdate
        // values such as "Wed" and "Tue".
        expectHeader(*header, f);
        EXPECT_EQ(unknown, f.unknown);
    }
}

TEST(R2CKeywords, WatershedHeaderWithTabsQuotesAndMixedCase) {
    test::WorkDir work;
    // CRLF line ends, tabs, leading blanks, mixed-case keywords, comment and blank lines, and
    // quoted values in one header. The two data rows after ":EndHeader" must never reach the
    // parser.
    test::writeFile("basin.r2c",
                    "########################################\r\n"
                    ":FileType\tr2c  ASCII  EnSim 1.0\r\n"
                    "#\r\n"
                    ":Application\tHydroTool\r\n"
                    ":WrittenBy \"J. Doe\"\r\n"
                    ":CreationDate  Mon, Apr 22, 2024 09:15 AM\r\n"
                    "\r\n"
                    ":SOURCEFILENAME \"d:\\maps\\basin.map\"\r\n"
                    ":NominalGridSize_AL\t\t1000.0\r\n"
                    ":ContourInterval 1\r\n"
                    "\t:ClassCount 2\r\n"
                    ":NumRiverClasses 3\r\n"
                    ":ElevConversion 0.3048\r\n"
                    ":TotalNumOfGrids 6\r\n"
                    ":numGridsInBasin 5\r\n"
                    ":DebugGridNo 3\r\n"
                    ":SampleTime 00:00\r\n"
                    "   :Projection\tUTM   \r\n"
                    ":Ellipsoid \"GRS80\"\r\n"
                    ":Zone 17\r\n"
                    ":xOrigin\t500000.0\r\n"
                    ":yOrigin 4800000.0\r\n"
                    ":xCount 3\r\n"
                    ":yCount 2\r\n"
                    ":xDelta 1000.0\r\n"
                    ":yDelta 1000.0\r\n"
                    ":AttributeName 1 Rank\r\n"
                    ":AttributeUnits 1 none\r\n"
                    ":AttributeName\t2\t\"Land Cover\"\r\n"
                    ":EndHeader\r\n"
                    "0 1 2\r\n"
                    "3 4 5\r\n");
    auto h = std::make_unique<ShedParam>();
    INITSHEDPARAM(*h);
    h->sourcefilename = "kept";
    std::set<std::string> unknown;
    ConsoleCapture cap;
    readShedHeader("basin.r2c", *h, unknown);
    EXPECT_EQ(cap.text(), "");
    EXPECT_TRUE(h->filetype == "r2c");
    EXPECT_EQ(h->fileFormat, 0);
    EXPECT_TRUE(h->application == "HydroTool");
    // The quoted "J. Doe" gives only "J.", and the date line gives "Mon" because the comma ends
    // the word.
    EXPECT_TRUE(h->writtenby == "J.");
    EXPECT_TRUE(h->creationdate == "Mon");
    // A quoted path keeps its backslashes whole, unlike the "/" case in EdgeCases.
    EXPECT_TRUE(h->sourcefilename == "d:\\maps\\basin.map") << h->sourcefilename.view();
    EXPECT_EQ(h->nominalgridsize_al, 1000.0f);
    EXPECT_EQ(h->contourinterval, 1.0f);
    EXPECT_EQ(h->classcount, 2);
    EXPECT_EQ(h->numriverclasses, 3);
    EXPECT_EQ(h->elevconversion, 0.3048f);
    EXPECT_EQ(h->totalnumofgrids, 6);
    EXPECT_EQ(h->numgridsinbasin, 5);
    EXPECT_EQ(h->debuggridno, 3);
    EXPECT_TRUE(h->coordSys.projection == "UTM");
    EXPECT_TRUE(h->coordSys.ellipsoid == "GRS80");
    EXPECT_EQ(h->coordSys.zone, 17);
    EXPECT_EQ(h->xorigin, 500000.0f);
    EXPECT_EQ(h->yorigin, 4800000.0f);
    EXPECT_EQ(h->xcount, 3);
    EXPECT_EQ(h->ycount, 2);
    EXPECT_EQ(h->xdelta, 1000.0f);
    EXPECT_EQ(h->ydelta, 1000.0f);
    ASSERT_EQ(h->attCount, 2);
    EXPECT_TRUE(h->ATTLIST(1).name == "Rank");
    EXPECT_EQ(h->ATTLIST(2).attNumber, 2);
    // Attribute 2 keeps its number from the line, while the quoted name keeps only its first word.
    EXPECT_TRUE(h->ATTLIST(2).name == "Land");
    // ":sampletime" and ":attributeunits" are not shed keywords. They are collected here in their
    // lower-cased form.
    EXPECT_EQ(unknown, (std::set<std::string>{":sampletime", ":attributeunits"}));
}

}  // namespace
}  // namespace kestravo
