// The keywords every EnSim header shares: the common EnSim keywords and the
// coordinate-system keywords, with the r2c parsers of both groups. The
// logic lives in parseEnSimPart and parseCoordSysPart, which the r2c and the
// tb0 parsers call alike.
//
// Parsers return 1 when they stored the value, -1 when they know the keyword
// but refuse its value, 0 when the keyword is not theirs (nothing touched).
// They keep static scratch texts and are not re-entrant.
#pragma once

#include <array>
#include <cstddef>
#include <string_view>

#include "common/EF_Module/keyword_match.h"
#include "common/EF_Module/records.h"
#include "platform/fixed_text.h"
#include "platform/free_input.h"

namespace kestravo {

// The common EnSim keywords into `part`; ":filetype" must name `expectedType` exactly, else `expectedLabel` heads the refusal line.
int parseEnSimPart(EnSimParam& part, std::string_view keyword, int keyLen, TextSpan value,
                   std::string_view expectedType, std::string_view expectedLabel);

// The coordinate-system keywords ":projection", ":ellipsoid" and ":zone" into `coordSys`.
int parseCoordSysPart(CoordSysParam& coordSys, std::string_view keyword, int keyLen, TextSpan value);

// The EnSim part of an r2c header (the file type must be "r2c").
int PARSEENSIMPARAM(R2CParam& header, std::string_view keyword, int keyLen, TextSpan value);

// The coordinate system of an r2c header.
int PARSECOORDSYSPARAM(R2CParam& header, std::string_view keyword, int keyLen, TextSpan value);

// One keyword of a table and the field of `Record` that its value fills.
template <class Record>
struct KeywordField {
    std::string_view literal;
    FreeItem (*field)(Record&);
};

// Tries the literals in order; the first equal to keyword(1:keyLen) fills its
// field by the value rule and decides (1, or -1 for a blank value). 0 when none is equal.
template <class Record, std::size_t N>
int parseKeywordTable(const std::array<KeywordField<Record>, N>& table, Record& header, std::string_view keyword,
                      int keyLen, std::string_view value) {
    for (const auto& entry : table) {
        if (keywordIs(keyword, keyLen, entry.literal)) return readFirstWord(value, entry.field(header));
    }
    return 0;
}

}  // namespace kestravo
