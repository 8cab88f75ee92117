// The keyword match and the value rule that every header parser uses.
#pragma once

#include <string_view>

#include "platform/fixed_text.h"
#include "platform/free_input.h"

namespace kestravo {

// keyword(1:keyLen) equals `literal` once the shorter is padded with blanks;
// case matters. keyLen of 0 or less compares an empty text, which matches no keyword.
bool keywordIs(std::string_view keyword, int keyLen, std::string_view literal);

// The value rule: the first word of `value` (a word in double quotes taken
// whole, without the quotes, cut to 128 characters) read as one free-format
// item into `field`. Returns -1 for a blank value (field unchanged), else 1;
// a comma or slash ahead of the value leaves the field unchanged. A value the
// field cannot take ends the run with the I/O error.
int readFirstWord(std::string_view value, FreeItem field);

// The first word of `value` as SPLITLINE gives it, and the rest; the result of SPLITLINE.
int splitFirstWord(std::string_view value, FixedText<128>& word, FixedText<32768>& rest);

// The same without the rest, which is then neither copied nor padded.
int splitFirstWord(std::string_view value, FixedText<128>& word);

}  // namespace kestravo
