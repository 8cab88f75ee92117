// The headers of tb0 table files: the common TB0Param, the eight kinds built
// on it, their initialisers and the parser of each kind.
//
// A kind's parser tries its own keywords and hands every other one to
// PARSETB0PARAM, which tries ":deltat", ":unitconversion" and ":name", then
// the EnSim keywords (file type "tb0"), then the coordinate-system keywords;
// the first keyword that matches decides. Results are 1 stored, -1 known but
// refused, 0 known to none of the parsers tried. Not re-entrant (static
// scratch texts).
#pragma once

#include <cstdint>
#include <string_view>

#include "common/EF_Module/records.h"
#include "platform/fixed_text.h"

namespace kestravo {

// `name` is the table's own 30-character name; it hides the 64-character
// name of the EnSim part (header.EnSimParam::name), which ":name" never
// reaches in a tb0 header. INITTB0PARAM leaves `name` as it is: a fresh
// record holds blanks.
struct TB0Param : EnSimParam {
    CoordSysParam coordSys;
    float unitconversion = 0.0f;
    std::int32_t deltat = 0;
    FixedText<30> name;
};

struct FlowParam : TB0Param {
    std::int32_t routingdeltat = 0;
    FixedText<2> fillflag;
};

struct Temp2Param : TB0Param {};
struct CourseParam : TB0Param {};
struct RagParam : TB0Param {};
struct ResvParam : TB0Param {};
struct LvlParam : TB0Param {};
struct DivParam : TB0Param {};
struct ResvInParam : TB0Param {};

// The EnSim part and coordSys as their initialisers set them, deltat 0,
// unitconversion 0.0.
void INITTB0PARAM(TB0Param& header);
// INITTB0PARAM, routingdeltat 0, fillflag "n ".
void INITFLOWPARAM(FlowParam& header);
void INITTEMP2PARAM(Temp2Param& header);
void INITCOURSEPARAM(CourseParam& header);
void INITRAGPARAM(RagParam& header);
void INITRESVPARAM(ResvParam& header);
void INITLVLPARAM(LvlParam& header);
void INITDIVPARAM(DivParam& header);
void INITRESVINPARAM(ResvInParam& header);

// The common EnSim keywords of a tb0 header: ":filetype" must name "tb0".
int PARSEENSIMPARAMTB0(TB0Param& header, std::string_view keyword, int keyLen, TextSpan value);
// ":projection", ":ellipsoid", ":zone" into the header's coordSys.
int PARSECOORDSYSPARAMTB0(TB0Param& header, std::string_view keyword, int keyLen, TextSpan value);

int PARSETB0PARAM(TB0Param& header, std::string_view keyword, int keyLen, TextSpan value);
// ":routingdeltat" and ":fillflag" (two letters, unchecked), then PARSETB0PARAM.
int PARSEFLOWPARAM(FlowParam& header, std::string_view keyword, int keyLen, TextSpan value);
// No keywords of their own: PARSETB0PARAM.
int PARSETEMP2PARAM(Temp2Param& header, std::string_view keyword, int keyLen, TextSpan value);
int PARSECOURSEPARAM(CourseParam& header, std::string_view keyword, int keyLen, TextSpan value);
int PARSERAGPARAM(RagParam& header, std::string_view keyword, int keyLen, TextSpan value);
int PARSERESVPARAM(ResvParam& header, std::string_view keyword, int keyLen, TextSpan value);
int PARSELVLPARAM(LvlParam& header, std::string_view keyword, int keyLen, TextSpan value);
int PARSEDIVPARAM(DivParam& header, std::string_view keyword, int keyLen, TextSpan value);
int PARSERESVINPARAM(ResvInParam& header, std::string_view keyword, int keyLen, TextSpan value);

}  // namespace kestravo
