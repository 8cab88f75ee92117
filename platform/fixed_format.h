// Fixed-layout output: single fields (I, F, E, A, L) and layouts of fields,
// blanks and literals that turn a sequence of values into records.
//
// Field rules: right-justified in w characters; a value that does not fit
// fills its field with asterisks; the decimal point is always written; the
// optional leading zero is dropped only when the field has no room for it;
// rounding is to the nearest on the exact binary value, an exact tie away
// from zero; a value whose written digits are all zero carries no minus sign;
// NaN and infinity are written as "NaN", "Inf" and "-Inf".
//
// A fixed-point field may instead widen (Overflow::Widen): a value too wide
// for it is written in full, in the narrowest field that holds it, and a
// value that fits is written exactly as in the plain field.
//
// A width, digit count or decimal count that no field can have (w < 1,
// d < 0, m outside 0..w, an exponent field with d < 1) is a programming
// error and throws std::logic_error.
#pragma once

#include <concepts>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace kestravo {

// What a fixed-point field does with a value too wide for it.
enum class Overflow {
    Asterisks,  // fills the field with asterisks
    Widen,      // writes the value in full
};

// Append forms: each appends exactly w characters to `out` (a widened field
// more when the value needs them) and allocates nothing itself when `out`
// has the capacity.

// Iw.m: at least m digits, leading zeros added; Iw is Iw.1. Iw.0 writes zero as w blanks.
void appendInteger(std::string& out, std::int64_t v, int w, int m = 1);
// Fw.d.
void appendFixed(std::string& out, double v, int w, int d, Overflow overflow = Overflow::Asterisks);
// Ew.d: mantissa 0.1 <= m < 1 with d digits, then E and a signed two-digit
// exponent; an exponent of three digits takes the place of the E (0.1E+100
// is 0.100000+101 in E12.6), one beyond three digits gives asterisks.
void appendExponent(std::string& out, double v, int w, int d);
// Aw: a narrower text is preceded by blanks, a wider one cut to its first w characters.
void appendText(std::string& out, std::string_view s, int w);
// Lw: w-1 blanks, then T or F.
void appendLogical(std::string& out, bool v, int w);

std::string formatInteger(std::int64_t v, int w, int m = 1);
std::string formatFixed(double v, int w, int d, Overflow overflow = Overflow::Asterisks);
std::string formatExponent(double v, int w, int d);
std::string formatText(std::string_view s, int w);
std::string formatLogical(bool v, int w);

// One value of a fixed-layout record. Texts are held as views: the caller
// keeps them alive while the records are made.
class FixedValue {
public:
    enum class Kind { Integer, Real, Text, Logical };

    FixedValue(int v) : kind_(Kind::Integer), integer_(v) {}            // NOLINT: values convert implicitly
    FixedValue(std::int64_t v) : kind_(Kind::Integer), integer_(v) {}   // NOLINT
    FixedValue(float v) : kind_(Kind::Real), real_(v) {}                // NOLINT
    FixedValue(double v) : kind_(Kind::Real), real_(v) {}               // NOLINT
    FixedValue(bool v) : kind_(Kind::Logical), logical_(v) {}           // NOLINT
    template <class T>
        requires std::convertible_to<const T&, std::string_view>
    FixedValue(const T& s) : kind_(Kind::Text), text_(std::string_view(s)) {}  // NOLINT

    Kind kind() const { return kind_; }
    std::int64_t integer() const { return integer_; }
    double real() const { return real_; }
    std::string_view text() const { return text_; }
    bool logical() const { return logical_; }

private:
    Kind kind_;
    std::int64_t integer_ = 0;
    double real_ = 0.0;
    std::string_view text_;
    bool logical_ = false;
};

// A record layout: data fields, blanks and literal texts, in order.
//
// Fields take the values in order. Once the values run out, literals are
// still written up to the next data field or the end of the layout; blanks
// are written only when something follows them in the record. When the
// layout ends while values remain, a new record begins with the whole layout
// again. A value whose kind does not fit its field throws std::logic_error.
//
//   FixedLayout().blanks(1).integer(5, 3).fixed(12, 1)   is (1X, 3I5, F12.1)
class FixedLayout {
public:
    // Each field method takes a repeat count, fixed at run time; 0 leaves the field out.
    FixedLayout& integer(int w, int repeat = 1);                 // Iw
    FixedLayout& integerDigits(int w, int m, int repeat = 1);    // Iw.m
    FixedLayout& fixed(int w, int d, int repeat = 1, Overflow overflow = Overflow::Asterisks);  // Fw.d
    FixedLayout& exponent(int w, int d, int repeat = 1);         // Ew.d
    FixedLayout& text(int w, int repeat = 1);                    // Aw
    FixedLayout& text();                                         // A: the whole text
    FixedLayout& logical(int w, int repeat = 1);                 // Lw
    FixedLayout& blanks(int n);                                  // nX
    FixedLayout& literal(std::string_view s);

    // The records (without line ends) that the values fill. No values give
    // one record: the literals before the first data field.
    std::vector<std::string> records(std::span<const FixedValue> values) const;
    std::vector<std::string> records(std::initializer_list<FixedValue> values) const {
        return records(std::span<const FixedValue>(values.begin(), values.size()));
    }

private:
    enum class Type { Integer, Fixed, Exponent, Text, WholeText, Logical, Blanks, Literal };
    struct Item {
        Type type;
        int w = 0;
        int d = 0;  // decimals of F and E, minimum digits of I
        int repeat = 1;
        std::string literal;
        Overflow overflow = Overflow::Asterisks;
    };

    FixedLayout& add(Item item);
    static void write(std::string& out, const Item& item, const FixedValue& v);

    std::vector<Item> items_;
    bool hasFields_ = false;
};

// Records of many single-precision values in one number field, each value
// one blank and then its field: the layout n(1X, Fw.d) or n(1X, Ew.d). The
// record is built in one buffer kept from record to record, so no value
// allocates; the bytes are those FixedLayout writes for the same layout.
class FixedRow {
public:
    static FixedRow fixed(int w, int d, Overflow overflow = Overflow::Asterisks);
    static FixedRow exponent(int w, int d);

    // The record of `count` values, value i taken from first[i * stride];
    // valid until the next call.
    std::string_view record(const float* first, std::ptrdiff_t stride, std::size_t count);

private:
    FixedRow(bool exponent, int w, int d, Overflow overflow);

    bool exponent_;
    int w_;
    int d_;
    Overflow overflow_;
    std::vector<char> buffer_;
    std::string general_;  // a value off the fast path, before it joins the record
};

}  // namespace kestravo
