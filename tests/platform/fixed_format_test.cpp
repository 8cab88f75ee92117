/*
 * Checks fixed-width formatting of integer, fixed-point, exponent, text and logical fields against
 * expected texts, with the cases where gfortran differs named in their own tests. FixedLayout
 * chains fields, literals and blanks into a layout, and `records` spreads a list of values over
 * it, starting a new record while values remain. Overflow::Widen trades asterisks for the full
 * value. FixedRow, a row writer for many floats of one field, is compared with what FixedLayout
 * and formatFixed or formatExponent write, on chosen edge values and on random ones.
 */
#include "platform/fixed_format.h"

#include <gtest/gtest.h>

#include <bit>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "case_names.h"

namespace kestravo {
namespace {

using test::caseName;
using test::PrintTo;

// Unless a case says otherwise, each expected text is what gfortran writes.

struct IntegerCase {
    // One Iw.m case: the value, the field width w, the least digit count m, and the text the field
    // must hold.
    std::int64_t v;
    int w;
    int m;
    const char* expected;
};

// m pads with zeros after the sign: -7 in I5.3 is " -007". A zero with m of 0 is all blanks. A
// value needing more than w characters fills the field with asterisks; the int32 minimum needs 11.
TEST(FixedFormat, IntegerFields) {
    const IntegerCase cases[] = {
        {6, 2, 2, "06"},
        {123, 2, 2, "**"},
        {-7, 5, 3, " -007"},
        {-7, 3, 3, "***"},
        {0, 4, 0, "    "},
        {0, 4, 1, "   0"},
        {-1, 1, 1, "*"},
        {2024, 4, 4, "2024"},
        {12345, 4, 1, "****"},
        {-999, 4, 1, "-999"},
        {-1000, 4, 1, "****"},
        {1, 10, 1, "         1"},
        {std::numeric_limits<std::int32_t>::min(), 11, 1, "-2147483648"},
        {std::numeric_limits<std::int32_t>::min(), 10, 1, "**********"},
        {std::numeric_limits<std::int64_t>::min(), 20, 1, "-9223372036854775808"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.v << " in I" << c.w << "." << c.m);
        EXPECT_EQ(formatInteger(c.v, c.w, c.m), c.expected);
    }
}

// One Fw.d or Ew.d case: the value, the width w, the decimals d, and the expected text.
struct RealCase {
    double v;
    int w;
    int d;
    const char* expected;
};

void expectFixed(const std::vector<RealCase>& cases) {
    for (const auto& c : cases) {
        // Hexfloat prints the exact double, so a float literal such as 12.7f shows the value the
        // formatter really gets.
        SCOPED_TRACE(testing::Message() << std::hexfloat << c.v << " in F" << c.w << "." << c.d);
        EXPECT_EQ(formatFixed(c.v, c.w, c.d), c.expected);
    }
}

void expectExponent(const std::vector<RealCase>& cases) {
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << std::hexfloat << c.v << " in E" << c.w << "." << c.d);
        EXPECT_EQ(formatExponent(c.v, c.w, c.d), c.expected);
    }
}

// The leading zero is dropped only to make room: 0.5 in F3.2 is ".50", while -0.5 needs "-.50",
// four characters, so F3.2 gives asterisks. 123456789.0f is stored as 123456792, which is what
// gets written.
TEST(FixedFormat, FixedPointFields) {
    expectFixed({
        {12.7f, 5, 0, "  13."},
        {3.14159f, 6, 2, "  3.14"},
        {0.5f, 4, 2, "0.50"},
        {0.5f, 3, 2, ".50"},  // the leading zero goes only when there is no room for it
        {-0.5f, 3, 2, "***"},
        {-0.5f, 4, 2, "-.50"},
        {-0.5f, 5, 2, "-0.50"},
        {0.4f, 2, 0, "0."},
        {0.4f, 1, 0, "*"},  // with no decimals the zero is required
        {0.0f, 2, 1, ".0"},
        {1000.0f, 6, 2, "******"},
        {999.99f, 6, 2, "999.99"},
        {999.996f, 6, 2, "******"},  // rounding adds the digit that no longer fits
        {-99.996f, 6, 2, "******"},
        {2.675f, 6, 2, "  2.67"},  // the float lies below 2.675
        {0.005f, 6, 2, "  0.00"},
        {1.0f, 16, 6, "        1.000000"},
        {123456789.0f, 16, 6, "123456792.000000"},
        {1234567890.0f, 16, 6, "****************"},
        {-123456789.0f, 16, 6, "****************"},
        {12345678.9f, 12, 1, "  12345679.0"},
        {1234.567f, 9, 2, "  1234.57"},
        {0.04f, 8, 4, "  0.0400"},
        {0.2f, 5, 2, " 0.20"},
        {0.1f, 16, 7, "       0.1000000"},
        {4.9e-324, 6, 2, "  0.00"},
        // Values too large for 64-bit scaled digits, and more than 19 decimals.
        {1.0e30f, 40, 2, "      1000000015047466219876688855040.00"},
        {1.0e20, 30, 2, "      100000000000000000000.00"},
        {0.1, 30, 25, "   0.1000000000000000055511151"},
        {FLT_MAX, 45, 3, "  340282346638528859811704183484516925440.000"},
    });
}

// gfortran rounds these exact ties to even by default (0.12, -150., ...);
// here they round away from zero, as gfortran does under RC rounding.
TEST(FixedFormat, ExactTiesRoundAwayFromZeroUnlikeGfortranDefault) {
    // Each value here is exact in binary and ends in a 5 one place past the last decimal, so
    // rounding away from zero decides it: 0.125 in F6.2 becomes 0.13.
    expectFixed({
        {0.125f, 6, 2, "  0.13"},
        {-0.125f, 6, 2, " -0.13"},
        {0.375f, 6, 2, "  0.38"},
        {2.5f, 5, 0, "   3."},
        {-150.5f, 7, 0, "  -151."},
        {0.5f, 3, 0, " 1."},
        {-9.5f, 4, 0, "-10."},
        {104791279984138.0625, 45, 3, "                          104791279984138.063"},
        {std::ldexp(1.0, -21), 25, 20, "   0.00000047683715820313"},
        {std::ldexp(1.0, 45) + std::ldexp(1.0, -7), 25, 6, "    35184372088832.007813"},
    });
    // Rounding can carry into the exponent: 999.5 with three digits is .9995E+03, which rounds to
    // .100E+04.
    expectExponent({
        {0.125f, 10, 2, "  0.13E+00"},
        {-0.125f, 10, 2, " -0.13E+00"},
        {1.25f, 10, 2, "  0.13E+01"},
        {999.5f, 10, 3, " 0.100E+04"},
        {9995.0f, 10, 3, " 0.100E+05"},
    });
}

// gfortran writes these with a minus sign (-0.00, -.000000E+00), or asterisks
// where the sign does not fit; here a value whose digits are all zero is unsigned.
TEST(FixedFormat, AllZeroDigitsCarryNoMinusSignUnlikeGfortran) {
    // A negative value whose written digits all round to zero gets no sign, so -0.001 in F6.2
    // writes "  0.00" and -0.4 in F2.0 still fits as "0.".
    expectFixed({
        {-0.001f, 6, 2, "  0.00"},
        {-0.0f, 6, 2, "  0.00"},
        {-0.004999f, 6, 2, "  0.00"},
        {-0.4f, 2, 0, "0."},
        {-0.001f, 3, 2, ".00"},
        {-1.0e-30f, 16, 6, "        0.000000"},
    });
    expectExponent({{-0.0f, 12, 6, "0.000000E+00"}});
}

// Without room for both, a minus drops the leading zero: -12.345678 in E12.6 is "-.123457E+02", 12
// characters. An exponent of three digits replaces the E, so 1.0e100 becomes 0.100000+101.
TEST(FixedFormat, ExponentFields) {
    expectExponent({
        {12.345678f, 12, 6, "0.123457E+02"},
        {-12.345678f, 12, 6, "-.123457E+02"},
        {12.345678f, 10, 3, " 0.123E+02"},
        {-12.345678f, 9, 3, "-.123E+02"},
        {-12.345678f, 8, 3, "********"},
        {0.9999999f, 12, 6, "0.100000E+01"},
        {0.0f, 12, 6, "0.000000E+00"},
        {1.0e30f, 12, 6, "0.100000E+31"},
        {1.0e-30f, 12, 6, "0.100000E-29"},
        {123456789.0f, 12, 6, "0.123457E+09"},
        {-0.001f, 12, 6, "-.100000E-02"},
        {0.99951f, 10, 3, " 0.100E+01"},
        {-0.9996f, 10, 3, "-0.100E+01"},
        {1.0e-10f, 10, 3, " 0.100E-09"},
        {2.5f, 12, 6, "0.250000E+01"},
        {-7.0f, 12, 6, "-.700000E+01"},
        {FLT_MIN, 15, 8, " 0.11754944E-37"},
        // A three-digit exponent takes the place of the E.
        {1.0e100, 12, 6, "0.100000+101"},
        {1.0e99, 12, 6, "0.100000+100"},
        {9.9999999e99, 12, 6, "0.100000+101"},
        {1.0e-99, 12, 6, "0.100000E-98"},
        {0.99999999e-99, 12, 6, "0.100000E-98"},
        {1.0e-100, 12, 6, "0.100000E-99"},
        {-1.234567e-200, 12, 6, "-.123457-199"},
        {-1.234567e-200, 13, 6, "-0.123457-199"},
        {DBL_MAX, 12, 6, "0.179769+309"},
        {DBL_MAX, 25, 17, "  0.17976931348623157+309"},
    });
}

// gfortran writes "Infinity" where 8 characters fit; here it is always "Inf".
TEST(FixedFormat, NotANumberAndInfinity) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    // NaN and Inf are right-aligned like digits. -Inf needs four characters, so in a width of 3 it
    // becomes asterisks.
    expectFixed({
        {nan, 6, 2, "   NaN"},
        {inf, 6, 2, "   Inf"},
        {-inf, 6, 2, "  -Inf"},
        {nan, 2, 0, "**"},
        {nan, 3, 0, "NaN"},
        {inf, 3, 0, "Inf"},
        {-inf, 3, 0, "***"},
        {-inf, 4, 0, "-Inf"},
        {inf, 8, 0, "     Inf"},
    });
    expectExponent({
        {nan, 12, 6, "         NaN"},
        {-inf, 12, 6, "        -Inf"},
    });
}

// Text is right-aligned in a wider field and cut from the right in a narrower one: "abcde" in 2
// gives "ab".
TEST(FixedFormat, TextAndLogicalFields) {
    EXPECT_EQ(formatText("ab", 5), "   ab");
    EXPECT_EQ(formatText("abcde", 2), "ab");
    EXPECT_EQ(formatText("ab   ", 5), "ab   ");
    EXPECT_EQ(formatLogical(true, 1), "T");
    EXPECT_EQ(formatLogical(false, 3), "  F");
}

// The fields add up to 35 characters within the 64 reserved, so an unchanged data pointer shows
// that the appends did not reallocate. The last field, 1.0e30 in F6.2, gives six asterisks.
TEST(FixedFormat, AppendFormsWriteIntoTheCapacityTheyFind) {
    std::string out;
    out.reserve(64);
    const char* storage = out.data();
    appendFixed(out, 3.14159f, 6, 2);
    appendExponent(out, 12.345678f, 12, 6);
    appendInteger(out, -7, 5, 3);
    appendText(out, "ab", 4);
    appendLogical(out, true, 2);
    appendFixed(out, 1.0e30f, 6, 2);
    EXPECT_EQ(out, "  3.140.123457E+02 -007  ab T******");
    EXPECT_EQ(out.data(), storage);
}

// A width of 0, m above w, a negative m or d, and an E field with no decimals each throw
// logic_error.
TEST(FixedFormat, ImpossibleFieldsAreProgrammingErrors) {
    EXPECT_THROW(formatInteger(1, 0), std::logic_error);
    EXPECT_THROW(formatInteger(1, 3, 4), std::logic_error);
    EXPECT_THROW(formatInteger(1, 3, -1), std::logic_error);
    EXPECT_THROW(formatFixed(1.0, 0, 0), std::logic_error);
    EXPECT_THROW(formatFixed(1.0, 6, -1), std::logic_error);
    EXPECT_THROW(formatExponent(1.0, 10, 0), std::logic_error);
    EXPECT_THROW(formatText("a", 0), std::logic_error);
}

// The name is the Fortran format the layout mirrors. The layout is built anew for each case, and
// `expected` lists the records in order.
struct LayoutCase {
    const char* name;
    std::function<FixedLayout()> layout;
    std::vector<FixedValue> values;
    std::vector<std::string> expected;
};

// Literals are written up to the first field that has no value left, and blanks at a record's end
// are dropped. Values beyond the last field restart the whole layout on a new record: five values
// over two I3 fields make three records.
TEST(FixedLayout, LiteralsUpToTheNextFieldAreWrittenTrailingBlanksAreNot) {
    const LayoutCase cases[] = {
        {"(I3,5X)", [] { return FixedLayout().integer(3).blanks(5); }, {1}, {"  1"}},
        {"(I3,5X,'a')", [] { return FixedLayout().integer(3).blanks(5).literal("a"); }, {1}, {"  1     a"}},
        {"(I3,'|',I3,'|') one value", [] { return FixedLayout().integer(3).literal("|").integer(3).literal("|"); },
         {1}, {"  1|"}},
        {"(I3,'|',I3,'|') two values", [] { return FixedLayout().integer(3).literal("|").integer(3).literal("|"); },
         {1, 2}, {"  1|  2|"}},
        {"(I3,'|',I3,'|') five values", [] { return FixedLayout().integer(3).literal("|").integer(3).literal("|"); },
         {1, 2, 3, 4, 5}, {"  1|  2|", "  3|  4|", "  5|"}},
        {"(1X,I3,'|',2X,I3,2X)",
         [] { return FixedLayout().blanks(1).integer(3).literal("|").blanks(2).integer(3).blanks(2); },
         {1, 2, 3}, {"   1|    2", "   3|"}},
        {"('abc',I5) without values", [] { return FixedLayout().literal("abc").integer(5); }, {}, {"abc"}},
        {"(3X,'abc',2X,I5,'def') without values",
         [] { return FixedLayout().blanks(3).literal("abc").blanks(2).integer(5).literal("def"); }, {}, {"   abc"}},
        {"(5X,I3) without values", [] { return FixedLayout().blanks(5).integer(3); }, {}, {""}},
        {"(2I3)", [] { return FixedLayout().integer(3, 2); }, {1, 2, 3, 4, 5}, {"  1  2", "  3  4", "  5"}},
        {"(I3,A)", [] { return FixedLayout().integer(3).text(); }, {7, "abc  "}, {"  7abc  "}},
        {"(A20,10X,A40) with a 30-character text",
         [] { return FixedLayout().literal(":SourceFile         ").blanks(10).text(40); },
         {"shd.r2c                       "}, {":SourceFile                   " + std::string(10, ' ') + "shd.r2c" + std::string(23, ' ')}},
        {"(A5) cuts a wider text", [] { return FixedLayout().text(5); }, {"abcdefg"}, {"abcde"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.layout().records(c.values), c.expected);
    }
}

// integer(10, 2) is two I10 fields, and integerDigits(2, 2) is I2.2, so 4 is written "04". The
// record is 6 + 20 + 3 + 1 + 13 + 11 = 54 characters. Values that do not fit turn into asterisks:
// 10000 in I4, and 100 and -1 in I2.2.
TEST(FixedLayout, FrameRecordWithTwoDigitFields) {
    const FixedLayout frame = FixedLayout()
                                  .literal(":Frame")
                                  .integer(10, 2)
                                  .blanks(3)
                                  .literal("\"")
                                  .integer(4)
                                  .literal("/")
                                  .integerDigits(2, 2)
                                  .literal("/")
                                  .integerDigits(2, 2)
                                  .blanks(1)
                                  .integerDigits(2, 2)
                                  .literal(":00:00.000\"");
    const auto line = frame.records({1, 1, 2024, 4, 23, 6});
    ASSERT_EQ(line.size(), 1u);
    EXPECT_EQ(line[0], ":Frame         1         1   \"2024/04/23 06:00:00.000\"");
    EXPECT_EQ(line[0].size(), 54u);
    EXPECT_EQ(frame.records({5, 5, 0, 0, 0, 0})[0], ":Frame         5         5   \"   0/00/00 00:00:00.000\"");
    EXPECT_EQ(frame.records({5, 5, 10000, 100, 9, -1})[0], ":Frame         5         5   \"****/**/09 **:00:00.000\"");
}

// 999 F6.2 fields per record take 1200 values as 999 and then 201; value 1000 is 10.00. For the
// 2000 logicals, 935 per record leave 130 for the third, where only index 1999 is true.
TEST(FixedLayout, StartsANewRecordWithTheWholeLayoutWhileValuesRemain) {
    std::vector<FixedValue> values;
    for (int i = 1; i <= 1200; ++i) values.emplace_back(static_cast<float>(i) / 100.0f);
    const auto rows = FixedLayout().fixed(6, 2, 999).records(values);
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0].size(), 999u * 6);
    EXPECT_EQ(rows[1].size(), 201u * 6);
    EXPECT_EQ(rows[0].substr(0, 12), "  0.01  0.02");
    EXPECT_EQ(rows[1].substr(0, 6), " 10.00");
    EXPECT_EQ(rows[1].substr(rows[1].size() - 6), " 12.00");

    std::vector<FixedValue> flags;
    for (int i = 0; i < 2000; ++i) flags.emplace_back(i == 0 || i == 1999);
    const auto lines = FixedLayout().logical(1, 935).records(flags);
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[0].size(), 935u);
    EXPECT_EQ(lines[1], std::string(935, 'F'));
    EXPECT_EQ(lines[2], std::string(129, 'F') + "T");
    EXPECT_EQ(lines[0].substr(0, 2), "TF");
}

// The last F5.2 repeats classCount times. With 0, the two blanks in front of it are trailing and
// are not written. With 2, they come before " 0.25" and " 0.75".
TEST(FixedLayout, RepeatCountsFixedAtRunTime) {
    auto report = [](int classCount) {
        return FixedLayout()
            .blanks(1)
            .integer(5, 3)
            .fixed(12, 1)
            .fixed(9, 2)
            .fixed(8, 4)
            .fixed(7, 0)
            .integer(5)
            .fixed(7, 4)
            .integer(5, 3)
            .blanks(2)
            .fixed(5, 2)
            .blanks(2)
            .fixed(5, 2, classCount);
    };
    const std::vector<FixedValue> row = {1, 2, 3, 12.5f, 1.25f, 0.04f, 150.4f, 1, 0.0123f, 0, 2, 0, 0.5f};
    const std::string start = "     1    2    3        12.5     1.25  0.0400   150.    1 0.0123    0    2    0   0.50";
    EXPECT_EQ(report(0).records(row), std::vector<std::string>{start});

    std::vector<FixedValue> withClasses = row;
    withClasses.emplace_back(0.25f);
    withClasses.emplace_back(0.75f);
    EXPECT_EQ(report(2).records(withClasses), std::vector<std::string>{start + "   0.25 0.75"});
}

// A value of a kind its field cannot take throws, as does the 2 that lands on the F field. Values
// given to a layout with no field, or with a zero-repeat one, throw too. A negative repeat, E with
// no decimals and m above w throw as soon as the layout is built.
TEST(FixedLayout, ValuesOfAnotherKindAreProgrammingErrors) {
    EXPECT_THROW(FixedLayout().integer(5).records({"abc"}), std::logic_error);
    EXPECT_THROW(FixedLayout().integer(5).records({1.5f}), std::logic_error);
    EXPECT_THROW(FixedLayout().fixed(6, 2).records({1}), std::logic_error);
    EXPECT_THROW(FixedLayout().exponent(12, 6).records({true}), std::logic_error);
    EXPECT_THROW(FixedLayout().text(5).records({2.0}), std::logic_error);
    EXPECT_THROW(FixedLayout().logical(1).records({1}), std::logic_error);
    EXPECT_THROW(FixedLayout().integer(3).fixed(6, 2).records({1, 2}), std::logic_error);
    // Values that no field could ever take.
    EXPECT_THROW(FixedLayout().literal("x").blanks(2).records({1}), std::logic_error);
    EXPECT_THROW(FixedLayout().fixed(5, 2, 0).records({1.0f}), std::logic_error);
    EXPECT_THROW(FixedLayout().fixed(5, 2, -1), std::logic_error);
    EXPECT_THROW(FixedLayout().exponent(10, 0), std::logic_error);
    EXPECT_THROW(FixedLayout().integerDigits(2, 3), std::logic_error);
}

}  // namespace
}  // namespace kestravo

namespace kestravo {
namespace {

// One widened F case: the name, the value, the width, the decimals, and the text Overflow::Widen
// must write.
struct WidenCase {
    const char* name;
    double v;
    int w;
    int d;
    const char* expected;
};

class WidenedFixedField : public testing::TestWithParam<WidenCase> {};

// A widened field writes a value too wide for it in full and every other value as the plain field does.
TEST_P(WidenedFixedField, WritesInFullWhatAsterisksWouldHide) {
    const WidenCase& c = GetParam();
    EXPECT_EQ(formatFixed(c.v, c.w, c.d, Overflow::Widen), c.expected);
    const std::string plain = formatFixed(c.v, c.w, c.d);
    // Only where the plain field has no asterisks must the widened one match it exactly.
    if (plain.find('*') == std::string::npos) {
        EXPECT_EQ(plain, c.expected);
    }
    // In a layout, each of the two repeated widened fields is written in full, right after the
    // literal.
    EXPECT_EQ(FixedLayout().literal("|").fixed(c.w, c.d, 2, Overflow::Widen).records({c.v, c.v}),
              std::vector<std::string>{std::string("|") + c.expected + c.expected});
}

// A widened field grows only as far as the value needs: 0.1 with 25 decimals in a width of 5 drops
// the leading zero and takes 26 characters.
const WidenCase kWidenCases[] = {
    {"Thousand", 1000.0f, 6, 2, "1000.00"},
    {"BelowFreezingKelvin", -273.16f, 6, 2, "-273.16"},
    {"NoDecimals", 123456.0f, 5, 0, "123456."},
    {"RoundingAddsADigit", 999.996f, 6, 2, "1000.00"},
    {"NegativeRoundingAddsADigit", -99.996f, 6, 2, "-100.00"},
    {"FitsExactly", 999.99f, 6, 2, "999.99"},
    {"Fits", 3.14159f, 6, 2, "  3.14"},
    {"ZeroDroppedWhereNoRoom", 0.5f, 3, 2, ".50"},
    {"NegativeWithoutItsZero", -0.5f, 3, 2, "-.50"},
    {"RequiredZero", 0.4f, 1, 0, "0."},
    {"AllZeroDigitsUnsigned", -0.001f, 6, 2, "  0.00"},
    {"NegativeZero", -0.0f, 6, 2, "  0.00"},
    {"WideFloat", 1.0e30f, 6, 2, "1000000015047466219876688855040.00"},
    {"LargestFloat", FLT_MAX, 16, 6, "340282346638528859811704183484516925440.000000"},
    {"ManyDecimalsInTheNarrowestField", 0.1, 5, 25, ".1000000000000000055511151"},
    {"NaNInTwo", std::numeric_limits<double>::quiet_NaN(), 2, 0, "NaN"},
    {"MinusInfinityInThree", -std::numeric_limits<double>::infinity(), 3, 0, "-Inf"},
    {"InfinityFits", std::numeric_limits<double>::infinity(), 6, 2, "   Inf"},
};

INSTANTIATE_TEST_SUITE_P(FixedFormat, WidenedFixedField, testing::ValuesIn(kWidenCases),
                         caseName<WidenCase>);

// The field of a row. `exponent` picks an E field over an F field, and `overflow` is passed on
// only for F fields.
struct RowForm {
    const char* name;
    bool exponent;
    int w;
    int d;
    Overflow overflow;
};

FixedRow makeRow(const RowForm& f) {
    return f.exponent ? FixedRow::exponent(f.w, f.d) : FixedRow::fixed(f.w, f.d, f.overflow);
}

// The same layout for the general engine: count times (1X, field).
FixedLayout engineLayout(const RowForm& f, std::size_t count) {
    // count times a blank and the field, so the records of `count` values form a single record to
    // set beside FixedRow's.
    FixedLayout layout;
    for (std::size_t i = 0; i < count; ++i) {
        layout.blanks(1);
        if (f.exponent) {
            layout.exponent(f.w, f.d);
        } else {
            layout.fixed(f.w, f.d, 1, f.overflow);
        }
    }
    return layout;
}

std::string engineField(const RowForm& f, float v) {
    // The float is widened to double before it reaches the general formatter.
    return " " + (f.exponent ? formatExponent(v, f.w, f.d) : formatFixed(v, f.w, f.d, f.overflow));
}

// Values that sit on the edges of the fast path: ties, zeros of both signs,
// the smallest and largest floats, values around 2^64 / 10^d, non-finite values.
std::vector<float> edgeValues() {
    // Both zeros, ties, the smallest and largest floats, denormals, values near 2^63, 2^64 and
    // 10^19, and values that are not finite.
    std::vector<float> v = {0.0f, -0.0f, 0.125f, -0.125f, 0.375f, 2.5f, -2.5f, 0.5f, -0.5f, 9.5f, 12.7f,
                            3.14159f, 1000.0f, -273.16f, 123456.0f, 999.995f, 999.996f, -99.996f, 0.005f,
                            0.0049999f, -0.0049999f, 1.0e-30f, -1.0e-30f, FLT_MIN, -FLT_MIN,
                            std::numeric_limits<float>::denorm_min(), FLT_MAX, -FLT_MAX, 1.0e19f, 1.8e19f,
                            1.0e13f, 1.7e7f, 16777216.0f, 16777215.0f, 4294967296.0f,
                            std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(),
                            -std::numeric_limits<float>::infinity(), std::ldexp(1.0f, -64), std::ldexp(1.0f, -65),
                            std::ldexp(1.0f, -63), std::ldexp(3.0f, -65), std::ldexp(1.0f, 40), std::ldexp(1.0f, 63)};
    // Exact ties at every decimal count the rows use, and their neighbours.
    for (int d = 0; d <= 13; ++d) {
        for (int odd : {1, 3, 5, 77, 1001}) {
            // odd / 2^(d+1) equals odd · 5^(d+1) / 10^(d+1), so it ends in a 5 just past d
            // decimals and is an exact tie: d = 2 and odd = 1 give 0.125. The two neighbours, one
            // step toward zero and one away, check that only true ties round up.
            const float tie = std::ldexp(static_cast<float>(odd), -(d + 1));
            v.push_back(tie);
            v.push_back(-tie);
            v.push_back(std::nextafter(tie, 0.0f));
            v.push_back(std::nextafter(tie, 1.0e30f));
        }
    }
    return v;
}

class FixedRowMatchesEngine : public testing::TestWithParam<RowForm> {};

TEST_P(FixedRowMatchesEngine, OnEdgeValuesAsOneRecord) {
    const RowForm& f = GetParam();
    const std::vector<float> values = edgeValues();
    std::vector<FixedValue> items(values.begin(), values.end());
    FixedRow row = makeRow(f);
    const auto expected = engineLayout(f, values.size()).records(items);
    // Each value has its own field in the layout, so the engine must make exactly one record.
    ASSERT_EQ(expected.size(), 1u);
    EXPECT_EQ(row.record(values.data(), 1, values.size()), expected[0]);
}

// Random bit patterns cover every kind of float; random decimals of a few
// digits are the values grids hold, near the rounding points of the field.
TEST_P(FixedRowMatchesEngine, OnRandomValuesOneByOne) {
    const RowForm& f = GetParam();
    // The seed comes from w and d, so each form sees a fixed sequence of values of its own.
    std::mt19937 gen(static_cast<unsigned>(f.w * 100 + f.d));
    std::uniform_int_distribution<std::uint32_t> bits;
    std::uniform_int_distribution<int> digits(-2000000, 2000000);
    std::uniform_int_distribution<int> scale(0, 8);
    std::vector<float> values;
    for (int i = 0; i < 20000; ++i) {
        // Random bit patterns cover NaNs, infinities, denormals and every exponent. The second
        // value is up to ±2,000,000 divided by 10^0 to 10^8.
        values.push_back(std::bit_cast<float>(bits(gen)));
        values.push_back(static_cast<float>(digits(gen)) / std::pow(10.0f, static_cast<float>(scale(gen))));
    }
    FixedRow row = makeRow(f);
    const std::string_view record = row.record(values.data(), 1, values.size());
    std::size_t at = 0;
    // Each field's text is found at the running offset `at`, so a field of the wrong length shows
    // up at the first value that follows it.
    for (float v : values) {
        const std::string field = engineField(f, v);
        ASSERT_EQ(record.substr(at, field.size()), field) << std::hexfloat << v;
        at += field.size();
    }
    // Nothing may follow the last field.
    EXPECT_EQ(at, record.size());
}

// F30_13 carries one decimal more than the 13 that edgeValues builds ties for.
const RowForm kRowForms[] = {
    {"F5_0", false, 5, 0, Overflow::Widen},        {"F5_1", false, 5, 1, Overflow::Widen},
    {"F5_2", false, 5, 2, Overflow::Widen},        {"F6_3", false, 6, 3, Overflow::Widen},
    {"F7_4", false, 7, 4, Overflow::Widen},        {"F8_5", false, 8, 5, Overflow::Widen},
    {"F9_6", false, 9, 6, Overflow::Widen},        {"F6_2", false, 6, 2, Overflow::Widen},
    {"F10_0", false, 10, 0, Overflow::Widen},      {"F8_3", false, 8, 3, Overflow::Widen},
    {"F8_2", false, 8, 2, Overflow::Widen},        {"F6_2Asterisks", false, 6, 2, Overflow::Asterisks},
    {"F3_2Asterisks", false, 3, 2, Overflow::Asterisks}, {"F2_2Widen", false, 2, 2, Overflow::Widen},
    {"F30_12", false, 30, 12, Overflow::Widen},    {"F30_13OffTheFastPath", false, 30, 13, Overflow::Widen},
    {"E10_3", true, 10, 3, Overflow::Asterisks},   {"E12_6", true, 12, 6, Overflow::Asterisks},
};

INSTANTIATE_TEST_SUITE_P(FixedFormat, FixedRowMatchesEngine, testing::ValuesIn(kRowForms),
                         caseName<RowForm>);

// A stride of 2 picks 1.0, 2.5 and -3.25 from the grid, and grid + 1 picks the 9.0s. The same data
// pointer after a shorter record shows that the buffer is kept, and a count of 0 gives an empty
// record.
TEST(FixedRow, TakesEveryStrideThValueAndKeepsItsBufferFromRecordToRecord) {
    const float grid[] = {1.0f, 9.0f, 2.5f, 9.0f, -3.25f, 9.0f};
    FixedRow row = FixedRow::fixed(6, 2, Overflow::Widen);
    EXPECT_EQ(row.record(grid, 2, 3), "   1.00   2.50  -3.25");
    const char* storage = row.record(grid, 2, 3).data();
    EXPECT_EQ(row.record(grid + 1, 2, 2), "   9.00   9.00");
    EXPECT_EQ(row.record(grid, 2, 3).data(), storage);
    EXPECT_EQ(row.record(grid, 2, 0), "");
}

// A width of 0, negative decimals and an E field with no decimals each throw when the row is made.
TEST(FixedRow, ImpossibleFieldsAreProgrammingErrors) {
    EXPECT_THROW(FixedRow::fixed(0, 0), std::logic_error);
    EXPECT_THROW(FixedRow::fixed(6, -1), std::logic_error);
    EXPECT_THROW(FixedRow::exponent(12, 0), std::logic_error);
}

}  // namespace
}  // namespace kestravo
