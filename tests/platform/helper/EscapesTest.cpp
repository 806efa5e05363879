#include <gtest/gtest.h>

#include "platform/helper/Escapes.h"

namespace qor::helper {
namespace {

TEST(EscapesTest, RewritesHexSequencesOfUntypeableBytes) {
    const struct {
        std::string text, result;
    } cases[] = {
        {"25\\xB0C",
         "25\xB0"
         "C"},                                // a degree sign of the code page
        {"\\xb0\\xFF\\x7f", "\xB0\xFF\x7F"},  // either letter case; 7F and FF are the ends of the range
        {"\\x01\\x1F", "\x01\x1F"},           // display control glyphs
        {"\\x41", "\\x41"},                   // printable characters are typed as themselves
        {"\\x20", "\\x20"},
        {"\\x00", "\\x00"},  // a zero byte would end the panel text
        {"\\xB", "\\xB"},    // one digit is not enough
        {"\\xG0", "\\xG0"},
        {"C:\\temp\\x", "C:\\temp\\x"},  // lone backslashes stay
        {"\\\\xB0", "\\\xB0"},           // a backslash cannot be escaped; the second one starts a spec
        {"", ""},
        {"plain", "plain"},
    };
    for (const auto& c : cases) {
        std::string text = c.text;
        EXPECT_EQ(ConvertEscapeSpecs(text), c.result.size()) << c.text;
        EXPECT_EQ(text, c.result) << c.text;
    }
}

TEST(EscapesTest, ASecondConversionChangesNothing) {
    for (std::string text : {"\\\\x7841", "\\x5Cx41", "\\\\xB0", "a\\xB0\\x5C\\xFFb", "\\x\\x80\\x"}) {
        ConvertEscapeSpecs(text);
        const std::string once = text;
        ConvertEscapeSpecs(text);
        EXPECT_EQ(text, once);
    }
}

}  // namespace
}  // namespace qor::helper
