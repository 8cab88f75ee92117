// The r2c grid header keywords and the parser of each r2c header kind.
//
// A kind's parser tries its own keywords and hands every other one to
// PARSER2CPARAM, which tries the grid keywords, then PARSEENSIMPARAM, then
// PARSECOORDSYSPARAM; the first keyword that matches decides. Results are
// 1 stored, -1 known but refused, 0 known to none of the parsers tried.
#pragma once

#include <string_view>

#include "common/EF_Module/records.h"
#include "platform/fixed_text.h"

namespace kestravo {

// The grid keywords of any header kind, then the EnSim and coordinate-system keywords.
int PARSER2CPARAM(R2CParam& header, std::string_view keyword, int keyLen, TextSpan value);

// The watershed file's header: nine watershed keywords, then PARSER2CPARAM.
int PARSESHEDPARAM(ShedParam& header, std::string_view keyword, int keyLen, TextSpan value);

// A rain grid: ":name" fills attributename (never the EnSim name), ":attributeunits" attributeunits.
int PARSERAINPARAM(RainParam& header, std::string_view keyword, int keyLen, TextSpan value);

// Any r2c time series the r2c reader reads: no keywords of its own.
int PARSETEMPPARAM(TempParam& header, std::string_view keyword, int keyLen, TextSpan value);

int PARSEGSMPARAM(GSMParam& header, std::string_view keyword, int keyLen, TextSpan value);

// A snow-water-equivalent grid: ":initheatdeficit", then PARSER2CPARAM.
int PARSESWEPARAM(SWEParam& header, std::string_view keyword, int keyLen, TextSpan value);

}  // namespace kestravo
