#include "platform/plain_decimal.h"

#include "platform/free_output.h"

#include <bit>
#include <cstddef>
#include <cstring>
#include <type_traits>

// KESTRAVO_PORTABLE builds the portable code in place of the SSE2 branches,
// as a machine without SSE2 builds it, so that it can be tested here.
#if defined(__SSE2__) && !defined(KESTRAVO_PORTABLE)
#include <emmintrin.h>
#endif

namespace kestravo {

namespace {

constexpr std::uint64_t kPow10[] = {1ull,
                                    10ull,
                                    100ull,
                                    1000ull,
                                    10000ull,
                                    100000ull,
                                    1000000ull,
                                    10000000ull,
                                    100000000ull,
                                    1000000000ull,
                                    10000000000ull,
                                    100000000000ull,
                                    1000000000000ull,
                                    10000000000000ull,
                                    100000000000000ull,
                                    1000000000000000ull,
                                    10000000000000000ull,
                                    100000000000000000ull,
                                    1000000000000000000ull,
                                    10000000000000000000ull};

// Powers of ten that doubles hold exactly, and the doubles nearest 10^-k.
constexpr double kPow10d[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,  1e8,  1e9,  1e10, 1e11,
                              1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};

constexpr double kInvPow10[] = {1e0, 1e-1, 1e-2, 1e-3, 1e-4, 1e-5, 1e-6, 1e-7, 1e-8};

constexpr int kMaxDigits = 19;

// Whether the double d lies within `slack` of its units in the last place of
// a point halfway between two floats (d in the range of normal floats).
inline bool isFloatHalfway(double d, std::uint64_t slack) {
    constexpr std::uint64_t below = (1ull << 29) - 1;  // the bits a float does not keep
    constexpr std::uint64_t half = 1ull << 28;
    return ((std::bit_cast<std::uint64_t>(d) & below) + slack - half) <= 2 * slack;
}

// A character that would make the text a longer number or a number of
// another form: then the quick path does not take it.
inline bool continuesNumber(char c) {
    switch (c) {
        case '.':
        case 'e':
        case 'E':
        case 'd':
        case 'D':
        case 'q':
        case 'Q':
        case '+':
        case '-': return true;
        default: return c >= '0' && c <= '9';
    }
}

constexpr bool kLittleEndian = std::endian::native == std::endian::little;

// Eight characters from p, the first in the lowest byte; past `last` zero bytes, which are no digits.
inline std::uint64_t load8(const char* p, const char* last) {
    std::uint64_t v = 0;
    const std::ptrdiff_t left = last - p;
    if (left >= 8) [[likely]] {
        std::memcpy(&v, p, 8);
        return v;
    }
    for (std::ptrdiff_t k = 0; k < left; ++k) v |= static_cast<std::uint64_t>(static_cast<unsigned char>(p[k])) << (8 * k);
    return v;
}

// How many of the eight characters in u, from the first, are digits.
inline int leadingDigits(std::uint64_t u) {
    constexpr std::uint64_t high = 0xF0F0F0F0F0F0F0F0ull;
    constexpr std::uint64_t threes = 0x3030303030303030ull;
    // A digit is 0x30 to 0x39: high half 3, and still 3 after adding 6. A
    // carry out of a byte only spoils the bytes after the first non-digit.
    const std::uint64_t notDigit = ((u & high) ^ threes) | (((u + 0x0606060606060606ull) & high) ^ threes);
    return notDigit == 0 ? 8 : std::countr_zero(notDigit) >> 3;
}

// The value of the first n (1 to 8) digits in u.
inline std::uint64_t digitsValue(std::uint64_t u, int n) {
    std::uint64_t v = (u - 0x3030303030303030ull) << (8 * (8 - n));
    v = v * 10 + (v >> 8);
    v = (((v & 0x000000FF000000FFull) * 0x000F424000000064ull) +
         (((v >> 16) & 0x000000FF000000FFull) * 0x0000271000000001ull)) >>
        32;
    return static_cast<std::uint32_t>(v);
}

// A run of digits from p into m; false when the digits would pass kMaxDigits.
inline bool takeDigits(const char*& p, const char* last, std::uint64_t& m, int& digits, int& count) {
    if constexpr (kLittleEndian) {
        for (;;) {
            const std::uint64_t u = load8(p, last);
            const int n = leadingDigits(u);
            if (n == 0) return true;
            if (digits + n > kMaxDigits) return false;
            m = m * kPow10[n] + digitsValue(u, n);
            digits += n;
            count += n;
            p += n;
            if (n < 8) return true;
        }
    } else {
        while (p < last && *p >= '0' && *p <= '9') {
            if (digits == kMaxDigits) return false;
            m = m * 10 + static_cast<std::uint64_t>(*p - '0');
            ++digits;
            ++count;
            ++p;
        }
        return true;
    }
}


// The common short word: [-] and at most eight characters of digits with
// at most one point, followed by a blank or a tab. s[0] to s[9] must be
// readable. Returns the end of the number, or nullptr for any other word
// and for a value whose rounding the quick product cannot be sure of.
inline const char* shortReal(const char* s, float& out) {
    const bool negative = *s == '-';
    const char* p = s + (negative ? 1 : 0);
    std::uint64_t u = 0;
    std::memcpy(&u, p, 8);
    constexpr std::uint64_t high = 0xF0F0F0F0F0F0F0F0ull;
    constexpr std::uint64_t threes = 0x3030303030303030ull;
    const std::uint64_t notDigit = ((u & high) ^ threes) | (((u + 0x0606060606060606ull) & high) ^ threes);
    if (notDigit == 0) return nullptr;
    const int first = std::countr_zero(notDigit) >> 3;
    int len = first;
    int count = first;
    int fraction = 0;
    std::uint64_t digits = u;
    if (((u >> (8 * first)) & 0xFF) == '.') {
        const std::uint64_t rest = notDigit & ~(0xFFull << (8 * first));
        len = rest == 0 ? 8 : std::countr_zero(rest) >> 3;
        // The point taken out: the digits after it move down one place.
        const std::uint64_t low = (1ull << (8 * first)) - 1;
        digits = (u & low) | ((u >> 8) & ~low);
        count = len - 1;
        fraction = len - 1 - first;
    }
    const char end = len < 8 ? static_cast<char>(u >> (8 * len)) : p[8];
    if (count == 0 || (end != ' ' && end != '\t')) return nullptr;
    // An error of at most two units in the last place of the double: the
    // float it rounds to is the nearest one unless it lies that close to halfway.
    const double d = static_cast<double>(static_cast<std::int64_t>(digitsValue(digits, count))) * kInvPow10[fraction];
    // Without a fraction the product is the integer itself.
    if (fraction > 0 && isFloatHalfway(d, 8)) return nullptr;
    const float v = static_cast<float>(d);
    out = negative ? -v : v;
    return p + len;
}

constexpr std::uint64_t kHighBits = 0x8080808080808080ull;
constexpr std::uint64_t kLowSeven = 0x7F7F7F7F7F7F7F7Full;
constexpr std::uint64_t kEvery(unsigned char c) { return 0x0101010101010101ull * c; }

// Bit 7 of each byte of u set where the byte is zero, and nowhere else.
inline std::uint64_t zeroBytes(std::uint64_t u) { return ~(((u & kLowSeven) + kLowSeven) | u) & kHighBits; }

// Bit 7 of each byte of u set where the byte is the character c.
inline std::uint64_t bytesEqual(std::uint64_t u, unsigned char c) { return zeroBytes(u ^ kEvery(c)); }

// Bit 7 of each byte of u set where the byte is a digit.
inline std::uint64_t digitBytes(std::uint64_t u) {
    const std::uint64_t x = u ^ kEvery('0');  // a digit becomes 0 to 9
    return ~(((x & kLowSeven) + kEvery(0x76)) | x) & kHighBits;
}

// The bytes below byte n (0 to 8) of a word.
inline std::uint64_t lowBytes(int n) { return n >= 8 ? ~0ull : (1ull << (8 * n)) - 1; }

// Bit k set: p[k] is a blank or a tab, for the first `width` (at most 64)
// characters; the bits beyond them set.
inline std::uint64_t blankMask(const char* p, std::size_t width) {
#if defined(__SSE2__) && !defined(KESTRAVO_PORTABLE)
    if (width == 64) {
        const __m128i blank = _mm_set1_epi8(' ');
        const __m128i tab = _mm_set1_epi8('\t');
        std::uint64_t mask = 0;
        for (int k = 0; k < 4; ++k) {
            const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16 * k));
            const __m128i hit = _mm_or_si128(_mm_cmpeq_epi8(v, blank), _mm_cmpeq_epi8(v, tab));
            mask |= static_cast<std::uint64_t>(static_cast<std::uint32_t>(_mm_movemask_epi8(hit))) << (16 * k);
        }
        return mask;
    }
#endif
    std::uint64_t mask = width == 64 ? 0 : ~0ull << width;
    for (std::size_t k = 0; k < width; ++k)
        if (p[k] == ' ' || p[k] == '\t') mask |= 1ull << k;
    return mask;
}

// m x 10^power rounded to the nearest float, for m below 2^53 and a power
// from -22 to 22; false when that cannot be had for certain here.
inline bool toFloat(std::uint64_t m, int power, float& out) {
    if (m > (1ull << 53) || power < -22 || power > 22) return false;
    // m and the power of ten are exact doubles, so one operation gives the
    // double nearest the value; that rounds to the float nearest the value
    // unless it lies exactly halfway between two floats. An integer value
    // below 2^53 is the double itself, and rounds as the value does.
    if (power >= -8 && power < 0) {
        // A product with the double nearest 10^power is within two units in
        // the last place: it serves unless it lies that close to halfway.
        const double near = static_cast<double>(m) * kInvPow10[-power];
        if (!isFloatHalfway(near, 8)) {
            out = static_cast<float>(near);
            return true;
        }
    }
    const double d = power < 0 ? static_cast<double>(m) / kPow10d[-power] : static_cast<double>(m) * kPow10d[power];
    const bool exact = power >= 0 && (power < 16 && m <= (1ull << 53) / kPow10[power]);
    if (!exact && isFloatHalfway(d, 0)) return false;
    out = static_cast<float>(d);
    return true;
}

// An exponent after the letter e or E: [+|-] and one to four digits.
inline const char* takeExponent(const char* p, const char* last, int& exponent) {
    const bool negative = p < last && *p == '-';
    if (p < last && (*p == '+' || *p == '-')) ++p;
    int value = 0;
    int digits = 0;
    while (p < last && *p >= '0' && *p <= '9') {
        if (++digits > 4) return nullptr;
        value = value * 10 + (*p++ - '0');
    }
    if (digits == 0) return nullptr;
    exponent = negative ? -value : value;
    return p;
}

}  // namespace

const char* parsePlainReal(const char* first, const char* last, float& out) {
    const char* p = first;
    const bool negative = p < last && *p == '-';
    if (negative) ++p;
    std::uint64_t m = 0;
    int digits = 0;
    int whole = 0;
    int fraction = 0;
    if (!takeDigits(p, last, m, digits, whole)) return nullptr;
    if (p < last && *p == '.') {
        ++p;
        if (!takeDigits(p, last, m, digits, fraction)) return nullptr;
    }
    if (digits == 0) return nullptr;
    int exponent = 0;
    if (p < last && (*p == 'e' || *p == 'E')) {
        p = takeExponent(p + 1, last, exponent);
        if (p == nullptr) return nullptr;
    }
    if (p < last && continuesNumber(*p)) return nullptr;
    float v = 0.0f;
    if (m != 0 && !toFloat(m, exponent - fraction, v)) return nullptr;
    out = negative ? -v : v;
    return p;
}

const char* parsePlainInteger(const char* first, const char* last, std::int32_t& out) {
    const char* p = first;
    const bool negative = p < last && *p == '-';
    if (negative) ++p;
    std::uint64_t m = 0;
    int digits = 0;
    int count = 0;
    if (!takeDigits(p, last, m, digits, count)) return nullptr;
    if (digits == 0 || digits > 10 || (p < last && continuesNumber(*p))) return nullptr;
    if (m > (negative ? 2147483648ull : 2147483647ull)) return nullptr;
    out = negative ? static_cast<std::int32_t>(-static_cast<std::int64_t>(m)) : static_cast<std::int32_t>(m);
    return p;
}

std::size_t parsePlainReals(std::string_view text, float* out, std::size_t stride, std::size_t count,
                            std::size_t& used) {
    const char* const first = text.data();
    const char* const last = first + text.size();
    std::size_t got = 0;
    used = 0;
    if (count == 0) return 0;
    // Words are found from a mask of the blanks, so that finding the next
    // word does not wait for the conversion of the one before.
    std::uint64_t blankBefore = 1;
    for (const char* base = first; base < last; base += 64) {
        const std::size_t width = static_cast<std::size_t>(last - base) < 64 ? static_cast<std::size_t>(last - base) : 64;
        const std::uint64_t blanks = blankMask(base, width);
        std::uint64_t starts = ~blanks & ((blanks << 1) | blankBefore);
        blankBefore = blanks >> 63;
        while (starts != 0) {
            const char* s = base + std::countr_zero(starts);
            starts &= starts - 1;
            float v = 0.0f;
            const char* e = kLittleEndian && last - s >= 10 ? shortReal(s, v) : nullptr;
            if (e == nullptr) {
                e = parsePlainReal(s, last, v);
                if (e == nullptr || (e < last && *e != ' ' && *e != '\t')) return got;
            }
            *out = v;
            out += stride;
            used = static_cast<std::size_t>(e - first);
            if (++got == count) return got;
        }
    }
    return got;
}

const char* skipPlainBlanks(const char* p, const char* last) {
    if constexpr (kLittleEndian) {
        for (; last - p >= 8; p += 8) {
            std::uint64_t u = 0;
            std::memcpy(&u, p, 8);
            const std::uint64_t word = ~(bytesEqual(u, ' ') | bytesEqual(u, '\t')) & kHighBits;
            if (word != 0) return p + (std::countr_zero(word) >> 3);
        }
    }
    while (p < last && (*p == ' ' || *p == '\t')) ++p;
    return p;
}

namespace {

// A field from its first character: the blanks and one plain real that ends
// where the field does, as parsePlainReals takes it. A field after the first
// must begin with a blank or a tab, so that the words are the fields.
bool fieldByWord(const char* field, const char* end, bool first, float& out) {
    const char* s = skipPlainBlanks(field, end);
    if (s == end || (!first && s == field)) return false;
    return parsePlainReal(s, end, out) == end;
}

}  // namespace

bool parseFixedWidthReals(std::string_view row, float* out, std::size_t count) {
    if (!kLittleEndian || count == 0) return false;
    const char* const first = row.data();
    std::size_t length = row.size();
    while (length > 0 && first[length - 1] == ' ') --length;
    if (length == 0 || length % count != 0) return false;
    const std::size_t width = length / count;
    if (width < 2 || width > 16) return false;
    const void* dot = std::memchr(first, '.', width);
    if (dot == nullptr) return false;
    const int decimals = static_cast<int>(first + width - static_cast<const char*>(dot)) - 1;
    if (decimals > 7) return false;
    // Each field is read from its last eight characters: blanks, perhaps a
    // minus, digits from byte `start` up to the point at byte `point`, and
    // the decimals. Bytes before a field narrower than eight count as blanks;
    // the characters of a wider field before its last eight must be blanks.
    const int point = 7 - decimals;
    const std::uint64_t below = lowBytes(point);
    const int narrow = width < 8 ? static_cast<int>(8 - width) : 0;
    const std::uint64_t outside = lowBytes(narrow);
    const std::uint64_t outsideBlanks = kEvery(' ') & outside;
    const std::uint64_t blankPrefix = width > 8 ? lowBytes(static_cast<int>(width - 8)) : 0;
    const int leadingBlanks = width < 9 ? 9 - static_cast<int>(width) : 0;
    // A field by its leading blanks b and its sign: the characters it must
    // have (blanks, perhaps a minus, digits written as '0', the point), the
    // bytes that must be those characters exactly, the bytes that hold
    // digits, and whether such a field has a digit and its blank before it.
    // Entries 0 to 8 are fields without a sign, 9 to 17 with one.
    struct Shape {
        std::uint64_t pattern = 0;
        std::uint64_t exact = 0;
        std::uint64_t digits = 0;
        bool allowed = false;
    };
    Shape shapes[18];
    for (int negative = 0; negative < 2; ++negative) {
        for (int b = 0; b <= 8; ++b) {
            Shape& shape = shapes[9 * negative + b];
            const int start = b + negative;
            if (start > point) continue;
            shape.exact = lowBytes(start) | (0xFFull << (8 * point));
            shape.digits = kHighBits & ~shape.exact;
            shape.pattern = (kEvery(' ') & lowBytes(b)) | (kEvery('0') & ~shape.exact) |
                            (static_cast<std::uint64_t>('.') << (8 * point));
            if (negative) shape.pattern |= static_cast<std::uint64_t>('-') << (8 * b);
            shape.allowed = (start < point || decimals > 0) && b >= leadingBlanks;
        }
    }
    const double scale = kInvPow10[decimals];
    auto fields = [&](auto wide, std::size_t k) {
        for (; k < count; ++k) {
            const char* field = first + k * width;
            const char* end = field + width;
            std::uint64_t u = 0;
            std::memcpy(&u, end - 8, 8);
            bool blankBefore = true;
            if constexpr (wide) {
                std::uint64_t prefix = 0;
                std::memcpy(&prefix, field, 8);
                blankBefore = ((prefix ^ kEvery(' ')) & blankPrefix) == 0;
            } else {
                u = (u & ~outside) | outsideBlanks;
            }
            const std::uint64_t offBlank = u ^ kEvery(' ');
            // All blanks count as seven and a blank, a shape no field has.
            const int b = std::countr_zero(offBlank | (1ull << 63)) >> 3;
            const bool negative = ((offBlank >> (8 * b)) & 0xFF) == ('-' ^ ' ');
            const Shape& shape = shapes[b + (negative ? 9 : 0)];
            // Against the shape: the exact bytes become zero, the digits their values.
            const std::uint64_t y = u ^ shape.pattern;
            const std::uint64_t bad = (y & shape.exact) | ((y | (y + kEvery(0x76))) & shape.digits);
            if (bad == 0 && shape.allowed && blankBefore) [[likely]] {
                // The digits' values with the point taken out, the first in byte 1.
                std::uint64_t v = ((y & below) | ((y >> 8) & ~below)) << 8;
                v = v * 10 + (v >> 8);
                v = (((v & 0x000000FF000000FFull) * 0x000F424000000064ull) +
                     (((v >> 16) & 0x000000FF000000FFull) * 0x0000271000000001ull)) >>
                    32;
                const double d = static_cast<double>(static_cast<std::uint32_t>(v)) * scale;
                if (decimals == 0 || !isFloatHalfway(d, 8)) {
                    const float f = static_cast<float>(d);
                    out[k] = negative ? -f : f;
                    continue;
                }
            }
            if (!fieldByWord(field, end, k == 0, out[k])) return false;
        }
        return true;
    };
    // Fields that end within the row's first eight characters are read word by word.
    std::size_t k = 0;
    for (; k < count && (k + 1) * width < 8; ++k)
        if (!fieldByWord(first + k * width, first + (k + 1) * width, k == 0, out[k])) return false;
    return width > 8 ? fields(std::true_type{}, k) : fields(std::false_type{}, k);
}

namespace {

// The blanks, one word that is a plain real (or integer) and blanks of a
// field of `width` characters that begins with a blank.
template <class T, class Parse>
bool fieldOfOneWord(const char* field, std::size_t width, T& out, Parse parse) {
    const char* const end = field + width;
    if (*field != ' ') return false;
    const char* s = skipPlainBlanks(field, end);
    if (s == end) return false;
    const char* e = parse(s, end, out);
    return e != nullptr && skipPlainBlanks(e, end) == end;
}

inline std::uint32_t load4(const char* p) {
    std::uint32_t v = 0;
    std::memcpy(&v, p, 4);
    return v;
}

inline std::uint64_t load8At(const char* p) {
    std::uint64_t v = 0;
    std::memcpy(&v, p, 8);
    return v;
}

constexpr std::uint32_t kFourBlanks = 0x20202020u;

}  // namespace

bool parseFreeRealField(const char* field, float& out) {
    static_assert(kFreeRealWidth == 17);
    if constexpr (kLittleEndian) {
        // Fixed point: a blank, blanks, [-], nine or ten digits with the
        // point among them, right-justified in 13, then four blanks. The last
        // eight characters of the number (the tail) are digits and perhaps
        // the point; the four before them (the head) blanks, the sign,
        // digits and perhaps the point.
        const std::uint64_t tail = load8At(field + 5);
        std::uint64_t head = load4(field + 1);
        const std::uint64_t tailOther = ~digitBytes(tail) & kHighBits;
        std::uint64_t headOther = ~digitBytes(head) & 0x80808080u;
        std::uint64_t tailValue = 0;
        int tailCount = 8;
        int fraction = -1;  // digits after the point
        bool laidOut = field[0] == ' ' && load4(field + 13) == kFourBlanks;
        if (tailOther == 0) {
            tailValue = digitsValue(tail, 8);
            // The point is the head's last character that is no digit.
            const int q = ((64 - std::countl_zero(headOther)) >> 3) - 1;
            if (q >= 0 && ((head >> (8 * q)) & 0xFF) == '.') {
                const std::uint64_t low = lowBytes(q);
                head = ((head & low) << 8) | ' ' | (head & ~lowBytes(q + 1));
                headOther = ~digitBytes(head) & 0x80808080u;
                fraction = 8 + 3 - q;
            }
        } else if ((tailOther & (tailOther - 1)) == 0) {
            const int at = std::countr_zero(tailOther) >> 3;
            if (((tail >> (8 * at)) & 0xFF) == '.') {
                const std::uint64_t low = lowBytes(at);
                tailValue = digitsValue((tail & low) | ((tail >> 8) & ~low), 7);
                tailCount = 7;
                fraction = 7 - at;
            }
        }
        // The head without its point: blanks, perhaps a minus, then digits to its end.
        const int start = (64 - std::countl_zero(headOther)) >> 3;
        const std::uint64_t sign = (head ^ kEvery(' ')) & lowBytes(start) & 0xFFFFFFFFu;
        laidOut = laidOut && fraction >= 0 && (sign == 0 || sign == (std::uint64_t{'-' ^ ' '} << (8 * start - 8)));
        if (laidOut) {
            std::uint64_t m = tailValue;
            if (start < 4) m += digitsValue(head >> (8 * start), 4 - start) * kPow10[tailCount];
            float v = 0.0f;
            if (m == 0 || toFloat(m, -fraction, v)) {
                out = sign != 0 ? -v : v;
                return true;
            }
        }
    }
    return fieldOfOneWord(field, kFreeRealWidth, out, parsePlainReal);
}

bool parseFreeIntegerField(const char* field, std::int32_t& out) {
    static_assert(kFreeIntegerWidth == 12);
    if constexpr (kLittleEndian) {
        // Right-justified in 12: four blanks, then blanks, perhaps a minus and
        // at most eight digits.
        const std::uint64_t u = load8At(field + 4);
        const int start = (64 - std::countl_zero(~digitBytes(u) & kHighBits)) >> 3;
        const std::uint64_t sign = (u ^ kEvery(' ')) & lowBytes(start);
        if (load4(field) == kFourBlanks && start < 8 &&
            (sign == 0 || sign == (std::uint64_t{'-' ^ ' '} << (8 * start - 8)))) {
            const auto m = static_cast<std::int64_t>(digitsValue(u >> (8 * start), 8 - start));
            out = static_cast<std::int32_t>(sign != 0 ? -m : m);
            return true;
        }
    }
    return fieldOfOneWord(field, kFreeIntegerWidth, out, parsePlainInteger);
}

}  // namespace kestravo
