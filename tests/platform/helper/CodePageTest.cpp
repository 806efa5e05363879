#include <gtest/gtest.h>

#include "platform/helper/CodePage.h"
#include "platform/helper/TextFit.h"
#include "platform/helper/Utf8.h"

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
        EXPECT_EQ(FitText(c.utf8, c.max, c.codePage), c.prefix) << c.utf8;
    }
}

// Every cut of a text to its field: in characters, or in the code page's bytes, never half a character,
// whatever the text holds.
TEST(CodePageTest, AFittedTextEndsBetweenCharactersAndKeepsToItsSize) {
    const std::string zone =
        "ZONE S\xC3\x89"
        "CURIT\xC3\x89 C\xC3\x94T\xC3\x89";  // 18 characters, 22 bytes
    const std::string accents = "A" + [] {
        std::string e;
        for (int i = 0; i < 39; ++i) e += "\xC3\xA9";
        return e;
    }();  // 40 characters, 79 bytes
    const struct {
        std::string text;
        std::size_t size;
        const char* codePage;
        std::string fitted;
    } cases[] = {
        {zone, 18, "", zone},
        {zone, 18, "CP1252", zone},
        {zone, 15, "",
         "ZONE S\xC3\x89"
         "CURIT\xC3\x89 C"},
        {zone, 15, "CP1252",
         "ZONE S\xC3\x89"
         "CURIT\xC3\x89 C"},
        {accents, 40, "", accents},
        {accents, 40, "CP1252", accents},
        {accents, 21, "", accents.substr(0, 1 + 2 * 20)},
        // Two bytes each in a double-byte code page, one character each in an Alpha field.
        {"\xE6\x97\xA5\xE6\x97\xA5\xE6\x97\xA5", 2, "", "\xE6\x97\xA5\xE6\x97\xA5"},
        {"\xE6\x97\xA5\xE6\x97\xA5\xE6\x97\xA5", 5, "CP932", "\xE6\x97\xA5\xE6\x97\xA5"},
        // A character the code page cannot hold counts as one: the cut never fails.
        {"\xE4\xB8\xAD\xE4\xB8\xAD\xE4\xB8\xAD", 2, "CP1252", "\xE4\xB8\xAD\xE4\xB8\xAD"},
        // A byte that starts no character is one character of its own, and stays whole.
        {"AB\xFF\xC3\xA9\xC3", 3, "", "AB\xFF"},
        {"AB\xFF\xC3\xA9\xC3", 4, "CP1252", "AB\xFF\xC3\xA9"},
        {"\xC3\xA9\xC3\xA9", 0, "", ""},
        // An unknown code page counts characters rather than failing.
        {zone, 15, "NO-SUCH-PAGE",
         "ZONE S\xC3\x89"
         "CURIT\xC3\x89 C"},
    };
    for (const auto& c : cases) {
        const std::string fitted = FitText(c.text, c.size, c.codePage);
        EXPECT_EQ(fitted, c.fitted) << c.text << " " << c.size << " " << c.codePage;
        EXPECT_LE(Utf8Length(fitted), c.size);
        if (IsValidUtf8(c.text)) {
            EXPECT_TRUE(IsValidUtf8(fitted)) << c.text;
        }
    }
}

// The repair's mend of a stored text that is no characters: the 8-bit bytes an older release wrote become
// the code page's characters, half a character the end cut off goes, and so does a NUL of one line.
TEST(CodePageTest, BytesThatAreNoCharactersAreMendedIntoTheCodePagesCharacters) {
    const struct {
        std::string bytes;
        bool oneLine;
        std::string mended;
    } cases[] = {
        {"ZONE_S\xC3\x89"
         "CURIT\xC3\x89_C\xC3",
         true,
         "ZONE_S\xC3\x89"
         "CURIT\xC3\x89_C"},
        {"CAF\xC9", true, "CAF\xC3\x89"},  // 8-bit CP1252
        {"\xFF", true, "\xC3\xBF"},
        {"A\x81"
         "B",
         true, "AB"},                            // no character of CP1252
        {"\xC3\xA9\xE2\x82", true, "\xC3\xA9"},  // three bytes begun, two there
        {"\xE2\x82"
         "A",
         true,
         "\xC3\xA2\xE2\x80\x9A"
         "A"},  // not at the end: each byte on its own
        {std::string("A\0B", 3), true, "AB"},
        {std::string("A\0B\xFF", 4), false, std::string("A\0B\xC3\xBF", 5)},
    };
    for (const auto& c : cases) {
        const std::string mended = MendedCharacters(c.bytes, "CP1252", c.oneLine);
        EXPECT_EQ(mended, c.mended) << VisibleText(c.bytes);
        EXPECT_TRUE(IsValidUtf8(mended));
    }
}

}  // namespace
}  // namespace qor::helper
