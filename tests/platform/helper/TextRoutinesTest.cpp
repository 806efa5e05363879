/*
 * Checks the small text helpers: reading cardinals from hex and decimal text, trimming trailing
 * characters, testing for digits, and replacing or removing parts of a string. The tests share no
 * state and can run in any order. The number test drives one table through both readers, while the
 * others compare literals directly.
 */
#include <gtest/gtest.h>

#include "platform/helper/HelperError.h"
#include "platform/helper/TextRoutines.h"

namespace qor::helper {
namespace {

TEST(TextRoutinesTest, HexAndDecimalTextsToCardinals) {
    const struct {
        const char* text;
        // An empty optional means the reader must refuse the text. The columns differ where the
        // base matters: "100000000" is 2^32 in hex, one past the 32-bit range, yet fits easily as
        // a decimal.
        std::optional<std::uint32_t> hex, dec;
    } cases[] = {
        {"0", 0u, 0u},
        {"1A2b", 0x1A2Bu, std::nullopt},
        {"12", 0x12u, 12u},
        {" 0042 ", 0x42u, 42u},
        {"FFFFFFFF", 0xFFFFFFFFu, std::nullopt},
        {"000000001", 1u, 1u},  // leading zeros do not overflow
        {"4294967295", std::nullopt, 4294967295u},
        {"100000000", std::nullopt, 100000000u},
        {"4294967296", std::nullopt, std::nullopt},
        {"", std::nullopt, std::nullopt},
        {"  ", std::nullopt, std::nullopt},
        {"-1", std::nullopt, std::nullopt},
        {"0x10", std::nullopt, std::nullopt},
        {"12 34", std::nullopt, std::nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(TryHexToCardinal(c.text), c.hex) << c.text;
        EXPECT_EQ(TryStrToCardinal(c.text), c.dec) << c.text;
    }
    EXPECT_EQ(HexToCardinal("A5"), 0xA5u);
    EXPECT_EQ(StrToCardinal("12345"), 12345u);
    // The forms without Try report bad text by throwing instead of returning an empty optional.
    EXPECT_THROW(HexToCardinal("G1"), HelperError);
    EXPECT_THROW(StrToCardinal("1A"), HelperError);
}

TEST(TextRoutinesTest, TrimTrailerRemovesEveryTrailingTrailerCharacter) {
    EXPECT_EQ(TrimTrailer("\r\n", "Main hall\r\n"), "Main hall");
    EXPECT_EQ(TrimTrailer("\r\n", "Main hall\r\n\r\n"), "Main hall");
    // The first argument is a set of characters, not a suffix: a lone \n goes although no \r
    // stands before it.
    EXPECT_EQ(TrimTrailer("\r\n", "Main hall\n"), "Main hall");
    EXPECT_EQ(TrimTrailer("\r\n", "Line 1\r\nLine 2"), "Line 1\r\nLine 2");
    EXPECT_EQ(TrimTrailer("\r\n", "\r\n"), "");
    EXPECT_EQ(TrimTrailer("", "abc\r\n"), "abc\r\n");
}

TEST(TextRoutinesTest, IsNumStringAcceptsOnlyDigits) {
    EXPECT_TRUE(IsNumString("1234"));
    EXPECT_TRUE(IsNumString("0"));
    for (const char* text : {"", "!!!!", "12a4", " 123", "-1", "1.5", "AB12"}) {
        EXPECT_FALSE(IsNumString(text)) << text;
    }
}

TEST(TextRoutinesTest, CharacterAndSubstringReplacement) {
    std::string text = "01.02.03";
    SearchAndReplaceChar(text, '.', '_');
    EXPECT_EQ(text, "01_02_03");
    EXPECT_EQ(RemoveSubStrings("01.02.03", "."), "010203");
    EXPECT_EQ(RemoveSubStrings("aXYbXYXYc", "XY"), "abc");
    EXPECT_EQ(RemoveSubStrings("aaa", "aa"), "a");  // left to right, no overlap
    EXPECT_EQ(RemoveSubStrings("abc", ""), "abc");
}

}  // namespace
}  // namespace qor::helper
