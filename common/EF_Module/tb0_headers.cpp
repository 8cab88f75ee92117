/*
 * Sets up and parses tb0 table headers. Each kind's initialiser runs INITTB0PARAM, which sets the
 * EnSim and coordinate-system parts of the same record and then deltat and unitconversion. Each
 * parser tries its kind's own keyword table, then PARSETB0PARAM. PARSETB0PARAM tries the common
 * tb0 table, then the EnSim keywords, then the coordinate-system keywords. In every table a lambda
 * returns the FreeItem of the field to fill, and the first nonzero result from parseKeywordTable
 * or a part parser ends the search.
 */
#include "common/EF_Module/tb0_headers.h"

#include <array>

#include "common/EF_Module/ensim_keywords.h"

namespace kestravo {

namespace {

// This table is tried before the EnSim keywords. Inside the lambda, h.name resolves to
// TB0Param::name, so a ":name" line fills the table's 30-character name.
constexpr std::array<KeywordField<TB0Param>, 3> kTB0Fields{{
    {":deltat", [](TB0Param& h) -> FreeItem { return h.deltat; }},
    {":unitconversion", [](TB0Param& h) -> FreeItem { return h.unitconversion; }},
    {":name", [](TB0Param& h) -> FreeItem { return h.name; }},
}};

// These are tried before anything in PARSETB0PARAM, so they are the first keywords checked for a
// flow header.
constexpr std::array<KeywordField<FlowParam>, 2> kFlowFields{{
    {":routingdeltat", [](FlowParam& h) -> FreeItem { return h.routingdeltat; }},
    {":fillflag", [](FlowParam& h) -> FreeItem { return h.fillflag; }},
}};

}  // namespace

void INITTB0PARAM(TB0Param& header) {
    INITENSIMPARAM(header);
    INITCOORDSYSPARAM(header.coordSys);
    header.deltat = 0;
    // A tb0 header's unitconversion starts at 0.0, whereas INITR2CPARAM sets 1.0 for r2c headers.
    header.unitconversion = 0.0f;
}

void INITFLOWPARAM(FlowParam& header) {
    INITTB0PARAM(header);
    header.routingdeltat = 0;
    // fillflag defaults to "n". The header leaves this field to FlowParam alone.
    header.fillflag = "n";
}

// None of these seven kinds has a field of its own, so each gets exactly the TB0Param defaults.
void INITTEMP2PARAM(Temp2Param& header) { INITTB0PARAM(header); }
void INITCOURSEPARAM(CourseParam& header) { INITTB0PARAM(header); }
void INITRAGPARAM(RagParam& header) { INITTB0PARAM(header); }
void INITRESVPARAM(ResvParam& header) { INITTB0PARAM(header); }
void INITLVLPARAM(LvlParam& header) { INITTB0PARAM(header); }
void INITDIVPARAM(DivParam& header) { INITTB0PARAM(header); }
void INITRESVINPARAM(ResvInParam& header) { INITTB0PARAM(header); }

int PARSEENSIMPARAMTB0(TB0Param& header, std::string_view keyword, int keyLen, TextSpan value) {
    // The header goes in as its EnSimParam base. The file type "tb0" and the text "Expected: TB0"
    // are handed to the shared parseEnSimPart.
    return parseEnSimPart(header, keyword, keyLen, value, "tb0", "Expected: TB0");
}

int PARSECOORDSYSPARAMTB0(TB0Param& header, std::string_view keyword, int keyLen, TextSpan value) {
    // Only the coordSys member is handed on, so a coordinate-system keyword can change nothing
    // else in the header.
    return parseCoordSysPart(header.coordSys, keyword, keyLen, value);
}

int PARSETB0PARAM(TB0Param& header, std::string_view keyword, int keyLen, TextSpan value) {
    // Keywords from the common tb0 table win over the EnSim keywords, which in turn win over the
    // coordinate-system keywords. A result of 0 from all three tells the caller that no tb0 parser
    // knows the keyword.
    if (const int r = parseKeywordTable(kTB0Fields, header, keyword, keyLen, asView(value)); r != 0) return r;
    if (const int r = PARSEENSIMPARAMTB0(header, keyword, keyLen, value); r != 0) return r;
    return PARSECOORDSYSPARAMTB0(header, keyword, keyLen, value);
}

int PARSEFLOWPARAM(FlowParam& header, std::string_view keyword, int keyLen, TextSpan value) {
    if (const int r = parseKeywordTable(kFlowFields, header, keyword, keyLen, asView(value)); r != 0) return r;
    // A keyword that the flow table does not know falls through to the whole PARSETB0PARAM search.
    return PARSETB0PARAM(header, keyword, keyLen, value);
}

int PARSETEMP2PARAM(Temp2Param& header, std::string_view keyword, int keyLen, TextSpan value) {
    return PARSETB0PARAM(header, keyword, keyLen, value);
}

int PARSECOURSEPARAM(CourseParam& header, std::string_view keyword, int keyLen, TextSpan value) {
    return PARSETB0PARAM(header, keyword, keyLen, value);
}

int PARSERAGPARAM(RagParam& header, std::string_view keyword, int keyLen, TextSpan value) {
    return PARSETB0PARAM(header, keyword, keyLen, value);
}

int PARSERESVPARAM(ResvParam& header, std::string_view keyword, int keyLen, TextSpan value) {
    return PARSETB0PARAM(header, keyword, keyLen, value);
}

int PARSELVLPARAM(LvlParam& header, std::string_view keyword, int keyLen, TextSpan value) {
    return PARSETB0PARAM(header, keyword, keyLen, value);
}

int PARSEDIVPARAM(DivParam& header, std::string_view keyword, int keyLen, TextSpan value) {
    return PARSETB0PARAM(header, keyword, keyLen, value);
}

int PARSERESVINPARAM(ResvInParam& header, std::string_view keyword, int keyLen, TextSpan value) {
    return PARSETB0PARAM(header, keyword, keyLen, value);
}

}  // namespace kestravo
