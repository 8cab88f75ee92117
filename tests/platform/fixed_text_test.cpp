#include "platform/fixed_text.h"

#include <gtest/gtest.h>

namespace kestravo {
namespace {

TEST(FixedText, AssignmentCutsOrPads) {
    FixedText<5> t("ab");
    EXPECT_EQ(t.view(), "ab   ");
    t = "abcdefg";
    EXPECT_EQ(t.view(), "abcde");
    FixedText<8> wide(t);
    EXPECT_EQ(wide.view(), "abcde   ");
    FixedText<3> narrow(wide);
    EXPECT_EQ(narrow.view(), "abc");
}

TEST(FixedText, ComparisonIgnoresTrailingBlanks) {
    FixedText<8> a("r2c");
    FixedText<3> b("r2c");
    EXPECT_TRUE(a == "r2c");
    EXPECT_TRUE(a == "r2c     ");
    EXPECT_TRUE(a == b);
    EXPECT_FALSE(a == " r2c");
    EXPECT_FALSE(a == "R2C");
    EXPECT_TRUE(FixedText<4>() == "");
}

TEST(FixedText, TrimmedLengthLeftAdjustAndSubstrings) {
    FixedText<10> t("  ab c");
    EXPECT_EQ(t.trimmedLength(), 6u);
    t.leftAdjust();
    EXPECT_EQ(t.view(), "ab c      ");
    EXPECT_EQ(t.trimmedLength(), 4u);
    EXPECT_EQ(t.sub(2, 4), "b c");
    EXPECT_EQ(t.str(), "ab c");
    EXPECT_TRUE(FixedText<3>().blank());
}

TEST(FixedText, ZeroCharactersAreNotBlanks) {
    auto z = FixedText<4>::zeroChars();
    EXPECT_EQ(z.view(), std::string_view("\0\0\0\0", 4));
    EXPECT_FALSE(z.blank());
}

TEST(FixedText, RoutinesTakeAnyWidthThroughViews) {
    FixedText<6> t("xy");
    assignText(t, "123456789");
    EXPECT_EQ(t.view(), "123456");
    char raw[4] = {' ', ' ', 'a', ' '};
    leftAdjust(raw);
    EXPECT_EQ(std::string_view(raw, 4), "a   ");
    EXPECT_TRUE(textEqual("ab  ", "ab"));
    EXPECT_EQ(trimmedLength("   "), 0u);
}

}  // namespace
}  // namespace kestravo
