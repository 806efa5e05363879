/*
 * Checks what is read from the settings text of TAV.INI: the application directory for a program
 * version, the edition number with its title, and the library password. The inputs are built in
 * memory, so no installation is needed. Lookups return a fallback or an empty optional when an
 * entry is missing, and the tests pin down which.
 */
#include <gtest/gtest.h>

#include "workspace/InstallationSettings.h"

namespace qor::workspace {
namespace {

TEST(InstallationSettings, VersionedKeyWinsOverFallback) {
    // The third text has only a key for 03.82.62, so asking for 03.83.00 finds nothing. In the
    // fourth, the value ERROR counts as no entry, and the lookup moves on to the unversioned key.
    struct Case {
        const char* text;
        std::optional<std::string> expected;
    } cases[] = {
        {"[Tav Directories]\nAppDirectory03.83.00=/opt/new\nAppDirectory=/opt/old\n", "/opt/new"},
        {"[Tav Directories]\nAppDirectory=/opt/old\n", "/opt/old"},
        {"[tav directories]\nappdirectory03.82.62=/opt/other\n", std::nullopt},
        {"[Tav Directories]\nAppDirectory03.83.00=ERROR\nAppDirectory=/opt/old\n", "/opt/old"},
        {"", std::nullopt},
    };
    for (const auto& c : cases) {
        auto ini = ini::IniFile::FromText(c.text);
        auto dir = FindAppDirectory(ini, "03.83.00");
        if (c.expected)
            EXPECT_EQ(dir, std::filesystem::path(*c.expected)) << c.text;
        else
            EXPECT_FALSE(dir) << c.text;
    }
}

TEST(InstallationSettings, MissingMessageNamesTheFile) {
    EXPECT_EQ(MissingInstallationMessage(), "Could not find TAV.INI in Windows directory.");
}

TEST(InstallationSettings, WrittenDirectoryIsFoundAgain) {
    ini::IniFile ini;
    WriteAppDirectory(ini, "03.83.00", "/data/qor3");
    EXPECT_EQ(FindAppDirectory(ini, "03.83.00"), std::filesystem::path("/data/qor3"));
    // The unversioned key stays absent, so the directory found above can only have come from the
    // versioned one.
    EXPECT_FALSE(ini.ValueExists(kDirectoriesSection, kAppDirectoryKey));
}

TEST(InstallationSettings, EditionTitles) {
    EXPECT_EQ(EditionTitle(2), "Pembrol Tavmaker");
    EXPECT_EQ(EditionTitle(3), "Tarsel Tavmaker");
    EXPECT_EQ(EditionTitle(6), "Wendro 3000 Tavmaker");
    // Numbers without a title of their own, such as 0 and 5, share the general one; 0 is also what
    // settings without an EditionNumber give.
    EXPECT_EQ(EditionTitle(0), "Qor3 Tavmaker");
    EXPECT_EQ(EditionTitle(5), "Qor3 Tavmaker");
    EXPECT_EQ(EditionNumber(ini::IniFile::FromText("[Tav Directories]\nEditionNumber=6\n")), 6);
    EXPECT_EQ(EditionNumber(ini::IniFile()), 0);
}

TEST(InstallationSettings, LibraryPasswordHasADefaultAndCanBeSet) {
    std::string builtIn = LibraryPassword(ini::IniFile());
    EXPECT_EQ(builtIn.size(), 9u);
    EXPECT_EQ(LibraryPassword(ini::IniFile::FromText("[Tav Directories]\nLibraryPassword=\n")), builtIn);
    EXPECT_EQ(LibraryPassword(ini::IniFile::FromText("[Tav Directories]\nLibraryPassword=Other123\n")),
              "Other123");
}

}  // namespace
}  // namespace qor::workspace
