/*
 * Parses one r2c header keyword line into the header record of a given kind. Each constant table
 * pairs a keyword with a lambda that returns the FreeItem of the matching field in whatever header
 * it is handed, so one table serves every record of that kind. A kind's parser first offers the
 * keyword to its own table through parseKind. Any keyword that table does not know goes on to
 * PARSER2CPARAM, which tries the grid table, then the EnSim keywords, then the coordinate-system
 * keywords. The first nonzero result ends the search and is returned.
 */
#include "common/EF_Module/r2c_keywords.h"

#include <array>

#include "common/EF_Module/ensim_keywords.h"

namespace kestravo {
namespace {

// These are the grid keywords that every r2c kind shares. They are reached through PARSER2CPARAM,
// either directly or after a kind's own table has returned 0.
constexpr std::array<KeywordField<R2CParam>, 10> kGridFields{{
    {":xcount", [](R2CParam& h) -> FreeItem { return h.xcount; }},
    {":ycount", [](R2CParam& h) -> FreeItem { return h.ycount; }},
    {":xdelta", [](R2CParam& h) -> FreeItem { return h.xdelta; }},
    {":ydelta", [](R2CParam& h) -> FreeItem { return h.ydelta; }},
    {":xorigin", [](R2CParam& h) -> FreeItem { return h.xorigin; }},
    {":yorigin", [](R2CParam& h) -> FreeItem { return h.yorigin; }},
    {":angle", [](R2CParam& h) -> FreeItem { return h.angle; }},
    {":unitconversion", [](R2CParam& h) -> FreeItem { return h.unitconversion; }},
    {":surveydate", [](R2CParam& h) -> FreeItem { return h.surveydate; }},
    {":surveytime", [](R2CParam& h) -> FreeItem { return h.surveytime; }},
}};

// Tried in this order: ":classcount" comes before ":elevconversion".
constexpr std::array<KeywordField<ShedParam>, 9> kShedFields{{
    {":sourcefilename", [](ShedParam& h) -> FreeItem { return h.sourcefilename; }},
    {":nominalgridsize_al", [](ShedParam& h) -> FreeItem { return h.nominalgridsize_al; }},
    {":contourinterval", [](ShedParam& h) -> FreeItem { return h.contourinterval; }},
    {":classcount", [](ShedParam& h) -> FreeItem { return h.classcount; }},
    {":elevconversion", [](ShedParam& h) -> FreeItem { return h.elevconversion; }},
    {":numriverclasses", [](ShedParam& h) -> FreeItem { return h.numriverclasses; }},
    {":totalnumofgrids", [](ShedParam& h) -> FreeItem { return h.totalnumofgrids; }},
    {":numgridsinbasin", [](ShedParam& h) -> FreeItem { return h.numgridsinbasin; }},
    {":debuggridno", [](ShedParam& h) -> FreeItem { return h.debuggridno; }},
}};

// Because this table is tried before PARSER2CPARAM and a match ends the search, a ":name" line in
// a rain header stops here. It never reaches PARSEENSIMPARAM.
constexpr std::array<KeywordField<RainParam>, 2> kRainFields{{
    {":name", [](RainParam& h) -> FreeItem { return h.attributename; }},
    {":attributeunits", [](RainParam& h) -> FreeItem { return h.attributeunits; }},
}};

// This is the only keyword of its own that a snow-water-equivalent header has.
constexpr std::array<KeywordField<SWEParam>, 1> kSweFields{{
    {":initheatdeficit", [](SWEParam& h) -> FreeItem { return h.initheatdeficit; }},
}};

// A kind's own keywords first; every keyword that is not one of them goes to PARSER2CPARAM.
template <class Record, std::size_t N>
int parseKind(const std::array<KeywordField<Record>, N>& own, Record& header, std::string_view keyword, int keyLen,
              TextSpan value) {
    // A result of 0 means no keyword in `own` matched. Only then does the keyword fall through, so
    // a kind's own keyword shadows a shared one spelled the same way.
    if (const int result = parseKeywordTable(own, header, keyword, keyLen, asView(value)); result != 0) return result;
    return PARSER2CPARAM(header, keyword, keyLen, value);
}

}  // namespace

// Each header kind reaches this function by binding to R2CParam& through public inheritance. Only
// the R2CParam part, together with its EnSim and coordSys parts, can be written here.
int PARSER2CPARAM(R2CParam& header, std::string_view keyword, int keyLen, TextSpan value) {
    if (const int result = parseKeywordTable(kGridFields, header, keyword, keyLen, asView(value)); result != 0) {
        return result;
    }
    // The EnSim keywords are tried before the coordinate-system ones. A keyword both parsers knew
    // would go to the EnSim part.
    if (const int result = PARSEENSIMPARAM(header, keyword, keyLen, value); result != 0) return result;
    return PARSECOORDSYSPARAM(header, keyword, keyLen, value);
}

int PARSESHEDPARAM(ShedParam& header, std::string_view keyword, int keyLen, TextSpan value) {
    return parseKind(kShedFields, header, keyword, keyLen, value);
}

int PARSERAINPARAM(RainParam& header, std::string_view keyword, int keyLen, TextSpan value) {
    return parseKind(kRainFields, header, keyword, keyLen, value);
}

// With no table of its own, this kind sees exactly the keywords that PARSER2CPARAM accepts.
int PARSETEMPPARAM(TempParam& header, std::string_view keyword, int keyLen, TextSpan value) {
    return PARSER2CPARAM(header, keyword, keyLen, value);
}

// As with TempParam, every keyword goes straight to PARSER2CPARAM.
int PARSEGSMPARAM(GSMParam& header, std::string_view keyword, int keyLen, TextSpan value) {
    return PARSER2CPARAM(header, keyword, keyLen, value);
}

int PARSESWEPARAM(SWEParam& header, std::string_view keyword, int keyLen, TextSpan value) {
    return parseKind(kSweFields, header, keyword, keyLen, value);
}

}  // namespace kestravo
