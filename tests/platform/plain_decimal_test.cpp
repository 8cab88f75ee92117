/*
 * Checks the quick decimal readers against std::from_chars: each reader either takes a word and
 * must give the same end and the same bits, or hands it over by returning null and leaves its
 * output as it was. parsePlainReal and parsePlainInteger are fed random words of many shapes.
 * parsePlainReals is checked against a word-by-word model built on parsePlainReal,
 * parseFixedWidthReals against parsePlainReals, and the free-layout field readers against fields
 * written by putFreeReal and putFreeInteger. Each generator is seeded from a fixed number or from
 * a shape's name, so a build repeats the same inputs on every run.
 */
#include "platform/plain_decimal.h"

#include "platform/free_output.h"

#include <gtest/gtest.h>

#include <bit>
#include <cfloat>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "case_names.h"

namespace kestravo {
namespace {

using Rng = std::mt19937_64;
using test::PrintTo;

// Gives n random decimal digits, leading zeros included; n of zero gives an empty string.
std::string digits(Rng& g, int n) {
    std::string s;
    for (int k = 0; k < n; ++k) s += static_cast<char>('0' + g() % 10);
    return s;
}

// A number in [0, n) taken by modulo, so n must be positive.
int below(Rng& g, int n) { return static_cast<int>(g() % static_cast<unsigned>(n)); }

// A minus sign about one time in three, otherwise nothing.
std::string sign(Rng& g) { return below(g, 3) == 0 ? "-" : ""; }

// A float printed with `precision` digits after the point in the form `format`.
std::string printed(double v, int precision, const char* format) {
    // 512 bytes holds %f of the largest float, 39 integer digits, with the at most 11 decimals
    // asked for here.
    char buf[512];
    std::snprintf(buf, sizeof buf, format, precision, v);
    return buf;
}

float randomFloat(Rng& g) {
    for (;;) {
        // Any 32 random bits read as a float, drawn again only when they are an infinity or a NaN,
        // so zeros of both signs and subnormals come out too.
        const float f = std::bit_cast<float>(static_cast<std::uint32_t>(g()));
        if (std::isfinite(f)) return f;
    }
}

// A shape of number and whether the quick parser must take nearly all of
// them (true), none of them (false), or may take some (taken when it does).
struct Shape {
    // Used as the test's name suffix, so it must be unique and alphanumeric.
    const char* name;
    std::function<std::string(Rng&)> make;
    // Most means more than 99 in 100 words must be taken; Some puts no bound on the count.
    enum { Most, None, Some } expect;
};

// The first four shapes are also reused to build records further down, so their order matters.
const Shape kShapes[] = {
    {"Integers", [](Rng& g) { return sign(g) + digits(g, 1 + below(g, 15)); }, Shape::Most},
    // Beyond 2^53 the quick path hands over.
    {"SixteenToNineteenDigitIntegers", [](Rng& g) { return sign(g) + digits(g, 16 + below(g, 4)); }, Shape::Some},
    {"FourDecimals", [](Rng& g) { return sign(g) + digits(g, 1 + below(g, 3)) + "." + digits(g, 4); }, Shape::Most},
    {"NineSignificantDigits",
     [](Rng& g) {
         // Nine digits with the point placed anywhere from before the first to after the last, as
         // in ".123456789" or "123456789."; since the shape expects Most, both bare-point forms
         // must be taken.
         const std::string d = digits(g, 9);
         const int point = below(g, 10);
         return sign(g) + d.substr(0, point) + "." + d.substr(point);
     },
     Shape::Most},
    {"UpToNineteenDigitsAnyPoint",
     [](Rng& g) {
         // Ten to nineteen digits, so some need more than the 53 bits of a double and those may be
         // handed over.
         const std::string d = digits(g, 10 + below(g, 10));
         const int point = below(g, static_cast<int>(d.size()) + 1);
         return sign(g) + d.substr(0, point) + "." + d.substr(point);
     },
     Shape::Some},
    {"MoreThanNineteenDigits", [](Rng& g) { return sign(g) + digits(g, 20 + below(g, 10)) + "." + digits(g, 3); },
     Shape::None},
    {"Exponents",
     [](Rng& g) {
         // Exponent letter in either case.
         const char* letter = below(g, 2) == 0 ? "e" : "E";
         // A minus one time in three, otherwise a plus or no sign at half each.
         const char* expSign = below(g, 3) == 0 ? "-" : (below(g, 2) == 0 ? "+" : "");
         // The part after the point may be empty, as in "12.e5"; exponents stay within 0 to 13.
         return sign(g) + digits(g, 1 + below(g, 8)) + "." + digits(g, below(g, 8)) + letter + expSign +
                std::to_string(below(g, 14));
     },
     Shape::Most},
    {"LargeExponents",
     [](Rng& g) { return sign(g) + digits(g, 1 + below(g, 9)) + "E" + (below(g, 2) == 0 ? "-" : "") + std::to_string(below(g, 60)); },
     Shape::Some},
    {"FreeFormatExponentLetters",
     [](Rng& g) {
         // Fortran-style exponent letters that from_chars does not read, so the quick path must
         // take none of them.
         const char* letters[] = {"d", "D", "q", "Q"};
         return sign(g) + digits(g, 1 + below(g, 5)) + "." + digits(g, 3) + letters[below(g, 4)] + "-" +
                std::to_string(below(g, 20));
     },
     Shape::None},
    {"SignOnlyExponents", [](Rng& g) { return digits(g, 1 + below(g, 4)) + "." + digits(g, 2) + "+" + digits(g, 1); },
     Shape::None},
    {"LeadingPlus", [](Rng& g) { return "+" + digits(g, 1 + below(g, 5)) + "." + digits(g, 2); }, Shape::None},
    {"PrintedFloats",
     [](Rng& g) { return printed(randomFloat(g), below(g, 12), below(g, 2) == 0 ? "%.*f" : "%.*e"); }, Shape::Some},
    {"NearFloatHalfway",
     [](Rng& g) {
         // A point halfway between two floats, printed to 6 to 19 significant
         // digits: some fall exactly on it, the others just beside it.
         const float f = std::abs(randomFloat(g));
         // The midpoint is exact in double, since it needs only one bit beyond the 24 of a float.
         const double mid = (static_cast<double>(f) + static_cast<double>(std::nextafter(f, INFINITY))) / 2;
         // Precision 5 to 18 in %e gives 6 to 19 significant digits.
         return printed(mid, 5 + below(g, 14), "%.*e");
     },
     Shape::Some},
    {"ExactHalfwayIntegers",
     [](Rng& g) {
         // Integers above 2^24 that lie halfway between two floats: from_chars rounds them to even.
         const std::uint64_t k = static_cast<std::uint64_t>(below(g, 1 << 20));
         // Shifting keeps the value halfway, since each shift doubles both the value and the gap
         // between floats.
         const int shift = below(g, 20);
         // An odd number in [2^24, 2^25) where floats step by 2: with k 0 and shift 0 it is
         // 16777217, between 16777216 and 16777218, and from_chars gives the even 16777216.
         return std::to_string(((std::uint64_t{1} << 24) + 2 * k + 1) << shift);
     },
     Shape::Some},
    {"MixedCharacters",
     [](Rng& g) {
         // Characters that can start, continue or spoil a number, so most strings are near misses.
         const char alphabet[] = "0123456789.-+eEdD*x";
         std::string s;
         // Runs 1 to 12 times; sizeof minus one keeps the closing NUL out of the draw.
         for (int k = below(g, 12); k >= 0; --k) s += alphabet[below(g, sizeof alphabet - 1)];
         return s;
     },
     Shape::Some},
};

// Runs the one test body once for each entry of kShapes.
class PlainRealMatchesFromChars : public testing::TestWithParam<Shape> {};

TEST_P(PlainRealMatchesFromChars, BitForBitOrHandsOver) {
    const Shape& shape = GetParam();
    // Each shape gets its own random stream, repeated from run to run of the same build.
    Rng g(std::hash<std::string>()(shape.name));
    // 200000 words per shape keeps the 99-in-100 bound far from chance.
    constexpr int n = 200000;
    int taken = 0;
    for (int k = 0; k < n; ++k) {
        const std::string s = shape.make(g);
        // A value no parse can give, to prove a hand-over leaves the output alone.
        float quick = -7.0f;
        // The range is the whole word, so the reader itself must find where the number ends.
        const char* end = parsePlainReal(s.data(), s.data() + s.size(), quick);
        if (end == nullptr) {
            ASSERT_EQ(quick, -7.0f) << s;
            continue;
        }
        ++taken;
        float general = 0.0f;
        // Comparing bit patterns below also checks the sign of zero and ties rounded to even,
        // which float equality would hide.
        const auto r = std::from_chars(s.data(), s.data() + s.size(), general);
        ASSERT_EQ(r.ec, std::errc()) << s;
        // The quick reader must stop at exactly the character from_chars stops at.
        ASSERT_EQ(r.ptr, end) << s;
        ASSERT_EQ(std::bit_cast<std::uint32_t>(quick), std::bit_cast<std::uint32_t>(general)) << s;
    }
    // Some shapes put no bound on how many are taken.
    if (shape.expect == Shape::Most) {
        EXPECT_GT(taken, n * 99 / 100);
    } else if (shape.expect == Shape::None) {
        EXPECT_EQ(taken, 0);
    }
}

// Names each instance after its shape, which keeps failure reports readable.
INSTANTIATE_TEST_SUITE_P(PlainDecimal, PlainRealMatchesFromChars, testing::ValuesIn(kShapes),
                         [](const testing::TestParamInfo<Shape>& info) { return std::string(info.param.name); });

TEST(PlainDecimal, WordsThatAreNoPlainRealAreHandedOver) {
    // Among these, "+1", "1.0+2", "1.5d2" and "1e12345" are read by other parts of the program, so
    // handing them over keeps one reader for them.
    for (const char* word : {"", "-", ".", "-.", "--1", "+1", "1..2", "1.2.3", "1e", "1e+", "1e12345", "1.5d2", "1.0+2",
                             "1-2", "inf", "nan", "*", ".e5"}) {
        float v = -7.0f;
        // The words are NUL-terminated, so char_traits gives their length and "" gives an empty
        // range.
        EXPECT_EQ(parsePlainReal(word, word + std::char_traits<char>::length(word), v), nullptr) << word;
        EXPECT_EQ(v, -7.0f) << word;
    }
}

// The reader ends at the first character that is not part of the number and returns a pointer to
// it, without checking what follows.
TEST(PlainDecimal, TheNumberEndsAtASeparatorAndTheRestIsNotLookedAt) {
    const std::string s = "273.1527 ,/";
    float v = 0.0f;
    // 8 is the blank after "273.1527"; the comma and slash are never read.
    EXPECT_EQ(parsePlainReal(s.data(), s.data() + s.size(), v), s.data() + 8);
    EXPECT_EQ(v, 273.1527f);
    const std::string comma = "-0.5,2";
    // Ends at the comma, 4 characters in.
    EXPECT_EQ(parsePlainReal(comma.data(), comma.data() + comma.size(), v), comma.data() + 4);
    EXPECT_EQ(std::bit_cast<std::uint32_t>(v), std::bit_cast<std::uint32_t>(-0.5f));
    // Any other character ends it too; whether the word is a number is the caller's question.
    for (const std::string word : {"3*1.5", "0x1p3", "7'"}) {
        // Each stops after its first digit; unlike a second point, a sign or a bare exponent
        // letter in the earlier test, these characters do not make it hand over.
        EXPECT_EQ(parsePlainReal(word.data(), word.data() + word.size(), v), word.data() + 1) << word;
    }
    const std::string zero = "-0.000";
    EXPECT_NE(parsePlainReal(zero.data(), zero.data() + zero.size(), v), nullptr);
    // Negative zero must keep its sign bit, which comparing with 0.0f would not show.
    EXPECT_TRUE(std::signbit(v));
}

TEST(PlainDecimal, IntegersMatchFromChars) {
    Rng g(17);
    for (int k = 0; k < 200000; ++k) {
        // One to twelve digits, so some values do not fit in 32 bits.
        const std::string s = sign(g) + digits(g, 1 + below(g, 12));
        std::int32_t quick = -7;
        const char* end = parsePlainInteger(s.data(), s.data() + s.size(), quick);
        std::int32_t general = 0;
        const auto r = std::from_chars(s.data(), s.data() + s.size(), general);
        if (end == nullptr) {
            // Only what may not fit in 32 bits is handed over.
            EXPECT_TRUE(r.ec == std::errc::result_out_of_range || s.size() - (s[0] == '-') > 10) << s;
            continue;
        }
        ASSERT_EQ(r.ec, std::errc()) << s;
        ASSERT_EQ(r.ptr, end) << s;
        ASSERT_EQ(quick, general) << s;
    }
    // 2147483648 and -2147483649 lie one past each end of int32_t; "12345678901" has 11 digits.
    for (const char* word : {"", "-", "+5", "1.5", "1e3", "2147483648", "-2147483649", "12345678901"}) {
        std::int32_t v = -7;
        EXPECT_EQ(parsePlainInteger(word, word + std::char_traits<char>::length(word), v), nullptr) << word;
    }
    // The two ends of the range, a negative zero that gives 0, and leading zeros that give 7.
    for (const char* word : {"2147483647", "-2147483648", "-0", "007"}) {
        std::int32_t v = -7;
        std::int32_t general = 0;
        std::from_chars(word, word + std::char_traits<char>::length(word), general);
        EXPECT_NE(parsePlainInteger(word, word + std::char_traits<char>::length(word), v), nullptr) << word;
        EXPECT_EQ(v, general) << word;
    }
}

// What parsePlainReals must do with a record: take its words in order while
// each is a whole plain real, stop before the first that is not.
struct Expected {
    // The values of the words taken, in the order they stand.
    std::vector<float> values;
    // Offset just past the last word taken, or 0 when none was taken.
    std::size_t used = 0;
};

// Builds the expected result one word at a time: skip blanks and tabs, find where the word ends,
// and take it only when parsePlainReal stops exactly there.
Expected takeWords(const std::string& record, std::size_t count) {
    Expected e;
    std::size_t p = 0;
    while (e.values.size() < count) {
        while (p < record.size() && (record[p] == ' ' || record[p] == '\t')) ++p;
        // Trailing blanks end the record without another word.
        if (p == record.size()) break;
        std::size_t q = p;
        while (q < record.size() && record[q] != ' ' && record[q] != '\t') ++q;
        float v = 0.0f;
        // The range runs to the record's end, so the reader must stop at the blank or tab itself.
        const char* end = parsePlainReal(record.data() + p, record.data() + record.size(), v);
        // A word read only in part, such as "1.5,2" stopping at the comma, or one handed over,
        // ends the record.
        if (end != record.data() + q) break;
        e.values.push_back(v);
        e.used = q;
        p = q;
    }
    return e;
}

TEST(PlainDecimal, RecordsOfWordsAreTakenUpToTheFirstThatIsNoPlainReal) {
    Rng g(5);
    // Words the model stops at, whether read in part, handed over or not numbers at all.
    const char* odd[] = {"1.5,2", "3*2.0", "'x'", "/", "1.0d0", ",", "abc", "+1", "12345678901234567890.5"};
    for (int k = 0; k < 20000; ++k) {
        // Zero to two leading blanks.
        std::string record(static_cast<std::size_t>(below(g, 3)), ' ');
        const int words = below(g, 60);
        for (int w = 0; w < words; ++w) {
            // About 3 in 100 odd words, 57 short decimals, and 40 taken from the first four shapes
            // of kShapes.
            const int pick = below(g, 100);
            if (pick < 3)
                record += odd[below(g, sizeof odd / sizeof odd[0])];
            else if (pick < 60)
                record += sign(g) + digits(g, 1 + below(g, 3)) + "." + digits(g, below(g, 6));
            else
                record += kShapes[below(g, 4)].make(g);
            // A tab one time in five, otherwise one to three blanks.
            record += below(g, 5) == 0 ? "\t" : std::string(static_cast<std::size_t>(1 + below(g, 3)), ' ');
        }
        // Half the records end right after their last word.
        if (below(g, 2) == 0)
            while (!record.empty() && (record.back() == ' ' || record.back() == '\t')) record.pop_back();
        // Count may exceed the words present, so a record can run out before count is reached.
        const std::size_t count = 1 + static_cast<std::size_t>(below(g, 70));
        const Expected e = takeWords(record, count);
        // A stride of 2 writes each value into every second slot; the slots in between must still
        // hold -7 afterwards.
        std::vector<float> out(2 * count, -7.0f);
        // Must be overwritten even when nothing is taken.
        std::size_t used = 12345;
        // Arguments are the record, the output, the stride, the most values to take, and where the
        // used length goes.
        const std::size_t got = parsePlainReals(record, out.data(), 2, count, used);
        ASSERT_EQ(got, e.values.size()) << record;
        if (got > 0) {
            ASSERT_EQ(used, e.used) << record;
        } else {
            ASSERT_EQ(used, 0u) << record;
        }
        for (std::size_t v = 0; v < got; ++v) {
            ASSERT_EQ(std::bit_cast<std::uint32_t>(out[2 * v]), std::bit_cast<std::uint32_t>(e.values[v])) << record;
            ASSERT_EQ(out[2 * v + 1], -7.0f);
        }
    }
}

// A value as a fixed layout of `width` and `decimals` writes it: right-justified,
// its digits after the point always `decimals` of them.
std::string fixedField(double v, int width, int decimals) {
    // 64 bytes covers every width and value used here; a value wider than its field makes the
    // field longer, not cut.
    char buf[64];
    std::snprintf(buf, sizeof buf, "%*.*f", width, decimals, v);
    return buf;
}

// Rows of fixed-width fields, and rows that are almost so: whatever the fixed
// path stores must be what parsePlainReals stores, and the rows it declines
// the plain path still reads.
struct RowShape {
    // Used as the test's name suffix.
    const char* name;
    std::function<std::string(Rng&, std::size_t count)> make;
    // All means every row must be taken; Some puts no bound on the count.
    enum { All, Some } expect;
};

// Count fields of a value uniform in (-span, span): with width 9, 4 decimals and span 99.9999 the
// widest is "-99.9999", 8 characters, so each field keeps at least one leading blank.
std::string fixedRow(Rng& g, std::size_t count, int width, int decimals, double span) {
    std::string row;
    std::uniform_real_distribution<double> value(-span, span);
    for (std::size_t k = 0; k < count; ++k) row += fixedField(value(g), width, decimals);
    return row;
}

const RowShape kRowShapes[] = {
    {"NineWideFourDecimals", [](Rng& g, std::size_t n) { return fixedRow(g, n, 9, 4, 99.9999); }, RowShape::All},
    {"TemperaturesInKelvin",
     [](Rng& g, std::size_t n) {
         std::string row;
         // 243 plus 63 times m/10000 for m below 10000, at most 305.9937, so each field is one
         // blank and eight characters.
         for (std::size_t k = 0; k < n; ++k) row += fixedField(243.0 + 63.0 * static_cast<double>(g() % 10000) / 1e4, 9, 4);
         return row;
     },
     RowShape::All},
    {"AnyWidthAndDecimals",
     [](Rng& g, std::size_t n) {
         // Width 2 to 16, and decimals from 0 up to one less than the smaller of width-1 and 8.
         const int width = 2 + below(g, 15);
         const int decimals = below(g, std::min(width - 1, 8));
         // With width 2 a value such as "-7" fills its field with no blank before it, and 0
         // decimals leaves no point, so some rows are declined.
         return fixedRow(g, n, width, decimals, std::pow(10.0, below(g, width - decimals)));
     },
     RowShape::Some},
    {"TrailingBlanksAndZeros",
     [](Rng& g, std::size_t n) {
         std::string row;
         // Both fields are 8 characters, one of them a negative zero that must keep its sign bit
         // as the plain path does.
         for (std::size_t k = 0; k < n; ++k) row += below(g, 3) == 0 ? "  -0.000" : fixedField(0.0, 8, 3);
         // Zero to two trailing blanks must not make a row be declined.
         return row + std::string(static_cast<std::size_t>(below(g, 3)), ' ');
     },
     RowShape::All},
    {"FieldsOfOtherForms",
     [](Rng& g, std::size_t n) {
         // Fields that only the plain path takes, and some that neither does.
         const char* odd[] = {"  1.5E+02", "     1.50", "      -15", " 1.5e-3  ", "\t123.4567", " 12.3,456", "  1.5d+02",
                              "   +1.500", "  1234567", "123456789", "  -.5000", "     -.", "  12.3\r45", "    1.5 "};
         std::string row;
         for (std::size_t k = 0; k < n; ++k) {
             std::string field = below(g, 8) == 0 ? odd[below(g, sizeof odd / sizeof odd[0])] : fixedField(
                                                                                                     (static_cast<double>(g() % 2000000) - 1e6) / 1e4, 9, 4);
             // Resizing pads short odd fields such as "  -.5000" with blanks and keeps every field
             // 9 wide.
             field.resize(9, ' ');
             row += field;
         }
         return row;
     },
     RowShape::Some},
    {"WideFieldsBeyondEightCharacters", [](Rng& g, std::size_t n) { return fixedRow(g, n, 14, 6, 99.0); },
     RowShape::All},
    {"TooManyOrTooFewFields",
     [](Rng& g, std::size_t n) { return fixedRow(g, n + 1 - static_cast<std::size_t>(below(g, 3)), 9, 4, 99.0); },
     RowShape::Some},
};

class FixedWidthRowMatchesPlainRead : public testing::TestWithParam<RowShape> {};

// Whenever the fixed reader takes a row, the plain reader must take every value of it and store
// the same bits.
TEST_P(FixedWidthRowMatchesPlainRead, StoresWhatThePlainReadStoresOrDeclines) {
    const RowShape& shape = GetParam();
    Rng g(std::hash<std::string>()(shape.name));
    int taken = 0;
    constexpr int rows = 20000;
    for (int k = 0; k < rows; ++k) {
        const std::size_t count = 1 + static_cast<std::size_t>(below(g, 40));
        const std::string row = shape.make(g, count);
        // Filled with -7, so a value left unwritten would show as -7.
        std::vector<float> fixed(count, -7.0f);
        // A declined row is not checked further, whatever the reader may have written.
        if (!parseFixedWidthReals(row, fixed.data(), count)) continue;
        ++taken;
        std::vector<float> plain(count, -7.0f);
        std::size_t used = 0;
        // Stride 1 packs the values.
        ASSERT_EQ(parsePlainReals(row, plain.data(), 1, count, used), count) << '"' << row << '"';
        for (std::size_t v = 0; v < count; ++v) {
            ASSERT_EQ(std::bit_cast<std::uint32_t>(fixed[v]), std::bit_cast<std::uint32_t>(plain[v]))
                << '"' << row << "\" value " << v;
        }
    }
    // Declining even one row of an All shape fails.
    if (shape.expect == RowShape::All) {
        EXPECT_EQ(taken, rows);
    }
}

INSTANTIATE_TEST_SUITE_P(PlainDecimal, FixedWidthRowMatchesPlainRead, testing::ValuesIn(kRowShapes),
                         [](const testing::TestParamInfo<RowShape>& info) { return std::string(info.param.name); });

TEST(PlainDecimal, FixedWidthRowsOfEveryValueNearFloatHalfway) {
    // Four-decimal values that lie closest to a point halfway between two
    // floats, where the quick product must hand the field to the exact one.
    Rng g(11);
    std::string row;
    std::vector<float> expected;
    for (int k = 0; k < 4000; ++k) {
        // f is m/10000 for m below 9999999, at most 999.9999, rounded to float.
        const float f = static_cast<float>(below(g, 9999999)) / 1e4f;
        const double mid = (static_cast<double>(f) + static_cast<double>(std::nextafter(f, INFINITY))) / 2;
        // Nine wide with four decimals, cutting the midpoint to the four-decimal value nearest to
        // it.
        const std::string field = fixedField(mid, 9, 4);
        float v = 0.0f;
        // The reference reads from the first non-blank character, which from_chars needs.
        std::from_chars(field.data() + field.find_first_not_of(' '), field.data() + field.size(), v);
        row += field;
        expected.push_back(v);
    }
    std::vector<float> out(expected.size());
    // One row of 4000 fields all 9 wide, which the fixed reader must take whole.
    ASSERT_TRUE(parseFixedWidthReals(row, out.data(), out.size()));
    for (std::size_t k = 0; k < out.size(); ++k)
        ASSERT_EQ(std::bit_cast<std::uint32_t>(out[k]), std::bit_cast<std::uint32_t>(expected[k])) << k;
}

TEST(PlainDecimal, RowsThatAreNoFixedWidthRowAreDeclined) {
    const struct {
        const char* row;
        std::size_t count;
    } cases[] = {
        {"", 1},                    // nothing
        {"   ", 1},                 // blanks only
        {" 1.5 2.5", 3},            // the length is no multiple of the count
        {"1.50002.5000", 2},        // no blank between the fields
        {" 1.50 2.50 3.50x", 4},    // a word that runs on
        {" 1.5 2.5\t", 2},          // a tab after the last field
        {"    1    2", 2},          // no point in the first field
        {" 1.5000000000", 1},       // more decimals than the quick fields hold, yet a plain real
    };
    // Each row must be declined for the reason given beside it.
    for (const auto& c : cases) {
        std::vector<float> out(c.count);
        EXPECT_FALSE(parseFixedWidthReals(c.row, out.data(), c.count)) << '"' << c.row << '"';
    }
}

// skipPlainBlanks must return the first character that is neither a blank nor a tab, or the end;
// "\r" and "-" stop it.
TEST(PlainDecimal, BlanksAndTabsAreSkippedToTheFirstOtherCharacter) {
    for (const std::string& text : std::vector<std::string>{"", " ", "\t \t x", "abc", "                 7",
                                                            std::string(40, ' ') + "\t-", "       \r", "                "}) {
        const char* last = text.data() + text.size();
        const char* expected = text.data();
        while (expected < last && (*expected == ' ' || *expected == '\t')) ++expected;
        EXPECT_EQ(skipPlainBlanks(text.data(), last), expected) << '"' << text << '"';
    }
}

// What a field of the free-format layout must give: it begins with a blank
// and holds one word, which the plain parser takes whole.
template <class T, class Parse>
bool fieldByReference(const std::string& field, T& out, Parse parse) {
    // A field must open with a blank.
    if (field.empty() || field[0] != ' ') return false;
    const std::size_t s = field.find_first_not_of(" \t");
    // A field of blanks only holds no word.
    if (s == std::string::npos) return false;
    std::size_t e = field.find_first_of(" \t", s);
    if (e == std::string::npos) e = field.size();
    // Anything after the blanks that follow the word makes a second word, so the field is refused.
    if (field.find_first_not_of(" \t", e) != std::string::npos) return false;
    // The reader must take the word exactly to its end.
    return parse(field.data() + s, field.data() + e, out) == field.data() + e;
}

// A field changed in one or two places, to characters a number or its neighbours may hold.
std::string spoiled(Rng& g, std::string field) {
    // Characters a number or its neighbours may hold, including a tab, a carriage return and field
    // separators.
    const char alphabet[] = " -+.0123456789eEdD,\t\r*/";
    // One or two places, possibly the same one; a replacement may equal the old character, so a
    // spoiled field can come out unchanged.
    for (int n = 1 + below(g, 2); n > 0; --n)
        field[static_cast<std::size_t>(below(g, static_cast<int>(field.size())))] = alphabet[below(g, sizeof alphabet - 1)];
    return field;
}

TEST(PlainDecimal, FreeLayoutRealFieldsMatchTheirWordBitForBit) {
    Rng g(23);
    for (int k = 0; k < 400000; ++k) {
        // Every float the writer may meet, and coordinates of a regular grid.
        const int kind = below(g, 3);
        // Kind 0 is any finite float; kind 1 is the grid -180 to 180 in steps of 0.15, 2401
        // points.
        const float v = kind == 0   ? randomFloat(g)
                        : kind == 1 ? static_cast<float>(below(g, 2401)) * 0.15f - 180.0f
                                    : std::ldexp(static_cast<float>(g() % 16777216), -below(g, 40) + 10);
        // One byte more than the field, zeroed so the text ends in a NUL; the field is then copied
        // as exactly kFreeRealWidth characters.
        char text[kFreeRealWidth + 1] = {};
        // Negation half the time also gives negative zero when v is zero.
        putFreeReal(text, below(g, 2) == 0 ? -v : v);
        std::string field(text, kFreeRealWidth);
        if (below(g, 4) == 0) field = spoiled(g, field);
        float fast = -7.0f;
        float reference = -7.0f;
        const bool taken = parseFreeRealField(field.data(), fast);
        // Both must agree on whether the field is taken, spoiled fields included.
        ASSERT_EQ(taken, fieldByReference(field, reference, parsePlainReal)) << '"' << field << '"';
        if (taken) {
            ASSERT_EQ(std::bit_cast<std::uint32_t>(fast), std::bit_cast<std::uint32_t>(reference)) << '"' << field << '"';
        }
    }
}

TEST(PlainDecimal, FreeLayoutIntegerFieldsMatchTheirWord) {
    Rng g(29);
    for (int k = 0; k < 200000; ++k) {
        // Half the time any int32 value from 32 random bits, otherwise a value in [-1000,
        // 2998999].
        const int v = below(g, 2) == 0 ? static_cast<int>(static_cast<std::uint32_t>(g())) : below(g, 3000000) - 1000;
        char text[kFreeIntegerWidth + 1] = {};
        putFreeInteger(text, v);
        std::string field(text, kFreeIntegerWidth);
        if (below(g, 4) == 0) field = spoiled(g, field);
        std::int32_t fast = -7;
        std::int32_t reference = -7;
        // The same checks as for reals, but ints compare by value since they have no second zero.
        const bool taken = parseFreeIntegerField(field.data(), fast);
        ASSERT_EQ(taken, fieldByReference(field, reference, parsePlainInteger)) << '"' << field << '"';
        if (taken) {
            ASSERT_EQ(fast, reference) << '"' << field << '"';
        }
    }
}

}  // namespace
}  // namespace kestravo
