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

TEST(CodePageTest, EveryByteValueSurvivesDecodingForEditingAndEncodingBack) {
    std::string all;
    for (int b = 0; b < 256; ++b) all += static_cast<char>(b);
    for (const char* codePage : {"CP1252", "CP1255", "CP932"}) {
        const std::string text = DecodeKeepingBytes(all, codePage);
        EXPECT_EQ(EncodeKeepingBytes(text, codePage), all) << codePage;
    }
    // Characters the code page has are its own; a byte it lacks keeps its value.
    EXPECT_EQ(DecodeKeepingBytes("Caf\xE9\x81", "CP1252"), "Caf\xC3\xA9\xEF\x9E\x81");
    EXPECT_EQ(DecodeKeepingBytes("A\x93\xFA\x93", "CP932"), "A\xE6\x97\xA5\xEF\x9E\x93");
    EXPECT_THROW(EncodeKeepingBytes("\xD7\xA9", "CP1252"), CodePageError);
}

// The double-byte code pages give the private-use area user-defined codes of their own: the characters
// that stand for kept bytes must neither be read from such a code nor written as one. Every lead byte
// alone and before every trail byte, and every single byte, comes back as it was.
TEST(CodePageTest, DoubleByteCodePagesKeepLoneLeadBytesAndUserDefinedCodesAsTheyWere) {
    for (const char* codePage : {"CP950", "CP936", "CP949", "CP932"}) {
        SCOPED_TRACE(codePage);
        std::string all;
        for (int lead = 0x81; lead <= 0xFE; ++lead) {
            all += static_cast<char>(lead);
            all += 'A';  // a lone lead byte
            for (int trail = 0x40; trail <= 0xFE; ++trail) {
                all += static_cast<char>(lead);
                all += static_cast<char>(trail);
            }
        }
        all += "\xA4";  // one at the very end
        EXPECT_EQ(EncodeKeepingBytes(DecodeKeepingBytes(all, codePage), codePage), all);
    }
    // A lone lead byte of CP950 is kept as itself, never written as the user-defined code C7 F7.
    EXPECT_EQ(DecodeKeepingBytes("A\xA4", "CP950"), "A\xEF\x9E\xA4");
    EXPECT_EQ(EncodeKeepingBytes("A\xEF\x9E\xA4", "CP950"), "A\xA4");
    EXPECT_EQ(EncodeKeepingBytes(DecodeKeepingBytes("\xC7\xF7", "CP950"), "CP950"), "\xC7\xF7");
}

TEST(CodePageTest, LengthsAndPrefixesCountTheCodePagesBytes) {
    const struct {
        const char* codePage;
        std::string utf8;
        std::size_t length, max;
        std::string prefix;
    } cases[] = {
        {"CP1252", "Caf\xC3\xA9", 4, 4, "Caf\xC3\xA9"},
        {"CP1252", "Caf\xC3\xA9s", 5, 4, "Caf\xC3\xA9"},
        {"CP932", "A\xE6\x97\xA5\xE6\x97\xA5", 5, 4, "A\xE6\x97\xA5"},  // never half a character
        {"CP1252", "", 0, 0, ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(CodePageLength(c.utf8, c.codePage), c.length) << c.utf8;
        EXPECT_EQ(CodePagePrefix(c.utf8, c.max, c.codePage), c.prefix) << c.utf8;
    }
}

}  // namespace
}  // namespace qor::helper
