/*
 * Tests PARSEEVENTPARAM and INITEVENTPARAM on the event record. snapshot turns every field and
 * every file-name slot into a name-to-text map, and test::changes lists the differences between
 * two maps, so each case states exactly which fields a call wrote. kKeywords pairs each keyword
 * with the kind of value it takes and the fields or slot it fills. valueFor gives a sample value
 * for each kind and storedFor what that sample should leave in the record, and filledRecord
 * applies the whole table to one record. Tests that expect the run to end go through
 * test::runAsMain and check its exit status and stderr.
 */
#include "common/EF_Module/event_file.h"

#include <gtest/gtest.h>

#include <iomanip>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <string_view>

#include "platform/console.h"
#include "test_support.h"

namespace kestravo {
namespace {

using test::changes;
using test::Fields;

// Integers as plain decimal text.
std::string render(std::int32_t v) { return std::to_string(v); }
std::string render(float v) {
    std::ostringstream s;
    // Nine significant digits print 2.5E1 as "25" and -0.5 as "-0.5", the forms the expected
    // change strings use.
    s << std::setprecision(9) << v;
    return s.str();
}
// Single-character flags: reading "Yes" leaves "Y".
std::string render(const FixedText<1>& v) { return std::string(v.view()); }

// Every field of the record by name, file names as "fileNames(slot)".
Fields snapshot(const EventParam& h) {
    Fields f;
// #x turns the member name into the map key, so the keys match the field names in kKeywords and in
// the expected change strings.
#define FIELD(x) f[#x] = render(h.x)
    FIELD(intsoilmoisture);
    FIELD(rainconvfactor);
    FIELD(eventprecipscalefactor);
    FIELD(precipscalefactor);
    FIELD(eventsnowscalefactor);
    FIELD(eventtempscalefactor);
    FIELD(snowscalefactor);
    FIELD(hoursraindata);
    FIELD(hoursflowdata);
    FIELD(tempscalefactor);
    FIELD(disaggregate);
    FIELD(year);
    FIELD(month);
    FIELD(day);
    FIELD(hour);
    FIELD(deltat_report);
    FIELD(noeventstofollow);
    FIELD(spinupevents);
    FIELD(snwflg);
    FIELD(sedflg);
    FIELD(vapflg);
    FIELD(smrflg);
    FIELD(resinflg);
    FIELD(tbcflg);
    FIELD(resumflg);
    FIELD(contflg);
    FIELD(routeflg);
    FIELD(crseflg);
    FIELD(ensimflg);
    FIELD(kenueflg);
    FIELD(picflg);
    FIELD(wetflg);
    FIELD(modelflg);
    FIELD(shdflg);
    FIELD(trcflg);
    FIELD(hdrflg);
    FIELD(frcflg);
    FIELD(initflg);
    FIELD(grdflg);
    FIELD(ntrlflg);
    FIELD(nudgeflg);
    FIELD(resetflg);
    FIELD(flowresetflg);
    FIELD(lakeflg);
    FIELD(iceflg);
    FIELD(icerivflg);
    FIELD(icelakeflg);
    FIELD(divertflg);
    FIELD(pafflg);
    FIELD(fliflg);
    FIELD(tb0flg);
    FIELD(xmlflg);
    FIELD(nbsflg);
    FIELD(fewsflg);
    FIELD(netcdfoutflg);
    FIELD(writestr);
#undef FIELD
    // Slots are numbered from 1 up to and including the capacity, the same numbers the keyword
    // table uses.
    for (int slot = 1; slot <= EventFileNames::capacity; ++slot) {
        f["fileNames(" + std::to_string(slot) + ")"] = std::string(h.fileNames(slot).view());
    }
    return f;
}


int parse(EventParam& h, std::string_view keyword, std::string_view value) {
    FixedText<4096> v(value);
    // The keyword's trimmed length is passed as keyLen, so only its non-blank part is compared.
    return PARSEEVENTPARAM(h, keyword, static_cast<int>(trimmedLength(keyword)), v);
}

// Root is a file name of which only the part after the last '/' is kept. None marks keywords that
// are accepted but store nothing.
enum class Kind { Integer, Real, Flag, Slot, Root, None };

// `field` may list several names joined by ';', as for :kenueflg, which sets both ensimflg and
// kenueflg. Two keywords may share one slot: :clutterfile and :griddedmodelfile both fill slot 12,
// and :waterqualitydatafile and :climateNormalsDiff both fill slot 40.
struct KeywordCase {
    std::string_view keyword;
    Kind kind;
    std::string_view field;  // "" for the keywords that store nothing
};

// Every keyword and the field or slot it fills.
const KeywordCase kKeywords[] = {
    {":year", Kind::Integer, "year"},
    {":month", Kind::Integer, "month"},
    {":day", Kind::Integer, "day"},
    {":hour", Kind::Integer, "hour"},
    {":intsoilmoisture", Kind::Real, "intsoilmoisture"},
    {":rainconvfactor", Kind::Real, "rainconvfactor"},
    {":eventprecipscalefactor", Kind::Real, "eventprecipscalefactor"},
    {":precipscalefactor", Kind::Real, "precipscalefactor"},
    {":eventsnowscalefactor", Kind::Real, "eventsnowscalefactor"},
    {":snowscalefactor", Kind::Real, "snowscalefactor"},
    {":eventtempscalefactor", Kind::Real, "eventtempscalefactor"},
    {":tempscalefactor", Kind::Real, "tempscalefactor"},
    {":disaggregate", Kind::Real, "disaggregate"},
    {":hoursraindata", Kind::Real, "hoursraindata"},
    {":hoursflowdata", Kind::Real, "hoursflowdata"},
    {":deltat_report", Kind::Integer, "deltat_report"},
    {":spinupevents", Kind::Integer, "spinupevents"},
    {":snwflg", Kind::Flag, "snwflg"},
    {":sedflg", Kind::Flag, "sedflg"},
    {":vapflg", Kind::Flag, "vapflg"},
    {":smrflg", Kind::Flag, "smrflg"},
    {":resinflg", Kind::Flag, "resinflg"},
    {":tbcflg", Kind::Flag, "tbcflg"},
    {":resumflg", Kind::Flag, "resumflg"},
    {":contflg", Kind::Flag, "contflg"},
    {":routeflg", Kind::Flag, "routeflg"},
    {":crseflg", Kind::Flag, "crseflg"},
    {":ensimflg", Kind::Flag, "ensimflg"},
    {":kenueflg", Kind::Flag, "ensimflg;kenueflg"},
    {":picflg", Kind::Flag, "picflg"},
    {":wetflg", Kind::Flag, "wetflg"},
    {":modelflg", Kind::Flag, "modelflg"},
    {":shdflg", Kind::Flag, "shdflg"},
    {":trcflg", Kind::Flag, "trcflg"},
    {":frcflg", Kind::Flag, "frcflg"},
    {":initflg", Kind::Flag, "initflg"},
    {":grdflg", Kind::Flag, "grdflg"},
    {":ntrlflg", Kind::Flag, "ntrlflg"},
    {":nudgeflg", Kind::Flag, "nudgeflg"},
    {":flowresetflg", Kind::Flag, "flowresetflg"},
    {":resetflg", Kind::Flag, "resetflg"},
    {":hdrflg", Kind::Flag, "hdrflg"},
    {":divertflg", Kind::Flag, "divertflg"},
    {":pafflg", Kind::Flag, "pafflg"},
    {":fliflg", Kind::Flag, "fliflg"},
    {":lakeflg", Kind::Flag, "lakeflg"},
    {":iceflg", Kind::Flag, "iceflg"},
    {":icerivflg", Kind::Flag, "icerivflg"},
    {":icelakeflg", Kind::Flag, "icelakeflg"},
    {":tb0flg", Kind::Flag, "tb0flg"},
    {":xmlflg", Kind::Flag, "xmlflg"},
    {":nbsflg", Kind::Flag, "nbsflg"},
    {":fewsflg", Kind::Flag, "fewsflg"},
    {":netcdfoutflg", Kind::Flag, "netcdfoutflg"},
    {":writestr", Kind::Flag, "writestr"},
    {":basinfilename", Kind::Root, "fileNames(1)"},
    {":parfilename", Kind::Root, "fileNames(2)"},
    {":pointdatalocations", Kind::Slot, "fileNames(3)"},
    {":pointprecip", Kind::Slot, "fileNames(5)"},
    {":streamflowdatafile", Kind::Slot, "fileNames(6)"},
    {":reservoirreleasefile", Kind::Slot, "fileNames(7)"},
    {":reservoirinflowfile", Kind::Slot, "fileNames(8)"},
    {":radarfile", Kind::Slot, "fileNames(9)"},
    {":griddedrainfile", Kind::Slot, "fileNames(10)"},
    {":rawradarfile", Kind::Slot, "fileNames(11)"},
    {":clutterfile", Kind::Slot, "fileNames(12)"},
    {":griddedmodelfile", Kind::Slot, "fileNames(12)"},
    {":snowcoverdepletioncurve", Kind::Slot, "fileNames(13)"},
    {":pointtemps", Kind::Slot, "fileNames(14)"},
    {":griddedtemperaturefile", Kind::Slot, "fileNames(15)"},
    {":griddednetradiation", Kind::Slot, "fileNames(19)"},
    {":pointnetradiation", Kind::Slot, "fileNames(20)"},
    {":griddedhumidity", Kind::Slot, "fileNames(21)"},
    {":griddedwind", Kind::None, ""},
    {":griddedlongwave", Kind::Slot, "fileNames(23)"},
    {":griddedshortwave", Kind::Slot, "fileNames(24)"},
    {":griddedatmpressure", Kind::Slot, "fileNames(25)"},
    {":pointhumidity", Kind::Slot, "fileNames(26)"},
    {":pointwind", Kind::None, ""},
    {":pointlongwave", Kind::Slot, "fileNames(28)"},
    {":pointshortwave", Kind::Slot, "fileNames(29)"},
    {":pointatmpressure", Kind::Slot, "fileNames(30)"},
    {":griddedrunoff", Kind::Slot, "fileNames(31)"},
    {":griddedrecharge", Kind::Slot, "fileNames(32)"},
    {":griddedleakage", Kind::Slot, "fileNames(33)"},
    {":griddedsnowfile", Kind::Slot, "fileNames(34)"},
    {":snowcoursefile", Kind::Slot, "fileNames(35)"},
    {":griddedinitsnowweq", Kind::Slot, "fileNames(36)"},
    {":griddedinitsoilmoisture", Kind::Slot, "fileNames(37)"},
    {":griddedinitlzs", Kind::Slot, "fileNames(38)"},
    {":pointsoilmoisture", Kind::Slot, "fileNames(39)"},
    {":waterqualitydatafile", Kind::Slot, "fileNames(40)"},
    {":climateNormalsDiff", Kind::Slot, "fileNames(40)"},
    {":channelparfile", Kind::Slot, "fileNames(41)"},
    {":pointsnow", Kind::Slot, "fileNames(44)"},
    {":pointdrain", Kind::Slot, "fileNames(45)"},
    {":pointdsnow", Kind::Slot, "fileNames(46)"},
    {":griddedsnow", Kind::Slot, "fileNames(47)"},
    {":griddeddrain", Kind::Slot, "fileNames(48)"},
    {":griddeddsnow", Kind::Slot, "fileNames(49)"},
    {":initlakelevel", Kind::Slot, "fileNames(50)"},
    {":griddedevaporation", Kind::Slot, "fileNames(51)"},
    {":diversionflowfile", Kind::Slot, "fileNames(52)"},
    {":observedlakelevel", Kind::Slot, "fileNames(53)"},
    {":observedswe", Kind::Slot, "fileNames(54)"},
    {":noeventstofollow", Kind::Integer, "noeventstofollow"},
    {":flowinit", Kind::Slot, "fileNames(55)"},
    {":pointwindspd", Kind::Slot, "fileNames(56)"},
    {":pointwinddir", Kind::Slot, "fileNames(57)"},
    {":griddedwindspd", Kind::Slot, "fileNames(58)"},
    {":griddedwinddir", Kind::Slot, "fileNames(59)"},
    {":climatenormalsdiff", Kind::Slot, "fileNames(60)"},
    {":griddeddailydifference", Kind::Slot, "fileNames(62)"},
    {":pointhourlyprecip", Kind::Slot, "fileNames(63)"},
    {":pointdailyprecip", Kind::Slot, "fileNames(64)"},
    {":griddedhourlyprecip", Kind::Slot, "fileNames(65)"},
    {":griddeddailyprecip", Kind::Slot, "fileNames(68)"},
};

// The value each kind is given in the keyword table, and what it stores.
std::string_view valueFor(Kind kind) {
    // Each sample shows one step of the read. "7 8" has a second word that must be ignored,
    // "2.5E1" needs a real read, "Yes" is longer than one flag character, "in.r2c x" has a
    // trailing word, and "../basin/in.shd" has a path to strip.
    switch (kind) {
        case Kind::Integer: return "7 8";
        case Kind::Real: return "2.5E1";
        case Kind::Flag: return "Yes";
        case Kind::Slot: return "in.r2c x";
        case Kind::Root: return "../basin/in.shd";
        case Kind::None: return "on";
    }
    return "";
}

// What snapshot should show after the matching valueFor sample: 7, 25, Y, in.r2c and in.shd. None
// keeps the record unchanged, so it gives "".
std::string_view storedFor(Kind kind) {
    switch (kind) {
        case Kind::Integer: return "7";
        case Kind::Real: return "25";
        case Kind::Flag: return "Y";
        case Kind::Slot: return "in.r2c";
        case Kind::Root: return "in.shd";
        case Kind::None: return "";
    }
    return "";
}

// Builds "name=stored" for each ';'-separated name, joined by ';'. For example, :kenueflg with a
// Flag sample gives "ensimflg=Y;kenueflg=Y", and a None row, whose field is empty, gives "".
std::string expectedChanges(const KeywordCase& c) {
    std::string s;
    std::string_view fields = c.field;
    while (!fields.empty()) {
        const std::size_t semi = fields.find(';');
        if (!s.empty()) s += ';';
        s += std::string(fields.substr(0, semi)) + "=" + std::string(storedFor(c.kind));
        // A name with no ';' after it is the last one, so the loop ends once it has been appended.
        fields = semi == std::string_view::npos ? std::string_view{} : fields.substr(semi + 1);
    }
    return s;
}

// A record in which every keyword of the table has been given its value.
std::unique_ptr<EventParam> filledRecord() {
    auto h = std::make_unique<EventParam>();
    // Results are ignored here. EveryKeywordFillsItsOwnFieldOrSlot checks that each of these calls
    // returns 1.
    for (const auto& c : kKeywords) parse(*h, c.keyword, valueFor(c.kind));
    return h;
}

TEST(EventFile, InitialiserSetsSixDefaultsAndKeepsTheRest) {
    auto h = filledRecord();
    const Fields before = snapshot(*h);
    INITEVENTPARAM(*h);
    // Only the date, hour and spinupevents are reset to 0 and deltat_report to 1. Every flag, real
    // and file name keeps the value the table gave it.
    EXPECT_EQ(changes(before, snapshot(*h)), "day=0;deltat_report=1;hour=0;month=0;spinupevents=0;year=0");
}

TEST(EventFile, EveryKeywordFillsItsOwnFieldOrSlot) {
    // Pins the row count, so a row dropped from or added to the table shows here.
    ASSERT_EQ(std::size(kKeywords), 117u);
    for (const auto& c : kKeywords) {
        SCOPED_TRACE(c.keyword);
        EventParam h;
        const Fields before = snapshot(h);
        FixedText<4096> value(valueFor(c.kind));
        EXPECT_EQ(PARSEEVENTPARAM(h, c.keyword, static_cast<int>(trimmedLength(c.keyword)), value), 1);
        EXPECT_EQ(changes(before, snapshot(h)), expectedChanges(c));
        // Unlike the EnSim parser, this parser leaves the value text as it was.
        EXPECT_TRUE(value == valueFor(c.kind));
    }
}

TEST(EventFile, FirstWordIsReadByItsKind) {
    struct Case {
        std::string_view keyword;
        std::string value;
        int result;
        std::string changes;  // against a record in which every keyword holds its table value
    };
    // The cases follow a list-directed read of the first item. Blanks alone give -1, while a
    // leading ',' or '/' gives 1 and changes nothing. "2*3" is a repeat count and stores 3. Flags
    // keep the first character of the first word as written. File names are cut to 60 characters
    // and end at a blank, ',' or '/', while a backslash is kept. A root name keeps only the part
    // after the last '/', and gives -1 if nothing is left after it.
    const Case cases[] = {
        {":year", "2024", 1, "year=2024"},
        {":year", "   ", -1, ""},
        {":year", "\t", -1, ""},
        {":year", ",2024", 1, ""},
        {":year", "/", 1, ""},
        {":year", "2*3", 1, "year=3"},
        {":rainconvfactor", "-0.5", 1, "rainconvfactor=-0.5"},
        {":snwflg", "no", 1, "snwflg=n"},
        {":snwflg", "7", 1, "snwflg=7"},
        {":snwflg", "#", 1, "snwflg=#"},
        {":snwflg", "\"a b\"", 1, "snwflg=a"},
        {":snwflg", "'q'", 1, "snwflg=q"},
        {":snwflg", ",n", 1, ""},
        {":kenueflg", "k", 1, "ensimflg=k;kenueflg=k"},
        {":ensimflg", "e", 1, "ensimflg=e"},
        {":griddedrainfile", std::string(70, 'f'), 1, "fileNames(10)=" + std::string(60, 'f')},
        {":griddedrainfile", "radar/rain.r2c", 1, "fileNames(10)=radar"},
        {":griddedrainfile", "radar\\rain.r2c", 1, "fileNames(10)=radar\\rain.r2c"},
        {":griddedrainfile", "rain.r2c,old.r2c", 1, "fileNames(10)=rain.r2c"},
        {":griddedrainfile", "\"my rain.r2c\"", 1, "fileNames(10)=my"},
        {":griddedrainfile", ",rain.r2c", 1, ""},
        {":griddedrainfile", "/rain.r2c", 1, ""},
        {":griddedrainfile", "", -1, ""},
        {":basinfilename", "../basin/bow_shd.r2c", 1, "fileNames(1)=bow_shd.r2c"},
        {":basinfilename", "bow_shd.r2c", 1, "fileNames(1)=bow_shd.r2c"},
        {":basinfilename", "/bow_shd.r2c", 1, "fileNames(1)=bow_shd.r2c"},
        {":basinfilename", "basin\\bow_shd.r2c", 1, "fileNames(1)=basin\\bow_shd.r2c"},
        {":basinfilename", "///", -1, ""},
        {":basinfilename", " ", -1, ""},
        {":parfilename", "a/b/c/bow.par extra", 1, "fileNames(2)=bow.par"},
        {":parfilename", "/", -1, ""},
        {":griddedwind", "", -1, ""},
        {":griddedwind", "wind.r2c", 1, ""},
        {":pointwind", "wind.tb0", 1, ""},
        {":pointwind", "  ", -1, ""},
        {":griddedwindspd", "spd.r2c", 1, "fileNames(58)=spd.r2c"},
        {":pointwindspd", "spd.tb0", 1, "fileNames(56)=spd.tb0"},
    };
    const auto filled = filledRecord();
    const Fields before = snapshot(*filled);
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.keyword) + " '" + c.value + "'");
        // A copy of the filled record for each case, so one case's writes cannot leak into the
        // next. Because every field already holds a value, a case that writes nothing can be told
        // apart from one that writes.
        auto h = std::make_unique<EventParam>(*filled);
        EXPECT_EQ(parse(*h, c.keyword, c.value), c.result);
        EXPECT_EQ(changes(before, snapshot(*h)), c.changes);
    }
}

TEST(EventFile, NumberThatDoesNotReadEndsTheRun) {
    for (std::string_view keyword : {":year", ":noeventstofollow", ":tempscalefactor"}) {
        SCOPED_TRACE(keyword);
        // "abc" cannot be read as an integer or a real, so the parse ends the run instead of
        // returning.
        const auto r = test::runAsMain([&] {
            EventParam h;
            parse(h, keyword, "abc");
        });
        // The same exit status is expected for the integer keywords and the real one.
        EXPECT_EQ(r.status, 64);
        EXPECT_NE(r.stderrText.find("input conversion error"), std::string::npos) << r.stderrText;
    }
}

TEST(EventFile, UnknownKeywordPrintsTheBlockAndStops) {
    struct Case {
        std::string_view keyword;
        int keyLen;
        std::string_view shown;
    };
    // Keywords are compared case-sensitively, so ":Year" is unknown. The keyword echoed in the
    // message is cut to keyLen: ":unknownkey" with 8 shows " :unknown", and keyLen 0 leaves a
    // single blank.
    const Case cases[] = {
        {":Year", 5, " :Year"},
        {":endheader", 10, " :endheader"},
        {":snowflg   ", 8, " :snowflg"},
        {":unknownkey", 8, " :unknown"},
        {":year", 0, " "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.keyword);
        ConsoleCapture cap;
        const auto r = test::runAsMain([&] {
            EventParam h;
            FixedText<4096> value("1");
            PARSEEVENTPARAM(h, c.keyword, c.keyLen, value);
        });
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.stderrText, "Program aborted in EF_module @ 2763");
        const std::string expected = "\n" + std::string(c.shown) +
                                     "\n"
                                     " This key word is not recognized\n"
                                     " Please update this program\n"
                                     " to the latest version\n"
                                     "\n"
                                     " If this exec is an older version & you would\n"
                                     " like to use it on a newer event file that has\n"
                                     " keywords that have been added since this exec\n"
                                     " was built, please edit the event files to\n"
                                     " delete these unrecognized lines\n"
                                     " !!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!\n"
                                     "\n";
        EXPECT_EQ(cap.text(), expected);
    }
}

TEST(EventFile, OnlyKeyLenCharactersOfTheKeywordAreCompared) {
    EventParam h;
    FixedText<4096> value("1999");
    // With keyLen 5 only ":year" of ":yearly" is compared, so the line is read as the year.
    EXPECT_EQ(PARSEEVENTPARAM(h, ":yearly", 5, value), 1);
    EXPECT_EQ(h.year, 1999);
}

}  // namespace
}  // namespace kestravo
