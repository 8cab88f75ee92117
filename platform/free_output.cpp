/*
 * Lays out integers, reals and logicals in fixed-width fields and builds records of them. Each put
 * function fills a caller's buffer of exactly the field width, and each append function puts into
 * a stack array and then appends it. FreeRecord chains those appends into one line and remembers
 * whether its last item was a text, which alone decides whether a text gets a blank before it.
 */
#include "platform/free_output.h"

#include <array>
#include <charconv>
#include <cmath>
#include <cstring>
#include <string_view>

namespace kestravo {

char* putFreeInteger(char* out, int v) {
    // The digits from the right end of the field, then the sign.
    std::memset(out, ' ', kFreeIntegerWidth);
    char* p = out + kFreeIntegerWidth;
    // Negating in unsigned keeps the most negative int valid: -2147483648 becomes 2147483648u; its
    // 10 digits and sign fill 11 of the 12 places, so a blank always leads.
    auto u = v < 0 ? 0u - static_cast<unsigned>(v) : static_cast<unsigned>(v);
    do {
        *--p = static_cast<char>('0' + u % 10);
        u /= 10;
    } while (u != 0);
    if (v < 0) *--p = '-';
    return out + kFreeIntegerWidth;
}

void appendFreeInteger(std::string& out, int v) {
    std::array<char, kFreeIntegerWidth> field;
    putFreeInteger(field.data(), v);
    out.append(field.data(), field.size());
}

char* putFreeReal(char* out, float v) {
    char* const end = out + kFreeRealWidth;
    if (!std::isfinite(v)) {
        const std::string_view s = std::isnan(v) ? "NaN" : (v < 0 ? "-Infinity" : "Infinity");
        std::memset(out, ' ', kFreeRealWidth - s.size());
        std::memcpy(end - s.size(), s.data(), s.size());
        return end;
    }
    // d.dddddddde+xx: the value rounded to 9 significant digits.
    std::array<char, 24> sci;
    // Precision 8 gives "d.dddddddde+xx": digit 1 at [0], the point at [1], digits 2 to 9 at
    // [2..9], so the exponent letter is always at [10].
    const auto res = std::to_chars(sci.data(), sci.data() + sci.size(), std::fabs(v), std::chars_format::scientific, 8);
    int exponent = 0;
    const char* e = sci.data() + 10;
    // A leading plus is skipped because from_chars does not accept one.
    std::from_chars(e[1] == '+' ? e + 2 : e + 1, res.ptr, exponent);
    const bool negative = std::signbit(v);

    std::array<char, 24> field;
    std::size_t n = 0;
    if (negative) field[n++] = '-';
    const char* digits = sci.data();  // digit 1 at [0], digits 2 to 9 at [2..9]
    // Example: 0.5 gives exponent -1 and "0.500000000"; 1.0 gives "1.00000000"; 123456789 gives
    // exponent 8 and "123456789.", the point put after the loop. With a sign, at most 12
    // characters, so they fit in 13.
    if (v == 0.0f || (exponent >= -1 && exponent <= 8)) {
        if (v == 0.0f) exponent = 0;
        if (exponent < 0) field[n++] = '0';
        for (int i = 0; i < 9; ++i) {
            if (i == exponent + 1) field[n++] = '.';
            field[n++] = digits[i == 0 ? 0 : i + 1];
        }
        if (exponent == 8) field[n++] = '.';
        // Right-justified in 13, then 4 blanks.
        std::memset(out, ' ', 13 - n);
        std::memcpy(out + 13 - n, field.data(), n);
        std::memset(out + 13, ' ', 4);
        return end;
    }
    // Here the letter is E and the exponent keeps its sign and digits, as in "1.00000000E+09".
    for (int i = 0; i < 10; ++i) field[n++] = digits[i];
    field[n++] = 'E';
    for (const char* c = e + 1; c < res.ptr; ++c) field[n++] = *c;
    std::memset(out, ' ', kFreeRealWidth - n);
    std::memcpy(end - n, field.data(), n);
    return end;
}

void appendFreeReal(std::string& out, float v) {
    std::array<char, kFreeRealWidth> field;
    putFreeReal(field.data(), v);
    out.append(field.data(), field.size());
}

void appendFreeLogical(std::string& out, bool v) {
    out.push_back(' ');
    out.push_back(v ? 'T' : 'F');
}

FreeRecord& FreeRecord::text(std::string_view s) {
    if (!lastWasText_) line_.push_back(' ');
    line_.append(s);
    lastWasText_ = true;
    return *this;
}

FreeRecord& FreeRecord::integer(int v) {
    appendFreeInteger(line_, v);
    lastWasText_ = false;
    return *this;
}

FreeRecord& FreeRecord::real(float v) {
    appendFreeReal(line_, v);
    lastWasText_ = false;
    return *this;
}

FreeRecord& FreeRecord::logical(bool v) {
    appendFreeLogical(line_, v);
    lastWasText_ = false;
    return *this;
}

}  // namespace kestravo
