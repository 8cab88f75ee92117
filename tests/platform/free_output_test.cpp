/*
 * Checks the list-directed output layout against gfortran's texts. Whole records are built by
 * chaining FreeRecord calls and read with str(), single reals go through appendFreeReal, and the
 * append forms add items to a string that already holds text. A real always fills 17 characters,
 * in fixed or E form with nine significant digits. A sampling test checks that each finite real's
 * text parses back to the very same float bits.
 */
#include "platform/free_output.h"

#include <gtest/gtest.h>

#include <bit>
#include <cfloat>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>
#include <string>

namespace kestravo {
namespace {

// Every expected text below is what gfortran's print * writes.

struct RecordCase {
    // The Fortran item list, used only to label a failing case.
    const char* items;
    // Builds a fresh record for each case; std::function gives lambdas of different types one
    // field type.
    std::function<FreeRecord()> build;
    const char* expected;
};

TEST(FreeOutput, ItemsAreSeparatedAsGfortranSeparatesThem) {
    // Integers fill 12 characters and reals 17. A text takes one leading blank at the start of a
    // record or after a number or logical, but none after another text, so 'abc', 'def' gives "
    // abcdef". An empty text still brings its blank: '', 1 is 1 + 12 = 13 characters.
    const RecordCase cases[] = {
        {"nothing", [] { return FreeRecord(); }, ""},
        {"1", [] { return FreeRecord().integer(1); }, "           1"},
        {"1, 2", [] { return FreeRecord().integer(1).integer(2); }, "           1           2"},
        {"min, max", [] { return FreeRecord().integer(INT32_MIN).integer(INT32_MAX); }, " -2147483648  2147483647"},
        {"1, 2.5", [] { return FreeRecord().integer(1).real(2.5f); }, "           1   2.50000000    "},
        {"2.5, 1", [] { return FreeRecord().real(2.5f).integer(1); }, "   2.50000000               1"},
        {"2.5, 3.5", [] { return FreeRecord().real(2.5f).real(3.5f); }, "   2.50000000       3.50000000    "},
        {"'abc'", [] { return FreeRecord().text("abc"); }, " abc"},
        {"'abc', 'def'", [] { return FreeRecord().text("abc").text("def"); }, " abcdef"},
        {"'abc  ', 'def  '", [] { return FreeRecord().text("abc  ").text("def  "); }, " abc  def  "},
        {"1, 'abc'", [] { return FreeRecord().integer(1).text("abc"); }, "           1 abc"},
        {"'abc', 1", [] { return FreeRecord().text("abc").integer(1); }, " abc           1"},
        {"2.5, 'abc'", [] { return FreeRecord().real(2.5f).text("abc"); }, "   2.50000000     abc"},
        {"'abc', 2.5", [] { return FreeRecord().text("abc").real(2.5f); }, " abc   2.50000000    "},
        {"'abc', 1, 'def'", [] { return FreeRecord().text("abc").integer(1).text("def"); }, " abc           1 def"},
        {"'a', 1, 2.0, 'b', 'c', 3",
         [] { return FreeRecord().text("a").integer(1).real(2.0f).text("b").text("c").integer(3); },
         " a           1   2.00000000     bc           3"},
        {"''", [] { return FreeRecord().text(""); }, " "},
        {"'', ''", [] { return FreeRecord().text("").text(""); }, " "},
        {"'', 1", [] { return FreeRecord().text("").integer(1); }, "            1"},
        {"1, ''", [] { return FreeRecord().integer(1).text(""); }, "           1 "},
        {"1, '', 2", [] { return FreeRecord().integer(1).text("").integer(2); }, "           1            2"},
        {"'x', NaN, 'y'", [] { return FreeRecord().text("x").real(std::nanf("")).text("y"); }, " x              NaN y"},
        {".true., .false.", [] { return FreeRecord().logical(true).logical(false); }, " T F"},
        {"1, .true.", [] { return FreeRecord().integer(1).logical(true); }, "           1 T"},
        {"'a', .true., 'b'", [] { return FreeRecord().text("a").logical(true).text("b"); }, " a T b"},
    };
    for (const auto& c : cases) {
        // Names the item list in any failure message from this iteration.
        SCOPED_TRACE(c.items);
        EXPECT_EQ(c.build().str(), c.expected);
    }
}

struct RealCase {
    float v;
    const char* expected;
};

TEST(FreeOutput, RealsTakeSeventeenCharacters) {
    const float inf = std::numeric_limits<float>::infinity();
    // Magnitudes from 0.1 up to below 1e9 take fixed form, and zero does too: 0.0999999 and 1e9
    // take E form, while 999999936 stays fixed. Nine significant digits expose the float's binary
    // value, as 0.1 becomes 0.100000001.
    const RealCase cases[] = {
        {1.0f, "   1.00000000    "},
        {0.0f, "   0.00000000    "},
        {-0.0f, "  -0.00000000    "},
        {-1.0f, "  -1.00000000    "},
        {0.1f, "  0.100000001    "},
        {-0.1f, " -0.100000001    "},
        {1.0f / 3.0f, "  0.333333343    "},
        {123.456f, "   123.456001    "},
        {-123.456f, "  -123.456001    "},
        {8388607.5f, "   8388607.50    "},
        {16777216.0f, "   16777216.0    "},
        {1.0e8f, "   100000000.    "},
        {123456789.0f, "   123456792.    "},
        {999999936.0f, "   999999936.    "},
        {1.0e9f, "   1.00000000E+09"},
        {1.0e10f, "   1.00000000E+10"},
        {0.01f, "   9.99999978E-03"},
        {0.001f, "   1.00000005E-03"},
        {0.0999999f, "   9.99998972E-02"},
        {1.0e-30f, "   1.00000000E-30"},
        {-1.0e-30f, "  -1.00000000E-30"},
        {1.0e30f, "   1.00000002E+30"},
        {FLT_MAX, "   3.40282347E+38"},
        {FLT_MIN, "   1.17549435E-38"},
        {std::numeric_limits<float>::denorm_min(), "   1.40129846E-45"},
        {1.0f / 1024.0f, "   9.76562500E-04"},
        // Exact ties at 9 digits: gfortran rounds them to even, and so does this layout.
        {105.0f / 1024.0f, "  0.102539062    "},
        {103.0f / 1024.0f, "  0.100585938    "},
        {std::nanf(""), "              NaN"},
        {inf, "         Infinity"},
        {-inf, "        -Infinity"},
    };
    for (const auto& c : cases) {
        // Hex float form shows the exact bits, which a decimal label could round away.
        SCOPED_TRACE(testing::Message() << std::hexfloat << c.v);
        std::string s;
        appendFreeReal(s, c.v);
        EXPECT_EQ(s, c.expected);
    }
}

TEST(FreeOutput, EveryRealReadsBackAsTheSameFloat) {
    // A spread of bit patterns over every exponent, both signs and subnormals.
    for (std::uint64_t bits = 0; bits <= 0xFFFFFFFFu; bits += 0x10003) {
        const auto v = std::bit_cast<float>(static_cast<std::uint32_t>(bits));
        // Only finite values have a numeric text to read back.
        if (!std::isfinite(v)) continue;
        std::string s;
        appendFreeReal(s, v);
        ASSERT_EQ(s.size(), 17u);
        // std::from_chars skips no leading blanks, so parsing starts at the first non-blank. It
        // stops at the trailing blanks of the fixed form.
        const char* first = s.data() + s.find_first_not_of(' ');
        float back = 0.0f;
        const auto res = std::from_chars(first, s.data() + s.size(), back);
        ASSERT_EQ(res.ec, std::errc()) << s;
        // Comparing bits rather than values also separates -0.0 from 0.0.
        ASSERT_EQ(std::bit_cast<std::uint32_t>(back), std::bit_cast<std::uint32_t>(v)) << s;
    }
}

// Each append form writes its own leading blank. After "x", -5 fills 12 characters, false becomes
// " F" and 2.5 takes 17.
TEST(FreeOutput, AppendFormsCarryTheirLeadingBlank) {
    std::string s = "x";
    appendFreeInteger(s, -5);
    appendFreeLogical(s, false);
    appendFreeReal(s, 2.5f);
    EXPECT_EQ(s, "x          -5 F   2.50000000    ");
}

}  // namespace
}  // namespace kestravo
