// The ":Frame" lines of r2c time series and the time stamps they carry.
#pragma once

#include <string_view>

#include "common/EF_Module/records.h"
#include "platform/fixed_text.h"

namespace kestravo {

// A frame line split by the caller into its keyword and the rest. 0 when
// keyword(1:keyLen) is not ":frame" (nothing touched); 1 when the frame
// number, the step number and an accepted stamp were read; -1 when a part is
// missing or the stamp is refused, with what was read before stored. After the
// frame and the step, `value` holds what followed each of them (a complete
// line leaves the stamp as written, quotes included). A frame or step word
// that is not an integer ends the run with the I/O error.
int PARSEFRAMELINE(FrameRecord& frameRec, std::string_view keyword, int keyLen, TextSpan value);

// [year/month/day blank] hour : [minute [: second [. millisecond]]]. 1 when
// at least the hour and its ":" are there, 0 otherwise; fields read before a
// 0 stay stored. A year, month, day or hour that is not an integer ends the
// run with the diagnostics of unit 98; a minute, second or millisecond that
// is not one ends it with the I/O error.
int PARSETIMESTAMP(TimeStamp& timeStamp, std::string_view stampText);

}  // namespace kestravo
