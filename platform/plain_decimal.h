// Numbers written plainly, read in a fraction of the work of a general
// conversion: the long grid rows and node files are made of them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace kestravo {

// A real written as [-]digits[.digits] or [-].digits, of at most 19 digits,
// perhaps followed by an exponent E or e, [+|-] and at most four digits:
// stored in `out` as the float std::from_chars gives for the same
// characters, bit for bit. Returns the end of the number, or
// nullptr when the text does not begin with such a number or its value
// lies where the quick rounding cannot be sure (the caller then takes the
// general path). Nothing after the number is looked at but the character
// that ends it.
const char* parsePlainReal(const char* first, const char* last, float& out);

// An integer written as [-]digits, at most 10 digits, within 32 bits:
// stored in `out`; otherwise nullptr, as above.
const char* parsePlainInteger(const char* first, const char* last, std::int32_t& out);

// Plain reals one after another, separated by blanks or tabs, from the
// start of `text` (which may begin with blanks): up to `count` of them,
// value k stored in out[k * stride]. Stops before the first word that is
// not a plain real ending in a blank, a tab or the end of the text, and
// leaves to the caller every other separator. Returns the number stored;
// `used` is set to the characters up to the end of the last of them.
std::size_t parsePlainReals(std::string_view text, float* out, std::size_t stride, std::size_t count,
                            std::size_t& used);

// A row laid out as a fixed layout writes it: `count` fields of one width
// (the row's length without its trailing blanks over `count`), each a blank
// or more and a plain real right-justified in the field, the point of every
// field in one column as a layout with one number of decimals puts it.
// Stores the same values as parsePlainReals stores for the row, in
// out[0] to out[count - 1], and returns true; false when the row is not laid
// out so (out then holds anything), which the caller then reads as before.
bool parseFixedWidthReals(std::string_view row, float* out, std::size_t count);

// Fields as the free-format writer lays them out (platform/free_output.h):
// a real in kFreeRealWidth characters, an integer in kFreeIntegerWidth,
// each beginning with a blank. Each stores in `out` the value of the
// field's one word, as parsePlainReal or parsePlainInteger gives it, and
// returns true; false when the field holds anything else than blanks, that
// word and blanks, which the caller then reads as before.
bool parseFreeRealField(const char* field, float& out);
bool parseFreeIntegerField(const char* field, std::int32_t& out);

// The first character from p on that is neither a blank nor a tab, or last.
const char* skipPlainBlanks(const char* p, const char* last);

}  // namespace kestravo
