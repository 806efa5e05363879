/*
 * Checks that an INI text can be read, changed and written back without disturbing what was not
 * touched. Most tests stay in memory: FromText() parses, the Read and Write methods work on the
 * held text, and ToText() gives the result to compare. The last test goes through real files,
 * where changes wait in the object until UpdateFile() unless write-through is on. Lookups ignore
 * case, and the first of several equal names wins.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <stdexcept>

#include "platform/fs/FileOps.h"
#include "platform/ini/IniFile.h"
#include "support/TempDir.h"

namespace qor::ini {
namespace {

// The fixture mixes blanks around '=' and before the line ending, comments, an empty value and
// CRLF endings, so that a lost detail shows up when the whole text is compared.
const char* const kTavIni =
    "; written by the installer\r\n"
    "[Tav Directories]\r\n"
    "AppDirectory = /opt/qor3/old \r\n"
    "# the versioned key wins\r\n"
    "AppDirectory03.82.62=/opt/qor3\r\n"
    "\r\n"
    "[Recent Project List]\r\n"
    "Proj1=Harbour Hospital\r\n"
    "Proj2=\r\n"
    "\r\n";

TEST(IniFileTest, UnchangedTextWritesBackByteForByte) {
    for (const char* text : {kTavIni, "", "\n\n", "no section=ignored\n[A]\nk=v\n", "[A]\nk=v\nstray line\n",
                             "\xEF\xBB\xBF[A]\nk=v\n"}) {
        EXPECT_EQ(IniFile::FromText(text).ToText(), text);
    }
    // A last line without its line ending gets one; nothing else changes.
    EXPECT_EQ(IniFile::FromText("[A]\nk=v").ToText(), "[A]\nk=v\n");
}

TEST(IniFileTest, ReadsWithoutRegardToCaseAndTrimsValues) {
    IniFile ini = IniFile::FromText(kTavIni);
    EXPECT_EQ(ini.ReadString("tav directories", "APPDIRECTORY", "ERROR"), "/opt/qor3/old");
    EXPECT_EQ(ini.ReadString(" Tav Directories ", "appdirectory03.82.62", "ERROR"), "/opt/qor3");
    EXPECT_EQ(ini.ReadString("Tav Directories", "AppDirectory03.83.00", "ERROR"), "ERROR");
    EXPECT_EQ(ini.ReadString("Recent Project List", "Proj2", "ERROR"), "");  // present but empty
    EXPECT_EQ(ini.ReadString("No Such Section", "Proj1", "ERROR"), "ERROR");
    EXPECT_EQ(ini.ReadString("Recent Project List", "; written by the installer", "-"), "-");
    EXPECT_TRUE(ini.ValueExists("RECENT PROJECT LIST", "proj2"));
    EXPECT_FALSE(ini.ValueExists("Recent Project List", "Proj3"));
    EXPECT_TRUE(ini.SectionExists("recent project list"));
    EXPECT_FALSE(ini.SectionExists(""));
}

TEST(IniFileTest, ReadIntegerAndReadBoolFallBackToTheDefault) {
    struct Case {
        const char* value;
        int integer;  // with default -1
        int boolean;  // 0/1, or 2 for "the default"
    };
    // Hex takes 0x or $, with the sign in front: "-0x10" is -16. A number outside the int range
    // gives the integer default, yet ReadBool still takes "2147483648" as true.
    const Case cases[] = {
        {"42", 42, 1},         {" -7 ", -7, 1},        {"0", 0, 0},       {"+3", 3, 1},
        {"0x1F", 31, 1},       {"$ff", 255, 1},        {"-0x10", -16, 1}, {"2147483647", 2147483647, 1},
        {"2147483648", -1, 1}, {"-2147483649", -1, 1}, {"12abc", -1, 2},  {"abc", -1, 2},
        {"", -1, 2},           {"--1", -1, 2},         {"0x", -1, 2},     {"TRUE", -1, 1},
        {"no", -1, 0},         {"Off", -1, 0},         {"1.5", -1, 2},
    };
    for (const Case& c : cases) {
        IniFile ini = IniFile::FromText(std::string("[Form]\nState=") + c.value + "\n");
        EXPECT_EQ(ini.ReadInteger("FORM", "state", -1), c.integer) << c.value;
        // Reading with both defaults proves that the answer comes from the default and not from
        // the text.
        if (c.boolean == 2) {
            EXPECT_TRUE(ini.ReadBool("Form", "State", true)) << c.value;
            EXPECT_FALSE(ini.ReadBool("Form", "State", false)) << c.value;
        } else {
            // The default passed is the opposite of the expected answer, so falling back to it
            // would fail the test.
            EXPECT_EQ(ini.ReadBool("Form", "State", c.boolean == 0), c.boolean == 1) << c.value;
        }
    }
    IniFile empty;
    EXPECT_EQ(empty.ReadInteger("Form", "Top", -1), -1);
    EXPECT_TRUE(empty.ReadBool("Form", "Visible", true));
}

TEST(IniFileTest, WritesKeepCommentsOrderAndLineEndings) {
    IniFile ini = IniFile::FromText(kTavIni);
    // Replacing a value keeps the key's spelling and its place in the file but rewrites the line
    // without blanks around '='; blanks around the value go as well.
    ini.WriteString("TAV DIRECTORIES", "appdirectory", "  /srv/qor3  ");  // existing key, other case
    ini.WriteString("Recent Project List", "Proj3", "Fire Station");      // new key after the last entry
    // The text already ends in a blank line, so no second separator is added, and the new lines
    // take the CRLF ending of the rest.
    ini.WriteInteger("TfmMainCabCfg", "Top", -12);                        // new section at the end
    ini.WriteBool("TfmMainCabCfg", "Maximised", true);
    EXPECT_EQ(ini.ToText(),
              "; written by the installer\r\n"
              "[Tav Directories]\r\n"
              "AppDirectory=/srv/qor3\r\n"
              "# the versioned key wins\r\n"
              "AppDirectory03.82.62=/opt/qor3\r\n"
              "\r\n"
              "[Recent Project List]\r\n"
              "Proj1=Harbour Hospital\r\n"
              "Proj2=\r\n"
              "Proj3=Fire Station\r\n"
              "\r\n"
              "[TfmMainCabCfg]\r\n"
              "Top=-12\r\n"
              "Maximised=1\r\n");
    EXPECT_EQ(ini.ReadString("tav directories", "AppDirectory", ""), "/srv/qor3");
    EXPECT_EQ(ini.ReadInteger("tfmmaincabcfg", "TOP", 0), -12);

    IniFile fresh;
    fresh.WriteString("A", "k", "v");
    // Here nothing separates the sections yet, so a blank line is put before [B]; an object
    // started empty writes plain \n.
    fresh.WriteString("B", "k", "w");
    EXPECT_EQ(fresh.ToText(), "[A]\nk=v\n\n[B]\nk=w\n");
}

TEST(IniFileTest, ANewKeyInASectionOfOnlyCommentsGoesBeforeTheBlankSeparator) {
    IniFile ini = IniFile::FromText("[A]\n; nothing yet\n\n[B]\nx=1\n");
    ini.WriteString("a", "k", "v");
    EXPECT_EQ(ini.ToText(), "[A]\n; nothing yet\nk=v\n\n[B]\nx=1\n");
}

TEST(IniFileTest, NamesEraseAndDelete) {
    IniFile ini = IniFile::FromText("[One]\na=1\nB=2\nA=shadowed\n[Two]\nc=3\n[ONE]\nd=4\n[Three]\n");
    EXPECT_EQ(ini.SectionNames(), (std::vector<std::string>{"One", "Two", "Three"}));
    EXPECT_EQ(ini.KeyNames("one"), (std::vector<std::string>{"a", "B"}));  // first section, first key
    EXPECT_EQ(ini.ReadString("one", "A", ""), "1");
    EXPECT_EQ(ini.ReadString("one", "d", "missing"), "missing");
    EXPECT_TRUE(ini.KeyNames("Three").empty());
    EXPECT_TRUE(ini.KeyNames("Four").empty());

    // Deleting just a=1 would let A=shadowed become the visible value.
    ini.DeleteKey("ONE", "a");
    EXPECT_FALSE(ini.ValueExists("One", "a"));  // the shadowed duplicate goes as well
    EXPECT_EQ(ini.KeyNames("One"), std::vector<std::string>{"B"});

    // Both [One] and [ONE] go; if the second stayed, its d=4 would come to light and the section
    // would still exist.
    ini.EraseSection("one");
    EXPECT_FALSE(ini.SectionExists("One"));
    EXPECT_EQ(ini.ToText(), "[Two]\nc=3\n[Three]\n");
    ini.EraseSection("never there");
    ini.DeleteKey("Two", "never there");
    EXPECT_EQ(ini.ToText(), "[Two]\nc=3\n[Three]\n");
}

TEST(IniFileTest, RefusesNamesAndValuesThatWouldRewriteTheStructure) {
    IniFile ini = IniFile::FromText("[A]\nk=v\n");
    // A ']' would close the header early, '=' would move the split between key and value, a
    // leading ';', '#' or '[' would turn the entry into a comment or header, and a line break
    // would start a new line.
    const std::pair<const char*, const char*> badNames[] = {
        {"", "k"},    {"  ", "k"}, {"A]", "k"}, {"A\n[B", "k"}, {"A", ""},
        {"A", "k=v"}, {"A", ";k"}, {"A", "#k"}, {"A", "[k]"},   {"A", "k\r\nx"},
    };
    for (const auto& [section, key] : badNames) {
        EXPECT_THROW(ini.WriteString(section, key, "v"), std::invalid_argument) << section << "/" << key;
    }
    EXPECT_THROW(ini.WriteString("A", "k", "v\n[Injected]\nx=1"), std::invalid_argument);
    EXPECT_THROW(ini.WriteString("A", "k", "v\r"), std::invalid_argument);
    // A refused write must leave the text as it was, so names and values have to be checked before
    // anything is changed.
    EXPECT_EQ(ini.ToText(), "[A]\nk=v\n");
    // '=' in a value is ordinary text: only the first '=' of a line separates.
    ini.WriteString("A", "Filter", "[Tav Index] = 3");
    EXPECT_EQ(IniFile::FromText(ini.ToText()).ReadString("A", "Filter", ""), "[Tav Index] = 3");
}

TEST(IniFileTest, FileRoundTripIsAtomicAndPrivate) {
    qor::test::TempDir tmp;
    std::filesystem::path file = tmp / "TAV.INI";
    IniFile missing(file);  // a missing file reads as empty settings
    EXPECT_TRUE(missing.SectionNames().empty());
    EXPECT_FALSE(std::filesystem::exists(file));

    std::ofstream(file, std::ios::binary) << kTavIni;
    IniFile ini(file);
    ini.WriteString("Recent Project List", "Proj1", "Depot");
    EXPECT_EQ(IniFile(file).ReadString("Recent Project List", "Proj1", ""), "Harbour Hospital");  // not yet
    ini.UpdateFile();
    IniFile again(file);
    EXPECT_EQ(again.ReadString("Recent Project List", "Proj1", ""), "Depot");
    EXPECT_EQ(again.ToText(), ini.ToText());
    struct stat st {};
    ASSERT_EQ(::stat(file.c_str(), &st), 0);
    // The mask drops the file type bits. The mode must be 0600 even though the stream above
    // created the file with the process's default permissions.
    EXPECT_EQ(st.st_mode & 0777, 0600u);

    // From here changes made through this object reach the file without UpdateFile(), which the
    // freshly opened objects confirm.
    again.SetWriteThrough(true);
    again.WriteInteger("Form", "State", 2);
    EXPECT_EQ(IniFile(file).ReadInteger("Form", "State", -1), 2);
    again.EraseSection("Form");
    EXPECT_FALSE(IniFile(file).SectionExists("Form"));

    ini.Reload();
    EXPECT_FALSE(ini.SectionExists("Form"));
    EXPECT_EQ(ini.ReadString("Recent Project List", "Proj1", ""), "Depot");

    // A directory in the file's place is an error, unlike a missing file, which reads as empty.
    std::filesystem::create_directory(tmp / "DIR.INI");
    EXPECT_ANY_THROW(IniFile(tmp / "DIR.INI"));
}

}  // namespace
}  // namespace qor::ini
