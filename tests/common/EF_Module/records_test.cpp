/*
 * Checks the header records' initialisers. Each INIT routine is handed a record whose fields were
 * first set to non-default values, and the test then checks which fields return to defaults and
 * which stay as they were. scribble fills every R2C field, expectR2CDefaults checks the reset set,
 * and expectR2CKept checks fileFormat, attributename and attributeunits, which every initialiser
 * here leaves untouched. Other tests cover freshly constructed records, the one-based 1000-entry
 * attribute list, and how re-initialising interacts with existing attributes and later
 * ':attributename' lines.
 */
#include "common/EF_Module.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <string_view>
#include <type_traits>

namespace kestravo {
namespace {

// These inheritance checks run at compile time so that scribble, expectR2CDefaults and
// expectR2CKept, which take an R2CParam&, can be applied to each derived header kind.
static_assert(std::is_base_of_v<EnSimParam, R2CParam>);
static_assert(std::is_base_of_v<R2CParam, ShedParam>);
static_assert(std::is_base_of_v<R2CParam, RainParam>);
static_assert(std::is_base_of_v<R2CParam, TempParam>);
static_assert(std::is_base_of_v<R2CParam, GSMParam>);
static_assert(std::is_base_of_v<R2CParam, SWEParam>);

// Builds the exact contents a FixedText<N> should hold: the text followed by spaces up to width,
// or cut to width if longer; for example padded("abc", 5) gives "abc" and two spaces.
std::string padded(std::string_view text, std::size_t width) {
    std::string s(text);
    s.resize(width, ' ');
    return s;
}

template <std::size_t N>
void expectText(const FixedText<N>& field, std::string_view text) {
    // The whole fixed-width view is compared, not a trimmed value, so trailing spaces must match
    // too; an empty text expects N spaces.
    EXPECT_EQ(field.view(), padded(text, N));
}

// Every field of the R2C part set to something no initialiser writes.
void scribble(R2CParam& h) {
    // fileFormat, attributename and attributeunits are set here so that expectR2CKept can later
    // prove an initialiser did not touch them.
    h.attCount = 7;
    h.fileFormat = 1;
    h.filetype = "tb0";
    h.application = "app";
    h.writtenby = "writer";
    h.creationdate = "2024-04-23";
    h.datatype = "2D Rect Cell";
    h.version = "1.0";
    h.name = "header name";
    h.coordSys.projection = "LatLong";
    h.coordSys.ellipsoid = "WGS84";
    h.coordSys.zone = 17;
    h.xcount = 11;
    h.ycount = 12;
    h.spareCount = 13;
    h.xdelta = 0.25f;
    h.ydelta = 0.5f;
    h.xorigin = -80.5f;
    h.yorigin = 42.0f;
    h.angle = 3.0f;
    h.unitconversion = 2.5f;
    h.frameCount = 24;
    h.surveydate = "2004/06/01";
    h.surveytime = "12:00";
    h.attributename = "precip";
    h.attributeunits = "mm";
}

void expectR2CDefaults(const R2CParam& h) {
    // The values each R2C initialiser is expected to write: "Unknown" texts, "Cartesian"
    // projection, zero counts and geometry, and unitconversion 1.0 rather than 0.
    EXPECT_EQ(h.attCount, 0);
    expectText(h.filetype, "Unknown");
    expectText(h.application, "Unknown");
    expectText(h.writtenby, "Unknown");
    expectText(h.creationdate, "Unknown");
    expectText(h.datatype, "Unknown");
    expectText(h.version, "Unknown");
    expectText(h.name, "Unknown");
    expectText(h.coordSys.projection, "Cartesian");
    expectText(h.coordSys.ellipsoid, "Unknown");
    EXPECT_EQ(h.coordSys.zone, 0);
    EXPECT_EQ(h.xcount, 0);
    EXPECT_EQ(h.ycount, 0);
    EXPECT_EQ(h.spareCount, 0);
    EXPECT_EQ(h.xdelta, 0.0f);
    EXPECT_EQ(h.ydelta, 0.0f);
    EXPECT_EQ(h.xorigin, 0.0f);
    EXPECT_EQ(h.yorigin, 0.0f);
    EXPECT_EQ(h.angle, 0.0f);
    EXPECT_EQ(h.unitconversion, 1.0f);
    EXPECT_EQ(h.frameCount, 0);
    expectText(h.surveydate, "Unknown");
    expectText(h.surveytime, "Unknown");
}

void expectR2CKept(const R2CParam& h) {
    // After scribble these must still read 1, "precip" and "mm"; any initialiser that reset them
    // would fail here.
    EXPECT_EQ(h.fileFormat, 1);
    expectText(h.attributename, "precip");
    expectText(h.attributeunits, "mm");
}

TEST(EnSimRecords, FreshRecordsHoldBlanksAndZeros) {
    // A default-constructed record holds blanks and zeros, including unitconversion and
    // elevconversion, which the initialisers set to 1; the attribute grid starts unallocated.
    auto shed = std::make_unique<ShedParam>();
    EXPECT_EQ(shed->attCount, 0);
    EXPECT_EQ(shed->fileFormat, 0);
    expectText(shed->filetype, "");
    expectText(shed->coordSys.projection, "");
    EXPECT_EQ(shed->unitconversion, 0.0f);
    EXPECT_EQ(shed->elevconversion, 0.0f);
    expectText(shed->attributename, "");
    expectText(shed->attributeunits, "");
    expectText(shed->sourcefilename, "");
    // 1000 is the last valid index of the one-based list, so this checks that the far end is blank
    // too.
    expectText(shed->ATTLIST(1000).name, "");
    EXPECT_FALSE(shed->ATTLIST(1).val.allocated());

    // Kept fields of an initialised fresh record are therefore blank and 0.
    INITSHEDPARAM(*shed);
    EXPECT_EQ(shed->fileFormat, 0);
    expectText(shed->sourcefilename, "");
    expectText(shed->attributename, "");

    // FrameRecord's zeroed frame, step and blank text come from construction alone, with no
    // initialiser called.
    FrameRecord frameRec;
    EXPECT_EQ(frameRec.frame, 0);
    EXPECT_EQ(frameRec.step, 0);
    expectText(frameRec.frameReservedText, "");
}

TEST(EnSimRecords, AttributeListIsOneBased) {
    auto header = std::make_unique<EnSimParam>();
    // ATTLIST is indexed from 1: index 1 is the element at begin() and index 1000 the one just
    // before end(), so a 0-based loop would be off by one.
    EXPECT_EQ(AttributeList::size(), 1000);
    EXPECT_EQ(&header->ATTLIST(1), &*header->ATTLIST.begin());
    EXPECT_EQ(&header->ATTLIST(1000), &*(header->ATTLIST.end() - 1));
}

// Besides the R2C part, ShedParam's own numeric fields go back to 0 (elevconversion to 1), while
// sourcefilename, like the kept R2C fields, survives initialisation.
TEST(EnSimRecords, InitShedParamSetsDefaultsAndKeepsItsKeptFields) {
    auto h = std::make_unique<ShedParam>();
    scribble(*h);
    h->nominalgridsize_al = 1000.0f;
    h->contourinterval = 5.0f;
    h->elevconversion = 0.3048f;
    h->classcount = 12;
    h->numriverclasses = 3;
    h->totalnumofgrids = 400;
    h->numgridsinbasin = 350;
    h->debuggridno = 9;
    h->sourcefilename = "d:\\basin\\map.txt";

    INITSHEDPARAM(*h);

    expectR2CDefaults(*h);
    expectR2CKept(*h);
    EXPECT_EQ(h->nominalgridsize_al, 0.0f);
    EXPECT_EQ(h->contourinterval, 0.0f);
    EXPECT_EQ(h->elevconversion, 1.0f);
    EXPECT_EQ(h->classcount, 0);
    EXPECT_EQ(h->numriverclasses, 0);
    EXPECT_EQ(h->totalnumofgrids, 0);
    EXPECT_EQ(h->numgridsinbasin, 0);
    EXPECT_EQ(h->debuggridno, 0);
    expectText(h->sourcefilename, "d:\\basin\\map.txt");
}

// init is taken as a function pointer, so Param must be exactly the parameter type of the kind's
// initialiser; this serves kinds with no extra fields to check.
template <class Param>
void checkKind(void (*init)(Param&)) {
    auto h = std::make_unique<Param>();
    scribble(*h);
    init(*h);
    expectR2CDefaults(*h);
    expectR2CKept(*h);
}

TEST(EnSimRecords, EveryHeaderKindInitialisesItsR2CPart) {
    {
        SCOPED_TRACE("INITR2CPARAM");
        checkKind<R2CParam>(INITR2CPARAM);
    }
    {
        SCOPED_TRACE("INITTEMPPARAM");
        checkKind<TempParam>(INITTEMPPARAM);
    }
    {
        SCOPED_TRACE("INITGSMPARAM");
        checkKind<GSMParam>(INITGSMPARAM);
    }

    // RainParam and SWEParam have extra fields, so they are checked inline: those fields must also
    // return to 0.
    auto rain = std::make_unique<RainParam>();
    scribble(*rain);
    rain->rainReserved1 = 4;
    rain->rainReserved2 = 5;
    INITRAINPARAM(*rain);
    expectR2CDefaults(*rain);
    expectR2CKept(*rain);
    EXPECT_EQ(rain->rainReserved1, 0);
    EXPECT_EQ(rain->rainReserved2, 0);

    auto swe = std::make_unique<SWEParam>();
    scribble(*swe);
    swe->initheatdeficit = 0.5f;
    INITSWEPARAM(*swe);
    expectR2CDefaults(*swe);
    expectR2CKept(*swe);
    EXPECT_EQ(swe->initheatdeficit, 0.0f);
}

// A routine given the EnSim part of a header touches nothing else.
TEST(EnSimRecords, InitEnSimParamOnTheEnSimPartOfAHeader) {
    // INITENSIMPARAM is called through an EnSimParam&, and only the base part is reset: attCount
    // and the EnSim texts change, while fileFormat, the scribbled R2C fields and ShedParam's
    // classcount keep their values.
    auto h = std::make_unique<ShedParam>();
    scribble(*h);
    h->classcount = 12;
    EnSimParam& part = *h;
    INITENSIMPARAM(part);
    EXPECT_EQ(h->attCount, 0);
    expectText(h->filetype, "Unknown");
    expectText(h->name, "Unknown");
    EXPECT_EQ(h->fileFormat, 1);
    expectText(h->coordSys.projection, "LatLong");
    EXPECT_EQ(h->xcount, 11);
    EXPECT_EQ(h->unitconversion, 2.5f);
    expectText(h->surveydate, "2004/06/01");
    EXPECT_EQ(h->classcount, 12);
}

TEST(EnSimRecords, ReinitialisingAHeaderLeavesItsAttributesAsTheyWere) {
    // Initialisation resets attCount but not the entries: numbers, names, units and allocated
    // grids written earlier survive, so attCount alone marks how many entries are in use.
    auto h = std::make_unique<ShedParam>();
    INITSHEDPARAM(*h);
    h->attCount = 2;
    for (int i = 1; i <= 2; ++i) {
        Attribute& a = h->ATTLIST(i);
        a.attNumber = 10 + i;
        a.attReserved = 20 + i;
        a.name = i == 1 ? "rank" : "elevation";
        a.units = "m";
        // allocate returns 0 on success; the grid is 1-based, val(1) to val(3), filled with
        // i*10+k, so entry 2 holds 21, 22 and 23.
        ASSERT_EQ(a.val.allocate(3), 0);
        for (int k = 1; k <= 3; ++k) a.val(k) = static_cast<float>(i * 10 + k);
    }

    INITSHEDPARAM(*h);

    EXPECT_EQ(h->attCount, 0);
    for (int i = 1; i <= 2; ++i) {
        SCOPED_TRACE(i);
        const Attribute& a = h->ATTLIST(i);
        EXPECT_EQ(a.attNumber, 10 + i);
        EXPECT_EQ(a.attReserved, 20 + i);
        expectText(a.name, i == 1 ? "rank" : "elevation");
        expectText(a.units, "m");
        ASSERT_TRUE(a.val.allocated());
        ASSERT_EQ(a.val.size(), 3);
        for (int k = 1; k <= 3; ++k) EXPECT_EQ(a.val(k), static_cast<float>(i * 10 + k));
    }
    expectText(h->ATTLIST(3).name, "");
}

// After a re-initialisation the next ":attributename" line overwrites entry 1
// (number and name, never its grid) and leaves entry 2 as it was.
TEST(EnSimRecords, AttributeLineAfterReinitialisingOverwritesTheFirstEntryOnly) {
    auto h = std::make_unique<ShedParam>();
    INITSHEDPARAM(*h);
    FixedText<4096> value;
    for (const char* line : {"1 rank", "2 elevation"}) {
        value = line;
        // 14 is the length of ":attributename"; a result of 1 means the keyword was recognised.
        // After both lines attCount is 2.
        ASSERT_EQ(PARSEENSIMPARAM(*h, ":attributename", 14, value), 1);
    }
    ASSERT_EQ(h->ATTLIST(1).val.allocate(2), 0);
    h->ATTLIST(1).val(1) = 4.5f;

    // attCount is back to 0, so "7 slope" becomes entry 1 again, replacing its number and name but
    // leaving its grid holding 4.5; entry 2 keeps number 2 and "elevation".
    INITSHEDPARAM(*h);
    value = "7 slope";
    EXPECT_EQ(PARSEENSIMPARAM(*h, ":attributename", 14, value), 1);

    EXPECT_EQ(h->attCount, 1);
    EXPECT_EQ(h->ATTLIST(1).attNumber, 7);
    expectText(h->ATTLIST(1).name, "slope");
    ASSERT_TRUE(h->ATTLIST(1).val.allocated());
    EXPECT_EQ(h->ATTLIST(1).val(1), 4.5f);
    EXPECT_EQ(h->ATTLIST(2).attNumber, 2);
    expectText(h->ATTLIST(2).name, "elevation");
}

TEST(EnSimRecords, InitAttributeKeepsItsGrid) {
    Attribute a;
    a.name = "rank";
    a.units = "m";
    a.attNumber = 3;
    a.attReserved = 4;
    ASSERT_EQ(a.val.allocate(2), 0);
    a.val(1) = 1.5f;
    a.val(2) = 2.5f;

    // INITATTRIBUTE resets name, units and both numbers but leaves the allocated grid and its
    // values in place.
    INITATTRIBUTE(a);

    expectText(a.name, "Unknown");
    expectText(a.units, "Unknown");
    EXPECT_EQ(a.attNumber, 0);
    EXPECT_EQ(a.attReserved, 0);
    ASSERT_TRUE(a.val.allocated());
    EXPECT_EQ(a.val(1), 1.5f);
    EXPECT_EQ(a.val(2), 2.5f);
}

TEST(EnSimRecords, InitFrameRecordClearsTheStampAndKeepsFrameAndStep) {
    FrameRecord f;
    f.timeStamp = TimeStamp{2024, 4, 23, 6, 30, 45, 500};
    f.frame = 5;
    f.step = 5;
    f.frameReserved1 = 1;
    f.frameReserved2 = 2;
    f.frameReservedText = "abcde";

    // Only the time stamp and the reserved fields are cleared; frame and step keep 5.
    INITFRAMERECORD(f);

    const TimeStamp& t = f.timeStamp;
    EXPECT_EQ(t.year, 0);
    EXPECT_EQ(t.month, 0);
    EXPECT_EQ(t.day, 0);
    EXPECT_EQ(t.hour, 0);
    EXPECT_EQ(t.minute, 0);
    EXPECT_EQ(t.second, 0);
    EXPECT_EQ(t.millisecond, 0);
    EXPECT_EQ(f.frame, 5);
    EXPECT_EQ(f.step, 5);
    EXPECT_EQ(f.frameReserved1, 0);
    EXPECT_EQ(f.frameReserved2, 0);
    expectText(f.frameReservedText, "");
}

}  // namespace
}  // namespace kestravo
