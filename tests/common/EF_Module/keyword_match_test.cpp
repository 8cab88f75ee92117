/*
 * Exercises three helpers from keyword_match.h against tables of inputs and expected results.
 * keywordIs compares a keyword with a literal. readFirstWord reads the first word of a value into
 * a text field, an int or a float. The last test checks the one-output form of splitFirstWord
 * against its three-output form. SCOPED_TRACE labels each table row, so a failure names the input
 * that caused it.
 */
#include "common/EF_Module/keyword_match.h"

#include <gtest/gtest.h>

#include "platform/io_error.h"

namespace kestravo {
namespace {

// Only the first keyLen characters of the keyword count, and the literal must hold blanks past
// them. ":x" with keyLen 2 fails because ":xcount" goes on with "count". A keyLen of zero or below
// never matches.
TEST(KeywordMatch, ComparesTheFirstKeyLenCharactersBlankPadded) {
    struct Case {
        std::string_view keyword;
        int keyLen;
        std::string_view literal;
        bool match;
    };
    const Case cases[] = {
        {":xcount      ", 7, ":xcount", true},
        {":xcount", 7, ":xcount   ", true},
        {":xcountx", 7, ":xcount", true},  // only keyLen characters take part
        {":xcountx", 8, ":xcount", false},
        {":XCount", 7, ":xcount", false},  // case matters
        {":x", 2, ":xcount", false},
        {":xcount", 0, ":xcount", false},
        {":xcount", -3, ":xcount", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.keyword);
        EXPECT_EQ(keywordIs(c.keyword, c.keyLen, c.literal), c.match);
    }
}

TEST(KeywordMatch, ValueRuleReadsTheFirstWordAsOneItem) {
    struct Case {
        std::string_view value;
        int result;
        std::string_view text;  // the 12-character field after the call, "old" before
    };
    // A value that starts with "," or "/" still returns 1 but leaves the field as it was. A value
    // of blanks returns -1. A quote does not join words: "\"Land Cover\"" gives "Land". A word
    // longer than 12 characters is cut to the field's 12.
    const Case cases[] = {
        {"LatLong  WGS84", 1, "LatLong"},
        {"   ", -1, "old"},
        {",LatLong", 1, "old"},
        {"/", 1, "old"},
        {"2024/04/23", 1, "2024"},
        {"\"Land Cover\" x", 1, "Land"},
        {"'Grand", 1, "Grand"},
        {"abcdefghijklmnop", 1, "abcdefghijkl"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value);
        FixedText<12> field("old");
        EXPECT_EQ(readFirstWord(c.value, field), c.result);
        EXPECT_TRUE(field == c.text) << field.view();
    }
    // The int starts at 5, so a read that writes nothing would show. "12,5" stops at the comma,
    // and "2*7" stores the part after the star.
    int n = 5;
    EXPECT_EQ(readFirstWord("12,5", n), 1);
    EXPECT_EQ(n, 12);
    EXPECT_EQ(readFirstWord("2*7", n), 1);
    EXPECT_EQ(n, 7);
    // Each of these is read into an int and must throw IoError instead of returning a code.
    for (std::string_view bad : {"abc", "1.5", "\"\""}) {
        SCOPED_TRACE(bad);
        EXPECT_THROW(readFirstWord(bad, n), IoError);
    }
    float x = 0;
    EXPECT_EQ(readFirstWord("-80.5", x), 1);
    EXPECT_EQ(x, -80.5f);
}

TEST(KeywordMatch, FirstWordAloneIsTheFirstWordOfTheSplit) {
    const std::string_view values[] = {
        "", "    ", "one", "  one   two three  ", "\"a b\" c", "\"a b\"", "\"unclosed word", "\tx\ty",
        "abcdefghijklmnopqrstuvwxyzabcdefghijklmnopqrstuvwxyzabcdefghijklmnopqrstuvwxyzabcdefghijklmnopqrstuvwxyzabcdefghijklmnopqrstuvwxyz rest",
    };
    for (std::string_view value : values) {
        SCOPED_TRACE(value);
        // Kept static so the 32768-character rest buffer is not on the stack on every pass.
        static FixedText<128> word;
        static FixedText<32768> rest;
        static FixedText<128> alone;
        // Both outputs are reset to the same mark on each pass, so a word left over from the
        // previous value cannot hide a difference.
        word = "old";
        alone = "old";
        EXPECT_EQ(splitFirstWord(value, alone), splitFirstWord(value, word, rest));
        EXPECT_EQ(alone.view(), word.view());
    }
}

}  // namespace
}  // namespace kestravo
