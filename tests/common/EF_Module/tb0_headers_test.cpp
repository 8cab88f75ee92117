/*
 * Tests the tb0 header initialisers and keyword parsers for nine header kinds, and a line-by-line
 * reader built from them. parseAs creates and initialises a header of the named kind, takes a
 * snapshot of its reachable fields as name-to-text pairs, parses one keyword line and reports what
 * changed, so each case states its effect as a short "field=value" string. readReservoirHeader
 * switches lines between the column parser and the header parser on the ':columnmetadata' markers
 * and stops at the first negative result. It runs on an in-test fixture and, when present, on
 * external sample files.
 */
#include "common/EF_Module/tb0_headers.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <iomanip>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <string_view>
#include <type_traits>

#include "common/EF_Module/tb0_columns.h"
#include "common/EF_ParseUtilities.h"
#include "platform/console.h"
#include "platform/units.h"
#include "common/EF_Module/header_protocol.h"
#include "test_support.h"

namespace kestravo {
namespace {

// Parsers, snapshot and scribble are written against TB0Param, and these checks make them valid
// for the derived kinds.
static_assert(std::is_base_of_v<EnSimParam, TB0Param>);
static_assert(std::is_base_of_v<TB0Param, FlowParam>);
static_assert(std::is_base_of_v<TB0Param, ResvParam>);

using test::changes;
using test::Fields;

// Nine significant digits show a float's stored value, so 0.001 renders as 0.00100000005 in the
// expected changes.
std::string render(float v) {
    std::ostringstream s;
    s << std::setprecision(9) << v;
    return s.str();
}

// The fields the tb0 parsers can reach, by name; the EnSim part's own name as "EnSim name".
Fields snapshot(const TB0Param& h) {
    // Every value becomes text so that changes can compare two snapshots key by key.
    Fields f;
    f["attCount"] = std::to_string(h.attCount);
    f["fileFormat"] = std::to_string(h.fileFormat);
    f["filetype"] = h.filetype.view();
    f["application"] = h.application.view();
    f["writtenby"] = h.writtenby.view();
    f["creationdate"] = h.creationdate.view();
    f["datatype"] = h.datatype.view();
    f["version"] = h.version.view();
    // TB0Param's own name hides the base one, so the base field is reached by qualification and
    // kept under its own key, showing which of the two a parse set.
    f["EnSim name"] = h.EnSimParam::name.view();
    // Entry 1 is shown as number and name together, so one ':attributename' line shows up as a
    // single change.
    f["ATTLIST(1)"] = std::to_string(h.ATTLIST(1).attNumber) + " " + h.ATTLIST(1).name.str();
    f["projection"] = h.coordSys.projection.view();
    f["ellipsoid"] = h.coordSys.ellipsoid.view();
    f["zone"] = std::to_string(h.coordSys.zone);
    f["unitconversion"] = render(h.unitconversion);
    f["deltat"] = std::to_string(h.deltat);
    f["name"] = h.name.view();
    return f;
}

Fields snapshot(const FlowParam& h) {
    Fields f = snapshot(static_cast<const TB0Param&>(h));
    f["routingdeltat"] = std::to_string(h.routingdeltat);
    f["fillflag"] = h.fillflag.view();
    return f;
}


template <class Record>
void scribble(Record& h) {
    // Every snapshot field gets a non-default value so each initialiser's effect is visible;
    // fileFormat 1 and name "table name" are what expectTB0Defaults expects to survive.
    h.attCount = 3;
    h.fileFormat = 1;
    h.filetype = "r2c";
    h.application = "app";
    h.writtenby = "writer";
    h.creationdate = "2020";
    h.datatype = "type";
    h.version = "9";
    h.EnSimParam::name = "ensim name";
    h.coordSys.projection = "LatLong";
    h.coordSys.ellipsoid = "WGS84";
    h.coordSys.zone = 17;
    h.unitconversion = 2.0f;
    h.deltat = 24;
    h.name = "table name";
}

struct Outcome {
    int result;
    std::string changes;
};

template <class Record, class Init, class Parser>
Outcome parseFresh(Init init, Parser parser, std::string_view keyword, std::string_view value) {
    auto h = std::make_unique<Record>();
    // The record is initialised before the 'before' snapshot, so changes lists only what the one
    // parse wrote.
    init(*h);
    const Fields before = snapshot(*h);
    FixedText<4096> v(value);
    const int r = parser(*h, keyword, static_cast<int>(trimmedLength(keyword)), v);
    return {r, changes(before, snapshot(*h))};
}

// One line given to an initialised header of the named kind.
Outcome parseAs(std::string_view kind, std::string_view keyword, std::string_view value) {
    if (kind == "tb0") return parseFresh<TB0Param>(INITTB0PARAM, PARSETB0PARAM, keyword, value);
    if (kind == "flow") return parseFresh<FlowParam>(INITFLOWPARAM, PARSEFLOWPARAM, keyword, value);
    if (kind == "temp2") return parseFresh<Temp2Param>(INITTEMP2PARAM, PARSETEMP2PARAM, keyword, value);
    if (kind == "course") return parseFresh<CourseParam>(INITCOURSEPARAM, PARSECOURSEPARAM, keyword, value);
    if (kind == "rag") return parseFresh<RagParam>(INITRAGPARAM, PARSERAGPARAM, keyword, value);
    if (kind == "resv") return parseFresh<ResvParam>(INITRESVPARAM, PARSERESVPARAM, keyword, value);
    if (kind == "lvl") return parseFresh<LvlParam>(INITLVLPARAM, PARSELVLPARAM, keyword, value);
    if (kind == "div") return parseFresh<DivParam>(INITDIVPARAM, PARSEDIVPARAM, keyword, value);
    // Kinds not matched above go to the ResvIn parser.
    return parseFresh<ResvInParam>(INITRESVINPARAM, PARSERESVINPARAM, keyword, value);
}

bool hasWord(std::string_view words, std::string_view word) {
    // Words are compared whole, so "resv" does not match inside "resvin".
    std::istringstream in{std::string(words)};
    for (std::string w; in >> w;)
        if (w == word) return true;
    return false;
}

constexpr std::string_view kAllKinds[] = {"tb0", "flow", "temp2", "course", "rag", "resv", "lvl", "div", "resvin"};

template <class Record>
void expectTB0Defaults(const Record& h) {
    EXPECT_EQ(h.attCount, 0);
    // Unlike the R2C initialisers, these leave unitconversion at 0. filetype's full view is
    // "Unknown" plus one pad space, so that field is eight characters wide.
    EXPECT_EQ(h.filetype.view(), "Unknown ");
    EXPECT_TRUE(h.application == "Unknown");
    EXPECT_TRUE(h.writtenby == "Unknown");
    EXPECT_TRUE(h.creationdate == "Unknown");
    EXPECT_TRUE(h.datatype == "Unknown");
    EXPECT_TRUE(h.version == "Unknown");
    EXPECT_TRUE(h.EnSimParam::name == "Unknown");
    EXPECT_TRUE(h.coordSys.projection == "Cartesian");
    EXPECT_TRUE(h.coordSys.ellipsoid == "Unknown");
    EXPECT_EQ(h.coordSys.zone, 0);
    EXPECT_EQ(h.unitconversion, 0.0f);
    EXPECT_EQ(h.deltat, 0);
    EXPECT_EQ(h.fileFormat, 1);              // kept
    EXPECT_TRUE(h.name == "table name");  // kept
}

template <class Record>
void checkInit(const char* what, void (*init)(Record&)) {
    SCOPED_TRACE(what);
    auto h = std::make_unique<Record>();
    scribble(*h);
    init(*h);
    expectTB0Defaults(*h);
}

// Eight kinds share checkInit; FlowParam is checked inline because its routingdeltat must go back
// to 0 and its fillflag to "n" in a two-character field.
TEST(TB0Headers, InitialisersSetTheTB0DefaultsAndKeepTheName) {
    checkInit("INITTB0PARAM", INITTB0PARAM);
    checkInit("INITTEMP2PARAM", INITTEMP2PARAM);
    checkInit("INITCOURSEPARAM", INITCOURSEPARAM);
    checkInit("INITRAGPARAM", INITRAGPARAM);
    checkInit("INITRESVPARAM", INITRESVPARAM);
    checkInit("INITLVLPARAM", INITLVLPARAM);
    checkInit("INITDIVPARAM", INITDIVPARAM);
    checkInit("INITRESVINPARAM", INITRESVINPARAM);

    auto flow = std::make_unique<FlowParam>();
    scribble(*flow);
    flow->routingdeltat = 5;
    flow->fillflag = "yy";
    INITFLOWPARAM(*flow);
    expectTB0Defaults(*flow);
    EXPECT_EQ(flow->routingdeltat, 0);
    EXPECT_EQ(flow->fillflag.view(), "n ");
}

TEST(TB0Headers, KeywordsGoToTheFirstParserThatKnowsThem) {
    struct Case {
        std::string_view kinds;  // "all" or the kinds the row is tried on
        std::string_view keyword;
        std::string_view value;
        int result;
        std::string changes;
    };
    const std::string longName(40, 'x');
    // Each row runs on the kinds listed, or on all nine. A blank ':deltat' gives -1 and a lone
    // comma gives 1 with no change; ':Deltat' and the R2C keyword ':xcount' give 0. ':name' and
    // most texts keep only the first word, with quotes removed, and name is cut to 30 characters.
    // A later word "binary" in ':filetype' sets fileFormat to 1, and a bare "tb0" stores the type
    // but still returns -1. Flow-only keywords give 0 on the other kinds.
    const Case cases[] = {
        {"all", ":deltat", "60", 1, "deltat=60"},
        {"all", ":deltat", "   ", -1, ""},
        {"all", ":deltat", ",", 1, ""},
        {"all", ":deltat", "2*15", 1, "deltat=15"},
        {"all", ":Deltat", "60", 0, ""},
        {"all", ":unitconversion", "0.001", 1, "unitconversion=0.00100000005"},
        {"all", ":name", "Bow River", 1, "name=Bow"},
        {"all", ":name", "\"Bow River\"", 1, "name=Bow"},
        {"all", ":name", longName, 1, "name=" + longName.substr(0, 30)},
        {"all", ":xcount", "10", 0, ""},
        {"all", ":application", "EnSimHydrologic", 1, "application=EnSimHydrologic"},
        {"all", ":creationdate", "2020-02-28  15:19:25", 1, "creationdate=2020-02-28"},
        {"all", ":version", "2.1.23", 1, "version=2.1.23"},
        {"all", ":filetype", "tb0  ASCII  EnSim 1.0", 1, "filetype=tb0"},
        {"all", ":filetype", "tb0 binary", 1, "fileFormat=1;filetype=tb0"},
        {"all", ":filetype", "tb0", -1, "filetype=tb0"},
        {"all", ":attributename", "1 rank", 1, "ATTLIST(1)=1 rank;attCount=1"},
        {"all", ":projection", "LATLONG", 1, "projection=LATLONG"},
        {"all", ":ellipsoid", "WGS84", 1, "ellipsoid=WGS84"},
        {"all", ":zone", "17", 1, "zone=17"},
        {"all", ":projection", "   ", -1, ""},
        {"tb0 temp2 course rag resv lvl div resvin", ":routingdeltat", "3", 0, ""},
        {"tb0 temp2 course rag resv lvl div resvin", ":fillflag", "y", 0, ""},
        {"flow", ":routingdeltat", "3", 1, "routingdeltat=3"},
        {"flow", ":routingdeltat", "", -1, ""},
        {"flow", ":fillflag", "yes", 1, "fillflag=ye"},
        {"flow", ":fillflag", "y", 1, "fillflag=y"},
        {"flow", ":fillflag", "Q", 1, "fillflag=Q"},
    };
    for (const auto& c : cases) {
        for (std::string_view kind : kAllKinds) {
            if (c.kinds != "all" && !hasWord(c.kinds, kind)) continue;
            SCOPED_TRACE(std::string(kind) + " " + std::string(c.keyword) + " '" + std::string(c.value) + "'");
            // Parser messages go to the capture rather than into the test output.
            ConsoleCapture quiet;
            const Outcome o = parseAs(kind, c.keyword, c.value);
            EXPECT_EQ(o.result, c.result);
            EXPECT_EQ(o.changes, c.changes);
        }
    }
}

// A filetype other than lower-case "tb0" still stores its first word, returns -1 and prints an
// error naming the expected and found types; upper-case "TB0" is refused too.
TEST(TB0Headers, FileTypeMustBeLowerCaseTb0) {
    for (std::string_view value : {"r2c ascii", "TB0 ascii", "ts0 ASCII EnSim 1.0"}) {
        SCOPED_TRACE(value);
        ConsoleCapture cap;
        const Outcome o = parseAs("resv", ":filetype", value);
        EXPECT_EQ(o.result, -1);
        const std::string word(value.substr(0, 3));
        EXPECT_EQ(o.changes, "filetype=" + word);
        EXPECT_NE(cap.text().find("ERROR in file: "), std::string::npos) << cap.text();
        EXPECT_NE(cap.text().find("Expected: TB0 Found: " + word), std::string::npos) << cap.text();
    }
}

TEST(TB0Headers, FillflagKeepsTwoCharacters) {
    auto h = std::make_unique<FlowParam>();
    INITFLOWPARAM(*h);
    FixedText<4096> value("y");
    // 9 is the length of ':fillflag'; the field is two characters wide, so "y" is stored with a
    // trailing space.
    ASSERT_EQ(PARSEFLOWPARAM(*h, ":fillflag", 9, value), 1);
    EXPECT_EQ(h->fillflag.view(), "y ");
}

// An unreadable number ends the process with status 64 and an input conversion error, for integer
// and real fields in both base and derived parsers.
TEST(TB0Headers, NumberThatDoesNotReadEndsTheRun) {
    struct Case {
        std::string_view kind;
        std::string_view keyword;
    };
    const Case cases[] = {{"tb0", ":deltat"}, {"resv", ":unitconversion"}, {"flow", ":routingdeltat"}, {"div", ":zone"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.keyword);
        const auto r = test::runAsMain([&] { parseAs(c.kind, c.keyword, "x"); });
        EXPECT_EQ(r.status, 64);
        EXPECT_NE(r.stderrText.find("input conversion error"), std::string::npos) << r.stderrText;
    }
}

// A reservoir tb0 header read line by line as a reader of such files does:
// lines inside the column block go to the column parser, every other
// keyword to the header parser; a negative result ends the header.
struct HeaderRead {
    std::string results;  // "keyword=result" for every line handed to a parser
    // Holds what test::readHeaderLines returns; it is false in the test where a -1 result stopped
    // the read early.
    bool reachedEnd = false;
};

HeaderRead readReservoirHeader(const std::string& path, ResvParam& header, ResvColumnMetaData& columns) {
    HeaderRead read;
    // Both records are initialised first. The two metadata marker lines only toggle inColumns and
    // are neither parsed nor listed.
    INITRESVPARAM(header);
    INITRESVCOLUMNMETADATA(columns);
    bool inColumns = false;
    read.reachedEnd = test::readHeaderLines(path, [&](std::string_view keyword, int keyLen, TextSpan value) {
        if (textEqual(keyword, ":columnmetadata") || textEqual(keyword, ":endcolumnmetadata")) {
            inColumns = textEqual(keyword, ":columnmetadata");
            return true;
        }
        const int r = inColumns ? PARSERESVCOLUMNMETADATA(columns, keyword, keyLen, value)
                                : PARSERESVPARAM(header, keyword, keyLen, value);
        if (!read.results.empty()) read.results += ' ';
        read.results += std::string(trimmed(keyword)) + "=" + std::to_string(r);
        // Returning r >= 0 is what stops the read at the first -1; unknown keywords give 0, are
        // recorded and reading goes on.
        return r >= 0;
    });
    return read;
}

template <class T>
std::string list(const Allocatable<T>& a) {
    std::ostringstream s;
    s << std::setprecision(9);
    for (std::int64_t i = 1; i <= a.size(); ++i) {
        if (i > 1) s << '|';
        if constexpr (std::is_arithmetic_v<T>) {
            s << a(i);
        } else {
            s << a(i).trimmed();
        }
    }
    return s.str();
}

TEST(TB0Headers, ReadsAReservoirHeaderOfItsOwnFixture) {
    test::WorkDir dir;
    // The fixture mixes CRLF endings, mixed-case keywords, tabs, blank and '#' lines, a
    // commented-out coeff6 and a two-value coeff7. The results show keywords in lower case and
    // which ones each parser knows: startdate, routingdeltat, columntype and value1 give 0 for the
    // reservoir kind.
    test::writeFile("reservoirs.tb0",
                    "##########\r\n"
                    ":FileType tb0  ASCII  EnSim 1.0\r\n"
                    "#\r\n"
                    ":Application   HeaderWriter\r\n"
                    ":WrittenBy     Jane Doe\r\n"
                    ":CreationDate  2023-05-01  09:30:00\r\n"
                    "\r\n"
                    ":Name          TestReservoirs\r\n"
                    ":Projection    LatLong\r\n"
                    ":Ellipsoid\tGRS80\r\n"
                    ":StartDate     2023/05/01\r\n"
                    ":DeltaT        6\r\n"
                    ":RoutingDeltaT 1\r\n"
                    ":ColumnMetaData\r\n"
                    "\t:ColumnType\tfloat\tfloat\tfloat\r\n"
                    "   :ColumnUnits    m3/s  m3/s  m3/s\r\n"
                    "#  Lake            one   two   three\r\n"
                    "   :ColumnName     Upper  Middle  \"Lower\"\r\n"
                    "   :ColumnLocationX  -80.25  -80.5  -80.75\r\n"
                    "   :ColumnLocationY   43.1   43.2   43.3\r\n"
                    "   :Elevation   310.5  298  287\r\n"
                    "   :coeff1   1.23456789012E-9  2.5E-10  3.0\r\n"
                    "   :coeff2   1.5  1.6  1.7\r\n"
                    "#   :coeff6   9  9  9\r\n"
                    "   :coeff7   0.5  0.5\r\n"
                    "   :value1   1  1  1\r\n"
                    ":EndColumnMetaData\r\n"
                    ":endHeader   ");
    auto header = std::make_unique<ResvParam>();
    ResvColumnMetaData columns;
    const HeaderRead read = readReservoirHeader("reservoirs.tb0", *header, columns);

    EXPECT_TRUE(read.reachedEnd);
    EXPECT_EQ(read.results,
              ":filetype=1 :application=1 :writtenby=1 :creationdate=1 :name=1 :projection=1 :ellipsoid=1 "
              ":startdate=0 :deltat=1 :routingdeltat=0 :columntype=0 :columnunits=1 :columnname=1 "
              ":columnlocationx=1 :columnlocationy=1 :elevation=1 :coeff1=1 :coeff2=1 :coeff7=1 :value1=0");
    EXPECT_TRUE(header->filetype == "tb0");
    // "ASCII" rather than "binary" after tb0 leaves fileFormat at 0.
    EXPECT_EQ(header->fileFormat, 0);
    EXPECT_TRUE(header->writtenby == "Jane");
    EXPECT_TRUE(header->creationdate == "2023-05-01");
    EXPECT_TRUE(header->name == "TestReservoirs");
    // ':Name' set only the TB0 name; the base name keeps the initialiser's "Unknown".
    EXPECT_TRUE(header->EnSimParam::name == "Unknown");
    EXPECT_TRUE(header->coordSys.ellipsoid == "GRS80");
    EXPECT_EQ(header->deltat, 6);
    EXPECT_EQ(header->unitconversion, 0.0f);

    EXPECT_EQ(columns.colCount, 2);  // the last column line, coeff7, has two words
    // "m3/s" keeps only "m3" and the other entries are blank, while ELEVATION holds real values
    // because ':elevation' came after ':columnunits'.
    EXPECT_EQ(list(columns.COLUNITS), "m3||");
    EXPECT_EQ(list(columns.COLNAME), "Upper|Middle|Lower");
    EXPECT_EQ(list(columns.COLLOCX), "-80.25|-80.5|-80.75");
    EXPECT_EQ(list(columns.ELEVATION), "310.5|298|287");
    EXPECT_EQ(columns.COLCOEFF1(1), 1.23456789012E-9);
    EXPECT_EQ(list(columns.COLCOEFF2), "1.5|1.6|1.7");
    // The '#' line was skipped, so COLCOEFF6 was never allocated.
    EXPECT_FALSE(columns.COLCOEFF6.allocated());
    EXPECT_EQ(list(columns.COLCOEFF7), "0.5|0.5");
}

TEST(TB0Headers, RefusesATableWhoseFileTypeIsNotTb0) {
    test::WorkDir dir;
    // Reading stops at the first keyword because ts0 is refused with -1, so ':Name' is never
    // parsed and reachedEnd is false.
    test::writeFile("points.tb0", "#\n:FileType ts0 ASCII EnSim 1.0\n:Name points\n:EndHeader\n");
    auto header = std::make_unique<ResvParam>();
    ResvColumnMetaData columns;
    ConsoleCapture cap;
    const HeaderRead read = readReservoirHeader("points.tb0", *header, columns);
    EXPECT_EQ(read.results, ":filetype=-1");
    EXPECT_FALSE(read.reachedEnd);
    EXPECT_NE(cap.text().find("Expected: TB0 Found: ts0"), std::string::npos) << cap.text();
}

// Paths are built under the directory named by KESTRAVO_EXTERNAL; tests that use them skip when
// the file is not there.
std::filesystem::path externalFile(const char* name) { return std::filesystem::path(KESTRAVO_EXTERNAL) / name; }

TEST(TB0Headers, ReadsTheYukonReservoirHeader) {
    const auto path = externalFile("yukon_input_reservoir.tb0");
    if (!std::filesystem::exists(path)) GTEST_SKIP() << "no external files";
    test::WorkDir dir;
    auto header = std::make_unique<ResvParam>();
    ResvColumnMetaData columns;
    const HeaderRead read = readReservoirHeader(path.string(), *header, columns);

    // The expected results contain no ':elevation' line, so ELEVATION keeps the -999 that
    // ':columnunits' writes for all nine columns; no ':columclasscount' line arrives either, so
    // COLTYPE stays unallocated.
    EXPECT_TRUE(read.reachedEnd);
    EXPECT_EQ(read.results,
              ":filetype=1 :application=1 :version=1 :writtenby=1 :creationdate=1 :name=1 :projection=1 "
              ":ellipsoid=1 :startdate=0 :starttime=0 :attributeunits=0 :deltat=1 :routingdeltat=0 "
              ":columntype=0 :columnunits=1 :columnname=1 :columnlocationx=1 :columnlocationy=1 :coeff1=1 "
              ":coeff2=1 :coeff3=1 :coeff4=1 :coeff5=1 :value1=0 :reacharea=0");
    EXPECT_TRUE(header->filetype == "tb0");
    EXPECT_EQ(header->fileFormat, 0);
    EXPECT_TRUE(header->application == "EnSimHydrologic");
    EXPECT_TRUE(header->version == "2.1.23");
    EXPECT_TRUE(header->writtenby == "Mohamed");
    EXPECT_TRUE(header->creationdate == "2020-02-28");
    EXPECT_TRUE(header->name == "LakeOutlets");
    EXPECT_TRUE(header->EnSimParam::name == "Unknown");
    EXPECT_TRUE(header->coordSys.projection == "LATLONG");
    EXPECT_TRUE(header->coordSys.ellipsoid == "WGS84");
    EXPECT_EQ(header->deltat, 24);

    EXPECT_EQ(columns.colCount, 9);
    EXPECT_EQ(list(columns.COLUNITS), "m3||||||||");
    EXPECT_EQ(list(columns.ELEVATION), "-999|-999|-999|-999|-999|-999|-999|-999|-999");
    EXPECT_EQ(list(columns.COLNAME), "09AB001|09AA006|09AA013|Marsh|Tag-Ben|09AB009|09CA002|09AE001|09AC004");
    EXPECT_EQ(columns.COLLOCX(1), -135.0640f);
    EXPECT_EQ(columns.COLLOCY(9), 60.6128f);
    // coeff1 is read as double, so these values equal double literals exactly.
    EXPECT_EQ(columns.COLCOEFF1(1), 8.49E-12);
    EXPECT_EQ(columns.COLCOEFF1(9), 3.71E-09);
    EXPECT_EQ(columns.COLCOEFF2(9), 1.254);
    EXPECT_EQ(list(columns.COLCOEFF5), "0|0|0|0|0|0|0|0|0");
    EXPECT_FALSE(columns.COLCOEFF6.allocated());
    EXPECT_FALSE(columns.COLTYPE.allocated());
}

TEST(TB0Headers, RefusesTheAbstractionPointTableAtItsFileType) {
    const auto path = externalFile("srb_input_abstractionpoint.tb0");
    if (!std::filesystem::exists(path)) GTEST_SKIP() << "no external files";
    test::WorkDir dir;
    auto header = std::make_unique<ResvParam>();
    ResvColumnMetaData columns;
    ConsoleCapture cap;
    const HeaderRead read = readReservoirHeader(path.string(), *header, columns);
    // The external file is refused at its first keyword, and its type is still stored as "ts0".
    EXPECT_EQ(read.results, ":filetype=-1");
    EXPECT_TRUE(header->filetype == "ts0");
    EXPECT_NE(cap.text().find("Expected: TB0 Found: ts0"), std::string::npos) << cap.text();
}

}  // namespace
}  // namespace kestravo
