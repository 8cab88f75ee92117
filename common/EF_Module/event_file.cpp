/*
 * Stores one keyword line of an event file into an EventParam by searching a table. kEventKeys
 * pairs each keyword with a kind and a target: a member pointer for numbers and flags, or a slot
 * of fileNames for file names. PARSEEVENTPARAM walks the table in order, and storeValue dispatches
 * on the kind. A keyword that no entry matches prints an explanation and stops the run.
 * INITEVENTPARAM overwrites year, month, day, hour, deltat_report and spinupevents, so calling it
 * after parsing would discard the values of those keywords.
 */
#include "common/EF_Module/event_file.h"

#include <algorithm>
#include <array>
#include <string>

#include "common/EF_Module/keyword_match.h"
#include "common/EF_ParseUtilities.h"
#include "platform/console.h"
#include "platform/free_input.h"
#include "platform/free_output.h"
#include "platform/io_error.h"

namespace kestravo {

namespace {

// The kind picks the storeValue branch and which EventKey member it reads.
enum class EventKind {
    Integer,
    Real,
    Flag,
    KenueFlag,     // also copied into ensimflg
    FileName,      // first word into its slot
    FileNameRoot,  // last path component of the first word into its slot
    ValueOnly,     // recognised, nothing stored
};

// Only the target that matches the kind is set; the others stay null or 0. The slot indexes
// fileNames from 1.
struct EventKey {
    std::string_view keyword;
    EventKind kind;
    std::int32_t EventParam::*integer = nullptr;
    float EventParam::*real = nullptr;
    FixedText<1> EventParam::*flag = nullptr;
    int slot = 0;
};

// Each builder fills exactly one target, so a table row cannot pair a kind with the wrong member
// pointer.
constexpr EventKey integerKey(std::string_view k, std::int32_t EventParam::*m) {
    return {k, EventKind::Integer, m, nullptr, nullptr, 0};
}
constexpr EventKey realKey(std::string_view k, float EventParam::*m) {
    return {k, EventKind::Real, nullptr, m, nullptr, 0};
}
constexpr EventKey flagKey(std::string_view k, FixedText<1> EventParam::*m) {
    return {k, EventKind::Flag, nullptr, nullptr, m, 0};
}
constexpr EventKey fileKey(std::string_view k, int slot) {
    return {k, EventKind::FileName, nullptr, nullptr, nullptr, slot};
}
// Unlike fileKey, the stored name is cut to its last path component before it goes into the slot.
constexpr EventKey rootKey(std::string_view k, int slot) {
    return {k, EventKind::FileNameRoot, nullptr, nullptr, nullptr, slot};
}
constexpr EventKey valueOnlyKey(std::string_view k) {
    return {k, EventKind::ValueOnly, nullptr, nullptr, nullptr, 0};
}

using P = EventParam;

// The keywords in the order they are tried.
constexpr std::array kEventKeys{
    integerKey(":year", &P::year),
    integerKey(":month", &P::month),
    integerKey(":day", &P::day),
    integerKey(":hour", &P::hour),
    realKey(":intsoilmoisture", &P::intsoilmoisture),
    realKey(":rainconvfactor", &P::rainconvfactor),
    realKey(":eventprecipscalefactor", &P::eventprecipscalefactor),
    realKey(":precipscalefactor", &P::precipscalefactor),
    realKey(":eventsnowscalefactor", &P::eventsnowscalefactor),
    realKey(":snowscalefactor", &P::snowscalefactor),
    realKey(":eventtempscalefactor", &P::eventtempscalefactor),
    realKey(":tempscalefactor", &P::tempscalefactor),
    realKey(":disaggregate", &P::disaggregate),
    realKey(":hoursraindata", &P::hoursraindata),
    realKey(":hoursflowdata", &P::hoursflowdata),
    integerKey(":deltat_report", &P::deltat_report),
    integerKey(":spinupevents", &P::spinupevents),
    flagKey(":snwflg", &P::snwflg),
    flagKey(":sedflg", &P::sedflg),
    flagKey(":vapflg", &P::vapflg),
    flagKey(":smrflg", &P::smrflg),
    flagKey(":resinflg", &P::resinflg),
    flagKey(":tbcflg", &P::tbcflg),
    flagKey(":resumflg", &P::resumflg),
    flagKey(":contflg", &P::contflg),
    flagKey(":routeflg", &P::routeflg),
    flagKey(":crseflg", &P::crseflg),
    flagKey(":ensimflg", &P::ensimflg),
    EventKey{":kenueflg", EventKind::KenueFlag, nullptr, nullptr, &P::kenueflg, 0},
    flagKey(":picflg", &P::picflg),
    flagKey(":wetflg", &P::wetflg),
    flagKey(":modelflg", &P::modelflg),
    flagKey(":shdflg", &P::shdflg),
    flagKey(":trcflg", &P::trcflg),
    flagKey(":frcflg", &P::frcflg),
    flagKey(":initflg", &P::initflg),
    flagKey(":grdflg", &P::grdflg),
    flagKey(":ntrlflg", &P::ntrlflg),
    flagKey(":nudgeflg", &P::nudgeflg),
    flagKey(":flowresetflg", &P::flowresetflg),
    flagKey(":resetflg", &P::resetflg),
    flagKey(":hdrflg", &P::hdrflg),
    flagKey(":divertflg", &P::divertflg),
    flagKey(":pafflg", &P::pafflg),
    flagKey(":fliflg", &P::fliflg),
    flagKey(":lakeflg", &P::lakeflg),
    flagKey(":iceflg", &P::iceflg),
    flagKey(":icerivflg", &P::icerivflg),
    flagKey(":icelakeflg", &P::icelakeflg),
    flagKey(":tb0flg", &P::tb0flg),
    flagKey(":xmlflg", &P::xmlflg),
    flagKey(":nbsflg", &P::nbsflg),
    flagKey(":fewsflg", &P::fewsflg),
    flagKey(":netcdfoutflg", &P::netcdfoutflg),
    flagKey(":writestr", &P::writestr),
    rootKey(":basinfilename", 1),
    rootKey(":parfilename", 2),
    fileKey(":pointdatalocations", 3),
    fileKey(":pointprecip", 5),
    fileKey(":streamflowdatafile", 6),
    fileKey(":reservoirreleasefile", 7),
    fileKey(":reservoirinflowfile", 8),
    fileKey(":radarfile", 9),
    fileKey(":griddedrainfile", 10),
    fileKey(":rawradarfile", 11),
    fileKey(":clutterfile", 12),
    fileKey(":griddedmodelfile", 12),  // shares the clutter file's slot: the later line wins
    fileKey(":snowcoverdepletioncurve", 13),
    fileKey(":pointtemps", 14),
    fileKey(":griddedtemperaturefile", 15),
    fileKey(":griddednetradiation", 19),
    fileKey(":pointnetradiation", 20),
    fileKey(":griddedhumidity", 21),
    valueOnlyKey(":griddedwind"),
    fileKey(":griddedlongwave", 23),
    fileKey(":griddedshortwave", 24),
    fileKey(":griddedatmpressure", 25),
    fileKey(":pointhumidity", 26),
    valueOnlyKey(":pointwind"),
    fileKey(":pointlongwave", 28),
    fileKey(":pointshortwave", 29),
    fileKey(":pointatmpressure", 30),
    fileKey(":griddedrunoff", 31),
    fileKey(":griddedrecharge", 32),
    fileKey(":griddedleakage", 33),
    fileKey(":griddedsnowfile", 34),
    fileKey(":snowcoursefile", 35),
    fileKey(":griddedinitsnowweq", 36),
    fileKey(":griddedinitsoilmoisture", 37),
    fileKey(":griddedinitlzs", 38),
    fileKey(":pointsoilmoisture", 39),
    fileKey(":waterqualitydatafile", 40),
    // Mixed case: a lower-cased keyword never reaches it (":climatenormalsdiff" fills slot 60).
    fileKey(":climateNormalsDiff", 40),
    fileKey(":channelparfile", 41),
    fileKey(":pointsnow", 44),
    fileKey(":pointdrain", 45),
    fileKey(":pointdsnow", 46),
    fileKey(":griddedsnow", 47),
    fileKey(":griddeddrain", 48),
    fileKey(":griddeddsnow", 49),
    fileKey(":initlakelevel", 50),
    fileKey(":griddedevaporation", 51),
    fileKey(":diversionflowfile", 52),
    fileKey(":observedlakelevel", 53),
    fileKey(":observedswe", 54),
    integerKey(":noeventstofollow", &P::noeventstofollow),
    fileKey(":flowinit", 55),
    fileKey(":pointwindspd", 56),
    fileKey(":pointwinddir", 57),
    fileKey(":griddedwindspd", 58),
    fileKey(":griddedwinddir", 59),
    fileKey(":climatenormalsdiff", 60),
    fileKey(":griddeddailydifference", 62),
    fileKey(":pointhourlyprecip", 63),
    fileKey(":pointdailyprecip", 64),
    fileKey(":griddedhourlyprecip", 65),
    fileKey(":griddeddailyprecip", 68),
};
// The table is sized by deduction, so this count catches an entry added or dropped by accident at
// compile time.
static_assert(kEventKeys.size() == 117);

// Only the first word of the value counts. An empty word or a path with no component left gives -1
// and leaves the slot untouched.
int storeRoot(EventParam& header, int slot, std::string_view value) {
    static FixedText<128> word;
    static FixedText<128> root;
    if (splitFirstWord(value, word) == 0) return -1;
    if (EXTRACTFILENAMEROOT(word.view(), root) == 0) return -1;
    readFree(root.view(), {header.fileNames(slot)});
    return 1;
}

// Keywords of this kind are recognised so the run does not stop on them; only the presence of a
// value decides between 1 and -1.
int hasFirstWord(std::string_view value) {
    static FixedText<128> word;
    return splitFirstWord(value, word) == 0 ? -1 : 1;
}

int storeValue(EventParam& header, const EventKey& key, std::string_view value) {
    switch (key.kind) {
        case EventKind::Integer:
            return readFirstWord(value, header.*key.integer);
        case EventKind::Real:
            return readFirstWord(value, header.*key.real);
        case EventKind::Flag:
            return readFirstWord(value, header.*key.flag);
        // The flag is copied into ensimflg only when the read succeeded, so a blank value leaves
        // both flags as they were.
        case EventKind::KenueFlag: {
            const int result = readFirstWord(value, header.*key.flag);
            if (result == 1) header.ensimflg = header.*key.flag;
            return result;
        }
        case EventKind::FileName:
            return readFirstWord(value, header.fileNames(key.slot));
        case EventKind::FileNameRoot:
            return storeRoot(header, key.slot, value);
        case EventKind::ValueOnly:
            return hasFirstWord(value);
    }
    // Reached only by a kind outside the enumeration.
    return 0;
}

[[noreturn]] void stopOnUnknownKeyword(std::string_view keyword, int keyLen) {
    // Clamps keyLen to the range 0 through keyword.size(), so substr never runs past the keyword.
    // For example, a keyLen of 40 on a 12-character keyword prints all 12 characters, and a
    // negative keyLen prints nothing.
    const std::size_t n = keyLen > 0 ? std::min(static_cast<std::size_t>(keyLen), keyword.size()) : 0;
    const auto line = [](std::string_view text) { consoleLine(FreeRecord().text(text).str()); };
    const auto emptyLine = [] { consoleLine(FreeRecord().str()); };
    emptyLine();
    line(keyword.substr(0, n));
    line("This key word is not recognized");
    line("Please update this program");
    line("to the latest version");
    emptyLine();
    line("If this exec is an older version & you would");
    line("like to use it on a newer event file that has");
    line("keywords that have been added since this exec");
    line("was built, please edit the event files to");
    line("delete these unrecognized lines");
    line(std::string(31, '!'));
    emptyLine();
    // stopRun ends the run, which is what lets PARSEEVENTPARAM have no return after its loop.
    stopRun("Program aborted in EF_module @ 2763");
}

}  // namespace

// Only these six fields change; flags, factors and file names keep whatever they held.
void INITEVENTPARAM(EventParam& header) {
    header.year = 0;
    header.month = 0;
    header.day = 0;
    header.hour = 0;
    // The default is 1, while a fresh record holds 0.
    header.deltat_report = 1;
    header.spinupevents = 0;
}

int PARSEEVENTPARAM(EventParam& header, std::string_view keyword, int keyLen, TextSpan value) {
    // The first entry whose literal matches keyword(1:keyLen) decides, so the order of the table
    // matters for any overlap between keywords.
    for (const EventKey& key : kEventKeys) {
        if (keywordIs(keyword, keyLen, key.keyword)) return storeValue(header, key, asView(value));
    }
    // A keyword missing from the table never returns here; the run stops inside the call.
    stopOnUnknownKeyword(keyword, keyLen);
}

}  // namespace kestravo
