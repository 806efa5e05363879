#include <gtest/gtest.h>

#include "platform/helper/Utf8.h"

namespace qor::helper {
namespace {

TEST(Utf8Test, ValidatesWellFormedText) {
    for (const char* good : {"", "abc", "\xC3\xA9", "\xE2\x82\xAC", "\xF0\x9F\x94\xA5", "\xD7\xA9\xD7\x9C"}) {
        EXPECT_TRUE(IsValidUtf8(good)) << good;
    }
    const struct {
        const char* text;
        std::size_t firstBad;
    } bad[] = {
        {"a\x80", 1},             // stray continuation byte
        {"\xC0\xAF", 0},          // overlong "/"
        {"\xE0\x80\xAF", 0},      // overlong
        {"ab\xED\xA0\x80", 2},    // a surrogate
        {"\xF4\x90\x80\x80", 0},  // above U+10FFFF
        {"\xE2\x82", 0},          // cut short
        {"x\xFF", 1},
    };
    for (const auto& b : bad) {
        EXPECT_EQ(FirstInvalidUtf8(b.text), b.firstBad) << b.text;
    }
}

TEST(Utf8Test, CountsAndCutsInCharacters) {
    const std::string text = "\xC3\xA9t\xC3\xA9";  // "été"
    EXPECT_EQ(Utf8Length(text), 3u);
    EXPECT_EQ(Utf8Prefix(text, 2), "\xC3\xA9t");
    EXPECT_EQ(Utf8Prefix(text, 5), text);
    EXPECT_EQ(Utf8Prefix(text, 0), "");
    EXPECT_EQ(PadToWidth(text, 5), text + "  ");
    EXPECT_EQ(PadToWidth("abcdef", 3), "abcdef");
    EXPECT_EQ(DecodeUtf8At("a\xE2\x82\xAC", 1), U'\u20AC');
    EXPECT_EQ(DecodeUtf8At("a\xE2\x82\xAC", 2), std::nullopt);
}

}  // namespace
}  // namespace qor::helper
