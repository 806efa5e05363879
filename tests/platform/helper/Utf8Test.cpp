#include <gtest/gtest.h>

#include <string>
#include <utility>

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

// A name from outside quoted in a message shows every character that could disguise the message (a line
// break, a right-to-left override, a letter that only looks like an ASCII one, a byte of no character, a
// quote that would end the name) for what it is; an ASCII name stays as it is.
TEST(Utf8Test, VisibleTextShowsWhatCouldDisguiseAName) {
    const std::pair<std::string, std::string> cases[] = {
        {"Project Name", "Project Name"},
        {"Label\r\nDropped", "Label\\r\\nDropped"},
        {"Tab\there", "Tab\\there"},
        {"\x01\x7F", "\\x01\\x7F"},
        {"Name\xE2\x80\xAEtxt.exe", "Name\\u202Etxt.exe"},
        {"Pro\xD1\x98"
         "ect Name",
         "Pro\\u0458ect Name"},
        {"\xF0\x9F\x98\x80", "\\U0001F600"},
        {"cut \xE2\x80", "cut \\xE2\\x80"},
        {"say \"a\", \"b\\c\"", "say \\\"a\\\", \\\"b\\\\c\\\""},
    };
    for (const auto& [name, shown] : cases) EXPECT_EQ(VisibleText(name), shown) << shown;
}

}  // namespace
}  // namespace qor::helper
