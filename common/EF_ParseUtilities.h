// Text-line utilities of the EnSim readers and keyword parsers, and the
// conversion between Gregorian dates and Julian Day Numbers.
//
// Texts of any width: inputs are views, outputs and texts changed in place
// are spans (a FixedText<N> converts to either). SPLITLINE, COUNTWORDS and
// EXTRACTFILENAMEROOT work on static scratch copies, so they are not
// re-entrant; the system is single-threaded.
#pragma once

#include <string_view>

#include "platform/fixed_text.h"

namespace kestravo {

// Splits a line into its first word and the rest, both cut or padded to
// their own widths. Tabs count as blanks, leading blanks are skipped, a
// first word in double quotes is taken whole without its quotes.
// 0: blank line, keyword and value untouched; 1: one word only, value blank;
// 2: word and rest, the rest left-adjusted.
int SPLITLINE(std::string_view line, TextSpan keyword, TextSpan value);

// SPLITLINE of a keyword line (one that begins with ":"), the keyword then
// lower-cased; returns the keyword's length without trailing blanks.
int splitKeywordLine(std::string_view line, TextSpan keyword, TextSpan value);

// What a line of an EnSim header is, by the rule every header reader shares.
enum class HeaderLine {
    Blank,
    Comment,    // its first character is "#"
    Keyword,    // its first character is ":"
    EndHeader,  // the keyword ":endheader", in any letter case
    Data,       // any other first character: the header has ended
};

// Classifies the line in `line`; tabs count as blanks and leading blanks are
// passed over. A blank, comment or keyword line is left with its tabs turned
// into blanks and left-adjusted, a data line as it was read. A keyword line
// (":endheader" among them) is split by splitKeywordLine into `keyword`,
// `value` and `keyLen`, which no other kind of line touches.
HeaderLine classifyHeaderLine(TextSpan line, TextSpan keyword, TextSpan value, int& keyLen);

// Number of runs of non-blank characters; a tab counts as a blank.
int COUNTWORDS(std::string_view line);

// Last component of a path separated by "/" (or blanks, or code 28); the
// backslash separates nothing. 0 for a blank path, root untouched; 1 otherwise.
int EXTRACTFILENAMEROOT(std::string_view path, TextSpan root);

// In-place replacements within the trimmed length; true when any character changed.
bool DETAB(TextSpan line);        // tab -> blank
bool DESLASH(TextSpan line);      // "/" and code 28 -> blank
bool TOLOWERCASE(TextSpan line);  // "A".."Z" -> "a".."z"

// True when every character up to the trimmed length is a digit, ".", "-"
// or "+", in any order; a blank text is a number.
bool ISNUMBER(std::string_view str);

// Julian Day Number of a Gregorian date (Fliegel and Van Flandern), no
// validation: 30 February is 1 March, month 13 is January of the next year.
// Computed in 64 bits and cut to the low 32, so absurd dates give a
// defined number.
int JDATE(int year, int month, int day);

// Inverse of JDATE for every valid Gregorian date; same 64-bit computation,
// each result cut to its low 32 bits.
void GDATE(int julianDay, int& year, int& month, int& day);

}  // namespace kestravo
