#include <gtest/gtest.h>

#include "platform/helper/CodePage.h"

namespace qor::helper {
namespace {

TEST(CodePageTest, EncodesIntoSingleAndDoubleByteCodePages) {
    const struct {
        const char* codePage;
        std::string utf8, bytes;
    } cases[] = {
        {"CP1252", "Caf\xC3\xA9 \xE2\x82\xAC", "Caf\xE9 \x80"},
        {"CP1255", "\xD7\xA9\xD7\x9C\xD7\x95\xD7\x9D", "\xF9\xEC\xE5\xED"},  // Hebrew
        {"CP932", "A\xE6\x97\xA5", "A\x93\xFA"},                             // a double-byte character
        {"CP1252", "", ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(EncodeToCodePage(c.utf8, c.codePage), c.bytes) << c.codePage;
        EXPECT_EQ(DecodeFromCodePage(c.bytes, c.codePage), c.utf8) << c.codePage;
    }
    EXPECT_EQ(IconvCodePageName(1252), "CP1252");
    EXPECT_EQ(EncodeToCodePage("\xC3\xA9", IconvCodePageName(1252)), "\xE9");
}

TEST(CodePageTest, ACharacterTheCodePageLacksIsAnErrorNamingIt) {
    try {
        EncodeToCodePage("Lobby \xD7\xA9", "CP1252");  // a Hebrew letter in a Western code page
        FAIL() << "no error";
    } catch (const CodePageError& e) {
        EXPECT_EQ(e.Offset(), 6u);
        const std::string what = e.what();
        EXPECT_NE(what.find("U+05E9"), std::string::npos) << what;
        EXPECT_NE(what.find("CP1252"), std::string::npos) << what;
    }
}

TEST(CodePageTest, BadInputAndUnknownCodePagesAreErrors) {
    EXPECT_THROW(EncodeToCodePage("ab\xFF", "CP1252"), CodePageError);  // not UTF-8
    EXPECT_THROW(EncodeToCodePage("abc", "NO-SUCH-CODEPAGE"), CodePageError);
    EXPECT_THROW(DecodeFromCodePage("A\x93", "CP932"), CodePageError);  // a lead byte cut short
    EXPECT_THROW(DecodeFromCodePage("\x81", "CP1252"), CodePageError);  // unassigned in CP1252
}

}  // namespace
}  // namespace qor::helper
