/*
 * Compares a header keyword with a literal, and takes the first word of a value through SPLITLINE
 * so it can be read into one field with a single free-format read.
 */
#include "common/EF_Module/keyword_match.h"

#include <algorithm>

#include "common/EF_ParseUtilities.h"

namespace kestravo {

bool keywordIs(std::string_view keyword, int keyLen, std::string_view literal) {
    // keyLen is clamped to the keyword's own length. For example, keyLen 20 on a 15-character
    // keyword compares 15 characters, and keyLen 0 or less gives n of 0, which matches nothing.
    const std::size_t n = keyLen > 0 ? std::min<std::size_t>(static_cast<std::size_t>(keyLen), keyword.size()) : 0;
    return n > 0 && textEqual(keyword.substr(0, n), literal);
}

int splitFirstWord(std::string_view value, FixedText<128>& word, FixedText<32768>& rest) {
    return SPLITLINE(value, word, rest);
}

int splitFirstWord(std::string_view value, FixedText<128>& word) { return SPLITLINE(value, word, TextSpan()); }

int readFirstWord(std::string_view value, FreeItem field) {
    // The word is kept in static text, so calls must not overlap.
    static FixedText<128> word;
    if (splitFirstWord(value, word) == 0) return -1;
    readFree(word.view(), {field});
    return 1;
}

}  // namespace kestravo
