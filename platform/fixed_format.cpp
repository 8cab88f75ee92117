#include "platform/fixed_format.h"

#include <algorithm>
#include <array>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <stdexcept>

namespace kestravo {

namespace {

__extension__ typedef unsigned __int128 UInt128;

constexpr std::array<std::uint64_t, 20> kPow10 = [] {
    std::array<std::uint64_t, 20> p{};
    p[0] = 1;
    for (std::size_t i = 1; i < p.size(); ++i) p[i] = p[i - 1] * 10;
    return p;
}();

void checkWidth(int w) {
    if (w < 1) throw std::logic_error("fixed layout: field width below 1");
}

void appendStars(std::string& out, int w) { out.append(static_cast<std::size_t>(w), '*'); }

void appendRightJustified(std::string& out, std::string_view s, int w, Overflow overflow = Overflow::Asterisks) {
    if (s.size() > static_cast<std::size_t>(w)) {
        if (overflow == Overflow::Widen) {
            out.append(s);
            return;
        }
        appendStars(out, w);
        return;
    }
    out.append(static_cast<std::size_t>(w) - s.size(), ' ');
    out.append(s);
}

void appendNonFinite(std::string& out, double v, int w, Overflow overflow = Overflow::Asterisks) {
    appendRightJustified(out, std::isnan(v) ? "NaN" : (v < 0 ? "-Inf" : "Inf"), w, overflow);
}

// a = mantissa x 2^exponent with an odd mantissa (a > 0 and finite).
struct Binary {
    std::uint64_t mantissa;
    int exponent;
};

Binary decompose(double a) {
    const auto bits = std::bit_cast<std::uint64_t>(a);
    const auto biased = static_cast<int>(bits >> 52);
    std::uint64_t m = bits & ((std::uint64_t{1} << 52) - 1);
    int e = -1074;
    if (biased != 0) {
        m |= std::uint64_t{1} << 52;
        e = biased - 1075;
    }
    const int tz = std::countr_zero(m);
    return {m >> tz, e + tz};
}

// Digits 0-9 of a sequence made of `digits` followed by `zeros` zero digits.
class DigitRun {
public:
    DigitRun(std::string_view digits, int zeros) : digits_(digits), zeros_(zeros) {}
    int size() const { return static_cast<int>(digits_.size()) + zeros_; }
    void append(std::string& out, int from, int to) const {
        const int n = static_cast<int>(digits_.size());
        if (from < n) out.append(digits_.substr(static_cast<std::size_t>(from), static_cast<std::size_t>(std::min(to, n) - from)));
        if (to > n) out.append(static_cast<std::size_t>(to - std::max(from, n)), '0');
    }

private:
    std::string_view digits_;
    int zeros_;
};

// Where a fixed-point field puts its characters: its width and whether the
// optional leading zero is written, or asterisks over the width.
struct FixedShape {
    int width;
    bool leadingZero;
    bool stars;
};

// The field of a value with `intDigits` digits before the point and d after it.
FixedShape shapeFixed(bool negative, int intDigits, int d, int w, Overflow overflow) {
    const int len = (negative ? 1 : 0) + intDigits + 1 + d;
    const int needed = len + (intDigits == 0 && d == 0 ? 1 : 0);  // with no decimals the zero is required
    if (needed > w) {
        if (overflow == Overflow::Asterisks) return {w, false, true};
        w = needed;
    }
    return {w, intDigits == 0 && (d == 0 || len < w), false};
}

// Lays out a fixed-point field from the digits of the rounded value scaled by
// 10^d (no leading zeros; none at all for zero).
void emitFixed(std::string& out, bool negative, const DigitRun& run, int d, int w, Overflow overflow) {
    const int nd = run.size();
    if (nd == 0) negative = false;
    const int intDigits = std::max(nd - d, 0);
    const FixedShape shape = shapeFixed(negative, intDigits, d, w, overflow);
    if (shape.stars) {
        appendStars(out, w);
        return;
    }
    const int len = (negative ? 1 : 0) + intDigits + (shape.leadingZero ? 1 : 0) + 1 + d;
    out.append(static_cast<std::size_t>(shape.width - len), ' ');
    if (negative) out.push_back('-');
    if (intDigits > 0) run.append(out, 0, intDigits);
    if (shape.leadingZero) out.push_back('0');
    out.push_back('.');
    const int fracDigits = nd - intDigits;
    out.append(static_cast<std::size_t>(d - fracDigits), '0');
    run.append(out, intDigits, nd);
}

// Decimal digits of q (none for 0).
int digitCount(std::uint64_t q) {
    int n = 0;
    while (n < static_cast<int>(kPow10.size()) && q >= kPow10[static_cast<std::size_t>(n)]) ++n;
    return n;
}

// The shape of the field of q / 10^d; a zero loses its minus sign.
FixedShape shapeScaled(bool& negative, std::uint64_t q, int d, int w, Overflow overflow) {
    if (q == 0) negative = false;
    return shapeFixed(negative, std::max(digitCount(q) - d, 0), d, w, overflow);
}

// Writes the field of q / 10^d into [p, p + shape.width), from the right.
void writeScaled(char* p, bool negative, std::uint64_t q, int d, const FixedShape& shape) {
    char* c = p + shape.width;
    if (shape.stars) {
        std::fill(p, c, '*');
        return;
    }
    for (int i = 0; i < d; ++i) {
        *--c = static_cast<char>('0' + q % 10);
        q /= 10;
    }
    *--c = '.';
    while (q != 0) {
        *--c = static_cast<char>('0' + q % 10);
        q /= 10;
    }
    if (shape.leadingZero) *--c = '0';
    if (negative) *--c = '-';
    std::fill(p, c, ' ');
}

// a x 10^d rounded to an integer, an exact tie away from zero, computed
// exactly; false when the result needs more than 64 bits or d > 19.
bool roundScaled(double a, int d, std::uint64_t& q) {
    if (a == 0.0) {
        q = 0;
        return true;
    }
    if (d >= static_cast<int>(kPow10.size())) return false;
    const Binary b = decompose(a);
    const UInt128 n = static_cast<UInt128>(b.mantissa) * kPow10[static_cast<std::size_t>(d)];  // below 2^117
    if (b.exponent >= 0) {
        if (b.exponent >= 64 || (n >> (64 - b.exponent)) != 0) return false;
        q = static_cast<std::uint64_t>(n << b.exponent);
        return true;
    }
    const int shift = -b.exponent;
    if (shift > 117) {
        q = 0;
        return true;
    }
    UInt128 r = n >> shift;
    const UInt128 rem = n - (r << shift);
    if (rem >= (static_cast<UInt128>(1) << (shift - 1))) ++r;
    if ((r >> 64) != 0) return false;
    q = static_cast<std::uint64_t>(r);
    return true;
}

// Decimals up to which a float scaled by 10^d has its exact value in 64 bits
// (2^24 x 10^12 < 2^64).
constexpr int kFloatFastDecimals = 12;

// roundScaled for |v| of a finite float and d <= kFloatFastDecimals, in
// 64-bit arithmetic; false when v is not finite or the result needs more than 64 bits.
bool roundScaledFloat(float v, int d, std::uint64_t& q) {
    const auto bits = std::bit_cast<std::uint32_t>(v) & 0x7FFFFFFFu;
    const auto biased = static_cast<int>(bits >> 23);
    if (biased == 0xFF) return false;
    std::uint64_t m = bits & 0x7FFFFFu;
    int e = -149;
    if (biased != 0) {
        m |= 0x800000u;
        e = biased - 150;
    }
    const std::uint64_t n = m * kPow10[static_cast<std::size_t>(d)];
    if (e >= 0) {
        if (e > 0 && (e >= 64 || (n >> (64 - e)) != 0)) return false;
        q = n << e;
        return true;
    }
    const int shift = -e;
    if (shift >= 64) {
        q = shift == 64 && (n >> 63) != 0 ? 1 : 0;  // n / 2^64 rounds to 1 from one half on
        return true;
    }
    q = n >> shift;
    if ((n & ((std::uint64_t{1} << shift) - 1)) >= (std::uint64_t{1} << (shift - 1))) ++q;
    return true;
}

// Widest field of a scaled value below 2^64 at d <= 19: a sign, 20 digits,
// the point and a leading zero.
constexpr int kMaxScaledWidth = 23;

// Largest count of fraction digits a double can have: 2^-1074 has 1074.
constexpr int kMaxFractionDigits = 1074;

void appendFixedExact(std::string& out, bool negative, double a, int d, int w, Overflow overflow) {
    // A tie at d decimals has its lowest set bit at 2^-(d+1): its d+1
    // decimals are then exact and end in 5, and the first d are rounded up.
    const bool tie = decompose(a).exponent == -(d + 1);
    const int p = tie ? d + 1 : std::min(d, kMaxFractionDigits);
    // buf[0] stays free for a carry out of the first digit.
    std::array<char, 1 + 310 + 2 + kMaxFractionDigits> buf;
    char* begin = buf.data() + 1;
    const auto res = std::to_chars(begin, buf.data() + buf.size(), a, std::chars_format::fixed, p);
    char* end = res.ptr;
    if (p > 0) {
        char* dot = std::find(begin, end, '.');
        std::copy(dot + 1, end, dot);
        --end;
    }
    if (tie) {
        --end;
        char* c = end;
        while (c != begin && *(c - 1) == '9') *--c = '0';
        if (c == begin) {
            *--begin = '1';
        } else {
            ++*(c - 1);
        }
    }
    const char* first = std::find_if(static_cast<const char*>(begin), static_cast<const char*>(end), [](char c) { return c != '0'; });
    const std::string_view digits(first, static_cast<std::size_t>(end - first));
    emitFixed(out, negative, DigitRun(digits, digits.empty() || tie ? 0 : d - p), d, w, overflow);
}

// Largest count of significant digits a double can have.
constexpr int kMaxSignificantDigits = 767;

int parseExponent(const char* from, const char* to) {
    int x = 0;
    std::from_chars(*from == '+' ? from + 1 : from, to, x);
    return x;
}

// Scientific form of a with `precision` digits after the point: moves the
// digits together at buf + 1 and returns the decimal exponent.
int scientific(double a, int precision, std::array<char, kMaxSignificantDigits + 16>& buf) {
    const auto res = std::to_chars(buf.data(), buf.data() + buf.size(), a, std::chars_format::scientific, precision);
    const char* sign = buf.data() + (precision > 0 ? 3 + precision : 2);  // past the 'e'
    buf[1] = buf[0];
    return parseExponent(sign, res.ptr);
}

}  // namespace

void appendInteger(std::string& out, std::int64_t v, int w, int m) {
    checkWidth(w);
    if (m < 0 || m > w) throw std::logic_error("fixed layout: minimum digits outside 0 to the width");
    const bool negative = v < 0;
    std::uint64_t mag = negative ? std::uint64_t{0} - static_cast<std::uint64_t>(v) : static_cast<std::uint64_t>(v);
    std::array<char, 20> buf;
    int n = 0;
    while (mag != 0) {
        buf[buf.size() - 1 - static_cast<std::size_t>(n++)] = static_cast<char>('0' + mag % 10);
        mag /= 10;
    }
    const int nd = std::max(n, m);
    const int len = nd + (negative ? 1 : 0);
    if (len > w) {
        appendStars(out, w);
        return;
    }
    out.append(static_cast<std::size_t>(w - len), ' ');
    if (negative) out.push_back('-');
    out.append(static_cast<std::size_t>(nd - n), '0');
    out.append(buf.data() + buf.size() - n, static_cast<std::size_t>(n));
}

void appendFixed(std::string& out, double v, int w, int d, Overflow overflow) {
    checkWidth(w);
    if (d < 0) throw std::logic_error("fixed layout: negative decimal count");
    if (!std::isfinite(v)) {
        appendNonFinite(out, v, w, overflow);
        return;
    }
    const double a = std::fabs(v);
    std::uint64_t q = 0;
    if (!roundScaled(a, d, q)) {
        appendFixedExact(out, std::signbit(v), a, d, w, overflow);
        return;
    }
    bool negative = std::signbit(v);
    const FixedShape shape = shapeScaled(negative, q, d, w, overflow);
    const std::size_t at = out.size();
    out.resize(at + static_cast<std::size_t>(shape.width));
    writeScaled(out.data() + at, negative, q, d, shape);
}

void appendExponent(std::string& out, double v, int w, int d) {
    checkWidth(w);
    if (d < 1) throw std::logic_error("fixed layout: exponent field with fewer than 1 decimal");
    if (!std::isfinite(v)) {
        appendNonFinite(out, v, w);
        return;
    }
    bool negative = std::signbit(v);
    const double a = std::fabs(v);
    std::array<char, kMaxSignificantDigits + 16> buf;
    std::string_view digits;  // the first significant digits; the rest of d are zeros
    int k = 0;                // a = 0.digits x 10^k
    if (a == 0.0) {
        negative = false;
    } else {
        bool tie = false;
        const Binary b = decompose(a);
        // A tie at d significant digits is a x 10^p = D + 1/2 with D of d
        // digits; that needs p = -exponent - 1 (and 5^-p dividing the
        // mantissa when p < 0). Then the d+1 digits of the exact value end in 5.
        const int p = -b.exponent - 1;
        bool half = p >= 0;
        if (p < 0 && p >= -22) {
            std::uint64_t pow5 = 1;
            for (int i = 0; i < -p; ++i) pow5 *= 5;
            half = b.mantissa % pow5 == 0;
        }
        // The decimal exponent then is d-1-p; it lies within one of the estimate from the binary one.
        const int xEstimate = static_cast<int>(std::floor(std::ilogb(a) * 0.30102999566398120));
        if (half && d < kMaxSignificantDigits && std::abs(d - 1 - p - xEstimate) <= 1) {
            const int x = scientific(a, d, buf);
            if (d - 1 - x == p && buf[static_cast<std::size_t>(d) + 1] == '5') {
                tie = true;
                k = x + 1;
                char* first = buf.data() + 1;
                int i = d - 1;
                while (i >= 0 && first[i] == '9') first[i--] = '0';
                if (i >= 0) {
                    ++first[i];
                } else {
                    first[0] = '1';
                    ++k;
                }
                digits = std::string_view(first, static_cast<std::size_t>(d));
            }
        }
        if (!tie) {
            const int precision = std::min(d, kMaxSignificantDigits) - 1;
            k = scientific(a, precision, buf) + 1;
            digits = std::string_view(buf.data() + 1, static_cast<std::size_t>(precision) + 1);
        }
    }
    const int absK = k < 0 ? -k : k;
    int len = (negative ? 1 : 0) + 1 + d + 4;
    const bool leadingZero = len < w;
    if (leadingZero) ++len;
    if (len > w || absK > 999) {
        appendStars(out, w);
        return;
    }
    out.append(static_cast<std::size_t>(w - len), ' ');
    if (negative) out.push_back('-');
    if (leadingZero) out.push_back('0');
    out.push_back('.');
    if (digits.empty()) {
        out.append(static_cast<std::size_t>(d), '0');
    } else {
        out.append(digits);
        out.append(static_cast<std::size_t>(d) - digits.size(), '0');
    }
    if (absK <= 99) out.push_back('E');
    out.push_back(k < 0 ? '-' : '+');
    if (absK > 99) out.push_back(static_cast<char>('0' + absK / 100));
    out.push_back(static_cast<char>('0' + absK / 10 % 10));
    out.push_back(static_cast<char>('0' + absK % 10));
}

void appendText(std::string& out, std::string_view s, int w) {
    checkWidth(w);
    const auto width = static_cast<std::size_t>(w);
    if (s.size() >= width) {
        out.append(s.substr(0, width));
    } else {
        out.append(width - s.size(), ' ');
        out.append(s);
    }
}

void appendLogical(std::string& out, bool v, int w) {
    checkWidth(w);
    out.append(static_cast<std::size_t>(w - 1), ' ');
    out.push_back(v ? 'T' : 'F');
}

std::string formatInteger(std::int64_t v, int w, int m) {
    std::string s;
    appendInteger(s, v, w, m);
    return s;
}

std::string formatFixed(double v, int w, int d, Overflow overflow) {
    std::string s;
    appendFixed(s, v, w, d, overflow);
    return s;
}

std::string formatExponent(double v, int w, int d) {
    std::string s;
    appendExponent(s, v, w, d);
    return s;
}

std::string formatText(std::string_view s, int w) {
    std::string out;
    appendText(out, s, w);
    return out;
}

std::string formatLogical(bool v, int w) {
    std::string s;
    appendLogical(s, v, w);
    return s;
}

FixedLayout& FixedLayout::add(Item item) {
    if (item.repeat < 0) throw std::logic_error("fixed layout: negative repeat count");
    if (item.type != Type::Blanks && item.type != Type::Literal && item.type != Type::WholeText) {
        checkWidth(item.w);
        if (item.d < 0) throw std::logic_error("fixed layout: negative decimal or digit count");
        if (item.type == Type::Integer && item.d > item.w)
            throw std::logic_error("fixed layout: minimum digits above the width");
        if (item.type == Type::Exponent && item.d < 1)
            throw std::logic_error("fixed layout: exponent field with fewer than 1 decimal");
    }
    if (item.type == Type::Blanks && item.w < 0) throw std::logic_error("fixed layout: negative blank count");
    if (item.type != Type::Blanks && item.type != Type::Literal && item.repeat > 0) hasFields_ = true;
    items_.push_back(std::move(item));
    return *this;
}

FixedLayout& FixedLayout::integer(int w, int repeat) { return add({Type::Integer, w, 1, repeat, {}}); }
FixedLayout& FixedLayout::integerDigits(int w, int m, int repeat) { return add({Type::Integer, w, m, repeat, {}}); }
FixedLayout& FixedLayout::fixed(int w, int d, int repeat, Overflow overflow) {
    return add({Type::Fixed, w, d, repeat, {}, overflow});
}
FixedLayout& FixedLayout::exponent(int w, int d, int repeat) { return add({Type::Exponent, w, d, repeat, {}}); }
FixedLayout& FixedLayout::text(int w, int repeat) { return add({Type::Text, w, 0, repeat, {}}); }
FixedLayout& FixedLayout::text() { return add({Type::WholeText, 0, 0, 1, {}}); }
FixedLayout& FixedLayout::logical(int w, int repeat) { return add({Type::Logical, w, 0, repeat, {}}); }
FixedLayout& FixedLayout::blanks(int n) { return add({Type::Blanks, n, 0, 1, {}}); }
FixedLayout& FixedLayout::literal(std::string_view s) { return add({Type::Literal, 0, 0, 1, std::string(s)}); }

void FixedLayout::write(std::string& out, const Item& item, const FixedValue& v) {
    using Kind = FixedValue::Kind;
    auto require = [&](Kind kind, const char* field) {
        if (v.kind() != kind) throw std::logic_error(std::string("fixed layout: value of another kind for an ") + field + " field");
    };
    switch (item.type) {
        case Type::Integer:
            require(Kind::Integer, "I");
            appendInteger(out, v.integer(), item.w, item.d);
            break;
        case Type::Fixed:
            require(Kind::Real, "F");
            appendFixed(out, v.real(), item.w, item.d, item.overflow);
            break;
        case Type::Exponent:
            require(Kind::Real, "E");
            appendExponent(out, v.real(), item.w, item.d);
            break;
        case Type::Text:
            require(Kind::Text, "A");
            appendText(out, v.text(), item.w);
            break;
        case Type::WholeText:
            require(Kind::Text, "A");
            out.append(v.text());
            break;
        case Type::Logical:
            require(Kind::Logical, "L");
            appendLogical(out, v.logical(), item.w);
            break;
        case Type::Blanks:
        case Type::Literal:
            break;
    }
}

std::vector<std::string> FixedLayout::records(std::span<const FixedValue> values) const {
    if (!values.empty() && !hasFields_) throw std::logic_error("fixed layout: values for a layout without fields");
    std::vector<std::string> result;
    std::string record;
    std::size_t next = 0;
    for (;;) {
        std::size_t pendingBlanks = 0;
        for (const Item& item : items_) {
            if (item.type == Type::Blanks) {
                pendingBlanks += static_cast<std::size_t>(item.w);
                continue;
            }
            if (item.type == Type::Literal) {
                record.append(pendingBlanks, ' ');
                pendingBlanks = 0;
                record.append(item.literal);
                continue;
            }
            for (int r = 0; r < item.repeat; ++r) {
                if (next == values.size()) {
                    result.push_back(std::move(record));
                    return result;
                }
                record.append(pendingBlanks, ' ');
                pendingBlanks = 0;
                write(record, item, values[next++]);
            }
        }
        result.push_back(std::move(record));
        if (next == values.size()) return result;
        record.clear();
    }
}

FixedRow::FixedRow(bool exponent, int w, int d, Overflow overflow)
    : exponent_(exponent), w_(w), d_(d), overflow_(overflow) {
    checkWidth(w);
    if (d < (exponent ? 1 : 0)) throw std::logic_error("fixed layout: decimal count below what the field takes");
}

FixedRow FixedRow::fixed(int w, int d, Overflow overflow) { return FixedRow(false, w, d, overflow); }
FixedRow FixedRow::exponent(int w, int d) { return FixedRow(true, w, d, Overflow::Asterisks); }

std::string_view FixedRow::record(const float* first, std::ptrdiff_t stride, std::size_t count) {
    // Every value on the fast path fits its slot; one off it makes room for itself.
    const auto slot = static_cast<std::size_t>(1 + std::max(w_, kMaxScaledWidth));
    if (buffer_.size() < count * slot) buffer_.resize(count * slot);
    const bool fast = !exponent_ && d_ <= kFloatFastDecimals;
    char* p = buffer_.data();
    const float* v = first;
    for (std::size_t i = 0; i < count; ++i, v += stride) {
        *p++ = ' ';
        std::uint64_t q = 0;
        if (fast && roundScaledFloat(*v, d_, q)) {
            bool negative = std::signbit(*v);
            const FixedShape shape = shapeScaled(negative, q, d_, w_, overflow_);
            writeScaled(p, negative, q, d_, shape);
            p += shape.width;
            continue;
        }
        general_.clear();
        if (exponent_) {
            appendExponent(general_, *v, w_, d_);
        } else {
            appendFixed(general_, *v, w_, d_, overflow_);
        }
        const auto at = static_cast<std::size_t>(p - buffer_.data());
        const std::size_t need = at + general_.size() + (count - i - 1) * slot;
        if (buffer_.size() < need) buffer_.resize(need);
        p = std::copy(general_.begin(), general_.end(), buffer_.data() + at);
    }
    return {buffer_.data(), static_cast<std::size_t>(p - buffer_.data())};
}

}  // namespace kestravo
