/*
 * Checks FixedText, a text of fixed width that is kept padded with blanks. Assignment and copies
 * between widths cut or pad the text, and comparison ignores trailing blanks. The free routines
 * reach a text of any width through string views or raw arrays. The parameterised suite compares
 * trimmedLength, leadingBlanks and leftAdjust with plain one-character walks, over many lengths,
 * each start offset from 0 to 7, and a near-blank byte placed at each position and at its mirror.
 */
#include "platform/fixed_text.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace kestravo {
namespace {

TEST(FixedText, AssignmentCutsOrPads) {
    // Width 5 pads "ab" with three blanks and cuts "abcdefg" to "abcde"; copying into width 8 pads
    // the same way, and copying into width 3 cuts.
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
    // Only trailing blanks are ignored, so a leading blank or a change of case makes the texts
    // differ.
    EXPECT_FALSE(a == " r2c");
    EXPECT_FALSE(a == "R2C");
    EXPECT_TRUE(FixedText<4>() == "");
}

TEST(FixedText, TrimmedLengthLeftAdjustAndSubstrings) {
    FixedText<10> t("  ab c");
    // Leading blanks count, so "  ab c" has a trimmed length of 6; after leftAdjust the length is
    // 4.
    EXPECT_EQ(t.trimmedLength(), 6u);
    t.leftAdjust();
    EXPECT_EQ(t.view(), "ab c      ");
    EXPECT_EQ(t.trimmedLength(), 4u);
    // sub(2, 4) of "ab c" gives "b c", the second through fourth characters counting from one.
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

// The blank walks by one character at a time, to compare with.
std::size_t trailingBlankFree(std::string_view s) {
    std::size_t n = s.size();
    while (n > 0 && s[n - 1] == ' ') --n;
    return n;
}

std::size_t leadingBlankCount(std::string_view s) {
    std::size_t n = 0;
    while (n < s.size() && s[n] == ' ') ++n;
    return n;
}

// Bytes that a whole-word compare could mistake for a blank: one bit away
// from it, its high-bit twin, a zero and a tab.
constexpr char kNearBlanks[] = {'!', '\x30', '\xa0', '\0', '\t', 'x'};

// A text of blanks of each length around the word widths, at each alignment,
// with one other byte at each position or with two at both ends of a stretch.
class BlankWalks : public ::testing::TestWithParam<std::size_t> {};

TEST_P(BlankWalks, GiveTheResultsOfACharacterWalk) {
    const std::size_t length = GetParam();
    // The eight spare bytes let the text start at each offset from 0 to 7; the '#' fill around it
    // is not a blank, so a routine that read past the view would see it.
    std::vector<char> buffer(length + 8, '#');
    for (std::size_t offset = 0; offset < 8; ++offset) {
        char* text = buffer.data() + offset;
        const auto check = [&] {
            const std::string_view s(text, length);
            ASSERT_EQ(trimmedLength(s), trailingBlankFree(s)) << "offset " << offset;
            ASSERT_EQ(leadingBlanks(s), leadingBlankCount(s)) << "offset " << offset;
            std::string adjusted(s);
            leftAdjust(adjusted);
            const std::size_t lead = leadingBlankCount(s);
            // After leftAdjust, the text should hold everything that followed its leading blanks,
            // then the same number of blanks at the end.
            ASSERT_EQ(adjusted, std::string(s.substr(lead)) + std::string(lead, ' ')) << "offset " << offset;
        };
        std::fill_n(text, length, ' ');
        check();
        for (char other : kNearBlanks) {
            for (std::size_t at = 0; at < length; ++at) {
                std::fill_n(text, length, ' ');
                text[at] = other;
                check();
                // The mirror position gets the byte as well, so this check has it at both ends;
                // where at is its own mirror, only one byte is set.
                text[length - 1 - at] = other;
                check();
            }
        }
    }
}

std::vector<std::size_t> lengthsAroundWords() {
    std::vector<std::size_t> lengths;
    // Lengths 0 to 41, then one on each side of 64 and 96, then 200.
    for (std::size_t n = 0; n <= 41; ++n) lengths.push_back(n);
    for (std::size_t n : {63, 64, 65, 95, 96, 97, 200}) lengths.push_back(n);
    return lengths;
}

INSTANTIATE_TEST_SUITE_P(Lengths, BlankWalks, ::testing::ValuesIn(lengthsAroundWords()),
                         [](const ::testing::TestParamInfo<std::size_t>& info) {
                             return "length_" + std::to_string(info.param);
                         });

TEST(FixedText, LeftAdjustOfAWideTextMovesUpToItsLastCharacter) {
    // With 'z' at 7232 and 'e' at 32767, leftAdjust moves both down 7232 places, 'z' to 0 and 'e'
    // to 25535, which leaves 32768 - 7232 - 2 = 25534 blanks between them.
    constexpr std::size_t first = 7232;
    FixedText<32768> t;
    t[first] = 'z';
    t[t.size() - 1] = 'e';
    t.leftAdjust();
    EXPECT_EQ(t.trimmed(), "z" + std::string(t.size() - first - 2, ' ') + "e");
}

}  // namespace
}  // namespace kestravo
